// The Library's models: its alerts and export actions, its rows' icons and
// menus, what opening each piece does, a collection's numbers, the export
// and the import's answers, over a catalogue on a temporary folder.

#include <gtest/gtest.h>

#include "library/catalog_view.hpp"
#include "library/last_opened.hpp"
#include "library/library_fixture.hpp"
#include "library/musicxml_file.hpp"

namespace chorvale::library {
namespace {

using namespace testing;
using catalogue::ImportOutcome;
using Role = platform::AlertButton::Role;
using Kind = ExportAction::Kind;
using E = CatalogAlert::Effect;
using A = MenuEntry::Action;
using N = ColorRole::Name;

// Builds an item in memory with a fresh id and the title "Two", whatever the file name. It touches
// neither a store nor a file, so a test that needs the piece in a catalogue has to pass it to
// start.
ScoreItem bare(std::string fileName, ScoreKind kind, RecognitionState state = {}) {
  ScoreItem i;
  i.id = platform::Uuid::random();
  i.title = "Two";
  i.fileName = std::move(fileName);
  i.kind = kind;
  i.recognition = std::move(state);
  return i;
}

TEST(CatalogAlert, CasesTextsButtonsAndExportActions) {
  // An empty onOpen means that opening raises no alert, and the title, message and buttons of that
  // row are then not compared. In the same way onExport counts just for rows whose exportKind is
  // explain.
  struct Case {
    const char* name;
    ScoreItem item;
    std::optional<CatalogAlert::Case> onOpen;
    std::string title, message;
    std::vector<CatalogAlert::Button> buttons;
    Kind exportKind;
    std::optional<CatalogAlert::Case> onExport;
  };
  auto onMac = bare("Two.pdf", ScoreKind::pdf);
  onMac.readingOn = "iPad";
  // These two are shared by several rows. The button lists are compared in order, because an
  // answer picks a button by its position.
  CatalogAlert::Button recognize{"Recognize", Role::plain, E::recognize}, cancel{"Cancel", Role::cancel, E::close};
  std::vector<Case> cases = {
      {"a PDF never read",
       bare("Two.pdf", ScoreKind::pdf),
       CatalogAlert::Case::offer,
       "Not recognized yet",
       "Convert this file to sheet music (MusicXML) so it can be played?",
       {recognize, cancel},
       Kind::explain,
       CatalogAlert::Case::offerExport},
      {"a PDF another device reads",
       onMac,
       CatalogAlert::Case::readingElsewhere,
       "Reading on iPad",
       "Your iPad is reading this file. The music appears here when it’s done.",
       {{"OK", Role::cancel, E::close}, {"Read Here", Role::plain, E::recognize}},
       Kind::explain,
       CatalogAlert::Case::offerExport},
      {"a failed picture",
       bare("Two.jpg", ScoreKind::image, RecognitionState::failed("The page is blank.")),
       CatalogAlert::Case::failure,
       "Recognition failed",
       "The page is blank.",
       {{"Try Again", Role::plain, E::recognize}, cancel},
       Kind::explain,
       CatalogAlert::Case::failure},
      {"a PDF being read",
       bare("Two.pdf", ScoreKind::pdf, RecognitionState::pending()),
       std::nullopt,
       "",
       "",
       {},
       Kind::unavailable,
       std::nullopt},
      {"a PDF read",
       bare("Two.pdf", ScoreKind::pdf, RecognitionState::done()),
       std::nullopt,
       "",
       "",
       {},
       Kind::explain,
       CatalogAlert::Case::offerExport},
      {"compressed MusicXML",
       bare("Two.MXL", ScoreKind::musicxml),
       CatalogAlert::Case::notPlayable,
       "Can’t play this file",
       "Compressed MusicXML (.mxl) can’t be played yet. You can export it and open it in another app.",
       {{"Export", Role::plain, E::shareFile}, cancel},
       Kind::share,
       std::nullopt},
      {"playable MusicXML",
       bare("Two.musicxml", ScoreKind::musicxml),
       std::nullopt,
       "",
       "",
       {},
       Kind::share,
       std::nullopt},
      {"a collection", bare("Two", ScoreKind::collection), std::nullopt, "", "", {}, Kind::unavailable, std::nullopt},
  };
  // Each row gets its own catalogue, shell and view, so an alert raised for one row cannot be
  // counted in the next.
  for (const auto& c : cases) {
    Catalogue cat;
    auto& store = cat.start({c.item});
    platform::fake::FakeShell* shell = nullptr;
    auto shellPtr = std::make_shared<platform::fake::FakeShell>();
    shell = shellPtr.get();
    PieceActions actions({&store, shellPtr, nullptr, cat.settings, [](const ScoreItem&, PlayerRoad) {}, {}});
    // The fields are positional. The ninth, presentReading, has a body because the pending and the
    // finished PDF open the reading sheet instead of raising an alert.
    CatalogView view({&store, cat.settings, &actions, nullptr, {}, {}, {}, {}, [](const ScoreItem&) {}, {}});
    view.open(c.item);
    // This must stop the test on a mismatch, since the block below dereferences the alert.
    ASSERT_EQ(view.catalogAlert().has_value(), c.onOpen.has_value()) << c.name;
    if (c.onOpen) {
      const auto& alert = *view.catalogAlert();
      EXPECT_EQ(alert.kind, *c.onOpen) << c.name;
      EXPECT_EQ(alert.title(), c.title) << c.name;
      EXPECT_EQ(alert.message(), c.message) << c.name;
      EXPECT_EQ(alert.buttons(), c.buttons) << c.name;
      // The alert is both kept by the view and handed to the shell, exactly once.
      ASSERT_EQ(shell->alerts.size(), 1u) << c.name;
      EXPECT_EQ(shell->alerts[0].alert.title, c.title) << c.name;
    }
    auto action = ExportAction::of(c.item, "/lib/Catalog");
    EXPECT_EQ(action.kind, c.exportKind) << c.name;
    if (action.kind == Kind::share) {
      // For the compressed row this gives "/lib/Catalog/Two.MXL": the folder passed in, a slash,
      // and the stored name with its case kept.
      EXPECT_EQ(action.url, "/lib/Catalog/" + c.item.fileName) << c.name;
    }
    auto explained = explainExport(c.item);
    if (c.exportKind == Kind::explain) {
      ASSERT_EQ(explained.has_value(), c.onExport.has_value()) << c.name;
      if (explained) {
        EXPECT_EQ(explained->kind, *c.onExport) << c.name;
      }
    }
  }
  // The loop skips explainExport's result for a pending PDF, whose export kind is unavailable, so
  // the empty answer is checked here.
  EXPECT_FALSE(explainExport(bare("Two.pdf", ScoreKind::pdf, RecognitionState::pending())));
}

TEST(CatalogAlert, ButtonsRecognizeAndReadHereClearsTheOtherDevice) {
  Catalogue c;
  auto scan = piece(c, "Two", "Two.pdf", ScoreKind::pdf);
  // The device name is set before start, so the store holds it from the beginning and the first
  // open finds the piece taken.
  scan.readingOn = "Mac";
  auto& store = c.start({scan});
  auto shell = std::make_shared<platform::fake::FakeShell>();
  PieceActions actions({&store, shell, nullptr, c.settings, {}, {}});
  CatalogView view({&store, c.settings, &actions, nullptr, {}, {}, {}, {}, {}, {}});
  view.open(store.items()[0]);
  EXPECT_EQ(shell->alerts.back().alert.message,
            "Your Mac is reading this file. The music appears here when it’s done.");
  // "OK" leaves the piece alone.
  ASSERT_TRUE(shell->answerAlert(0));
  EXPECT_EQ(store.items()[0].recognition, RecognitionState::none());
  EXPECT_EQ(store.items()[0].readingOn, "Mac");
  // "Read Here" reads it on this device.
  view.open(store.items()[0]);
  // Position 1 is "Read Here"; "OK" comes first in this alert.
  ASSERT_TRUE(shell->answerAlert(1));
  // The state changes as soon as the button is answered, before settle lets the reading run, and
  // the other device's name goes with it.
  EXPECT_EQ(store.items()[0].recognition, RecognitionState::pending());
  EXPECT_FALSE(store.items()[0].readingOn);
  c.settle();
  // "OK" must not have asked for a reading, so the single request comes from "Read Here".
  ASSERT_EQ(c.service->requests.size(), 1u);
  // The reading failed ("the models are missing" here): "Try Again" reads
  // again, unless the piece has gone before the button is pressed.
  view.open(store.items()[0]);
  ASSERT_EQ(view.catalogAlert()->kind, CatalogAlert::Case::failure);
  EXPECT_EQ(shell->alerts.back().alert.message, store.items()[0].recognition.message);
  // The piece is deleted while its failure alert is still open. The button can still be answered,
  // but the request count has to stay at 1.
  store.deletePiece(store.items()[0]);
  ASSERT_TRUE(shell->answerAlert(0));
  c.settle();
  EXPECT_EQ(c.service->requests.size(), 1u);
}

TEST(LibraryRow, IconsAndMenusByPiece) {
  // mayJoin and canRescan are handed to the menu by its caller, while the icons depend on the
  // piece and its export action alone.
  struct Case {
    const char* name;
    ScoreItem item;
    bool mayJoin, canRescan;
    std::vector<std::pair<std::string, N>> icons;  // symbol and colour
    std::vector<std::string> menu;
  };
  auto offBars = bare("Two.musicxml", ScoreKind::musicxml);
  offBars.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{{2, {{5, 7, 6}}}};
  const std::pair<std::string, N> share{"square.and.arrow.up", N::accent}, explain{"square.and.arrow.up", N::gray},
      trash{"trash", N::red};
  // A pending PDF loses the export in both places, icon and menu. Compressed MusicXML keeps it but
  // has no "Play".
  std::vector<Case> cases = {
      {"playable, bar numbers off",
       offBars,
       false,
       true,
       {share, trash},
       {"Play", "Rename", "Rescan", "Export MusicXML", "Delete"}},
      {"compressed",
       bare("Two.mxl", ScoreKind::musicxml),
       false,
       false,
       {share, trash},
       {"Rename", "Export MusicXML", "Delete"}},
      {"a joinable scan of two",
       bare("Two.pdf", ScoreKind::pdf),
       true,
       false,
       {explain, trash},
       {"Rename", "Join with other pages…", "Export MusicXML", "Delete"}},
      {"a pending PDF",
       bare("Two.pdf", ScoreKind::pdf, RecognitionState::pending()),
       false,
       false,
       {trash},
       {"Rename", "Delete"}},
      {"a collection", bare("Two", ScoreKind::collection), false, true, {trash}, {"Rename", "Rescan", "Delete"}},
  };
  for (const auto& c : cases) {
    LibraryRow row{{c.item, std::nullopt, std::nullopt, 0}, ExportAction::of(c.item, "/Catalog")};
    std::vector<std::pair<std::string, N>> icons;
    // Sharing and explaining use the same symbol and label; the colour tells them apart, accent
    // for a file that can be shared and gray for one that has to be recognized first.
    for (const auto& i : row.icons()) {
      icons.emplace_back(i.symbol, i.color.name);
      EXPECT_EQ(i.label, i.symbol == "trash" ? "Delete" : "Export MusicXML") << c.name;
    }
    EXPECT_EQ(icons, c.icons) << c.name;
    std::vector<std::string> menu;
    for (const auto& e : row.menu(c.mayJoin, c.canRescan)) menu.push_back(e.title);
    EXPECT_EQ(menu, c.menu) << c.name;
    // "Delete" has to stay last and marked destructive in each of these menus, whatever entries
    // come before it.
    EXPECT_TRUE(row.menu(c.mayJoin, c.canRescan).back().destructive) << c.name;
  }
  EXPECT_EQ(BarNumbersOffMenuSection{offBars}.entries().size(), 1u) << "the section before the entries";
  // What screen readers read.
  ScoreRow collection{bare("Two", ScoreKind::collection), std::nullopt, std::nullopt, 2};
  // The last field of the row is the count of numbers. The label of a collection shows that count
  // where the label of a piece shows its date.
  EXPECT_EQ(accessibleRowLabel(collection), "Two, 2 numbers");
  auto broken = bare("Broken.pdf", ScoreKind::pdf, RecognitionState::failed("The pages could not be read."));
  broken.title = "Broken";
  // Noon UTC still falls on December 28 in zones from UTC-12 to UTC+11, so the expected date does
  // not hinge on midnight.
  broken.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 12 / 28) + std::chrono::hours(12);
  ScoreRow failed{broken, std::nullopt, std::nullopt, 0};
  EXPECT_EQ(accessibleRowLabel(failed), "Broken, Dec 28, 2026, error");
  // The label says just "error"; the reason is given by the description, which is empty for a
  // collection.
  EXPECT_EQ(accessibleRowDescription(failed), "The pages could not be read.");
  EXPECT_FALSE(accessibleRowDescription(collection));
}

// Wires the store, importer, piece actions and catalogue view together over fakes. The order of
// members matters: the view points to the actions and the importer, and those point to the store
// inside c, so destruction in reverse order takes the users down before what they use.
struct Library {
  Catalogue c;
  std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  // One shared log for the callbacks, so a test can check which of them ran and in what order.
  std::vector<std::string> calls;
  bool playerShown = false;
  std::unique_ptr<MusicImporter> importer;
  std::unique_ptr<PieceActions> actions;
  std::unique_ptr<CatalogView> view;

  // Call this once the pieces are made and before using importer, actions or view, which are null
  // until then. The callbacks capture this, so the object has to stay where it is afterwards.
  CatalogView& start(std::vector<ScoreItem> items = {}) {
    auto& store = c.start(std::move(items));
    importer = std::make_unique<MusicImporter>(
        MusicImporter::Environment{&store, pickers, c.types, shell, [this] { calls.push_back("library"); }});
    PieceActions::Environment a;
    a.store = &store;
    a.shell = shell;
    a.picker = pickers;
    a.settings = c.settings;
    a.openPlayer = [this](const ScoreItem& item, PlayerRoad road) {
      // The setting is read at the moment the player opens. The word "recorded" in the log
      // therefore shows that the piece was saved as last opened beforehand, and the key comparison
      // keeps an earlier record of another piece from counting.
      auto last = LastOpened::load(*c.settings);
      calls.push_back(std::string(playerRoadName(road)) + " " + item.fileName +
                      (last && last->key == item.fileName ? " recorded" : ""));
    };
    actions = std::make_unique<PieceActions>(std::move(a));
    CatalogView::Environment e;
    e.store = &store;
    e.settings = c.settings;
    e.actions = actions.get();
    e.importer = importer.get();
    // Asked through a callback, so a test can flip playerShown after start and the view sees the
    // new value.
    e.playerShown = [this] { return playerShown; };
    e.closePlayer = [this] { calls.push_back("close player"); };
    e.presentCamera = [this] { calls.push_back("camera"); };
    // "join one" means that the sheet was given a piece to begin with, "join" that it was given
    // none.
    e.presentJoin = [this](std::optional<platform::Uuid> start) { calls.push_back(start ? "join one" : "join"); };
    e.presentReading = [this](const ScoreItem& item) { calls.push_back("reading " + item.fileName); };
    e.closeReading = [this] { calls.push_back("close reading"); };
    view = std::make_unique<CatalogView>(std::move(e));
    return *view;
  }
};

TEST(CatalogView, EmptyStatesAndJoinPages) {
  Library l;
  auto& view = l.start();
  EXPECT_EQ(view.emptyState(), (CatalogView::EmptyState{"No Sheet Music", "music.note.list",
                                                        "Click “+” to add sheet music (MusicXML, PDF or a photo)."}));
  view.query = "   ";
  EXPECT_EQ(view.emptyState()->label, "No Results") << "blanks are a search, even with nothing to find";
  EXPECT_EQ(view.emptyState()->description, "Try a different search.");
  EXPECT_FALSE(view.joinOffered());

  // A fresh library for each count. The MusicXML piece is there in each round and does not count
  // as a scan, so joining first appears at two PDFs.
  for (int scans : {0, 1, 2}) {
    Library k;
    std::vector<ScoreItem> items{piece(k.c, "Ave", "Ave.musicxml", ScoreKind::musicxml)};
    for (int i = 0; i < scans; ++i)
      items.push_back(piece(k.c, "Scan " + std::to_string(i), "Scan" + std::to_string(i) + ".pdf", ScoreKind::pdf,
                            RecognitionState::done()));
    auto& v = k.start(items);
    EXPECT_EQ(v.joinOffered(), scans == 2) << scans;
    EXPECT_FALSE(v.emptyState());
    v.query = "zzz";
    EXPECT_EQ(v.emptyState()->label, "No Results");
    // Index 0 is the MusicXML piece, so items[1] is the first scan and exists from one scan on.
    if (scans >= 1) {
      auto menu = v.contextMenu(items[1]);
      bool join = std::any_of(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.action == A::join; });
      EXPECT_EQ(join, scans == 2) << scans;
    }
  }
}

TEST(CatalogView, OpeningEachKindAndFilesFromOutside) {
  Library l;
  auto ave = piece(l.c, "Ave", "Ave.musicxml", ScoreKind::musicxml, {}, 1);
  auto jubilate = piece(l.c, "Jubilate", "Jubilate.mxl", ScoreKind::musicxml, {}, 2);
  auto pending = piece(l.c, "Messiah", "Messiah.pdf", ScoreKind::pdf, RecognitionState::pending(), 3);
  auto done = piece(l.c, "Locus", "Locus.pdf", ScoreKind::pdf, RecognitionState::done(), 4);
  auto mass = piece(l.c, "Mass", "Mass/00.musicxml", ScoreKind::collection, {}, 5);
  // A collection's file name is the folder that holds its numbers, so the path given to the helper
  // is cut back to "Mass".
  mass.fileName = "Mass";
  auto& view = l.start({ave, jubilate, pending, done, mass});
  // This piece goes first, while nothing has been recorded yet; after Ave is opened the next check
  // could no longer hold.
  view.open(jubilate);
  EXPECT_FALSE(LastOpened::load(*l.c.settings)) << "nothing recorded for a piece that does not play";
  EXPECT_EQ(view.catalogAlert()->kind, CatalogAlert::Case::notPlayable);
  view.open(ave);
  view.open(pending);
  view.open(done);
  view.open(mass);
  // Opening a collection pushes its id on the path and runs no callback, which is why Mass is
  // missing from the log below.
  EXPECT_EQ(view.path(), std::vector<platform::Uuid>{mass.id});
  // A finished PDF goes to the reading sheet just as a pending one does, and neither is recorded.
  EXPECT_EQ(l.calls,
            (std::vector<std::string>{"sitting Ave.musicxml recorded", "reading Messiah.pdf", "reading Locus.pdf"}));
  // "Play" takes the score road and writes nothing.
  l.c.settings->remove(LastOpened::kSettingsKey);
  l.calls.clear();
  view.act(ave, A::play);
  EXPECT_EQ(l.calls, std::vector<std::string>{"score Ave.musicxml"});
  EXPECT_FALSE(LastOpened::load(*l.c.settings));

  // Files from outside: the list comes to the front, and the player and the
  // reading sheet go.
  l.calls.clear();
  write(l.c.root / "Inbox/New.musicxml", "<new/>");
  l.c.store->importOpened({l.c.root / "Inbox/New.musicxml"});
  // The path still holds Mass at this point. Both close callbacks run although playerShown is
  // false, so the view does not ask first.
  view.returnToList();
  EXPECT_TRUE(view.path().empty());
  EXPECT_EQ(l.calls, (std::vector<std::string>{"close player", "close reading"}));

  l.calls.clear();
  view.camera();
  view.joinPages();
  // The menu entry passes the piece along as the start of the join, while joinPages passes none.
  view.act(done, A::join);
  EXPECT_EQ(l.calls, (std::vector<std::string>{"camera", "join", "join one"}));
}

TEST(CatalogView, ThePlayerOpensFirstWhenAsked) {
  Library l;
  // The last argument sets the place in the list: with 1 against 5, Scan comes before Ave although
  // it is passed second.
  auto older = piece(l.c, "Ave", "Ave.musicxml", ScoreKind::musicxml, {}, 5);
  auto newest = piece(l.c, "Scan", "Scan.pdf", ScoreKind::pdf, RecognitionState::done(), 1);
  auto& view = l.start({older, newest});
  view.openFirstIfAsked();
  EXPECT_TRUE(l.calls.empty()) << "the key unset";
  l.c.settings->set(CatalogView::kPlayerOpenFirstKey, true);
  view.query = "Ave";  // the search plays no part
  view.openFirstIfAsked();
  // The same kind of piece opens the reading sheet when clicked; on this road it goes straight to
  // the player.
  EXPECT_EQ(l.calls, std::vector<std::string>{"sitting Scan.pdf"}) << "a PDF first opens too, unrecorded";
  l.playerShown = true;
  view.openFirstIfAsked();
  EXPECT_EQ(l.calls.size(), 1u) << "not over a player already shown";
}

TEST(CollectionView, NumbersWarningsAndOpening) {
  Library l;
  auto mass = piece(l.c, "Mass", "Mass/x", ScoreKind::collection);
  mass.fileName = "Mass";
  mass.failedPages = std::vector<std::int64_t>{3};
  // The system index counts from zero and a negative difference means too many bars, so {0, 0, -1}
  // on page 2 reads "p. 2, system 1: 1 bar extra".
  mass.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{{2, {{0, 0, -1}}}};
  // A number belongs to the collection through parentID, and its file lies in the collection's
  // folder. The index may be absent.
  auto number = [&](std::string title, std::string file, std::optional<std::int64_t> index) {
    auto n = piece(l.c, std::move(title), "Mass/" + file, ScoreKind::musicxml);
    n.parentID = mass.id;
    n.manifestIndex = index;
    return n;
  };
  // Gloria and Credo share index 2 to force a tie, and Intro has no index.
  auto two = number("Gloria", "02.musicxml", 2), none = number("Intro", "00.musicxml", std::nullopt),
       one = number("Kyrie", "01.musicxml", 1), alsoTwo = number("Credo", "03.mxl", 2);
  l.start({mass, two, none, one, alsoTwo});
  auto& store = *l.c.store;
  CollectionView view(CollectionView::Environment{&store, l.actions.get()}, mass.id);
  EXPECT_EQ(view.title(), "Mass");
  std::vector<std::string> titles;
  for (const auto& n : view.numbers()) titles.push_back(n.title);
  // A number without an index comes first, then they follow by index. The tie puts Credo before
  // Gloria, against both the order passed to start and the order of their file names.
  EXPECT_EQ(titles, (std::vector<std::string>{"Intro", "Kyrie", "Credo", "Gloria"}));
  EXPECT_EQ(view.failedPagesRow(), "page 3 not read");
  EXPECT_EQ(view.barsOffRows(), std::vector<std::string>{"p. 2, system 1: 1 bar extra"});

  // Compressed: no "Play", but its export; a click says it cannot play.
  std::vector<std::string> menu;
  for (const auto& e : view.contextMenu(alsoTwo)) menu.push_back(e.title);
  EXPECT_EQ(menu, (std::vector<std::string>{"Rename", "Export MusicXML", "Delete"}));
  view.open(alsoTwo);
  EXPECT_EQ(l.shell->alerts.back().alert.title, "Can’t play this file");
  // This text differs from the one the catalogue list gives for the same kind of file, although
  // the title is the same.
  EXPECT_EQ(l.shell->alerts.back().alert.message, "This Number could not be opened. Its file may have been removed.");
  // A playable number whose file has gone: the alert, while "Play" still opens.
  fs::remove(l.c.catalog() / "Mass/01.musicxml");
  auto before = l.shell->alerts.size();
  view.open(one);
  EXPECT_EQ(l.shell->alerts.size(), before + 1);
  // Neither click got as far as the player.
  EXPECT_TRUE(l.calls.empty());
  view.act(one, A::play);
  // "Play" does not look for the file first and takes the score road, so nothing is recorded.
  EXPECT_EQ(l.calls, std::vector<std::string>{"score Mass/01.musicxml"});
  view.open(two);
  EXPECT_EQ(l.calls.back(), "sitting Mass/02.musicxml recorded");

  // Renamed to blanks: the title stays.
  view.act(two, A::rename);
  ASSERT_EQ(l.shell->prompts.size(), 1u);
  EXPECT_EQ(l.shell->prompts[0].prompt.text, "Gloria");
  EXPECT_EQ(l.shell->prompts[0].prompt.placeholder, "Title");
  l.shell->answerPrompt(0, "   ");
  EXPECT_EQ(l.c.find(two.id)->title, "Gloria");

  // The collection goes while shown.
  store.deletePiece(*l.c.find(mass.id));
  // The view was given an id, not an item, so it outlives its collection: the title falls back to
  // "Collection" and the lists and rows come back empty.
  EXPECT_EQ(view.title(), "Collection");
  EXPECT_TRUE(view.numbers().empty());
  EXPECT_FALSE(view.failedPagesRow());
  EXPECT_TRUE(view.barsOffRows().empty());
  EXPECT_EQ(CollectionView::placeholder().label, "No Numbers");
}

TEST(PieceActions, RenameAndDeleteLookThePieceUpWhenTheyRun) {
  Library l;
  auto ave = piece(l.c, "Ave", "Ave.musicxml", ScoreKind::musicxml);
  auto mass = piece(l.c, "Mass", "Mass/x", ScoreKind::collection);
  mass.fileName = "Mass";
  auto kyrie = piece(l.c, "Kyrie", "Mass/01.musicxml", ScoreKind::musicxml);
  kyrie.parentID = mass.id;
  auto gloria = piece(l.c, "Gloria", "Mass/02.musicxml", ScoreKind::musicxml);
  gloria.parentID = mass.id;
  auto& view = l.start({ave, mass, kyrie, gloria});
  // Renamed: the row and the file both say so.
  view.act(ave, A::rename);
  // The blanks around the answer are trimmed before the title is stored.
  l.shell->answerPrompt(0, "  Ave verum  ");
  EXPECT_EQ(l.c.find(ave.id)->title, "Ave verum");
  // Read straight after the answer with no settle in between, so the new title has to be on disk
  // by the time answerPrompt returns.
  auto saved = platform::readWholeFile(l.c.root / "catalog.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find("Ave verum"), std::string::npos);
  // A piece removed while its prompt is open: the answer changes nothing.
  view.act(ave, A::rename);
  l.c.store->deletePiece(*l.c.find(ave.id));
  EXPECT_TRUE(l.shell->answerPrompt(0, "Another"));
  // Left are Mass and its two numbers; the late answer must not bring Ave back.
  EXPECT_TRUE(l.c.store->items().size() == 3u);

  // Delete asks first: cancelled, nothing goes; confirmed, the collection,
  // its numbers and their files go.
  view.act(mass, A::remove);
  ASSERT_FALSE(l.shell->alerts.empty());
  // This refers into the shell's own list, so it is read before the next alert is raised.
  const auto& asked = l.shell->alerts.back().alert;
  EXPECT_EQ(asked.title, "Delete “Mass”?");
  // The 2 counts the pieces whose parentID is this collection, here Kyrie and Gloria.
  EXPECT_EQ(asked.message, "Its files and its 2 numbers are removed from this computer.");
  EXPECT_EQ(asked.buttons[0].title, "Delete");
  EXPECT_EQ(asked.buttons[0].role, Role::destructive);
  EXPECT_EQ(asked.defaultButton, 0u);
  l.shell->answerAlert(1);
  EXPECT_EQ(l.c.store->items().size(), 3u);
  // The row's icon asks the same question as the menu entry, so it needs an answer too before
  // something is deleted.
  view.icon(mass, CircleIcon::Action::remove);
  l.shell->answerAlert(0);
  EXPECT_TRUE(l.c.store->items().empty());
  EXPECT_FALSE(fs::exists(l.c.catalog() / "Mass/01.musicxml"));
}

TEST(MusicXMLFile, RepresentationAndTypes) {
  struct Case {
    const char* file;
    MusicXMLFile::Representation representation;
  };
  // The extension alone decides, in either case of letters, and a name without one counts as
  // plain.
  for (const auto& c : std::vector<Case>{{"a.mxl", MusicXMLFile::Representation::compressed},
                                         {"a.MXL", MusicXMLFile::Representation::compressed},
                                         {"a.musicxml", MusicXMLFile::Representation::plain},
                                         {"a.xml", MusicXMLFile::Representation::plain},
                                         {"Mass/a", MusicXMLFile::Representation::plain}})
    EXPECT_EQ(MusicXMLFile{c.file}.representation(), c.representation) << c.file;

  // The platform's MusicXML types first, then the types of the extensions,
  // then XML and ZIP.
  platform::fake::FakeContentTypes types;
  types.knownTypes[platform::KnownType::musicXML] = "application/vnd.recordare.musicxml+xml";
  types.knownTypes[platform::KnownType::compressedMusicXML] = "application/vnd.recordare.musicxml";
  EXPECT_EQ(MusicXMLFile::plainType(types).identifier, "application/vnd.recordare.musicxml+xml");
  EXPECT_EQ(MusicXMLFile::compressedType(types).identifier, "application/vnd.recordare.musicxml");
  // Taking away the entries used so far uncovers the next source in the order, first the extension
  // types and then the general ones.
  types.knownTypes.erase(platform::KnownType::musicXML);
  types.knownTypes.erase(platform::KnownType::compressedMusicXML);
  types.byExtension["musicxml"] = "text/x-musicxml";
  types.byExtension["mxl"] = "application/x-mxl";
  EXPECT_EQ(MusicXMLFile::plainType(types).identifier, "text/x-musicxml");
  EXPECT_EQ(MusicXMLFile::compressedType(types).identifier, "application/x-mxl");
  types.byExtension.erase("musicxml");
  types.byExtension.erase("mxl");
  EXPECT_EQ(MusicXMLFile::plainType(types).identifier, "application/xml");
  EXPECT_EQ(MusicXMLFile::compressedType(types).identifier, "application/zip");
  // The file's representation picks between the two lookups, so an .MXL name ends at ZIP here and
  // not at XML.
  EXPECT_EQ(MusicXMLFile{"a.MXL"}.contentType(types).identifier, "application/zip");
}

TEST(PieceActions, ExportSavedCancelledFailedMissingAndRefused) {
  Library l;
  auto ave = piece(l.c, "Ave", "Ave.musicxml", ScoreKind::musicxml);
  auto gone = piece(l.c, "Gone", "Gone.musicxml", ScoreKind::musicxml);
  // The item stays in the list given to start while its file goes, which sets up the missing-file
  // case at the end.
  fs::remove(l.c.catalog() / "Gone.musicxml");
  auto& view = l.start({ave, gone});
  // The folder exists, so the refusal further down is due to its lying inside the storage and not
  // to a missing parent.
  fs::create_directories(l.c.root / "out");
  auto stored = l.c.catalog() / "Ave.musicxml";

  view.icon(ave, CircleIcon::Action::share);
  ASSERT_EQ(l.pickers->exportRequests.size(), 1u);
  EXPECT_EQ(l.pickers->exportRequests[0].file, stored);
  EXPECT_EQ(l.pickers->exportRequests[0].suggestedName, "Ave.musicxml");
  // Saved: the same bytes, nothing said.
  auto outside = chorvale::testing::TempFolder();
  l.pickers->exportRequests[0].choose(outside / "Ave.musicxml");
  EXPECT_EQ(platform::readWholeFile(outside / "Ave.musicxml"), platform::readWholeFile(stored));
  EXPECT_TRUE(l.shell->alerts.empty());
  // Cancelled: nothing said.
  view.act(ave, A::share);
  // An empty choice stands for a chooser closed without picking a place.
  l.pickers->exportRequests.back().choose(std::nullopt);
  EXPECT_TRUE(l.shell->alerts.empty());
  // Refused: the stored file itself, and any place in the storage.
  for (const auto& destination : {stored, l.c.root / "out/Ave.musicxml"}) {
    view.act(ave, A::share);
    l.pickers->exportRequests.back().choose(destination);
    ASSERT_FALSE(l.shell->alerts.empty());
    EXPECT_EQ(l.shell->alerts.back().alert.title, "Couldn’t export “Ave”");
    l.shell->answerAlert(0);
  }
  // Being refused must also mean that nothing was written, not just that an alert came up.
  EXPECT_FALSE(fs::exists(l.c.root / "out/Ave.musicxml"));
  // Failed: a folder that is not there.
  view.act(ave, A::share);
  // This place lies outside the storage, so it passes the refusal and fails at the copy itself.
  l.pickers->exportRequests.back().choose(outside / "no/such/folder/Ave.musicxml");
  EXPECT_EQ(l.shell->alerts.back().alert.title, "Couldn’t export “Ave”");
  EXPECT_FALSE(l.shell->alerts.back().alert.message.empty());
  // A missing file is told before any chooser.
  auto requests = l.pickers->exportRequests.size();
  view.act(gone, A::share);
  // The count is unchanged, so no chooser was opened for the missing file.
  EXPECT_EQ(l.pickers->exportRequests.size(), requests);
  EXPECT_EQ(l.shell->alerts.back().alert.message, "Its file is missing from the library.");
}

TEST(MusicImporter, TheSameBytesAreAskedAboutAndAddAnywayAddsThem) {
  Library l;
  auto& view = l.start();
  // The first two files share their bytes under different names; the third shares the name of the
  // first but not its bytes. Together they show that content decides what counts as a duplicate.
  write(l.c.root / "in/Two.pdf", "%PDF two");
  write(l.c.root / "in/Copy of Two.pdf", "%PDF two");
  write(l.c.root / "in/other/Two.pdf", "%PDF another two");
  view.addMusic();
  l.pickers->fileRequests.back().done(std::vector<fs::path>{l.c.root / "in/Two.pdf"});
  ASSERT_EQ(l.c.store->items().size(), 1u);
  // The same bytes under another name: skipped, and asked about.
  l.calls.clear();
  l.importer->importPicked(std::vector<fs::path>{l.c.root / "in/Copy of Two.pdf"});
  EXPECT_EQ(l.c.store->items().size(), 1u);
  // Nothing was added, so the callback that brings the library forward did not run.
  EXPECT_TRUE(l.calls.empty());
  ASSERT_EQ(l.shell->alerts.size(), 1u);
  EXPECT_EQ(l.shell->alerts[0].alert.title, "Already in your library");
  EXPECT_EQ(l.shell->alerts[0].alert.message, "“Two” holds this file already.");
  EXPECT_EQ(l.shell->alerts[0].alert.buttons[1].title, "Add Anyway");
  // Position 1 is "Add Anyway". It adds the skipped file as a second piece, and the library
  // callback then runs once.
  l.shell->answerAlert(1);
  EXPECT_EQ(l.c.store->items().size(), 2u);
  EXPECT_EQ(l.calls, std::vector<std::string>{"library"});
  // Other bytes under the same name: a piece of their own.
  l.importer->importPicked(std::vector<fs::path>{l.c.root / "in/other/Two.pdf"});
  EXPECT_EQ(l.c.store->items().size(), 3u);
  // Still the one alert from before: the equal name raised no question.
  EXPECT_EQ(l.shell->alerts.size(), 1u);
  // From outside, the inbox copy of a file held already goes on "OK".
  write(l.c.root / "Inbox/Two.pdf", "%PDF two");
  bool done = false;
  l.importer->import({{l.c.root / "Inbox/Two.pdf"}, true, [&] { done = true; }});
  // The completion waits for the answer, and until then the inbox copy has to stay, since "Add
  // Anyway" would still need it.
  EXPECT_FALSE(done);
  EXPECT_TRUE(fs::exists(l.c.root / "Inbox/Two.pdf"));
  l.shell->answerAlert(0);
  EXPECT_TRUE(done);
  EXPECT_FALSE(fs::exists(l.c.root / "Inbox/Two.pdf"));
  // "OK" drops the inbox copy and leaves the number of pieces as it was.
  EXPECT_EQ(l.c.store->items().size(), 3u);
}

}  // namespace
}  // namespace chorvale::library
