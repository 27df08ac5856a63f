/*
 * Exercises the screen that arranges scanned pages before they become a piece, with every outside
 * effect held in the test's hands. The view reads and writes the page list through a pair of
 * closures over the fixture, so a test can change the list on either side and look at it from the
 * other. Background work is queued instead of run, and its results arrive through a fake main
 * actor; step runs one job and then what it posted. Drags go through a held page and a drop target
 * that share the view's dragging state.
 */
#include <gtest/gtest.h>

#include "capture/new_score_view.hpp"
#include "platform/fake/fakes.hpp"

namespace chorvale::capture {
namespace {

using Source = ScanPage::Source;

// The closures given to the view capture this object, so a Screen must not be moved or copied once
// built. The view is declared last and goes first on destruction, while the list, queue and actor
// it uses still exist.
struct Screen {
  std::vector<ScanPage> pages;
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  std::vector<std::function<void()>> jobs;
  std::vector<std::string> decoded;  // the files asked for, in order
  std::vector<std::pair<std::vector<ScanPage>, std::string>> confirmed;
  std::unique_ptr<NewPieceView> view;

  explicit Screen(int count, std::string title = "Ave", bool scanMore = true) {
    // Files are numbered from 1, so p1 to pN name the pages' first places and still tell them
    // apart after a move.
    for (int i = 1; i <= count; ++i) pages.emplace_back(Source::image("/scan-pages/p" + std::to_string(i) + ".jpg"));
    NewPieceView::Environment e;
    e.navigationTitle = "New piece";
    e.confirmTitle = "Add to library";
    if (scanMore) e.onScanMore = [] {};
    e.onConfirm = [this](std::vector<ScanPage> p, std::string t) {
      confirmed.emplace_back(std::move(p), std::move(t));
    };
    // The getter returns a reference to the fixture's own list and the setter replaces that list
    // whole, so the view works on one shared list and an assignment to pages in a test is seen by
    // its next read.
    e.pages = {[this]() -> const std::vector<ScanPage>& { return pages; },
               [this](std::vector<ScanPage> p) { pages = std::move(p); }};
    e.title = std::move(title);
    e.mainActor = actor;
    e.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    e.thumbnail = [this](const ScanPage& page) -> std::optional<platform::Image> {
      // The name is noted before the failure check, so a picture that cannot be decoded still
      // counts as asked for.
      decoded.push_back(page.source.file.filename().string());
      if (page.source.file.filename() == "broken.jpg") return std::nullopt;
      // 24 bytes is four for each of the 2 x 3 pixels.
      return platform::Image{2, 3, std::vector<std::uint8_t>(24, 255)};
    };
    view = std::make_unique<NewPieceView>(std::move(e));
  }
  // Counts from 1 by the current order, so after a move p(1) is whichever page now stands first. A
  // number outside the list throws from at instead of reading past the end.
  const ScanPage& p(int n) const { return pages.at(n - 1); }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& page : pages) out.push_back(page.source.file.stem().string());
    return out;
  }
  // Runs one background job and what it posts.
  bool step() {
    if (jobs.empty()) return false;
    // The job is taken out of the queue before it runs, because it may queue the next one, and
    // that could move the vector's storage under a job still running inside it.
    auto job = std::move(jobs.front());
    jobs.erase(jobs.begin());
    job();
    actor->runPending();
    return true;
  }
};

TEST(NewPieceView, HintAndConfirmLabelFollowTheCount) {
  struct Case {
    int pages;
    const char* hint;
    const char* label;
    bool enabled;
  } cases[] = {
      {0, "One page so far", "Add to library \u00B7 0 pages", false},
      {1, "One page so far", "Add to library", true},
      {3, "Hold a page and drag it to move it", "Add to library \u00B7 3 pages", true},
  };
  for (const auto& c : cases) {
    Screen s(c.pages);
    EXPECT_EQ(s.view->hint(), c.hint) << c.pages;
    EXPECT_EQ(s.view->confirmLabel(), c.label) << c.pages;
    EXPECT_EQ(s.view->confirmEnabled(), c.enabled) << c.pages;
  }
  Screen none(0);
  // Confirming with no pages has to do nothing by itself, not just show a disabled button.
  none.view->confirm();
  EXPECT_TRUE(none.confirmed.empty());
}

TEST(NewPieceView, DraggingOverAPageMovesTheDraggedPageThere) {
  struct Case {
    std::optional<int> dragged;  // none: nothing dragged
    std::optional<int> over;     // none: an id that is no page of the list
    std::vector<std::string> order;
  } cases[] = {
      {1, 3, {"p2", "p3", "p1"}},
      {3, 1, {"p3", "p1", "p2"}},
      {2, 2, {"p1", "p2", "p3"}},
      {std::nullopt, 1, {"p1", "p2", "p3"}},
      {1, std::nullopt, {"p1", "p2", "p3"}},
  };
  for (const auto& c : cases) {
    Screen s(3);
    std::shared_ptr<HeldPage> held;
    if (c.dragged) held = s.view->dragItem(s.p(*c.dragged));
    // An absent target becomes a random id, so the drop names a page that the list does not hold;
    // an empty id means the content around the tiles, as the dimming test uses it.
    PageDrop drop{c.over ? std::optional(s.p(*c.over).id) : std::optional(platform::Uuid::random()), s.view.get()};
    drop.dropEntered();
    // The dragged page takes the target's place and the pages between close up: 1 over 3 gives p2,
    // p3, p1, and 3 over 1 gives p3, p1, p2.
    EXPECT_EQ(s.order(), c.order);
    EXPECT_EQ(drop.dropUpdated(), PageDrop::Operation::move);
  }
}

TEST(NewPieceView, TheDraggedPageIsDimmedUntilLetGoWhereverItEnds) {
  Screen s(3);
  auto held = s.view->dragItem(s.p(1));
  EXPECT_EQ(held->text(), s.p(1).id.text());
  EXPECT_DOUBLE_EQ(s.view->opacity(s.p(1)), 0.35);
  EXPECT_DOUBLE_EQ(s.view->opacity(s.p(2)), 1.0);
  // Dropped outside every tile: only the let-go clears it, on the main actor.
  held->letGo(*s.actor);
  EXPECT_TRUE(s.view->dragging());
  s.actor->runPending();
  EXPECT_FALSE(s.view->dragging());

  // A drop on the content ends it too; a let-go after the view went is harmless.
  held = s.view->dragItem(s.p(2));
  PageDrop content{std::nullopt, s.view.get()};
  content.dropEntered();
  EXPECT_TRUE(content.performDrop());
  EXPECT_FALSE(s.view->dragging());
  held = s.view->dragItem(s.p(2));
  s.view.reset();
  // The held page outlives the view here, so what it posts must cope with the view being gone by
  // the time it runs.
  held->letGo(*s.actor);
  s.actor->runPending();
}

TEST(NewPieceView, MovesSwapWithANeighbourAndStopAtTheEnds) {
  struct Case {
    int page, by;
    std::vector<std::string> order;
  } cases[] = {
      {1, +1, {"p2", "p1", "p3"}},
      {1, -1, {"p1", "p2", "p3"}},
      {3, +1, {"p1", "p2", "p3"}},
      {3, -1, {"p1", "p3", "p2"}},
  };
  for (const auto& c : cases) {
    Screen s(3);
    // The first page with -1 and the last with +1 have no neighbour to swap with, and the order
    // stays as it is instead of wrapping round.
    s.view->move(s.p(c.page), c.by);
    EXPECT_EQ(s.order(), c.order) << c.page << " by " << c.by;
  }
}

TEST(NewPieceView, RemovingAPageRenumbersTheOthers) {
  Screen s(3);
  s.view->remove(s.p(2));
  EXPECT_EQ(s.order(), (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(NewPieceView::removeLabel(1), "Remove page 1");
  EXPECT_EQ(NewPieceView::removeLabel(2), "Remove page 2");
  EXPECT_EQ(s.view->hint(), "Hold a page and drag it to move it");
  EXPECT_EQ(s.view->confirmLabel(), "Add to library \u00B7 2 pages");
}

TEST(NewPieceView, TheTitleIsHandedOverAsTyped) {
  Screen s(2, "Gloria");
  EXPECT_EQ(s.view->title, "Gloria");
  // A blank title is neither trimmed nor replaced by the view; whoever receives onConfirm gets the
  // three spaces.
  s.view->title = "   ";
  s.view->confirm();
  ASSERT_EQ(s.confirmed.size(), 1u);
  EXPECT_EQ(s.confirmed[0].second, "   ");
  EXPECT_EQ(s.confirmed[0].first, s.pages);
  EXPECT_TRUE(s.view->showsScanMore());
  EXPECT_FALSE(Screen(1, "", false).view->showsScanMore());
}

TEST(NewPieceView, PicturesLoadOneAtATimeInListOrderAndOnlyOnce) {
  Screen s(3);
  // Swapped in after the view was built but before the first load, so p(2) is now the page whose
  // picture fails.
  s.pages[1] = ScanPage(Source::image("/scan-pages/broken.jpg"));
  s.view->loadThumbnails();
  s.view->loadThumbnails();  // a second request while the walk runs
  EXPECT_EQ(s.jobs.size(), 1u);
  while (s.step()) EXPECT_LE(s.jobs.size(), 1u);
  // The failure in the middle does not stop the walk: p3 is still loaded, and two pictures result
  // from three attempts.
  EXPECT_EQ(s.decoded, (std::vector<std::string>{"p1.jpg", "broken.jpg", "p3.jpg"}));
  EXPECT_EQ(s.view->thumbnails().size(), 2u);
  EXPECT_FALSE(s.view->thumbnails().count(s.p(2).id));

  // A page added later, and a reorder, load only what has no picture.
  s.decoded.clear();
  auto added = s.pages;
  added.emplace_back(Source::image("/scan-pages/p4.jpg"));
  s.pages = added;
  s.view->loadThumbnails();
  while (s.step()) {}
  // broken.jpg is still in the list without a picture, yet it is not asked for again: one failed
  // attempt is enough.
  EXPECT_EQ(s.decoded, (std::vector<std::string>{"p4.jpg"}));
  EXPECT_EQ(s.view->thumbnails().size(), 3u);
  s.decoded.clear();
  s.view->move(s.p(1), +1);
  while (s.step()) {}
  EXPECT_TRUE(s.decoded.empty());

  // A late picture for a view that went is dropped.
  auto more = s.pages;
  more.emplace_back(Source::image("/scan-pages/p5.jpg"));
  s.pages = more;
  s.view->loadThumbnails();
  EXPECT_EQ(s.jobs.size(), 1u);
  // The job queued for p5 is still waiting when the view goes, so running it must not touch the
  // view it was made for.
  s.view.reset();
  while (s.step()) {}
}

}  // namespace
}  // namespace chorvale::capture
