// The run's banner texts and the reading view: its shown page, steps and
// details, when it closes by itself, the page picture it loads, and the
// blank page and the sweep it draws.

#include <gtest/gtest.h>

#include "platform/fake/fakes_window.hpp"
#include "library/reading_view.hpp"
#include "library/run_progress_banner.hpp"

namespace chorvale::recognition {
namespace {

using catalogue::RecognitionState;
using catalogue::ScoreItem;
using Stage = RecognitionProgress::Stage;
using PageState = RecognitionProgress::PageState;

// Each block feeds one RecognitionRun through its states in order, because the banner is worked
// out from the run's latest state. Progress carries page, page count, staff and staff count, in
// that order.
TEST(RunProgressBannerTest, TextsAndContents) {
  auto id = platform::Uuid::random();
  using Banner = RunProgressBanner;
  {
    RecognitionRun run(id, "Hymn");
    EXPECT_EQ(Banner::of(run), (Banner{Banner::Content::progress, "recognizing\u2026"}));
    run.apply({RecognitionUpdate::Preparing{1, 12}});
    EXPECT_EQ(Banner::bannerText(run), "preparing page 1 of 12");
    // A staff count of 0 means no staff is known yet, so the text stops after the page part; 2 of
    // 9 below adds the staff part after a middle dot.
    run.apply({RecognitionUpdate::Progress{3, 12, 0, 0}});
    EXPECT_EQ(Banner::bannerText(run), "page 3 of 12");
    run.apply({RecognitionUpdate::Progress{3, 12, 2, 9}});
    EXPECT_EQ(Banner::bannerText(run), "page 3 of 12 \u00b7 staff 2 of 9");
    run.end();
    EXPECT_EQ(Banner::of(run), Banner{});  // ended well: nothing
  }
  {
    RecognitionRun run(id, "Hymn");
    // Page 0 counts as no page yet: the text falls back to the one shown before any update instead
    // of reading "page 0 of 12".
    run.apply({RecognitionUpdate::Progress{0, 12, 0, 0}});
    EXPECT_EQ(Banner::bannerText(run), "recognizing\u2026");
    // The failure message replaces the progress text word for word, and the content kind changes
    // to error with it.
    run.fail("Could not open the PDF.");
    EXPECT_EQ(Banner::of(run), (Banner{Banner::Content::error, "Could not open the PDF."}));
  }
}

// The default staff numbers and empty read set stand for "not reported", so a table row names only
// what its stage uses. The read set holds page numbers counted from 1.
RecognitionProgress progress(Stage stage, int page, int pageCount, int staff = 0, int staffCount = 0,
                             std::set<int> read = {}) {
  RecognitionProgress p;
  p.stage = stage;
  p.page = page;
  p.pageCount = pageCount;
  p.staff = staff;
  p.staffCount = staffCount;
  p.read = std::move(read);
  return p;
}

TEST(ReadingViewTest, ShownPageStepsAndDetails) {
  using D = std::optional<std::string>;
  // One progress value and everything the view derives from it. The states and details are in step
  // order: preparing, reading, finishing.
  struct Case {
    std::optional<RecognitionProgress> progress;
    int shown;
    std::array<PageState, 3> states;
    std::array<D, 3> details;
    bool sweeps;
    double opacity;
  };
  const auto R = PageState::reading, W = PageState::waiting, X = PageState::done;
  // While pages are prepared, the picture is the one before the page in work, but at least page 1:
  // page 5 shows 4 and page 1 shows 1. Sending and cloud count as the second step, with page 0
  // shown as page 1. The cloud detail takes its count from the read set, held to the page count,
  // so 12 pages read of 10 gives "10 of 10".
  const Case cases[] = {
      {std::nullopt, 1, {R, W, W}, {D{}, D{}, D{}}, true, 1},
      {progress(Stage::preparing, 1, 12), 1, {R, W, W}, {"1 of 12", D{}, D{}}, false, 0.55},
      {progress(Stage::preparing, 5, 12), 4, {R, W, W}, {"5 of 12", D{}, D{}}, false, 0.55},
      {progress(Stage::reading, 3, 12, 2, 6),
       3,
       {X, R, W},
       {"12 of 12", "page 3 of 12 \u00b7 staff 2 of 6", D{}},
       true,
       1},
      {progress(Stage::reading, 3, 12), 3, {X, R, W}, {"12 of 12", "page 3 of 12", D{}}, true, 1},
      {progress(Stage::finishing, 12, 12), 12, {X, X, R}, {"12 of 12", D{}, D{}}, true, 1},
      {progress(Stage::sending, 0, 10), 1, {X, R, W}, {"10 of 10", "sending to the cloud", D{}}, true, 1},
      {progress(Stage::cloud, 0, 10), 1, {X, R, W}, {"10 of 10", "in the cloud", D{}}, true, 1},
      {progress(Stage::cloud, 5, 10, 0, 0, {1, 2, 3, 4}),
       5,
       {X, R, W},
       {"10 of 10", "in the cloud \u00b7 4 of 10", D{}},
       true,
       1},
      {progress(Stage::cloud, 3, 10, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       3,
       {X, R, W},
       {"10 of 10", "in the cloud \u00b7 10 of 10", D{}},
       true,
       1},
  };
  for (const auto& c : cases) {
    ReadingView view{c.progress};
    SCOPED_TRACE(view.pictureLabel());
    EXPECT_EQ(view.shownPage(), c.shown);
    EXPECT_EQ(view.pictureLabel(), "Page " + std::to_string(c.shown));
    auto steps = view.steps();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(steps[i].state, c.states[i]) << "step " << i + 1;
      EXPECT_EQ(steps[i].detail, c.details[i]) << "step " << i + 1;
    }
    EXPECT_EQ(view.sweeps(), c.sweeps);
    EXPECT_EQ(view.pictureOpacity(), c.opacity);
  }
  // The titles don't depend on progress, so a view without any is enough to check them.
  auto steps = ReadingView{}.steps();
  EXPECT_EQ(steps[0].title, "Getting pages ready");
  EXPECT_EQ(steps[1].title, "Reading the notes");
  EXPECT_EQ(steps[2].title, "Putting the pieces together");
  // The page number is padded with zeros to three digits; the window test writes its picture under
  // the same kind of name.
  EXPECT_EQ(ReadingView::pagePicture("/d/Work/AB", 7), "/d/Work/AB/page-007.png");
}

TEST(ReadingViewTest, ClosesOnceThePieceIsNoLongerPending) {
  ScoreItem piece, other;
  piece.id = platform::Uuid::random();
  other.id = platform::Uuid::random();
  piece.recognition = RecognitionState::pending();
  struct Case {
    std::optional<RecognitionState> next;  // none: the piece is deleted
    bool closes;
  };
  // With no next state the piece is left out of the new list, which must close the view just as a
  // finished or failed run does. Only a piece that stays pending keeps it open.
  for (const auto& c :
       {Case{RecognitionState::done(), true}, Case{RecognitionState::failed("x"), true},
        Case{RecognitionState::none(), true}, Case{std::nullopt, true}, Case{RecognitionState::pending(), false}}) {
    int closed = 0;
    // Appearing with a piece that is already done closes nothing.
    auto first = piece;
    first.recognition = RecognitionState::done();
    ReadingCloser closer(piece.id, {first, other}, [&] { ++closed; });
    EXPECT_EQ(closed, 0);
    // The closer has to see the piece pending first, since closing depends on the change away from
    // pending and not on the state alone.
    closer.itemsChanged({piece, other});  // back to pending: stays
    EXPECT_EQ(closed, 0);
    auto changed = piece;
    std::vector<ScoreItem> items{other};
    if (c.next) {
      changed.recognition = *c.next;
      items.push_back(changed);
    }
    closer.itemsChanged(items);
    // A further list without the piece would close again if the closer looked only at the current
    // items; the count of 1 shows that it remembers having closed.
    if (c.closes) closer.itemsChanged({other});  // once closed, never again
    EXPECT_EQ(closed, c.closes ? 1 : 0);
  }
}

TEST(ReadingViewTest, LateThumbnailOfAnEarlierPageIsDropped) {
  // Both halves of a load are under the test's control: the decode jobs wait in a vector, and what
  // they hand to the main actor waits for runPending. That makes the late arrival repeatable
  // without threads.
  auto main = std::make_shared<platform::fake::FakeMainActor>();
  std::vector<std::function<void()>> decodes;  // run by hand, in any order
  std::vector<std::filesystem::path> asked;
  ReadingPicture picture(
      main, [&](std::function<void()> job) { decodes.push_back(std::move(job)); },
      [&](const std::filesystem::path& file) -> std::optional<platform::Image> {
        asked.push_back(file);
        if (file == "missing.png") return std::nullopt;
        return platform::Image{2, 1, {}};
      });
  int changes = 0;
  auto watch = picture.onChange([&] { ++changes; });
  picture.show(1, "page-001.png");
  picture.show(2, "page-002.png");
  // Index 1 is the job for page 2, the page asked for last, so its picture is taken.
  decodes[1]();
  main->runPending();
  decodes[0]();  // page 1 comes back last
  main->runPending();
  EXPECT_EQ(picture.picturePage(), 2);
  // Page 1's late result must not raise a change either, or the widget would redraw for a picture
  // that was dropped.
  EXPECT_EQ(changes, 1);
  // The same page again loads nothing; a missing picture keeps the last one.
  picture.show(2, "page-002.png");
  EXPECT_EQ(decodes.size(), 2u);
  // The failed load still queues a job, the third one. Its empty result leaves page 2 and its
  // picture in place.
  picture.show(3, "missing.png");
  decodes[2]();
  main->runPending();
  EXPECT_EQ(picture.picturePage(), 2);
  EXPECT_TRUE(picture.picture());
}

TEST(ReadingViewTest, BlankPageStavesAndTheSweep) {
  // On a page 1000 high the first staff starts at 80 and the next ones follow every 102, so the
  // eighth is at 80 + 7 * 102 = 794. The side margins are 8% of the width: 0.08 * 720 = 57.6 on
  // the left and 720 - 57.6 = 662.4 on the right.
  auto staves = BlankPage::staves(720, 1000);
  std::vector<double> tops;
  for (const auto& s : staves) tops.push_back(s.top);
  ASSERT_EQ(tops.size(), 8u);
  const double expected[] = {80, 182, 284, 386, 488, 590, 692, 794};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(tops[i], expected[i], 1e-9);
  EXPECT_DOUBLE_EQ(staves[0].gap, 8);
  EXPECT_DOUBLE_EQ(staves[0].left, 57.6);
  EXPECT_DOUBLE_EQ(staves[0].right, 662.4);
  // The line gap scales with the height but has a floor: 8 per 1000 would give 0.8 here, and the
  // result is 2.
  auto small = BlankPage::staves(72, 100);
  ASSERT_FALSE(small.empty());
  EXPECT_DOUBLE_EQ(small[0].gap, 2);
  // A page without height, as before the first layout, gives an empty list.
  EXPECT_TRUE(BlankPage::staves(10, 0).empty());

  // The band is 14% of the height, but at least 24: a height of 100 would give only 14.
  EXPECT_DOUBLE_EQ(ReadingSweep::bandHeight(1000), 140);
  EXPECT_DOUBLE_EQ(ReadingSweep::bandHeight(100), 24);
  // The offset is the band's top edge, so its lowest place is 1000 - 140 = 860, where the band
  // ends exactly at the page's foot.
  EXPECT_DOUBLE_EQ(ReadingSweep::offset(1000, 3.2, false), 860);  // down after 3.2 s
  EXPECT_NEAR(ReadingSweep::offset(1000, 6.4, false), 0, 1e-9);   // and back up
  EXPECT_DOUBLE_EQ(ReadingSweep::offset(1000, 3.2, true), 0);     // reduced motion stays at the top
}

}  // namespace
}  // namespace chorvale::recognition
