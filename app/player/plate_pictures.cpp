/*
 * Turns catalogue pictures into PNG bytes by two routes: a PDF page rendered to a chosen long
 * side, and a picture file turned upright and flattened onto white. An address is first sorted
 * from its text into a PDF page, an upright copy, a refusal or no picture at all. Page rendering
 * keeps the last opened PDF between calls, so further pages of an unchanged file reuse it. In both
 * routes a missing service, file or page gives an empty optional.
 */
#include <cmath>
#include <system_error>

#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/unicode_text.hpp"
#include "player/plate.hpp"

namespace chorvale::player {
namespace fs = std::filesystem;
using platform::Bytes;

namespace {

constexpr std::string_view kUprightSuffix = ".upright.png";

// Only the text after the last dot counts: "a.b.png" gives "png". A name whose only dot comes
// first, such as ".png", has no extension, and neither has one that ends in a dot.
std::string_view extensionOf(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

bool isPictureExtension(std::string_view extension) {
  auto e = platform::text::lowercased(extension);
  return e == "png" || e == "jpg" || e == "jpeg" || e == "heic";
}

Plate::PictureAddress::PictureAddress(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  bool nested = slash != std::string_view::npos;
  // Page names are tried before the upright suffix, so a name that parses as a page is settled
  // here even when it is refused. The address must say 2000; the size really rendered comes from
  // width_.
  if (auto picture = PlatePictures::parsePictureName(name)) {
    if (nested || picture->width != 2000) {
      kind = Kind::refused;
    } else {
      kind = Kind::pdfPage;
      source = picture->source;
      page = picture->page;
    }
    return;
  }
  // The strict comparison leaves at least one character before the suffix. "scan.jpg.upright.png"
  // leaves "scan.jpg" and becomes an upright copy of it, while "scan.upright.png" leaves "scan",
  // which has no picture extension, and falls through to notAPicture.
  if (name.size() > kUprightSuffix.size() && name.ends_with(kUprightSuffix)) {
    auto base = name.substr(0, name.size() - kUprightSuffix.size());
    if (isPictureExtension(extensionOf(base))) {
      if (nested) {
        kind = Kind::refused;
      } else {
        kind = Kind::upright;
        source = std::string(base);
      }
      return;
    }
  }
  kind = Kind::notAPicture;
}

// Only the last extension is replaced: "p1.png" gives "p1.source.json". Pictures that differ in
// nothing but their extension therefore share one record.
fs::path Plate::pageSourcePath(const fs::path& picture) {
  auto record = picture;
  record.replace_extension("source.json");
  return record;
}

// An absent pdf, page or dpi leaves its key out of the record instead of storing null.
void Plate::writePageSource(const fs::path& picture, const std::optional<std::string>& pdf, std::optional<int> page,
                            std::optional<double> dpi, std::int64_t width, std::int64_t height) {
  nlohmann::json record = {{"schema", "page-source/1"}, {"raster_width", width}, {"raster_height", height}};
  if (pdf) record["pdf"] = *pdf;
  if (page) record["page"] = *page;
  if (dpi) record["dpi"] = *dpi;
  platform::writeFileAtomically(pageSourcePath(picture), platform::writeJson(record, platform::kCatalogJson));
}

int PlatePictures::pictureWidthFor(bool mac, std::uint64_t physicalMemory) {
  if (mac) return 4000;
  // The limit is exclusive: 6 GiB gives 2400, while exactly 7 GiB gives 3200.
  return physicalMemory < 7ull * 1024 * 1024 * 1024 ? 2400 : 3200;
}

int PlatePictures::pictureWidth(bool mac, std::uint64_t physicalMemory) {
  // The first call fixes the width for the whole process; arguments of later calls are ignored.
  static const int width = pictureWidthFor(mac, physicalMemory);
  return width;
}

PlatePictures::PlatePictures(fs::path catalog, int pictureWidth, std::shared_ptr<const platform::PdfService> pdf,
                             std::shared_ptr<const platform::ImageService> images)
    : catalog_(std::move(catalog)), width_(pictureWidth), pdf_(std::move(pdf)), images_(std::move(images)) {}

std::optional<Bytes> pngOfPDFPage(const platform::PdfDocument& document, std::int64_t page, double longSide,
                                  const platform::ImageService& images) {
  // Pages count from 1 here and from 0 in the document. The range check comes before the narrowing
  // to int.
  if (page < 1 || page > document.pageCount()) return std::nullopt;
  int index = static_cast<int>(page - 1);
  auto box = document.box(index, platform::PdfBoxKind::media);
  if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
  // The longer side of the box becomes longSide and the other follows: a 600 by 800 box at 3200
  // has scale 4 and renders at 2400 by 3200. A box of 1 by 10000 would be 0.32 wide, which floors
  // to 0 and is refused below.
  double scale = longSide / std::max(box->width, box->height);
  double w = std::floor(box->width * scale);
  double h = std::floor(box->height * scale);
  // Also refuses a size that does not fit the renderer's integers.
  if (!(w >= 1) || !(h >= 1) || w > 1e9 || h > 1e9) return std::nullopt;
  auto image = document.render(index, platform::PdfBoxKind::media, static_cast<int>(w), static_cast<int>(h));
  if (!image) return std::nullopt;
  return images.encodePng(*image);
}

std::optional<Bytes> PlatePictures::pagePicture(std::int64_t page, std::string_view path) {
  if (!pdf_ || !images_) return std::nullopt;
  auto url = catalog_ / fs::path(std::string(path));
  std::error_code ec;
  auto size = fs::file_size(url, ec);
  // The time is read only when the size was, because a successful second call would clear the
  // first error from ec.
  auto modified = ec ? fs::file_time_type() : fs::last_write_time(url, ec);
  if (ec) {
    openPDF_.reset();
    return std::nullopt;
  }
  std::pair stamp{size, modified};
  // Size and modification time stand for the file's contents: a change in either, or another path,
  // opens the document again. A failed open also drops the old document.
  if (!openPDF_ || openPDF_->url != url || openPDF_->stamp != stamp) {
    auto document = pdf_->open(url);
    if (!document) {
      openPDF_.reset();
      return std::nullopt;
    }
    openPDF_ = OpenPDF{url, stamp, std::move(document)};
  }
  // width_ is passed as the long side, so for a portrait page it sets the height.
  return pngOfPDFPage(*openPDF_->document, page, width_, *images_);
}

std::optional<Bytes> PlatePictures::uprightPicture(std::string_view path) const {
  if (!images_) return std::nullopt;
  auto picture = uprightPNG(catalog_ / fs::path(std::string(path)), *images_);
  if (!picture) return std::nullopt;
  return std::move(picture->png);
}

std::optional<UprightPicture> PlatePictures::uprightPNG(const fs::path& file, const platform::ImageService& images) {
  // Decoded through the thumbnail at the picture's own size, which turns it
  // upright without holding more than the result.
  auto size = images.pixelSize(file);
  if (!size || size->width < 1 || size->height < 1) return std::nullopt;
  // Asking for the longer side keeps full size: a 3000 by 2000 picture is requested at 3000.
  auto image = images.thumbnail(file, std::max(size->width, size->height));
  if (!image) return std::nullopt;
  // An opaque canvas: what the picture leaves transparent is white.
  for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
    unsigned a = image->rgba[i + 3];
    // Blends each channel over white, with 127 added to round to nearest. Channel 100 at alpha 128
    // gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 whatever the colour was.
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      image->rgba[i + c] = static_cast<std::uint8_t>((image->rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
    image->rgba[i + 3] = 255;
  }
  auto png = images.encodePng(*image);
  if (!png) return std::nullopt;
  // The sizes come from the decoded image, not from size, since turning a picture upright can swap
  // its sides.
  return UprightPicture{std::move(*png), image->width, image->height};
}

}  // namespace chorvale::player
