/*
 * Renders PDFs and a photo into numbered page pictures with JSON records beside them, using the
 * real Poppler and Vips services in a temporary folder. The render calls look at what the work
 * folder already holds: a picture that is there is kept, and its record is written anew from the
 * picture's size. The order of calls and of prepared files within a test therefore decides what is
 * rendered. Each test builds its own Fixture, which owns the folder and services and collects the
 * progress updates.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "platform/log.hpp"
#include "player/plate.hpp"
#include "recognition/page_render.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Members are initialized in the order they are declared: the folder before the work path made
// from it, and the services before the references to them. The progress callback holds the
// Fixture's own address, so a copied or moved Fixture would still report into the old one.
struct Fixture {
  TempFolder dir;
  platform::VipsImageService vips;
  platform::PopplerPdfService poppler;
  const platform::ImageService& images = vips;
  const platform::PdfService& pdf = poppler;
  fs::path work = dir / "Work/ABC";
  std::vector<RecognitionUpdate::Preparing> updates;
  PageProgress progress = [this](const RecognitionUpdate& u) {
    // std::get throws for any other kind of update, so a render call that reported something else
    // would fail the test.
    updates.push_back(std::get<RecognitionUpdate::Preparing>(u.value));
  };
  Fixture() { fs::create_directories(work); }

  nlohmann::json record(const std::string& picture) const {
    // A file that cannot be read becomes JSON null, so the comparison with the expected value
    // fails and the parser does not trip over missing text.
    return nlohmann::json::parse(platform::readWholeFile(work / picture).value_or("null"));
  }
  std::optional<platform::PixelSize> size(const std::string& picture) const { return images.pixelSize(work / picture); }
  // Gives the message of a RecognitionError, or an empty text when rendering succeeds. Any other
  // exception escapes and fails the test.
  std::string renderError(const fs::path& source) {
    try {
      renderPDFPages(source, work, progress, pdf, images);
    } catch (const RecognitionError& e) {
      return e.what();
    }
    return "";
  }
};

std::vector<std::pair<int, int>> pairs(const std::vector<RecognitionUpdate::Preparing>& updates) {
  std::vector<std::pair<int, int>> out;
  for (const auto& u : updates) out.emplace_back(u.page, u.total);
  return out;
}

TEST(PageRender, PdfPagesAt300DpiWithTheLongSideCapped) {
  Fixture f;
  auto source = f.dir / "Catalog/Hymns/Ave.pdf";
  fs::create_directories(source.parent_path());
  // The first page would be 842 ÷ 72 × 300 ≈ 3508 pixels high, just over the cap of 3500. The
  // second is 792 ÷ 72 × 300 = 3300 and stays at full resolution.
  testing::writePdf(source, {{595, 842}, {612, 792}}, f.pdf, f.images);
  auto pictures = renderPDFPages(source, f.work, f.progress, f.pdf, f.images);
  EXPECT_EQ(pictures, (std::vector<fs::path>{f.work / "page-001.png", f.work / "page-002.png"}));
  EXPECT_EQ(pairs(f.updates), (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  // A4 is capped at 3500 pixels: 3500 ÷ 842 × 72 pixels per inch.
  EXPECT_EQ(f.size("page-001.png"), (platform::PixelSize{2473, 3500}));
  auto a4 = f.record("page-001.source.json");
  // The resolution is the exact scale taken from the capped long side. Working back from the
  // rounded width, 2473 ÷ 595 × 72, would give about 299.25 and miss the tolerance.
  EXPECT_NEAR(a4["dpi"].get<double>(), 299.28741092636578, 1e-9);
  EXPECT_EQ(a4["raster_width"], 2473);
  EXPECT_EQ(f.size("page-002.png"), (platform::PixelSize{2550, 3300}));
  // The record as written: pretty, keys sorted.
  EXPECT_EQ(platform::readWholeFile(f.work / "page-002.source.json"),
            "{\n  \"dpi\": 300.0,\n  \"page\": 2,\n  \"pdf\": \"Ave.pdf\",\n  \"raster_height\": 3300,\n"
            "  \"raster_width\": 2550,\n  \"schema\": \"page-source\\/1\"\n}");
  // Answers bare file names where renderPDFPages gives full paths. Both pictures are already in
  // the work folder from the call above.
  EXPECT_EQ(renderPages(source, f.work, f.pdf, f.images), (std::vector<std::string>{"page-001.png", "page-002.png"}));
}

TEST(PageRender, AResumedRunRewritesOnlyTheRecordsOfPicturesItHas) {
  Fixture f;
  auto source = f.dir / "Ave.pdf";
  testing::writePdf(source, {{612, 792}, {612, 792}, {612, 792}}, f.pdf, f.images);
  // An earlier run left page 2 at 1200 pixels wide, without its record.
  auto kept = f.images.encodePng(testing::halves(1200, 1553));
  testing::writeFile(f.work / "page-002.png", std::string(kept->begin(), kept->end()));
  // And page 3 as a file that is no picture.
  testing::writeFile(f.work / "page-003.png", "half a picture");
  renderPDFPages(source, f.work, f.progress, f.pdf, f.images);
  // Kept pages are reported too, so the progress count has no gaps.
  EXPECT_EQ(pairs(f.updates), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(f.size("page-002.png"), (platform::PixelSize{1200, 1553}));
  auto record = f.record("page-002.source.json");
  EXPECT_EQ(record["raster_width"], 1200);
  EXPECT_EQ(record["raster_height"], 1553);
  // For a kept picture the resolution follows from its width, about 141.176. The rounded height
  // would give about 141.182, which the tolerance tells apart.
  EXPECT_NEAR(record["dpi"].get<double>(), 1200.0 / 612 * 72, 1e-9);
  EXPECT_EQ(record["page"], 2);
  // A file under the page's name counts as present whatever it holds, so it is not overwritten.
  // Its size cannot be read, so it gets no record.
  EXPECT_EQ(platform::readWholeFile(f.work / "page-003.png"), "half a picture");
  EXPECT_FALSE(fs::exists(f.work / "page-003.source.json"));
  EXPECT_EQ(f.size("page-001.png"), (platform::PixelSize{2550, 3300}));
}

TEST(PageRender, Failures) {
  Fixture f;
  testing::writeFile(f.dir / "text.pdf", "plain text");
  // This PDF opens, but its page is 0 points wide, so the failure comes at the page and names it.
  testing::writeBarePdf(f.dir / "narrow.pdf", 0, 792);
  EXPECT_EQ(f.renderError(f.dir / "text.pdf"), "Could not open the PDF.");
  EXPECT_EQ(f.renderError(f.dir / "gone.pdf"), "Could not open the PDF.");
  EXPECT_EQ(f.renderError(f.dir / "narrow.pdf"), "Could not render page 1.");
  EXPECT_FALSE(fs::exists(f.work / "page-001.png"));

  // A record that cannot be written is logged, and the pages go on.
  auto source = f.dir / "Two.pdf";
  testing::writePdf(source, {{612, 792}, {612, 792}}, f.pdf, f.images);
  // A folder under that name makes writing the file fail.
  fs::create_directories(f.work / "page-001.source.json");  // a folder in the record's place
  platform::LogCapture log;
  auto pictures = renderPDFPages(source, f.work, f.progress, f.pdf, f.images);
  EXPECT_EQ(pictures.size(), 2u);
  // One line only: page 1's record failed and page 2's was written.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              ::testing::StartsWith("[kyv] page 1: page-source record not written, so no plate for it: "));
  EXPECT_TRUE(fs::exists(f.work / "page-002.source.json"));
}

TEST(PageRender, APictureBecomesTheOnePageUpright) {
  Fixture f;
  auto photo = f.dir / "Song.jpg";
  testing::writeJpeg(photo, 80, 60, 6, f.images);
  EXPECT_EQ(renderPicturePage(photo, f.work, f.progress, f.images), (std::vector<fs::path>{f.work / "page-001.png"}));
  EXPECT_EQ(pairs(f.updates), (std::vector<std::pair<int, int>>{{1, 1}}));
  // The photo is stored 80 by 60 and comes out 60 by 80, so the turn is in the pixels themselves
  // and the record below carries the upright size.
  EXPECT_EQ(f.size("page-001.png"), (platform::PixelSize{60, 80}));
  // The whole object is compared: a photo's record has no dpi, page or pdf key.
  EXPECT_EQ(f.record("page-001.source.json"),
            (nlohmann::json{{"schema", "page-source/1"}, {"raster_width", 60}, {"raster_height", 80}}));
  // Again: the picture stays, the record is written from it.
  fs::remove(f.work / "page-001.source.json");
  // The photo no longer holds a picture, so the next call can succeed only by using the existing
  // page-001.png.
  testing::writeFile(photo, "replaced by something else");
  renderPicturePage(photo, f.work, f.progress, f.images);
  EXPECT_EQ(f.record("page-001.source.json")["raster_height"], 80);
  try {
    // Passes the outer folder as the work folder. It holds no page-001.png, so the replaced photo
    // has to be read and the call fails.
    renderPicturePage(photo, f.dir.path(), f.progress, f.images);
    ADD_FAILURE() << "no error";
  } catch (const RecognitionError& e) {
    EXPECT_EQ(e.kind(), RecognitionError::Case::cannotEncodeImage);
  }
  // Numbers are padded to three digits, and longer ones are written in full.
  EXPECT_EQ(pagePictureName(7), "page-007.png");
  EXPECT_EQ(pagePictureName(1234), "page-1234.png");
}

}  // namespace
}  // namespace chorvale::recognition
