/*
 * Checks how photos and PDF pages are joined into one scan document, and how single pages are
 * made, pictured and compared. The tests run against the real image and PDF services, so written
 * documents are opened again and their page boxes and colours measured. A write either puts the
 * whole document in place or leaves the destination as it was, which is tested with bad input and
 * with a writer killed midway.
 */
#include <csignal>
#include <unordered_set>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogue/scan_pages.hpp"
#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::capture {
namespace {

namespace fs = std::filesystem;
using Failure = ScanPagesPDF::Failure;
using Source = ScanPage::Source;
using testing::TempFolder;

// The folder is declared first and so destroyed last, after the services that work on its files.
struct Fixture {
  TempFolder dir;
  platform::VipsImageService vips;
  platform::PopplerPdfService poppler;
  const platform::ImageService& images = vips;
  const platform::PdfService& pdf = poppler;

  fs::path jpeg(const std::string& name, int w, int h, int orientation = 1) {
    testing::writeJpeg(dir / name, w, h, orientation, images);
    return dir / name;
  }
  fs::path pdfFile(const std::string& name, const std::vector<std::pair<double, double>>& sizes) {
    testing::writePdf(dir / name, sizes, pdf, images);
    return dir / name;
  }
  // Turns the thrown failure into a value that can be compared: nullopt means the write succeeded.
  // Any other exception passes through and fails the test.
  std::optional<Failure> write(const std::vector<ScanPage>& pages, const fs::path& to) {
    try {
      ScanPagesPDF::write(pages, to, images, pdf);
      return std::nullopt;
    } catch (const Failure& f) {
      return f;
    }
  }
};

TEST(ScanPagesPDF, APhotoAndTwoPdfPagesMakeThreeUprightPages) {
  Fixture f;
  // The orientation tag 6 asks for a quarter turn clockwise, so 4000 × 3000 stored pixels are 3000
  // × 4000 when seen upright.
  auto photo = f.jpeg("photo.jpg", 4000, 3000, 6);  // stored sideways
  auto two = f.pdfFile("two.pdf", {{612, 792}, {842, 595}});
  auto out = f.dir / "Catalog/Scan.pdf";
  fs::create_directories(out.parent_path());
  ASSERT_EQ(
      f.write({ScanPage(Source::image(photo)), ScanPage(Source::pdfPage(two, 0)), ScanPage(Source::pdfPage(two, 1))},
              out),
      std::nullopt);
  auto doc = f.pdf.open(out);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->pageCount(), 3);
  // 3500 × 2625 pixels upright at 300 per inch.
  auto photoBox = *doc->box(0, platform::PdfBoxKind::media);
  // The long side is cut from 4000 to 3500 pixels and the short one from 3000 to 2625. In points
  // that is 2625 / 300 × 72 = 630 wide and 3500 / 300 × 72 = 840 high.
  EXPECT_NEAR(photoBox.width, 630.0, 1e-6);
  EXPECT_NEAR(photoBox.height, 840.0, 1e-6);
  // PDF pages keep their own size in points; only pictures are measured at 300 per inch.
  EXPECT_EQ(doc->box(1, platform::PdfBoxKind::media), (platform::PdfBox{0, 0, 612, 792}));
  EXPECT_EQ(doc->box(2, platform::PdfBoxKind::media), (platform::PdfBox{0, 0, 842, 595}));
  // Turned a quarter clockwise, the stored left (red) half is on top.
  auto page = doc->render(0, platform::PdfBoxKind::media, 63, 84);
  ASSERT_TRUE(page);
  // The page was rendered at a tenth of its size, 63 × 84, so the halves meet at row 42. The
  // samples cover rows 5 to 34 and 49 to 78, which keeps the blended seam and the edges out of the
  // means.
  auto top = testing::meanColour(*page, 5, 5, 53, 30);
  auto bottom = testing::meanColour(*page, 5, 49, 53, 30);
  EXPECT_GT(top[0], 180);
  EXPECT_LT(top[2], 60);
  EXPECT_GT(bottom[2], 180);
  EXPECT_LT(bottom[0], 60);
  // Nothing but the document is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1);
}

TEST(ScanPagesPDF, PagesSizesAndFailures) {
  Fixture f;
  auto small = f.jpeg("small.jpg", 2000, 1500);
  auto two = f.pdfFile("two.pdf", {{612, 792}, {842, 595}});
  auto text = f.dir / "notes.txt";
  testing::writeFile(text, "not a picture");

  // A smaller picture keeps its size: 2000 × 1500 pixels at 300 per inch.
  auto out = f.dir / "small.pdf";
  ASSERT_EQ(f.write({ScanPage(Source::image(small))}, out), std::nullopt);
  // In points: 2000 / 300 × 72 = 480 and 1500 / 300 × 72 = 360.
  EXPECT_EQ(f.pdf.open(out)->box(0, platform::PdfBoxKind::media), (platform::PdfBox{0, 0, 480, 360}));

  // The same page twice is there twice.
  ASSERT_EQ(f.write({ScanPage(Source::pdfPage(two, 1)), ScanPage(Source::pdfPage(two, 1))}, out), std::nullopt);
  // This document was written over the one-page file of the same name, so two pages also show that
  // a success replaces the destination.
  auto twice = f.pdf.open(out);
  ASSERT_EQ(twice->pageCount(), 2);
  EXPECT_EQ(twice->box(1, platform::PdfBoxKind::media), (platform::PdfBox{0, 0, 842, 595}));

  // Failures leave the destination as it was.
  auto kept = f.dir / "kept.pdf";
  testing::writeFile(kept, "the old file");
  struct Case {
    std::vector<ScanPage> pages;
    Failure failure;
  };
  // Failures count pages from 1 while a PDF source counts from 0: index 2 of a two-page file is
  // past the end, yet it is reported as page 1 of the list. In the second case two good pages come
  // before the bad one, so the failure arises after some pages were readable.
  const Case cases[] = {
      {{}, Failure::noPages()},
      {{ScanPage(Source::image(small)), ScanPage(Source::pdfPage(two, 0)), ScanPage(Source::image(f.dir / "gone.jpg"))},
       Failure::unreadablePage(3)},
      {{ScanPage(Source::pdfPage(two, 0)), ScanPage(Source::image(text))}, Failure::unreadablePage(2)},
      {{ScanPage(Source::pdfPage(two, 2))}, Failure::unreadablePage(1)},
      {{ScanPage(Source::pdfPage(two, -1))}, Failure::unreadablePage(1)},
  };
  for (const auto& c : cases) {
    auto failure = f.write(c.pages, kept);
    ASSERT_TRUE(failure) << c.failure.what();
    EXPECT_EQ(*failure, c.failure) << failure->what();
    EXPECT_EQ(platform::readWholeFile(kept), "the old file");
  }
  EXPECT_FALSE(f.write({}, f.dir / "none.pdf") == std::nullopt);
  // With no earlier file at the destination, a failure must not leave a new one there.
  EXPECT_FALSE(fs::exists(f.dir / "none.pdf"));
  // The writer does not make missing folders; the caller has to.
  EXPECT_EQ(f.write({ScanPage(Source::pdfPage(two, 0))}, f.dir / "no/such/folder/x.pdf"), Failure::cannotWrite());
  // The plain descriptions the catalogue logs.
  EXPECT_STREQ(Failure::unreadablePage(3).what(), "unreadablePage(3)");
  EXPECT_STREQ(Failure::noPages().what(), "noPages");
  EXPECT_STREQ(Failure::cannotWrite().what(), "cannotWrite");
}

TEST(ScanPagesPDF, AWriterKilledPartWayLeavesNoHalfPdf) {
  Fixture f;
  auto two = f.pdfFile("two.pdf", {{612, 792}, {842, 595}});
  std::vector<ScanPage> pages;
  // Three hundred pages make one write long enough to be hit midway; i % 2 alternates between the
  // two source pages.
  for (int i = 0; i < 300; ++i) pages.emplace_back(Source::pdfPage(two, i % 2));
  auto catalog = f.dir / "Catalog";
  fs::create_directories(catalog);
  // A finished Scan.pdf stays in the folder between rounds, so later rounds also test a kill while
  // an existing document is being replaced.
  for (int round = 0; round < 4; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child loops until it is killed and so never runs on into the rest of the test.
      for (;;) ScanPagesPDF::write(pages, catalog / "Scan.pdf", f.images, f.pdf);
    }
    // The waits are 30, 75, 120 and 165 milliseconds, so the kills fall at different points of the
    // work.
    usleep(static_cast<useconds_t>(30000 + round * 45000));
    kill(child, SIGKILL);
    // Waiting for the child's end makes sure nothing is still writing when the folder is looked
    // at.
    waitpid(child, nullptr, 0);
    // The piece is whole or not there; a left-over temporary begins with ".",
    // which the catalogue's scan passes over.
    for (const auto& entry : fs::directory_iterator(catalog)) {
      auto name = entry.path().filename().string();
      if (name == "Scan.pdf") {
        auto doc = f.pdf.open(entry.path());
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), 300);
      } else {
        EXPECT_EQ(name[0], '.') << name;
      }
    }
  }
}

TEST(ScanPage, PagesOfAFileAndTheirThumbnails) {
  Fixture f;
  // The upper-case ending is deliberate: the file must still be taken apart as a PDF and not
  // treated as one picture.
  auto two = f.pdfFile("Two.PDF", {{612, 792}, {842, 595}});
  auto text = f.dir / "notes.txt";
  testing::writeFile(text, "not a picture");
  auto broken = f.dir / "broken.pdf";
  testing::writeFile(broken, "%PDF-1.4 and nothing else");
  auto narrow = f.dir / "narrow.pdf";
  testing::writeBarePdf(narrow, 0, 792);

  auto pages = ScanPage::pages(two, f.pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].source, Source::pdfPage(two, 0));
  EXPECT_EQ(pages[1].source, Source::pdfPage(two, 1));
  EXPECT_NE(pages[0].id, pages[1].id);
  // A PDF that cannot be opened gives no pages at all, whereas any other file becomes one picture
  // page without its content being checked. The text file therefore fails only later, at the
  // thumbnail or the write.
  EXPECT_TRUE(ScanPage::pages(broken, f.pdf).empty());
  auto textPages = ScanPage::pages(text, f.pdf);
  ASSERT_EQ(textPages.size(), 1u);
  EXPECT_EQ(textPages[0].source, Source::image(text));

  // Longest side 360: pixels for pictures, points for PDF pages.
  auto landscape = pages[1].thumbnail(360, f.images, f.pdf);
  ASSERT_TRUE(landscape);
  EXPECT_EQ(landscape->width, 360);
  // 595 × 360 / 842 is 254.4, which becomes 254.
  EXPECT_EQ(landscape->height, 254);
  auto sideways = ScanPage(Source::image(f.jpeg("side.jpg", 800, 600, 6))).thumbnail(360, f.images, f.pdf);
  ASSERT_TRUE(sideways);
  // The tag is applied before scaling: 800 × 600 is 600 × 800 upright, and 600 × 360 / 800 = 270.
  EXPECT_EQ(sideways->width, 270);
  EXPECT_EQ(sideways->height, 360);
  EXPECT_FALSE(textPages[0].thumbnail(360, f.images, f.pdf));
  EXPECT_FALSE(ScanPage(Source::pdfPage(two, 2)).thumbnail(360, f.images, f.pdf));
  EXPECT_FALSE(ScanPage(Source::pdfPage(narrow, 0)).thumbnail(360, f.images, f.pdf));
  // A page without width has no thumbnail, yet is copied.
  ASSERT_EQ(f.write({ScanPage(Source::pdfPage(narrow, 0))}, f.dir / "narrow-out.pdf"), std::nullopt);
  EXPECT_EQ(f.pdf.open(f.dir / "narrow-out.pdf")->pageCount(), 1);
  EXPECT_EQ(f.write(textPages, f.dir / "text-out.pdf"), Failure::unreadablePage(1));
}

// Each shot gets a file of its own, named by a random id, so two equal shots cannot overwrite each
// other.
TEST(ScanPage, CameraShotsAreUprightJpegsOfTheirOwn) {
  Fixture f;
  auto into = f.dir / "scan-pages";
  fs::create_directories(into);
  auto a = ScanPage::fromCamera({testing::halves(40, 30), 6}, f.images, into);
  auto b = ScanPage::fromCamera({testing::halves(40, 30), 6}, f.images, into);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id, b->id);
  EXPECT_NE(a->source.file, b->source.file);
  EXPECT_EQ(a->source.file.parent_path(), into);
  auto name = a->source.file.filename().string();
  // An id of 36 characters and the four of ".jpg" make 40.
  ASSERT_EQ(name.size(), 40u);
  EXPECT_EQ(name.substr(36), ".jpg");
  EXPECT_TRUE(platform::Uuid::parse(name.substr(0, 36)));
  // Parsing and printing the id again gives the same text, so the name uses the canonical
  // spelling, letter case included.
  EXPECT_EQ(platform::Uuid::parse(name.substr(0, 36))->text(), name.substr(0, 36));
  // The size is reported as seen upright, so 40 × 30 with a quarter turn reads as 30 × 40.
  EXPECT_EQ(f.images.pixelSize(a->source.file), (platform::PixelSize{30, 40}));
  // The pixels are stored as shot, the tag turns them.
  auto bytes = platform::readWholeFile(a->source.file).value_or("");
  auto stored = f.images.decode(platform::Bytes(bytes.begin(), bytes.end()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->width, 30);
  // A folder that cannot be written gives no page.
  EXPECT_FALSE(ScanPage::fromCamera({testing::halves(4, 3), 1}, f.images, f.dir / "missing"));
  // The temporary folder's "scan-pages" is made on demand.
  auto folder = ScanPage::folder();
  EXPECT_EQ(folder.filename(), "scan-pages");
  EXPECT_TRUE(fs::is_directory(folder));
}

// The paths here name no real files; comparing and hashing look at the id and the source only.
TEST(ScanPage, EqualityAndHashingFollowBothFields) {
  auto id = platform::Uuid::random();
  ScanPage image(id, Source::image("/a.jpg"));
  struct Case {
    ScanPage other;
    bool equal;
  };
  const Case cases[] = {
      {ScanPage(id, Source::image("/a.jpg")), true},
      {ScanPage(Source::image("/a.jpg")), false},  // a fresh id
      {ScanPage(id, Source::image("/b.jpg")), false},
      {ScanPage(id, Source::pdfPage("/a.jpg", 0)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(image == c.other, c.equal);
  EXPECT_EQ(Source::pdfPage("/x.pdf", 1), Source::pdfPage("/x.pdf", 1));
  EXPECT_NE(Source::pdfPage("/x.pdf", 1), Source::pdfPage("/x.pdf", 2));
  std::unordered_set<ScanPage> set{image, ScanPage(id, Source::image("/a.jpg")),
                                   ScanPage(id, Source::pdfPage("/x.pdf", 1)),
                                   ScanPage(id, Source::pdfPage("/x.pdf", 2))};
  // Four pages go in, but the second equals the first and must hash alike to be found as a
  // duplicate. The last two share file and id and differ in the page index, so both stay.
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace chorvale::capture
