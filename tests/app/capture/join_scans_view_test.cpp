/*
 * Drives the join screen against a real catalogue folder, from ticking scans to the one piece that
 * replaces them. A test writes scan files, hands matching pieces to the store with start, and then
 * opens the view, which takes the store and the PDF service from the fixture. Ticks feed
 * collectPages, collectPages fills the page list, and confirmJoin takes that list with a title.
 * Outcomes are read from the view, the store's items, the folder and the count of closes. The last
 * test goes to the store directly and checks the file names it makes from titles.
 */
#include <gtest/gtest.h>

#include "capture/join_scans_view.hpp"
#include "capture_fixture.hpp"
#include "platform/files.hpp"

namespace chorvale::capture {
namespace {

using catalogue::ScoreItem;
using catalogue::ScoreKind;
namespace fs = std::filesystem;
using testing::CaptureFixture;
using namespace std::chrono_literals;

// The onClose callback captures this object, so a JoinScreen has to stay where it was built for as
// long as its view lives. The view is declared last and is therefore destroyed before the counter
// that it writes to.
struct JoinScreen : CaptureFixture {
  int closes = 0;
  std::unique_ptr<JoinScansView> view;
  // A fixed base date: the tests set the order of adding by hours from it (t0, t0 + 1h, t0 + 2h),
  // so no result hangs on the clock.
  catalogue::Date t0 = catalogue::Date(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));

  // Builds the record alone. The scan file has to be written separately under the same file name,
  // and the piece reaches the store when it is passed to start.
  ScoreItem piece(const std::string& title, const std::string& file, ScoreKind kind, catalogue::Date at) {
    ScoreItem item;
    item.id = platform::Uuid::random();
    item.title = title;
    item.fileName = file;
    item.kind = kind;
    item.addedAt = at;
    return item;
  }
  // The store and the PDF service are read here, so start has to come first. The starting scan is
  // ticked by an explicit call after construction, and a second open replaces the view and leaves
  // references to the old one dangling.
  JoinScansView& open(std::optional<platform::Uuid> starting = std::nullopt) {
    JoinScansView::Environment e;
    e.startingWith = starting;
    e.onClose = [this] { ++closes; };
    e.store = store.get();
    e.pdf = pdf;
    view = std::make_unique<JoinScansView>(std::move(e));
    view->selectStartingScan();
    return *view;
  }
  // Media box widths serve as page fingerprints: the tests give each PDF page its own width, so
  // the widths in a joined file tell which pages went in and in what order. A file that does not
  // open gives an empty list.
  std::vector<double> pageWidths(const fs::path& file) const {
    std::vector<double> out;
    auto doc = static_cast<const platform::PdfService&>(*pdf).open(file);
    for (int i = 0; doc && i < doc->pageCount(); ++i) out.push_back(doc->box(i, platform::PdfBoxKind::media)->width);
    return out;
  }
};

TEST(JoinScansView, ScansJoinInTheOrderTheyWereAddedWhateverTheTicks) {
  JoinScreen s;
  // B is listed first in the catalogue but was added after A; C is a picture added last.
  s.pdfFile(s.catalog() / "B.pdf", {{100, 100}});
  s.pdfFile(s.catalog() / "A.pdf", {{200, 200}, {210, 210}, {220, 220}, {230, 230}});
  s.jpeg(s.catalog() / "C.jpg", 300, 150);
  auto b = s.piece("Bee", "B.pdf", ScoreKind::pdf, s.t0 + 1h);
  auto a = s.piece("Ay", "A.pdf", ScoreKind::pdf, s.t0);
  auto c = s.piece("See", "C.jpg", ScoreKind::image, s.t0 + 2h);
  // The store gets B, A, C and the ticks below go B, A, C as well, so the expected A, B, C can
  // come from the adding dates alone.
  s.start({b, a, c});
  auto& view = s.open();
  std::vector<std::string> listed;
  for (const auto& item : view.items()) listed.push_back(item.title);
  EXPECT_EQ(listed, (std::vector<std::string>{"Ay", "Bee", "See"}));
  EXPECT_EQ(view.navigationTitle(), "Join pages");
  EXPECT_FALSE(view.joinEnabled());

  view.toggle(b.id);
  EXPECT_EQ(view.navigationTitle(), "1 selected");
  EXPECT_FALSE(view.joinEnabled());
  EXPECT_EQ(view.tickSymbol(b.id), "checkmark.circle.fill");
  EXPECT_EQ(view.tickSymbol(a.id), "circle");
  view.toggle(a.id);
  view.toggle(c.id);
  EXPECT_EQ(view.navigationTitle(), "3 selected");
  EXPECT_TRUE(view.joinEnabled());
  // A picture can be previewed straight from its file; a PDF scan gives no preview URL here.
  EXPECT_FALSE(view.previewURL(a));
  EXPECT_EQ(view.previewURL(c), s.catalog() / "C.jpg");

  view.collectPages();
  ASSERT_TRUE(view.showingPages());
  // Four pages of A, one of B and one picture make 6; the indexes 0, 3, 4 and 5 below are the
  // borders between the scans.
  ASSERT_EQ(view.pages().size(), 6u);
  EXPECT_EQ(view.pages()[0].source, ScanPage::Source::pdfPage(s.catalog() / "A.pdf", 0));
  EXPECT_EQ(view.pages()[3].source, ScanPage::Source::pdfPage(s.catalog() / "A.pdf", 3));
  EXPECT_EQ(view.pages()[4].source, ScanPage::Source::pdfPage(s.catalog() / "B.pdf", 0));
  EXPECT_EQ(view.pages()[5].source, ScanPage::Source::image(s.catalog() / "C.jpg"));
  auto setup = view.newPieceSetup();
  EXPECT_EQ(setup.navigationTitle, "Join 3 scans");
  EXPECT_EQ(setup.confirmTitle, "Join");
  EXPECT_FALSE(setup.onScanMore);
  // The proposed title is that of the scan added first, not of the one ticked first, which was B.
  EXPECT_EQ(setup.title, "Ay");

  // Cancelling the arrangement keeps the ticks.
  setup.onCancel();
  EXPECT_FALSE(view.showingPages());
  EXPECT_EQ(view.selected().size(), 3u);
}

TEST(JoinScansView, TheStartingScanIsTickedOnceAndAGoneScanGivesNoPages) {
  JoinScreen s;
  s.pdfFile(s.catalog() / "A.pdf", {{200, 200}});
  s.pdfFile(s.catalog() / "B.pdf", {{100, 100}});
  auto a = s.piece("Ay", "A.pdf", ScoreKind::pdf, s.t0);
  auto b = s.piece("Bee", "B.pdf", ScoreKind::pdf, s.t0 + 1h);
  s.start({a, b});
  auto& view = s.open(b.id);
  EXPECT_EQ(view.selected(), std::vector<platform::Uuid>{b.id});
  view.toggle(b.id);
  // The starting scan is applied a single time: asking again after the user has unticked it must
  // not bring the tick back.
  view.selectStartingScan();
  EXPECT_TRUE(view.selected().empty());

  // B's file goes while the screen shows: it still counts as ticked, but adds nothing.
  view.toggle(a.id);
  view.toggle(b.id);
  fs::remove(s.catalog() / "B.pdf");
  // The heading counts ticks and stays at 2, while chosenScans and piecesTitle count scans whose
  // file is still there and drop to 1.
  EXPECT_EQ(view.navigationTitle(), "2 selected");
  EXPECT_EQ(view.chosenScans().size(), 1u);
  EXPECT_EQ(view.piecesTitle(), "Join 1 scans");
  view.collectPages();
  EXPECT_EQ(view.pages().size(), 1u);

  // With nothing that yields a page, nothing is pushed.
  JoinScreen none;
  none.start();
  // The random id matches no piece in the empty store, so the starting scan has nothing to tick.
  auto& empty = none.open(platform::Uuid::random());
  empty.collectPages();
  EXPECT_FALSE(empty.showingPages());
}

TEST(JoinScansView, AJoinThatCannotBeWrittenChangesNothing) {
  JoinScreen s;
  s.pdfFile(s.catalog() / "A.pdf", {{200, 200}});
  s.pdfFile(s.catalog() / "B.pdf", {{100, 100}});
  auto a = s.piece("Ay", "A.pdf", ScoreKind::pdf, s.t0);
  auto b = s.piece("Bee", "B.pdf", ScoreKind::pdf, s.t0 + 1h);
  s.start({a, b});
  auto& view = s.open();
  view.toggle(a.id);
  view.toggle(b.id);
  view.collectPages();
  auto pages = view.pages();
  // The bad page comes last, after two that can be read, so the join fails although part of its
  // input is good.
  pages.emplace_back(ScanPage::Source::image(s.catalog() / "missing.jpg"));
  auto before = CaptureFixture::names(s.catalog());
  view.confirmJoin(pages, "Both");
  EXPECT_TRUE(view.failure());
  EXPECT_EQ(s.closes, 0);
  EXPECT_EQ(s.store->items().size(), 2u);
  // The folder listing has to match too, so a half-written joined file left behind would fail the
  // test.
  EXPECT_EQ(CaptureFixture::names(s.catalog()), before);
  view.clearFailure();
  EXPECT_FALSE(view.failure());
}

TEST(JoinScansView, AJoinReplacesTheScansByOneNewPieceBeingRead) {
  JoinScreen s;
  s.pdfFile(s.catalog() / "A.pdf", {{200, 200}});
  s.pdfFile(s.catalog() / "B.pdf", {{100, 100}});
  auto a = s.piece("Ay", "A.pdf", ScoreKind::pdf, s.t0);
  auto b = s.piece("Bee", "B.pdf", ScoreKind::pdf, s.t0 + 1h);
  s.start({b, a});
  auto& view = s.open(b.id);
  view.toggle(a.id);
  view.collectPages();
  // The title comes from the setup, as it would when the user confirms without typing: "Ay", the
  // earlier scan, although Bee was the starting one.
  view.confirmJoin(view.pages(), view.newPieceSetup().title);
  EXPECT_EQ(s.closes, 1);
  ASSERT_EQ(s.store->items().size(), 1u);
  const auto& joined = s.store->items()[0];
  EXPECT_EQ(joined.title, "Ay");
  EXPECT_EQ(joined.fileName, "Ay.pdf");
  // A's width 200 comes before B's 100, so the new file holds the pages in adding order.
  EXPECT_EQ(s.pageWidths(s.catalog() / "Ay.pdf"), (std::vector<double>{200, 100}));
  EXPECT_FALSE(fs::exists(s.catalog() / "A.pdf"));
  EXPECT_FALSE(fs::exists(s.catalog() / "B.pdf"));
  // The run is registered as soon as confirmJoin returns; the request to the service is counted
  // after settle has let the pending work finish.
  EXPECT_TRUE(s.store->runs().count(joined.id));
  s.settle();
  EXPECT_EQ(s.service->requests.size(), 1u);
}

TEST(ScanFileNames, TitlesBecomeFileNamesThatFitAndShow) {
  JoinScreen s;
  s.start();
  std::string cyrillic;
  for (int i = 0; i < 130; ++i) cyrillic += "\u0436";  // two bytes each: 260 bytes
  struct Case {
    std::string title;
    std::string first, second;
  } cases[] = {
      {std::string(300, 'a'), std::string(251, 'a') + ".pdf", std::string(249, 'a') + " 2.pdf"},
      {"..hidden", "hidden.pdf", "hidden 2.pdf"},
      {"Ave\tMaria", "Ave Maria.pdf", "Ave Maria 2.pdf"},
      // 251 bytes would end inside a letter: 125 letters are kept, then 124.
      {cyrillic, cyrillic.substr(0, 250) + ".pdf", cyrillic.substr(0, 248) + " 2.pdf"},
  };
  // Names are cut to at most 255 bytes with their ending. 251 letters and ".pdf" make 255, and "
  // 2.pdf" takes two bytes more, so 249 letters stay. The two-byte letters stop at 250 + 4 = 254,
  // since one more byte would split a letter.
  for (const auto& c : cases) {
    // Both passes use the same title: the first leaves its file in the catalogue, so the second
    // has to take the name with " 2". The title itself is stored uncut both times.
    for (const auto* expected : {&c.first, &c.second}) {
      auto photo = s.jpeg(s.scanPages() / "page.jpg", 40, 30);
      auto run = s.store->addScannedPiece({ScanPage(ScanPage::Source::image(photo))}, c.title);
      ASSERT_TRUE(run) << c.title;
      EXPECT_EQ(s.store->items().back().fileName, *expected);
      EXPECT_EQ(s.store->items().back().title, c.title);
      EXPECT_TRUE(fs::exists(s.catalog() / *expected));
    }
  }
}

}  // namespace
}  // namespace chorvale::capture
