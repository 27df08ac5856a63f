/*
 * Checks the pictures served beside the catalogue's scores: which request paths name one, how a
 * PDF page becomes a PNG of a given long side, and how a sideways photo is turned. Fixture
 * supplies a temporary catalogue folder and the real image and PDF services. PlatePictures
 * receives the PDF service through CountingPdf, so the tests can see when it reuses an open
 * document. Set-up work goes to the wrapped service directly and stays out of that count.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "player/plate.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using Address = Plate::PictureAddress;
using Kind = Plate::PictureAddress::Kind;
using testing::TempFolder;

// A page name must carry w2000: the same name with w2400 is refused, not treated as an ordinary
// file. A folder in front also refuses a picture name, yet leaves Masses/Kyrie.musicxml as no
// picture. The ending .upright.png must be in lower case, while the photo's own extension may be
// JPG or jpg.
TEST(PictureAddress, ClassifiesCatalogueRequests) {
  struct Case {
    const char* path;
    // Rows that give only a kind leave the other fields at their defaults, so the comparison also
    // requires that such an address carries no file or page.
    Address address;
  };
  const Case cases[] = {
      {"Hymns.pdf.page-003.w2000.png", {Kind::pdfPage, "Hymns.pdf", 3}},
      {"Hymns.pdf.page-003.w2400.png", {Kind::refused}},
      {"Masses/Hymns.pdf.page-003.w2000.png", {Kind::refused}},
      {"Song.jpg.upright.png", {Kind::upright, "Song.jpg"}},
      {"Song.JPG.upright.png", {Kind::upright, "Song.JPG"}},
      {"Masses/Song.jpg.upright.png", {Kind::refused}},
      {"Song.webp.upright.png", {Kind::notAPicture}},
      {"Kyrie.pdf.upright.png", {Kind::notAPicture}},
      {"Song.jpg.UPRIGHT.PNG", {Kind::notAPicture}},
      {"Kyrie.musicxml", {Kind::notAPicture}},
      {"Masses/Kyrie.musicxml", {Kind::notAPicture}},
      {".upright.png", {Kind::notAPicture}},
  };
  for (const auto& c : cases) EXPECT_EQ(Address(c.path), c.address) << c.path;
}

// Counts the documents it opens.
struct CountingPdf : platform::PdfService {
  platform::PopplerPdfService real;
  // Mutable because both open overloads are const in the interface.
  mutable int opened = 0;
  std::shared_ptr<platform::PdfDocument> open(const fs::path& file, std::string* why) const override {
    // Counted before the call is passed on, so an attempt that fails counts too.
    ++opened;
    return real.open(file, why);
  }
  std::shared_ptr<platform::PdfDocument> open(std::shared_ptr<const platform::Bytes> data,
                                              std::string* why) const override {
    ++opened;
    return real.open(std::move(data), why);
  }
  std::optional<platform::Bytes> imagePage(const platform::Image& image, double w, double h,
                                           const std::optional<platform::Bytes>& jpeg,
                                           std::string* why) const override {
    return real.imagePage(image, w, h, jpeg, why);
  }
  std::unique_ptr<platform::PdfAssembly> newDocument() const override { return real.newDocument(); }
};

struct Fixture {
  // Declared first because catalog is built from it; members are initialised in order of
  // declaration.
  TempFolder dir;
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  // Held by its concrete type so that tests can reach opened and real.
  std::shared_ptr<CountingPdf> pdf = std::make_shared<CountingPdf>();
  fs::path catalog = dir / "Catalog";
  Fixture() { fs::create_directories(catalog); }
  // Reads the size from the encoded picture itself. No picture and one that cannot be decoded both
  // give nullopt, which lets a table row expect failure.
  std::optional<platform::PixelSize> sizeOf(const std::optional<platform::Bytes>& png) const {
    if (!png) return std::nullopt;
    auto image = images->decode(*png);
    if (!image) return std::nullopt;
    return platform::PixelSize{image->width, image->height};
  }
};

// Sizes are cut down, not rounded: page 2 gives 595 × 2400 ÷ 842 = 1695.9…, hence 1695. Pages
// count from 1, so 0 and 4 lie outside this three-page file, and a long side of 0.5 leaves no
// whole pixel.
TEST(PlatePictures, PdfPagesAtTheMachinesWidth) {
  Fixture f;
  testing::writePdf(f.catalog / "Hymns.pdf", {{612, 792}, {842, 595}, {612, 792}}, f.pdf->real, *f.images);
  auto document = f.pdf->real.open(f.catalog / "Hymns.pdf", nullptr);
  struct Case {
    int page;
    double longSide;
    std::optional<platform::PixelSize> size;
  };
  // 612 × 2400 ÷ 792 = 1854.5…; 612 × 4000 ÷ 792 = 3090.9…, and 792 × (4000 ÷ 792)
  // falls just below 4000 in doubles.
  const Case cases[] = {
      {1, 2400, platform::PixelSize{1854, 2400}},
      {1, 4000, platform::PixelSize{3090, 3999}},
      {2, 2400, platform::PixelSize{2400, 1695}},
      {0, 2400, std::nullopt},
      {4, 2400, std::nullopt},
      {1, 0.5, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.sizeOf(pngOfPDFPage(*document, c.page, c.longSide, *f.images)), c.size) << c.page << " " << c.longSide;
  testing::writeBarePdf(f.catalog / "narrow.pdf", 0, 792);
  EXPECT_FALSE(pngOfPDFPage(*f.pdf->real.open(f.catalog / "narrow.pdf", nullptr), 1, 2400, *f.images));

  // One document serves pages 1 to 3; a replaced file is opened again.
  PlatePictures pictures(f.catalog, 2400, f.pdf, f.images);
  // Starts the count afresh, so the figures below cover only what the requests open.
  f.pdf->opened = 0;
  for (int page : {1, 2, 3}) EXPECT_TRUE(pictures.pagePicture(page, "Hymns.pdf")) << page;
  // A page beyond the end fails without a second open and without losing the document.
  EXPECT_FALSE(pictures.pagePicture(9, "Hymns.pdf"));
  EXPECT_EQ(f.pdf->opened, 1);
  testing::writePdf(f.catalog / "Hymns.pdf", {{842, 595}}, f.pdf->real, *f.images);
  // The size shows which file was read: page 1 of the old one would be 1854 by 2400.
  EXPECT_EQ(f.sizeOf(pictures.pagePicture(1, "Hymns.pdf")), (platform::PixelSize{2400, 1695}));
  EXPECT_EQ(f.pdf->opened, 2);
  // A missing file and a file that is no PDF give nothing and drop the kept document.
  EXPECT_FALSE(pictures.pagePicture(1, "Gone.pdf"));
  testing::writeFile(f.catalog / "Text.pdf", "plain text");
  EXPECT_FALSE(pictures.pagePicture(1, "Text.pdf"));
  EXPECT_TRUE(pictures.pagePicture(1, "Hymns.pdf"));
  // Two opens were counted before. Reopening Hymns.pdf takes one more, which leaves one for the
  // two failed requests together.
  EXPECT_EQ(f.pdf->opened, 4);
}

// The photo is stored 80 wide and 60 high, so turning it must swap the sides. The size is checked
// both as reported and in the decoded PNG, since either could be wrong alone.
TEST(PlatePictures, ASidewaysPhotoComesBackUpright) {
  Fixture f;
  testing::writeJpeg(f.catalog / "Song.jpg", 80, 60, 6, *f.images);
  testing::writeFile(f.catalog / "Notes.jpg", "not a picture");
  auto upright = PlatePictures::uprightPNG(f.catalog / "Song.jpg", *f.images);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->width, 60);
  EXPECT_EQ(upright->height, 80);
  auto image = f.images->decode(upright->png);
  ASSERT_TRUE(image);
  EXPECT_EQ((platform::PixelSize{image->width, image->height}), (platform::PixelSize{60, 80}));
  // The stored left (red) half is on top once turned.
  EXPECT_GT(testing::meanColour(*image, 5, 5, 50, 30)[0], 180);
  // Rows 45 to 75 lie within the lower half, clear of the seam at row 40, where JPEG compression
  // can mix the two colours.
  EXPECT_GT(testing::meanColour(*image, 5, 45, 50, 30)[2], 180);
  PlatePictures pictures(f.catalog, 2400, f.pdf, f.images);
  // The request by name must yield the same bytes as the direct conversion.
  EXPECT_EQ(pictures.uprightPicture("Song.jpg"), upright->png);
  EXPECT_FALSE(pictures.uprightPicture("Notes.jpg"));
  EXPECT_FALSE(pictures.uprightPicture("Gone.jpg"));
}

}  // namespace
}  // namespace chorvale::player
