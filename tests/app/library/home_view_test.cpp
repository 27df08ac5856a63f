// The Home tab's model: which piece the continue card offers, what opening
// it records, and "Add music" with its answers.

#include <gtest/gtest.h>

#include "library/home_view.hpp"
#include "library/library_fixture.hpp"

namespace chorvale::library {
namespace {

using namespace testing;

// The model with its importer over a fake picker and shell. The view and the importer keep raw
// pointers to the store, and the view one to the importer, so the members are declared in the
// order they depend on each other and are destroyed in reverse. The callbacks hold this, so a Home
// must stay where it was made.
struct Home {
  Catalogue c;
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  // What the model asked for, in order. The importer and the view both write "library", so one
  // entry there means that only one of them called.
  std::vector<std::string> calls;
  // Time stands still unless a test moves it, which keeps texts such as "Opened 5 minutes ago"
  // exact.
  catalogue::Date clock = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) + std::chrono::hours(9);
  std::unique_ptr<MusicImporter> importer;
  std::unique_ptr<HomeView> home;

  // Call this once the settings hold the record a test wants, because reloadLast reads it here.
  // The importer is built before the view's environment, which takes its address.
  HomeView& start(std::vector<ScoreItem> items = {}) {
    auto& store = c.start(std::move(items));
    importer = std::make_unique<MusicImporter>(
        MusicImporter::Environment{&store, pickers, c.types, shell, [this] { calls.push_back("library"); }});
    HomeView::Environment e;
    e.store = &store;
    e.settings = c.settings;
    e.importer = importer.get();
    e.showLibrary = [this] { calls.push_back("library"); };
    e.showSettings = [this] { calls.push_back("settings"); };
    e.openSitting = [this](const ScoreItem& item) {
      // The record is written before the player entry is called.
      auto last = LastOpened::load(*c.settings);
      calls.push_back("sitting " + item.fileName + (last && last->key == item.fileName ? " recorded" : ""));
    };
    // The clock is read afresh at each call, so a test can move it after the view is built.
    e.now = [this] { return clock; };
    e.timeZone = "UTC";
    home = std::make_unique<HomeView>(std::move(e));
    home->reloadLast();
    return *home;
  }
  // Writes a record straight to the settings. Its title, "as opened", matches no piece, so a card
  // that took its title from the record would be noticed.
  void opened(const std::string& key, std::chrono::seconds ago) {
    LastOpened{key, "as opened", LastOpened::referenceSeconds(clock - ago)}.save(*c.settings);
  }
};

// The record's key is looked up among the pieces' file names, and the card takes its title from
// the piece found. The kind alone does not settle it: Jubilate is of kind musicxml like Ave, but
// its .mxl file gets no card.
TEST(HomeView, TheContinueCardFollowsTheRecord) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::optional<std::string> card;  // the title it shows
  };
  std::vector<Case> cases = {
      {"no record", std::nullopt, std::nullopt},
      {"a piece renamed since: its new title", "Ave.musicxml", "Ave verum"},
      {"a deleted piece", "Gone.musicxml", std::nullopt},
      {"a PDF", "Scan.pdf", std::nullopt},
      {"a collection", "Mass", std::nullopt},
      {"compressed MusicXML", "Jubilate.mxl", std::nullopt},
      {"a collection's number", "Mass/01.musicxml", "Kyrie"},
      {"a path that leaves the catalogue", "../Ave.musicxml", std::nullopt},
  };
  for (const auto& k : cases) {
    // A new Home for each case, so that no record is left over from the one before.
    Home h;
    auto ave = piece(h.c, "Ave verum", "Ave.musicxml", ScoreKind::musicxml);
    auto scan = piece(h.c, "Scan", "Scan.pdf", ScoreKind::pdf);
    auto mass = piece(h.c, "Mass", "Mass/00.musicxml", ScoreKind::collection);
    // The collection goes by its folder's name, which is the key that the "a collection" case
    // records.
    mass.fileName = "Mass";
    auto kyrie = piece(h.c, "Kyrie", "Mass/01.musicxml", ScoreKind::musicxml);
    kyrie.parentID = mass.id;
    auto jubilate = piece(h.c, "Jubilate", "Jubilate.mxl", ScoreKind::musicxml);
    if (k.key) h.opened(*k.key, std::chrono::minutes(5));
    auto& home = h.start({ave, scan, mass, kyrie, jubilate});
    auto card = home.continueCard();
    // A mismatch ends the whole test here, since the lines below read both optionals.
    ASSERT_EQ(card.has_value(), k.card.has_value()) << k.name;
    if (!card) continue;
    EXPECT_EQ(card->title, *k.card) << k.name;
    EXPECT_EQ(card->opened, "Opened 5 minutes ago") << k.name;
    EXPECT_EQ(card->accessibleLabel, "Continue " + *k.card + ", opened 5 minutes ago") << k.name;
    // These pieces have no source file to show; the next test gives one a picture.
    EXPECT_FALSE(card->preview) << k.name;
  }
}

TEST(HomeView, OpeningRecordsFirstAndTheCardReadsJustNow) {
  Home h;
  auto ave = piece(h.c, "Ave verum", "Ave.musicxml", ScoreKind::musicxml);
  // The preview is the piece's source file, found by name in the catalogue's folder, so the
  // picture has to exist there.
  ave.sourceFileName = "Ave.png";
  write(h.c.catalog() / "Ave.png", "a picture");
  h.opened("Ave.musicxml", std::chrono::hours(3));
  auto& home = h.start({ave});
  EXPECT_EQ(home.continueCard()->opened, "Opened 3 hours ago");
  EXPECT_EQ(home.continueCard()->preview, h.c.catalog() / "Ave.png");
  home.open(*home.continueItem());
  EXPECT_EQ(h.calls, std::vector<std::string>{"sitting Ave.musicxml recorded"});
  // A minute after the opening the card still reads "just now".
  h.clock += std::chrono::minutes(1);
  home.closeModule();
  auto last = LastOpened::load(*h.c.settings);
  ASSERT_TRUE(last);
  // The earlier record was titled "as opened", so the piece's own title shows that a new record
  // took its place.
  EXPECT_EQ(last->title, "Ave verum");
  EXPECT_EQ(home.continueCard()->opened, "Opened just now");
  home.gear();
  home.openMusic();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"sitting Ave.musicxml recorded", "settings", "library"}));
}

TEST(HomeView, AddMusic) {
  Home h;
  auto& home = h.start();
  write(h.c.root / "in/notes.txt", "not music");
  write(h.c.root / "in/list.doc", "not music");
  write(h.c.root / "in/Ave.musicxml", "<score-partwise/>");

  // A cancel says nothing.
  home.addMusic();
  // An assertion, because the next line takes the first request by reference. The reference stays
  // good as long as no further request is added to the list.
  ASSERT_EQ(h.pickers->fileRequests.size(), 1u);
  const auto& request = h.pickers->fileRequests[0];
  EXPECT_EQ(request.title, "Add music");
  EXPECT_TRUE(request.multiple);
  ASSERT_EQ(request.kinds.size(), 5u);
  // Glob patterns tell upper from lower case, so each letter is a pair: AVE.MusicXML is offered as
  // well as Ave.musicxml.
  EXPECT_EQ(request.kinds[0].patterns, std::vector<std::string>{"*.[mM][uU][sS][iI][cC][xX][mM][lL]"});
  EXPECT_EQ(request.kinds[1].patterns, std::vector<std::string>{"*.[mM][xX][lL]"});
  // An empty optional is the picker's answer for a cancel.
  request.done(std::nullopt);
  EXPECT_TRUE(h.calls.empty());
  EXPECT_TRUE(h.shell->alerts.empty());

  // Nothing taken: Home stays and the alert names the files.
  home.importPicked(
      std::vector<fs::path>{h.c.root / "in/notes.txt", h.c.root / "in/list.doc", h.c.root / "in/gone.pdf"});
  EXPECT_TRUE(h.calls.empty());
  ASSERT_EQ(h.shell->alerts.size(), 1u);
  EXPECT_EQ(h.shell->alerts[0].alert.title, "Couldn’t add that file");
  EXPECT_EQ(h.shell->alerts[0].alert.message,
            "“notes.txt”\n“list.doc”\n“gone.pdf”\nChorvale takes MusicXML (.musicxml, .mxl), PDFs and images.");
  EXPECT_TRUE(h.c.store->items().empty());

  // One taken: the Library shows.
  home.importPicked(std::vector<fs::path>{h.c.root / "in/Ave.musicxml"});
  EXPECT_EQ(h.calls, std::vector<std::string>{"library"});
  ASSERT_EQ(h.c.store->items().size(), 1u);
  // The score is empty, and the title is the file's name without its extension.
  EXPECT_EQ(h.c.store->items()[0].title, "Ave");
}

}  // namespace
}  // namespace chorvale::library
