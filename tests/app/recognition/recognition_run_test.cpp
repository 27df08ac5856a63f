/*
 * Checks how a recognition run turns a stream of updates into a stage, a caption and page states,
 * and how it ends. Updates go in through apply, and progress() is derived from what the run has
 * kept of them. Once the run has finished, later calls to fail, end or apply leave it as it is.
 * The page states and error texts are tested apart, on values built by hand.
 */
#include <gtest/gtest.h>

#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {
namespace {

using Stage = RecognitionProgress::Stage;
using PageState = RecognitionProgress::PageState;

// Pages and staves count from 1. A staffTotal of 0 stands for a page whose staves are not counted
// yet.
RecognitionUpdate progress(int page, int total, int staff, int staffTotal) {
  return {RecognitionUpdate::Progress{page, total, staff, staffTotal}};
}
RecognitionUpdate cloud(bool sending, int total, std::vector<int> read, std::vector<int> reading) {
  return {RecognitionUpdate::Cloud{sending, total, std::move(read), std::move(reading)}};
}

TEST(RecognitionRun, AppliesUpdatesAndDerivesProgress) {
  RecognitionRun run(platform::Uuid::random(), "Messe");
  EXPECT_FALSE(run.progress());
  run.apply({RecognitionUpdate::Preparing{1, 10}});
  EXPECT_EQ(run.progress()->caption(), "Getting pages ready 1 of 10");
  run.apply(progress(3, 10, 5, 7));
  run.apply(progress(3, 10, 2, 7));  // late, never moves back
  EXPECT_EQ(run.staff(), 5);
  EXPECT_EQ(run.progress()->caption(), "Reading page 3 of 10 \u00b7 staff 5 of 7");
  // The staff holds its highest value only within one page, so a new page may start lower: 5 drops
  // to 2.
  run.apply(progress(4, 10, 2, 7));
  EXPECT_EQ(run.staff(), 2);
  // The page itself may go back, from 4 to 2, and the total may change. Without a staff count the
  // caption leaves that part out.
  run.apply(progress(2, 12, 0, 0));
  EXPECT_EQ(run.progress()->caption(), "Reading page 2 of 12");
  // Here 0 of 0 staves on the last page must not pass for a page fully read.
  run.apply(progress(12, 12, 0, 0));
  EXPECT_EQ(run.progress()->stage, Stage::reading);  // no staff count yet
  // Finishing needs both the last page and its last staff, 8 of 8.
  run.apply(progress(12, 12, 8, 8));
  EXPECT_EQ(run.progress()->stage, Stage::finishing);
  EXPECT_EQ(run.progress()->caption(), "Finishing up");
  EXPECT_EQ(run.revision(), 0);  // updates never bump it

  run.apply(cloud(true, 10, {}, {}));
  EXPECT_EQ(run.progress()->caption(), "Sending to the cloud");
  run.apply(cloud(false, 10, {}, {}));
  EXPECT_EQ(run.progress()->caption(), "Reading in the cloud \u00b7 10 pages");
  // Pages outside 1 to 10 are dropped, here 0 and 11. Page 4 is in both lists and counts as read,
  // which leaves only 5 as being read.
  run.apply(cloud(false, 10, {0, 1, 2, 3, 4, 11}, {4, 5, 11}));
  EXPECT_EQ(run.cloudRead(), (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(run.cloudReading(), std::set<int>{5});
  EXPECT_EQ(run.page(), 5);
  EXPECT_EQ(run.progress()->caption(), "Reading in the cloud \u00b7 4 of 10 pages");

  RecognitionRun one(platform::Uuid::random(), "One");
  one.apply(cloud(false, 1, {}, {}));
  EXPECT_EQ(one.progress()->caption(), "Reading in the cloud \u00b7 1 page");
  one.apply(cloud(false, 1, {1}, {}));
  EXPECT_EQ(one.progress()->caption(), "Reading in the cloud \u00b7 1 of 1 page");
  // With the only page read, page() stays at 1 and does not run past the total.
  EXPECT_EQ(one.page(), 1);
}

TEST(RecognitionRun, EndsOnce) {
  RecognitionRun run(platform::Uuid::random(), "Ave");
  int changes = 0;
  auto s = run.onChange([&] { ++changes; });
  // The first ending wins. The calls after it change neither the score nor the error, and the
  // listener is told once.
  run.finish("<score-partwise/>");
  run.fail("late");
  run.end();
  run.apply(progress(1, 2, 0, 0));
  EXPECT_EQ(run.revision(), 1);
  EXPECT_FALSE(run.isLive());
  EXPECT_EQ(run.score(), "<score-partwise/>");
  EXPECT_FALSE(run.errorMessage());
  // The late update carried a total of 2, so 0 shows that it was not applied.
  EXPECT_EQ(run.pageCount(), 0);
  EXPECT_EQ(changes, 1);
}

TEST(RecognitionProgress, PageStates) {
  // The values after the stage are page, total, staff and staff total, then the pages read and
  // being read in the cloud.
  RecognitionProgress reading{Stage::reading, 3, 5, 0, 0, {}, {}};
  RecognitionProgress finishing{Stage::finishing, 5, 5, 1, 1, {}, {}};
  RecognitionProgress preparing{Stage::preparing, 2, 5, 0, 0, {}, {}};
  RecognitionProgress cloudBoth{Stage::cloud, 2, 5, 0, 0, {1}, {2}};
  RecognitionProgress cloudNone{Stage::cloud, 1, 5, 0, 0, {}, {}};
  struct Case {
    const RecognitionProgress* p;
    int page;
    PageState state;
  };
  // While reading, pages below the current one are done and those above wait. Finishing marks page
  // 5 of 5 done, but 6 lies past the total and waits. Preparing leaves page 1 waiting even though
  // page 2 is being prepared, while page 0 is done. The cloud stage goes by its two lists, and
  // when both are empty page 4 counts as being read.
  const Case cases[] = {
      {&reading, 0, PageState::done},      {&reading, 2, PageState::done},      {&reading, 3, PageState::reading},
      {&reading, 4, PageState::waiting},   {&finishing, 5, PageState::done},    {&finishing, 6, PageState::waiting},
      {&preparing, 1, PageState::waiting}, {&preparing, 0, PageState::done},    {&cloudBoth, 1, PageState::done},
      {&cloudBoth, 2, PageState::reading}, {&cloudBoth, 3, PageState::waiting}, {&cloudNone, 4, PageState::reading},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p->state(c.page), c.state) << c.p->caption() << " page " << c.page;
}

TEST(RecognitionError, Texts) {
  // The free memory comes first and the need second, both in bytes: 859832320 ÷ 1048576 = 820 MB.
  EXPECT_STREQ(
      RecognitionError::notEnoughMemory(0, 859832320).what(),
      "Not enough free memory to recognize a page: 820 MB needed, 0 MB available. Close other apps and try again.");
  EXPECT_STREQ(RecognitionError::pageRenderFailed(3).what(), "Could not render page 3.");
  EXPECT_STREQ(RecognitionError::native("engine says no").what(), "engine says no");
  EXPECT_EQ(RecognitionError::emptyPDF().kind(), RecognitionError::Case::emptyPDF);
}

}  // namespace
}  // namespace chorvale::recognition
