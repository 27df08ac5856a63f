/*
 * Starts the catalogue store on a temporary folder and compares its list in memory with
 * catalog.json, the captured log lines and a sync that counts calls. Files are laid down before
 * the store starts, because loading, adopting loose files and resuming runs happen in its
 * constructor. Work the store posts to the main actor waits until a test calls runPending, and
 * reading jobs are collected but not run, so a run stays where the test left it. Later tests feed
 * progress reports to the store and check what it shows and saves, and one kills a writing process
 * to see that the list file stays whole.
 */
#include <csignal>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalog_store.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::catalogue {
namespace catalog_store_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Makes the parent folders first, since a test may fill Catalog before any store has run. The
// default text "x" is no real score or PDF; it serves where only the presence of a file counts.
void put(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  testing::writeFile(file, text);
}

// Stands in for the real sync and only counts calls, so a test can tell how often the store asked
// for a scan.
class CountingSync : public sync::CatalogSync {
 public:
  void scheduleScan() override { ++scans; }
  void start() override { ++starts; }
  int scans = 0, starts = 0;
};

// Must outlive the stores it starts, because the environment's callbacks capture this. The tests
// declare the store after the fixture, so the store is destroyed first.
struct Fixture {
  testing::TempFolder root, resources;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<CountingSync> sync = std::make_shared<CountingSync>();
  std::vector<std::function<void()>> background;  // reads not run
  // Copied into the environment when a store starts, so a test has to set it before calling
  // start().
  bool syncEnabled = false;

  Fixture() {
    put(resources / "Starter/evening.musicxml", "<score-partwise/>");
    put(resources / "Starter/morning.musicxml", "<score-partwise/>");
  }

  CatalogStore::Environment environment() {
    CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.resourceFolder = resources.path();
    e.mainActor = mainActor;
    e.syncEnabled = syncEnabled;
    // Hands out the fixture's own object, which lets a test read the counters while the store
    // holds the same sync.
    e.makeSync = [this](CatalogStore&) { return sync; };
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    // Queues the job instead of running it, so no reading makes progress or ends by itself during
    // a test.
    e.recognition.background = [this](std::function<void()> job) { background.push_back(std::move(job)); };
    // A fixed clock makes names built from the time predictable: 09:05 on 1 March 2026 becomes the
    // suffix 2026-03-01T09:05:00Z.
    e.now = [] { return Date(sys_days(2026y / 3 / 1) + 9h + 5min); };
    return e;
  }
  std::unique_ptr<CatalogStore> start() { return std::make_unique<CatalogStore>(environment()); }
  // Reads the file anew on each call, so it shows what was really saved. The file must exist, as
  // the result of the read is dereferenced unchecked.
  std::vector<ScoreItem> onDisk() { return CatalogDisk::decoded(*platform::readWholeFile(root / "catalog.json")); }
};

// The file keeps whole seconds, so lists are compared by what names them.
std::vector<std::string> names(const std::vector<ScoreItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id.text() + " " + i.fileName);
  return out;
}

// Gives each piece a random id and a date on a whole second, so an item survives the trip through
// the file unchanged and can be compared whole.
ScoreItem piece(std::string fileName, ScoreKind kind, RecognitionState state = {}) {
  ScoreItem item;
  item.id = platform::Uuid::random();
  item.title = fileName;
  item.fileName = std::move(fileName);
  item.kind = kind;
  item.addedAt = sys_days(2026y / 1 / 1);
  item.recognition = state;
  return item;
}

TEST(CatalogStore, FirstStartCopiesTheStarterPiecesAndSavesThem) {
  Fixture f;
  platform::LogCapture log;
  auto store = f.start();
  ASSERT_EQ(store->items().size(), 2u);
  EXPECT_EQ(store->items()[0].title, "Evening");
  EXPECT_TRUE(fs::exists(f.root / "Catalog/evening.musicxml"));
  EXPECT_EQ(names(f.onDisk()), names(store->items()));
  EXPECT_TRUE(log.lines().empty());
  // The fixture leaves sync off by default, so the store has none.
  EXPECT_FALSE(store->sync());
  EXPECT_TRUE(store->runs().empty());
  EXPECT_EQ(store->modules().directory, f.root / "Modules");

  // The next start loads them and copies nothing more.
  auto again = f.start();
  // Whole items can be compared here, as both sides were read from the file and carry the same
  // rounded times.
  EXPECT_EQ(again->items(), f.onDisk());
}

TEST(CatalogStore, AnUnreadableFileIsSetAsideAndTheListRebuilt) {
  Fixture f;
  put(f.root / "catalog.json", "[{broken");
  for (const char* name : {"A.pdf", "B.pdf", "C.pdf"}) put(f.root / "Catalog" / name);
  // Capturing begins before the start, because these lines are logged while the store is being
  // constructed.
  platform::LogCapture log;
  auto store = f.start();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[catalog] index unreadable — set aside as catalog.json.unreadable-2026-03-01T09:05:00Z, "
                             "rebuilding from files",
                             "[catalog] adopted 3 orphaned entries from disk"}));
  ASSERT_EQ(store->items().size(), 3u);
  for (const auto& item : store->items()) EXPECT_EQ(item.kind, ScoreKind::pdf);
  EXPECT_EQ(names(f.onDisk()), names(store->items()));
  // The damaged text is kept byte for byte under the new name, so nothing is lost when the rebuilt
  // list takes the old name.
  EXPECT_EQ(platform::readWholeFile(f.root / "catalog.json.unreadable-2026-03-01T09:05:00Z"), "[{broken");
}

TEST(CatalogStore, OneOrphanIsOneEntry) {
  Fixture f;
  // An empty list is readable, unlike a broken one, so nothing is set aside and the only log line
  // is the adoption, here in the singular.
  put(f.root / "catalog.json", "[]");
  put(f.root / "Catalog/Ave.pdf");
  platform::LogCapture log;
  auto store = f.start();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[catalog] adopted 1 orphaned entry from disk"});
  EXPECT_EQ(store->items().size(), 1u);  // no starter pieces beside it
}

TEST(CatalogStore, AFileThatCannotBeMovedAsideIsNeverWrittenOver) {
  Fixture f;
  put(f.root / "catalog.json", "[{broken");
  put(f.root / "Catalog/A.pdf");
  auto environment = f.environment();
  // Plays a failed rename: no new path comes back and the reason goes out through why, from where
  // it reaches the log.
  environment.moveAside = [](const fs::path&, Date, std::string* why) -> std::optional<fs::path> {
    *why = "Permission denied";
    return std::nullopt;
  };
  platform::LogCapture log;
  CatalogStore store(std::move(environment));
  EXPECT_EQ(store.items().size(), 1u);
  // The rebuilt list lives in memory only. Saving it would destroy the sole copy of the unreadable
  // file, so save() has to refuse and say so in the log.
  store.save();
  EXPECT_EQ(platform::readWholeFile(f.root / "catalog.json"), "[{broken");
  auto lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("could not be set aside (Permission denied)"), std::string::npos);
  EXPECT_NE(lines.back().find("not saved"), std::string::npos);
}

TEST(CatalogStore, AFailedSaveIsLoggedWithItsReason) {
  Fixture f;
  auto store = f.start();
  // With the whole root gone the write has no folder to go to. The store itself is still up, so
  // save() must report the failure rather than throw.
  fs::remove_all(f.root.path());
  platform::LogCapture log;
  store->save();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[catalog] could not save the catalogue: ")) << log.lines()[0];
}

TEST(CatalogStore, ResumableRunsAreHandedToTheRunStart) {
  Fixture f;
  // Two pending pieces differ only in the page count. The one with 12 pages can be resumed and
  // gets a run; the one without a count has nothing to resume from and falls back to none.
  auto resumable = piece("Messe.pdf", ScoreKind::pdf, RecognitionState::pending());
  resumable.splitPageCount = 12;
  auto stale = piece("Ave.pdf", ScoreKind::pdf, RecognitionState::pending());
  put(f.root / "Catalog/Messe.pdf");
  put(f.root / "Catalog/Ave.pdf");
  platform::writeFileAtomically(f.root / "catalog.json", CatalogDisk::encoded({resumable, stale}));
  auto store = f.start();
  ASSERT_EQ(store->runs().size(), 1u);
  EXPECT_EQ(store->runs().begin()->first, resumable.id);
  // Index 1 is the stale piece, as the list keeps the order of the file.
  EXPECT_EQ(store->items()[1].recognition, RecognitionState::none());
}

TEST(CatalogStore, SyncIsMadeAfterTheLoadAndHearsOfEverySave) {
  Fixture f;
  f.syncEnabled = true;
  auto store = f.start();
  EXPECT_EQ(store->sync(), f.sync);
  EXPECT_EQ(f.sync->starts, 1);
  // Were the sync made before the load, the save of the starter pieces would already have counted
  // as one scan.
  EXPECT_EQ(f.sync->scans, 0);  // the starter save came before the sync
  store->save();
  EXPECT_EQ(f.sync->scans, 1);
  ASSERT_TRUE(store->modules().onChange);
  // A change in the modules folder asks for a scan too, although the catalogue list itself is not
  // saved here.
  store->modules().onChange();
  EXPECT_EQ(f.sync->scans, 2);
}

TEST(CatalogStore, MembersInCollectionOrder) {
  Fixture f;
  auto collection = piece("Messe", ScoreKind::collection);
  // Builds a member of the collection; parentID is what ties it to the collection, and the index
  // may be missing.
  auto number = [&](const char* title, std::optional<std::int64_t> index) {
    auto n = piece(std::string("Messe/") + title + ".musicxml", ScoreKind::musicxml);
    n.title = title;
    n.parentID = collection.id;
    n.manifestIndex = index;
    return n;
  };
  std::vector<ScoreItem> items{collection,     number("two", 2), number("none", std::nullopt),      number("one", 1),
                               number("a", 5), number("B", 5),   piece("Other.pdf", ScoreKind::pdf)};
  put(f.root / "Catalog/Other.pdf");
  fs::create_directories(f.root / "Catalog/Messe");
  platform::writeFileAtomically(f.root / "catalog.json", CatalogDisk::encoded(items));
  auto store = f.start();
  std::vector<std::string> titles;
  for (const auto& m : store->members(collection.id)) titles.push_back(m.title);
  // A missing index comes first, then 1 and 2. The two members with index 5 are ordered by a
  // comparison that minds case, so "B" (66) precedes "a" (97) although "a" stands first in the
  // file. Other.pdf has no parent and is left out.
  EXPECT_EQ(titles, (std::vector<std::string>{"none", "one", "two", "B", "a"}));
}

TEST(CatalogStore, ScanSourceStaysInsideTheCatalogue) {
  Fixture f;
  auto store = f.start();
  put(f.root / "Catalog/Ave.pdf");
  // This file really exists next to Catalog, so the refusal further down is due to the path
  // leading out and not to a missing file.
  put(f.root / "secret.pdf");
  auto item = piece("Ave.musicxml", ScoreKind::musicxml);
  item.sourceFileName = "Ave.pdf";
  EXPECT_EQ(store->scanSource(item), f.root / "Catalog/Ave.pdf");
  item.sourceFileName = "Ave.musicxml";
  EXPECT_EQ(store->scanSource(item), std::nullopt);
  item.sourceFileName.reset();
  EXPECT_EQ(store->scanSource(item), std::nullopt);
  // A PDF piece is its own scan: with no source name set, its file name is used.
  EXPECT_EQ(store->scanSource(piece("Ave.pdf", ScoreKind::pdf)), f.root / "Catalog/Ave.pdf");
  platform::LogCapture log;
  EXPECT_EQ(store->scanSource(piece("../secret.pdf", ScoreKind::pdf)), std::nullopt);
  EXPECT_EQ(log.lines().size(), 1u);
  fs::remove(f.root / "Catalog/Ave.pdf");
  // The same piece had a scan a moment ago. The answer follows what is on disk now, so a deleted
  // file gives none.
  EXPECT_EQ(store->scanSource(piece("Ave.pdf", ScoreKind::pdf)), std::nullopt);
}

TEST(CatalogStore, ReplacePiecesKeepsALocalRunGoing) {
  Fixture f;
  auto a = piece("A.pdf", ScoreKind::pdf, RecognitionState::pending());
  a.splitPageCount = 12;
  auto b = piece("B.pdf", ScoreKind::pdf);
  auto c = piece("C.pdf", ScoreKind::pdf);
  for (const char* n : {"A.pdf", "B.pdf", "C.pdf"}) put(f.root / "Catalog" / n);
  platform::writeFileAtomically(f.root / "catalog.json", CatalogDisk::encoded({a, b, c}));
  auto store = f.start();
  // The pending state and the page count made the start resume this piece, which is why it counts
  // as being read.
  EXPECT_TRUE(store->isReading({a.id}));
  EXPECT_FALSE(store->isReading({b.id, c.id}));
  EXPECT_FALSE(store->isReading({}));

  // The same piece as another device might send it: finished, without a page count and marked as
  // read on an iPad.
  auto arriving = a;
  arriving.recognition = RecognitionState::done();
  arriving.splitPageCount.reset();
  arriving.readingOn = "iPad";
  int changes = 0;
  auto subscription = store->onItemsChange([&] { ++changes; });
  store->replacePieces({a.id}, {arriving});
  ASSERT_EQ(store->items().size(), 3u);
  // Replaced entries are taken out and the arriving ones appended, so the list goes from A, B, C
  // to B, C, A.
  const auto& last = store->items().back();
  EXPECT_EQ(last.id, a.id);
  // While a run goes on here, the local state and page count win over the arriving ones and
  // readingOn is cleared; otherwise the run would lose its place.
  EXPECT_EQ(last.recognition, RecognitionState::pending());
  EXPECT_EQ(last.splitPageCount, 12);
  EXPECT_FALSE(last.readingOn);
  EXPECT_EQ(changes, 1);

  auto newB = b;
  newB.title = "B again";
  // Two ids go out and one piece comes in: C disappears, B returns at the end, and the list is A,
  // then "B again".
  store->replacePieces({c.id, b.id}, {newB});
  ASSERT_EQ(store->items().size(), 2u);
  EXPECT_EQ(store->items()[1].title, "B again");
  EXPECT_EQ(f.onDisk(), store->items());
}

// A writer killed part way through leaves the old list or the new one, whole.
TEST(CatalogFile, AWriteCutShortLeavesAWholeFile) {
  Fixture f;
  std::vector<ScoreItem> before{piece("A.pdf", ScoreKind::pdf)}, after;
  // Four thousand entries make a write long enough for the kill to have a fair chance of landing
  // inside one.
  for (int i = 0; i < 4000; ++i) after.push_back(piece("Piece " + std::to_string(i) + ".pdf", ScoreKind::pdf));
  auto path = f.root / "catalog.json";
  platform::writeFileAtomically(path, CatalogDisk::encoded(before));
  auto newText = CatalogDisk::encoded(after);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child never returns into the test framework: it loops until killed, or leaves through
  // _exit, which skips the destructors and exit handlers it shares with the parent.
  if (child == 0) {
    // One whole write first, so that the kill lands among the later ones.
    platform::writeFileAtomically(path, newText);
    char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(2);
    for (;;) platform::writeFileAtomically(path, newText);
  }
  char got = 0;
  // Waits for the child's byte, which is sent after its first full write.
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  auto text = platform::readWholeFile(path);
  ASSERT_TRUE(text);
  EXPECT_TRUE(*text == CatalogDisk::encoded(before) || *text == newText);
  auto store = f.start();
  // The sizes tell the two lists apart: one entry before, 4000 after. None of these pieces has a
  // file on disk, and the store keeps them all the same.
  EXPECT_TRUE(store->items().size() == 1 || store->items().size() == 4000u);
}

}  // namespace
}  // namespace catalog_store_test
}  // namespace chorvale::catalogue

namespace chorvale::catalogue {
namespace catalog_store_test {
namespace {

using recognition::RecognitionRun;
using recognition::RecognitionUpdate;

// Reports go through the main actor and touch the store when runPending is called. A page count
// that differs from the stored one is saved and makes the sync scan; repeats of the same count
// change only the progress shown.
TEST(CatalogProgress, TheFirstPageCountIsSavedOnce) {
  Fixture f;
  auto messe = piece("Messe.pdf", ScoreKind::pdf, RecognitionState::pending());
  put(f.root / "Catalog/Messe.pdf");
  platform::writeFileAtomically(f.root / "catalog.json", CatalogDisk::encoded({messe}));
  f.syncEnabled = true;
  auto store = f.start();
  auto run = std::make_shared<RecognitionRun>(messe.id, "Messe");
  auto report = store->progressHandler(run);
  report({RecognitionUpdate::Preparing{1, 12}});
  EXPECT_EQ(f.sync->scans, 0);  // posted, not yet applied
  f.mainActor->runPending();
  EXPECT_EQ(store->items()[0].splitPageCount, 12);
  EXPECT_EQ(f.onDisk()[0].splitPageCount, 12);
  EXPECT_EQ(f.sync->scans, 1);
  // Thirteen more reports all carry the count 12, already stored, so the number of scans stays at
  // 1.
  for (int page = 1; page <= 12; ++page) report({RecognitionUpdate::Progress{page, 12, 0, 0}});
  report({RecognitionUpdate::Preparing{2, 12}});
  f.mainActor->runPending();
  EXPECT_EQ(f.sync->scans, 1);
  EXPECT_EQ(store->recognitionProgress().at(messe.id).caption(), "Getting pages ready 2 of 12");
  report({RecognitionUpdate::Cloud{false, 0, {}, {}}});
  f.mainActor->runPending();
  // A cloud report without pages stores 0, which is a value of its own and not the same as no
  // count.
  EXPECT_EQ(store->items()[0].splitPageCount, 0);
  EXPECT_FALSE(store->recognitionProgress().count(messe.id));  // no page count, no progress
}

TEST(CatalogProgress, ReportsForAGonePieceOrAGoneStore) {
  Fixture f;
  auto store = f.start();
  auto before = f.onDisk();
  auto run = std::make_shared<RecognitionRun>(platform::Uuid::random(), "Gone");
  auto report = store->progressHandler(run);
  report({RecognitionUpdate::Preparing{1, 3}});
  f.mainActor->runPending();
  // The run takes in the report although no piece in the list has its id, and the saved list stays
  // the same.
  EXPECT_EQ(run->pageCount(), 3);
  EXPECT_TRUE(store->recognitionProgress().count(run->id));
  EXPECT_EQ(names(f.onDisk()), names(before));

  report({RecognitionUpdate::Preparing{2, 3}});
  store.reset();
  f.mainActor->runPending();  // dropped: no use of the gone store
  // Page 2 was posted before the store went away. When the queue runs, the report is dropped, so
  // the run still stands at page 1.
  EXPECT_EQ(run->page(), 1);
}

TEST(CatalogProgress, VisibleItemsAndScanTitle) {
  Fixture f;
  auto at = [](int day) { return Date(sys_days(2026y / 1 / day)); };
  auto a = piece("a.pdf", ScoreKind::pdf), b = piece("b.pdf", ScoreKind::pdf), c = piece("c.pdf", ScoreKind::pdf),
       d = piece("d.pdf", ScoreKind::pdf), n = piece("Messe/1.musicxml", ScoreKind::musicxml);
  a.title = "Ave Maria", b.title = "Brave New Song", c.title = "Agnus Déi", d.title = "Gloria", n.title = "Ave number";
  a.addedAt = at(2), b.addedAt = at(3), c.addedAt = at(2), d.addedAt = at(1), n.addedAt = at(9);
  // Makes this the child of another piece. It is the newest of all and its title holds "Ave", yet
  // it appears in none of the lists below.
  n.parentID = d.id;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) put(f.root / "Catalog" / name);
  fs::create_directories(f.root / "Catalog/Messe");
  platform::writeFileAtomically(f.root / "catalog.json", CatalogDisk::encoded({a, b, c, d, n}));
  auto store = f.start();
  auto titles = [&](std::string_view q, CatalogSort s) {
    std::vector<std::string> out;
    for (const auto& i : store->visibleItems(q, s)) out.push_back(i.title);
    return out;
  };
  // A query of blanks counts as empty. "Ave Maria" and "Agnus Déi" share a date and keep their
  // stored order, in this sort and in the opposite one.
  EXPECT_EQ(titles("  \n", CatalogSort::newest),
            (std::vector<std::string>{"Brave New Song", "Ave Maria", "Agnus Déi", "Gloria"}));
  EXPECT_EQ(titles("", CatalogSort::oldest),
            (std::vector<std::string>{"Gloria", "Ave Maria", "Agnus Déi", "Brave New Song"}));
  // The query is trimmed and matched inside words without regard to case, so "ave" also finds
  // "Brave".
  EXPECT_EQ(titles(" ave", CatalogSort::oldest), (std::vector<std::string>{"Ave Maria", "Brave New Song"}));
  // Accents are ignored as well: "dei" finds "Déi".
  EXPECT_EQ(titles("dei", CatalogSort::newest), std::vector<std::string>{"Agnus Déi"});

  auto when = sys_days(2026y / 12 / 14) + 15h + 33min;  // 16:33 in Berlin
  // The time is given in UTC and shown in the named zone; Berlin is one hour ahead in December, so
  // 15:33 becomes 4:33 PM.
  EXPECT_EQ(CatalogStore::scanTitle(when, "Europe/Berlin"), "Scan Dec 14, 2026 at 4:33 PM");
  EXPECT_EQ(CatalogStore::scanTitle(sys_days(2026y / 7 / 1) + 9h + 5min, "UTC"), "Scan Jul 1, 2026 at 9:05 AM");
}

}  // namespace
}  // namespace catalog_store_test
}  // namespace chorvale::catalogue
