/*
 * Turns camera shots, picture files and PDF files into page entries, draws their thumbnails and
 * joins them into one PDF. An entry holds only a path and, for PDFs, an index, so the files must
 * stay in place until write has run. Pictures pass through page, which makes a one-page PDF around
 * a fresh JPEG, while PDF pages are appended straight from their file. A page that cannot be made
 * comes back empty, and write turns that into a Failure with its position.
 */
#include "catalogue/scan_pages.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"

namespace chorvale::capture {
namespace fs = std::filesystem;
using platform::Bytes;
using platform::Image;

namespace {

constexpr double kCameraQuality = 0.9;
constexpr double kPageQuality = 0.88;
// At 300 pixels per inch this limits a picture page's longer side to 3500 * 72 / 300 = 840 points.
constexpr int kPageLongSide = 3500;
constexpr double kPixelsPerInch = 300;

std::string lowerExtension(const fs::path& file) {
  auto extension = file.extension().string();
  // The extension comes with its dot: "Scan.PDF" gives ".PDF" and then "pdf".
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::string failureName(ScanPagesPDF::Failure::Case c, int position) {
  switch (c) {
    case ScanPagesPDF::Failure::Case::unreadablePage:
      return "unreadablePage(" + std::to_string(position) + ")";
    case ScanPagesPDF::Failure::Case::noPages:
      return "noPages";
    case ScanPagesPDF::Failure::Case::cannotWrite:
      return "cannotWrite";
  }
  return "cannotWrite";
}

}  // namespace

fs::path ScanPage::folder() {
  std::error_code ec;
  auto folder = fs::temp_directory_path(ec) / "scan-pages";
  fs::create_directories(folder, ec);
  return folder;
}

std::optional<ScanPage> ScanPage::fromCamera(const platform::CameraPicture& shot, const platform::ImageService& images,
                                             const std::optional<fs::path>& into) {
  auto jpeg = images.encodeJpeg(shot.pixels, kCameraQuality, shot.orientation);
  if (!jpeg) return std::nullopt;
  auto file = (into ? *into : folder()) / (platform::Uuid::random().text() + ".jpg");
  try {
    platform::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
  } catch (const platform::FileWriteError&) {
    // Only a write error becomes an empty result; other exceptions pass on to the caller.
    return std::nullopt;
  }
  return ScanPage(Source::image(file));
}

std::vector<ScanPage> ScanPage::pages(const fs::path& file, const platform::PdfService& pdf) {
  std::vector<ScanPage> out;
  // The name alone decides: a PDF under another extension becomes a single picture entry and is
  // not looked into here.
  if (lowerExtension(file) != "pdf") {
    out.emplace_back(Source::image(file));
    return out;
  }
  // The document serves only to count the pages; each entry keeps the path, and the file is opened
  // again when the page is needed.
  auto document = pdf.open(file);
  int count = document ? document->pageCount() : 0;
  for (int i = 0; i < count; ++i) out.emplace_back(Source::pdfPage(file, i));
  return out;
}

std::optional<Image> ScanPage::imageThumbnail(const fs::path& file, int maxPixel,
                                              const platform::ImageService& images) {
  // The service decodes the picture itself, never an embedded preview, and
  // turns it upright; its pixels are then the picture at scale 1.
  return images.thumbnail(file, maxPixel);
}

std::optional<Image> ScanPage::thumbnail(int maxPixel, const platform::ImageService& images,
                                         const platform::PdfService& pdf) const {
  if (source.kind == Source::Kind::image) return imageThumbnail(source.file, maxPixel, images);
  // The index has 64 bits but the service takes an int, so the range is checked before the casts
  // below.
  if (source.index < 0 || source.index > INT_MAX) return std::nullopt;
  auto document = pdf.open(source.file);
  if (!document) return std::nullopt;
  auto box = document->box(static_cast<int>(source.index), platform::PdfBoxKind::media);
  // Written as !(x > 0) so that a NaN size is refused along with zero and negative ones.
  if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
  // The longer side becomes maxPixel, so small pages are enlarged: 595 by 842 points at 200 gives
  // a scale of about 0.2375 and 141 by 200 pixels.
  double s = maxPixel / std::max(box->width, box->height);
  int w = static_cast<int>(std::lround(box->width * s));
  int h = static_cast<int>(std::lround(box->height * s));
  // A very narrow page can round to nothing: 1000 by 2 points at 100 would be 100 by 0 pixels.
  if (w < 1 || h < 1) return std::nullopt;
  return document->render(static_cast<int>(source.index), platform::PdfBoxKind::media, w, h);
}

std::size_t ScanPageHash::operator()(const ScanPage& page) const noexcept {
  auto mix = [](std::size_t seed, std::size_t v) {
    return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  };
  std::size_t h = std::hash<platform::Uuid>{}(page.id);
  h = mix(h, static_cast<std::size_t>(page.source.kind));
  h = mix(h, std::hash<std::string>{}(page.source.file.string()));
  // Equality ignores the index of a picture, so the hash must too, or two equal pages could land
  // in different buckets.
  if (page.source.kind == ScanPage::Source::Kind::pdfPage) h = mix(h, std::hash<std::int64_t>{}(page.source.index));
  return h;
}

ScanPagesPDF::Failure::Failure(Case c, int position)
    : std::runtime_error(failureName(c, position)), case_(c), position_(position) {}

std::shared_ptr<const Bytes> ScanPagesPDF::page(const fs::path& imageFile, const platform::ImageService& images,
                                                const platform::PdfService& pdf) {
  auto picture = ScanPage::imageThumbnail(imageFile, kPageLongSide, images);
  if (!picture) return nullptr;
  // The page is drawn from the JPEG it carries, so what it shows is exactly
  // what it holds.
  auto jpeg = images.encodeJpeg(*picture, kPageQuality);
  if (!jpeg) return nullptr;
  auto compressed = images.decode(*jpeg);
  if (!compressed) return nullptr;
  // The first decoded picture is let go before the PDF is built, so two full-size copies are not
  // held through the rest.
  picture.reset();
  double width = compressed->width * 72.0 / kPixelsPerInch;
  double height = compressed->height * 72.0 / kPixelsPerInch;
  auto data = pdf.imagePage(*compressed, width, height, jpeg);
  if (!data) return nullptr;
  auto bytes = std::make_shared<const Bytes>(std::move(*data));
  // The result is opened again to prove that it reads back with at least one page; write then
  // appends its page 0.
  auto document = pdf.open(bytes);
  if (!document || document->pageCount() < 1) return nullptr;
  return bytes;
}

void ScanPagesPDF::write(const std::vector<ScanPage>& pages, const fs::path& destination,
                         const platform::ImageService& images, const platform::PdfService& pdf) {
  if (pages.empty()) throw Failure::noPages();
  auto document = pdf.newDocument();
  int k = 0;
  for (const auto& entry : pages) {
    ++k;
    // Each page's pictures and one-page document go before the next is made.
    bool added = false;
    const auto& source = entry.source;
    // An index out of range leaves added false and so fails like a page that cannot be read.
    if (source.kind == ScanPage::Source::Kind::pdfPage) {
      if (source.index >= 0 && source.index <= INT_MAX)
        added = document->appendPage({source.file, nullptr}, static_cast<int>(source.index));
    } else if (auto data = page(source.file, images, pdf)) {
      added = document->appendPage({{}, data}, 0);
    }
    if (!added) throw Failure::unreadablePage(k);
  }
  // Reached only once every page is in, so an unreadable page leaves an existing destination file
  // as it was.
  if (!document->write(destination)) throw Failure::cannotWrite();
}

}  // namespace chorvale::capture
