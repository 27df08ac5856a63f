/*
 * Turns a PDF or a single picture into numbered page pictures, each followed by its page-source
 * record. PDF pages are handled one after another: progress is sent, then an existing picture is
 * kept or a new one is rendered, encoded and written. The two kinds of failure differ: a picture
 * that cannot be made ends the run with an exception, while a record that cannot be written is
 * logged by keepGoing() and the work goes on.
 */
#include "recognition/page_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "player/plate.hpp"

namespace chorvale::recognition {
namespace fs = std::filesystem;
using player::Plate;

namespace {

constexpr double kDpi = 300;
constexpr double kLongSideCap = 3500;

void writePicture(const fs::path& to, const platform::Bytes& png) {
  platform::writeFileAtomically(to, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// A record that cannot be written costs the page its plate, not the run.
template <typename Write>
void keepGoing(int page, Write write) {
  try {
    write();
  } catch (const std::exception& e) {
    platform::log("[kyv] page " + std::to_string(page) +
                  ": page-source record not written, so no plate for it: " + e.what());
  }
}

void send(const PageProgress& progress, int page, int total) {
  if (progress) progress(RecognitionUpdate{RecognitionUpdate::Preparing{page, total}});
}

}  // namespace

std::string pagePictureName(int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.png", page);
  return name;
}

std::optional<platform::PixelSize> pixelSize(const fs::path& picture, const platform::ImageService& images) {
  return images.pixelSize(picture);
}

void writePageSource(const fs::path& picture, std::int64_t width, std::int64_t height) {
  Plate::writePageSource(picture, std::nullopt, std::nullopt, std::nullopt, width, height);
}

void renderPDFPage(const platform::PdfDocument& document, int page, const fs::path& to, const std::string& pdfName,
                   const platform::ImageService& images) {
  auto box = document.box(page - 1, platform::PdfBoxKind::media);
  // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
  if (!box || !(box->width > 0) || !(box->height > 0)) throw RecognitionError::pageRenderFailed(page);
  double longSide = std::max(box->width, box->height);
  double scale = kDpi / 72;
  // The cap lowers the scale for large pages: 1000 x 2000 points would give 8333 pixels at 300 per
  // inch, so the scale becomes 3500 / 2000 = 1.75 and the picture 1750 x 3500.
  if (longSide * kDpi / 72 > kLongSideCap) scale = kLongSideCap / longSide;
  int width = static_cast<int>(std::floor(box->width * scale));
  int height = static_cast<int>(std::floor(box->height * scale));
  std::optional<platform::Bytes> png;
  // A very narrow page can round down to no pixels: 1 x 4000 points at scale 0.875 has width 0. It
  // then ends in cannotEncodeImage, as a failed render does.
  if (width >= 1 && height >= 1)
    if (auto picture = document.render(page - 1, platform::PdfBoxKind::media, width, height))
      png = images.encodePng(*picture);
  if (!png) throw RecognitionError::cannotEncodeImage();
  writePicture(to, *png);
  // The record gets the resolution in effect, not the nominal one: scale 1.75 gives 126 pixels per
  // inch.
  keepGoing(page, [&] { Plate::writePageSource(to, pdfName, page, scale * 72, width, height); });
}

std::vector<fs::path> renderPDFPages(const fs::path& source, const fs::path& into, const PageProgress& progress,
                                     const platform::PdfService& pdf, const platform::ImageService& images) {
  auto document = pdf.open(source);
  if (!document) throw RecognitionError::cannotOpenPDF();
  int count = document->pageCount();
  if (count < 1) throw RecognitionError::emptyPDF();
  auto pdfName = source.filename().string();
  std::vector<fs::path> pictures;
  for (int n = 1; n <= count; ++n) {
    auto picture = into / pagePictureName(n);
    pictures.push_back(picture);
    send(progress, n, count);
    auto box = document->box(n - 1, platform::PdfBoxKind::media);
    if (!box) throw RecognitionError::pageRenderFailed(n);
    std::error_code ec;
    // With an error code the test does not throw; a path that cannot be examined counts as absent
    // and is rendered.
    if (fs::exists(picture, ec)) {
      // Kept from an earlier run; only its record is written again.
      auto size = pixelSize(picture, images);
      if (!size) continue;
      // Works the resolution back from the kept picture: 1750 pixels across 1000 points is 126 per
      // inch. A box without width falls back to the nominal value.
      double dpi = box->width > 0 ? size->width / box->width * 72 : kDpi;
      keepGoing(n, [&] { Plate::writePageSource(picture, pdfName, n, dpi, size->width, size->height); });
      continue;
    }
    renderPDFPage(*document, n, picture, pdfName, images);
  }
  return pictures;
}

std::vector<fs::path> renderPicturePage(const fs::path& source, const fs::path& into, const PageProgress& progress,
                                        const platform::ImageService& images) {
  auto picture = into / pagePictureName(1);
  send(progress, 1, 1);
  std::error_code ec;
  if (fs::exists(picture, ec)) {
    // An unreadable size costs the record, yet the kept picture is still returned.
    if (auto size = pixelSize(picture, images))
      keepGoing(1, [&] { writePageSource(picture, size->width, size->height); });
    return {picture};
  }
  auto upright = player::PlatePictures::uprightPNG(source, images);
  if (!upright) throw RecognitionError::cannotEncodeImage();
  writePicture(picture, upright->png);
  keepGoing(1, [&] { writePageSource(picture, upright->width, upright->height); });
  return {picture};
}

std::vector<std::string> renderPages(const fs::path& pdfFile, const fs::path& into, const platform::PdfService& pdf,
                                     const platform::ImageService& images) {
  std::vector<std::string> names;
  for (const auto& picture : renderPDFPages(pdfFile, into, nullptr, pdf, images))
    names.push_back(picture.filename().string());
  return names;
}

}  // namespace chorvale::recognition
