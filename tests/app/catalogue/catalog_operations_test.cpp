/*
 * Exercises a CatalogStore against a real temporary folder while the services around it are
 * scripted: cloud keys and reads, the device reader, PDF rendering, plates and sync. A test builds
 * a Fixture, puts files and items in place with scan(), scripts the answers it wants and calls
 * start(), which writes catalog.json before the store is constructed. Reading is not done on
 * threads: the store hands its jobs to a queue in the fixture, and settle() runs that queue and
 * the fake main actor in turn until both are empty. The checks then compare the store's items, the
 * saved catalog, the files under Catalog and Work, and what the doubles recorded.
 */
#include <gtest/gtest.h>

#include "catalogue/catalog_store.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "recognition/cloud_estimate.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::catalogue {
namespace {

namespace fs = std::filesystem;
using recognition::CollectionFiling;
using recognition::KeyStack::Entry;

// Makes the parent folders first, so a test can name a nested path in one call. The default text
// serves where only the file's presence matters.
void write(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  testing::writeFile(file, text);
}

// Plain fields stand in for the key state, and a test may change them until the store asks. `last`
// stays empty until the store reports a route, so an empty `last` shows that no route line was
// produced.
struct ScriptedKeys : CloudKeyState {
  std::vector<Entry> entries;
  // No test here sets this, so the store is told of no usage and the page allowance comes from the
  // entries alone.
  std::optional<recognition::CloudRecognition::Usage> usage;
  std::optional<bool> always;
  std::optional<std::string> last;
  int refreshes = 0;
  // Built from `entries` so that the two views of the keys cannot disagree.
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.key);
    return out;
  }
  std::vector<Entry> keyEntries() const override { return entries; }
  std::optional<recognition::CloudRecognition::Usage> combinedUsage() const override { return usage; }
  std::optional<bool> alwaysChoice() const override { return always; }
  void setLastRoute(std::string route) override { last = std::move(route); }
  void refreshUsage() override { ++refreshes; }
};

struct ScriptedModels : recognition::FastModels {
  // Seconds per page whatever argument is passed. With a scale of 1, 12 pages at 11 s make a
  // device estimate of 132 s.
  double cpu = 11;
  Mode storedMode() const override { return Mode::cpu; }
  double cpuSecondsPerPage(std::optional<int>) const override { return cpu; }
  double cpuScale() const override { return 1; }
};

// Stands in for the reader on the device. A request is recorded before the answer is looked up, so
// a read that throws still counts in `requests`. With no `answer` set each read fails as missing
// models, which several tests use as their final outcome.
struct ScriptedService : recognition::RecognitionService {
  std::function<CollectionFiling(const recognition::RecognitionRequest&)> answer;
  std::vector<recognition::RecognitionRequest> requests;
  CollectionFiling recognize(const recognition::RecognitionRequest& r) override {
    requests.push_back(r);
    if (!answer) throw recognition::RecognitionError::modelsMissing();
    return answer(r);
  }
  std::vector<std::string> renderPages(const fs::path&, const fs::path&) override { return {}; }
};

// Keeps the requests for plates and writes no file, so tests can check the arguments without plate
// files turning up in the folder listings.
struct RecordingPlates : recognition::NativeCollection {
  std::vector<recognition::PlateRequest> plates;
  std::optional<std::string> writePlate(const recognition::PlateRequest& r) override {
    plates.push_back(r);
    return std::nullopt;
  }
};

// `file` is the name as a reader would report it, relative to the run's "out" folder; the Outcomes
// rows also pass names that must be refused.
CollectionFiling::Number number(std::int64_t index, std::string file, std::string title = "No") {
  CollectionFiling::Number n;
  n.index = index;
  n.file = std::move(file);
  n.title = std::move(title);
  return n;
}

// Counts scheduleScan() calls, which the tests take as one per save of the catalog. Tests compare
// the count before and after a step, so whatever start() adds does not matter.
struct SaveCounter : sync::CatalogSync {
  void scheduleScan() override { ++saves; }
  void start() override {}
  int saves = 0;
};

// Members are destroyed in reverse order, so `store`, declared last, goes first, while the job
// queue, the doubles and the temporary folder still exist. Keep it last. The callbacks made in
// start() capture `this`, so a Fixture must stay where it was built.
struct Fixture {
  testing::TempFolder root;
  std::shared_ptr<SaveCounter> saves = std::make_shared<SaveCounter>();
  std::vector<std::vector<ScanPage>> pagesWritten;
  bool failWrites = false;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakePdfService> pdf = std::make_shared<platform::fake::FakePdfService>();
  std::shared_ptr<ScriptedKeys> keys = std::make_shared<ScriptedKeys>();
  std::shared_ptr<ScriptedModels> models = std::make_shared<ScriptedModels>();
  std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
  std::shared_ptr<RecordingPlates> plates = std::make_shared<RecordingPlates>();
  std::shared_ptr<platform::fake::FakeContentTypes> types = std::make_shared<platform::fake::FakeContentTypes>();
  // Copied into the environment by start(), so it has to be set before that call. Left empty, the
  // store falls back on its own count of the checkpoint files.
  std::function<int(const fs::path&, int)> pagesDone;
  std::vector<recognition::CloudReader::Read> cloudReads;
  std::function<CollectionFiling(const recognition::CloudReader::Read&)> cloudAnswer;
  std::vector<std::function<void()>> jobs;
  std::unique_ptr<CatalogStore> store;

  // Writes the catalog, then builds the store over it, so files that the store should find at
  // launch must be on disk before this call. With no items there is no catalog.json at all.
  // `failWrites` and `cloudAnswer` are read through `this` when a callback runs, so those may
  // still change afterwards.
  CatalogStore& start(std::vector<ScoreItem> items = {}) {
    if (!items.empty()) platform::writeFileAtomically(root / "catalog.json", CatalogDisk::encoded(items));
    fs::create_directories(root / "Catalog");
    CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = mainActor;
    e.contentTypes = types;
    e.syncEnabled = true;
    e.makeSync = [this](CatalogStore&) { return saves; };
    e.scanPagesFolder = root / "tmp/scan-pages";
    // Leaves a partial file before it throws, so a failed write gives the store something to clear
    // up. Only writes that succeed reach `pagesWritten`.
    e.writeScanPages = [this](const std::vector<ScanPage>& pages, const fs::path& to) {
      write(to, "partial");
      if (failWrites) throw std::runtime_error("The disk is full.");
      pagesWritten.push_back(pages);
    };
    auto& r = e.recognition;
    r.service = service;
    r.fastModels = models;
    r.native = plates;
    r.cloudKeys = keys;
    r.settings = settings;
    r.pdf = pdf;
    r.pagesDone = pagesDone;
    // Recorded before the outcome is decided, as in ScriptedService: a cloud read that fails is
    // still counted. With no `cloudAnswer` set, the service is unavailable.
    r.cloudRead = [this](const recognition::CloudReader::Read& read) {
      cloudReads.push_back(read);
      if (!cloudAnswer) throw recognition::CloudReader::Failure::unavailable("The service cannot be reached.");
      return cloudAnswer(read);
    };
    // Only queues the job. Nothing is read until settle(), which lets a test look at a run in its
    // pending state, or delete the piece under it.
    r.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    store = std::make_unique<CatalogStore>(std::move(e));
    return *store;
  }
  // Runs the reads and what they post until nothing is left.
  void settle() {
    // A job may post to the main actor and a posted call may queue another job, so one pass over
    // each is not enough. The loop ends when the actor had nothing to run and the queue is empty
    // as well.
    while (mainActor->runPending() > 0 || !jobs.empty()) {
      // Taken out of the member before running, because a job that queues another would otherwise
      // grow the vector being iterated and invalidate the loop.
      auto now = std::move(jobs);
      // A moved-from vector has no guaranteed content; clearing it gives new jobs an empty queue
      // to land in.
      jobs.clear();
      for (auto& j : now) j();
    }
  }
  // Puts a file in Catalog and returns an item for it, which the store does not know until the
  // test passes it to start(). The text includes the name, so two scans have different contents.
  // `pages` counts only for a PDF, where it sets how many page boxes the fake PDF service reports.
  ScoreItem scan(std::string fileName, int pages = 3, ScoreKind kind = ScoreKind::pdf) {
    write(root / "Catalog" / fileName, "scan of " + fileName);
    if (kind == ScoreKind::pdf) pdf->documents[root / "Catalog" / fileName].media.assign(pages, {0, 0, 595, 842});
    ScoreItem item;
    item.id = platform::Uuid::random();
    // Must come before the next line, which moves `fileName` away.
    item.title = deletingPathExtension(fileName);
    item.fileName = std::move(fileName);
    item.kind = kind;
    item.addedAt = std::chrono::system_clock::now();
    return item;
  }
  // Points into the store's own list and is null when the piece is gone. Look the piece up again
  // after anything that changes the items.
  const ScoreItem* find(const Uuid& id) const {
    for (const auto& i : store->items())
      if (i.id == id) return &i;
    return nullptr;
  }
};

// Checks the decision together with the line that explains it, since both the key state and the
// log receive that line.
TEST(CatalogRouting, DecisionsAndRouteLines) {
  struct Row {
    const char* name;
    std::vector<Entry> keys;
    int pages;
    double cpuPerPage;           // the device estimate is pages × this
    double cloudSecondsPerTurn;  // 12 pages read in two turns, plus 30 s
    std::optional<bool> always;
    bool rescan;
    bool readBefore;
    bool cloud;
    std::string line;  // whole, or its end after "…"
  };
  // In "the example" the cloud takes 2 × 10.1 + 30 = 50.2 s, shown as ~50, and the device 130.7 s,
  // shown as ~130, so the fraction is dropped and not rounded. The other rows pin the order of the
  // rules. Choosing the cloud for every piece lifts neither the limit of 40 pages nor the
  // allowance. A gain from 45 s to 30 s is too small unless it is a rescan. A rescan, or a scan
  // read in the cloud before, goes there even when 10 pages exceed the 5 or 8 left.
  std::vector<Row> rows = {
      {"no key", {}, 12, 11, 20, true, false, false, false, "Read here: no cloud key"},
      {"the example",
       {{"k1", std::nullopt}},
       12,
       130.7 / 12,
       10.1,
       true,
       false,
       false,
       true,
       "Sent to the cloud: 12 pages, here ~130 s, cloud ~50 s on 25 engines, no page limit, at most 40, every piece to "
       "the cloud"},
      {"41 pages",
       {{"k1", std::nullopt}},
       41,
       11,
       20,
       true,
       false,
       false,
       false,
       "…no page limit, at most 40, every piece to the cloud"},
      {"45 s here",
       {{"k1", std::nullopt}},
       12,
       45.0 / 12,
       0,
       false,
       false,
       false,
       false,
       "Read here: 12 pages, here ~45 s, cloud ~30 s on 25 engines, no page limit, at most 40"},
      {"45 s here, a rescan",
       {{"k1", std::nullopt}},
       12,
       45.0 / 12,
       0,
       false,
       true,
       false,
       true,
       "…at most 40, a Rescan"},
      {"allowance 5",
       {{"k1", 5}},
       10,
       11,
       20,
       true,
       false,
       false,
       false,
       "…5 pages left, at most 40, every piece to the cloud"},
      {"allowance 5, read before",
       {{"k1", 5}, {"k2", 3}},
       10,
       11,
       20,
       true,
       false,
       true,
       true,
       "…8 pages left, at most 40, every piece to the cloud, read in the cloud before"},
      {"allowance 5, a rescan",
       {{"k1", 5}},
       10,
       11,
       20,
       true,
       true,
       false,
       true,
       "…every piece to the cloud, a Rescan"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    f.keys->entries = row.keys;
    f.keys->always = row.always;
    f.models->cpu = row.cpuPerPage;
    f.settings->set("cloud.secondsPerTurnPage", row.cloudSecondsPerTurn);
    auto item = f.scan("Ave.pdf", row.pages);
    // Taken after scan() has written the file, because the digest depends on its contents.
    auto digest = recognition::CloudRecognition::fileDigest(f.root / "Catalog/Ave.pdf");
    // The digest sits second in the list, behind an unrelated value, so a check of the first entry
    // alone would not find it.
    if (row.readBefore)
      f.settings->set("cloud.readScans",
                      platform::ValueList{platform::Value(std::string("other")), platform::Value(*digest)});
    auto& store = f.start();
    // Started after the store is built, so that the comparison below sees only what
    // routesToCloud() logs.
    platform::LogCapture log;
    EXPECT_EQ(store.routesToCloud(item, row.rescan), row.cloud);
    // Asserted, not just expected, because the lines below dereference it.
    ASSERT_TRUE(f.keys->last);
    std::string line = row.line;
    if (line.rfind("…", 0) == 0) {
      // The ellipsis takes several bytes in UTF-8, so its length is measured instead of dropping
      // one character.
      auto end = line.substr(std::string("…").size());
      EXPECT_TRUE(f.keys->last->ends_with(end)) << *f.keys->last;
    } else {
      EXPECT_EQ(*f.keys->last, line);
    }
    // Compares the whole log, so a second line or a different prefix fails too.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[cloud] " + *f.keys->last});
  }
}

// A key without a page limit is present, and the picture is even asked about as a rescan, so its
// kind alone must keep it on the device.
TEST(CatalogRouting, PicturesAndOtherKindsAreNeverRouted) {
  Fixture f;
  f.keys->entries = {{"k1", std::nullopt}};
  auto picture = f.scan("page.jpg", 1, ScoreKind::image);
  // Leftovers of an earlier attempt, a failure and the name of another device; starting a new run
  // has to clear both.
  picture.recognition = RecognitionState::failed("earlier");
  picture.readingOn = "Another Mac";
  auto xml = f.scan("Ave.musicxml", 1, ScoreKind::musicxml);
  auto& store = f.start({picture, xml});
  EXPECT_FALSE(store.routesToCloud(picture, true));
  // A score that is already MusicXML has nothing to read, so there is no run to hand out.
  EXPECT_EQ(store.recognize(xml, false), nullptr);
  auto run = store.recognize(picture, false);
  ASSERT_TRUE(run);
  // Still empty after the routing question and both calls to recognize(): a picture is settled
  // before any route line is made.
  EXPECT_FALSE(f.keys->last);
  EXPECT_EQ(f.find(picture.id)->recognition, RecognitionState::pending());
  EXPECT_FALSE(f.find(picture.id)->readingOn);
  // A pending piece hands out its run and starts nothing more.
  EXPECT_EQ(store.recognize(*f.find(picture.id), false), run);
  f.settle();
  ASSERT_EQ(f.service->requests.size(), 1u);
  EXPECT_TRUE(f.service->requests[0].picture);
  EXPECT_EQ(f.find(picture.id)->recognition, RecognitionState::failed("Recognition models are missing from the app."));
  // The test's own pointer keeps the run readable after the store has dropped it from runs().
  EXPECT_EQ(run->errorMessage(), "Recognition models are missing from the app.");
  EXPECT_TRUE(store.runs().empty());
}

// Progress shows the page being read, one past the finished ones, and stops at the last page: 5
// done gives 6, 0 gives 1, and 12 of 12 stays at 12 instead of 13. The jobs are never run here, so
// the values come from resuming alone.
TEST(CatalogRun, AResumedPieceShowsThePageAfterItsCheckpoints) {
  for (auto [done, page] : {std::pair{5, 6}, {12, 12}, {0, 1}}) {
    Fixture f;
    // Answers only for a count of 12. Any other count gets -1, so a store that passed the wrong
    // number of pages would not show the expected page.
    f.pagesDone = [done](const fs::path&, int n) { return n == 12 ? done : -1; };
    auto item = f.scan("Messe.pdf", 12);
    item.recognition = RecognitionState::pending();
    item.splitPageCount = 12;
    auto& store = f.start({item});
    ASSERT_EQ(store.recognitionProgress().count(item.id), 1u);
    auto p = store.recognitionProgress().at(item.id);
    EXPECT_EQ(p.stage, recognition::RecognitionProgress::Stage::reading);
    EXPECT_EQ(p.page, page);
    EXPECT_EQ(p.pageCount, 12);
  }
}

// Leaves `pagesDone` empty, so the count comes from the files themselves. Five valid checkpoints
// put the reading at page 6, although a sixth file is there too.
TEST(CatalogRun, TheEngineCountsTheCheckpointsInTheWorkFolder) {
  Fixture f;
  auto item = f.scan("Messe.pdf", 12);
  item.recognition = RecognitionState::pending();
  item.splitPageCount = 12;
  auto work = f.root / "Work" / item.id.text();
  // Written before start(), because the progress is checked straight after the store is built. The
  // padding gives page-001.json to page-005.json.
  for (int page = 1; page <= 5; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.json", page);
    write(work / name, R"({"schema": "collection-page/3", "page": 1})");
  }
  write(work / "page-006.json", R"({"schema": "collection-page/1"})");  // an older format does not count
  auto& store = f.start({item});
  EXPECT_EQ(store.recognitionProgress().at(item.id).page, 6);
}

// The flags passed to startRun() point the other way on purpose: the PDF gets false but has a
// cloud-job.txt in its work folder, and the picture gets true. Only the PDF may reach the cloud.
TEST(CatalogRun, APendingCloudJobGoesBackToTheCloudAndAPictureNever) {
  Fixture f;
  f.keys->entries = {{"k1", std::nullopt}};
  auto messe = f.scan("Messe.pdf", 4);
  auto picture = f.scan("page.png", 1, ScoreKind::image);
  write(f.root / "Work" / messe.id.text() / "cloud-job.txt", "job-7");
  auto& store = f.start({messe, picture});
  store.startRun(messe, false);
  store.startRun(picture, true);
  f.settle();
  ASSERT_EQ(f.cloudReads.size(), 1u);
  EXPECT_EQ(f.cloudReads[0].file, f.root / "Catalog/Messe.pdf");
  EXPECT_EQ(f.cloudReads[0].pages, 4);
  EXPECT_EQ(f.cloudReads[0].keys, std::vector<std::string>{"k1"});
  // The cloud failed, so both were read on the device in the end.
  ASSERT_EQ(f.service->requests.size(), 2u);
}

// Every outcome of a run, with what it leaves in the store and on disk.
TEST(CatalogFiling, Outcomes) {
  struct Row {
    const char* name;
    std::string title;
    std::function<CollectionFiling()> filing;  // empty: the device read fails
    std::vector<std::string> catalogFiles;     // what "Catalog" holds afterwards
    std::optional<std::string> failure;        // the scan's message when it stays
    bool workKept;
  };
  // Returns a closure that owns a copy of the numbers, since the parameter is gone by the time a
  // row is run. The failed page 3 is there to be found again on the filed piece.
  auto single = [](std::vector<CollectionFiling::Number> numbers) {
    return [numbers] {
      CollectionFiling f;
      f.filing = CollectionFiling::Kind::single;
      f.failedPages = {3};
      f.numbers = numbers;
      return f;
    };
  };
  auto folder = [] {
    CollectionFiling f;
    f.filing = CollectionFiling::Kind::folder;
    f.numbers = {number(1, "n1.musicxml", "Kyrie"), number(2, "n2.musicxml", "Gloria")};
    return f;
  };
  // File names come from the title, made fit for a file and free of clashes, while the title
  // itself is kept as it was. "Ave" becomes "Ave 2.musicxml" because the old piece holds
  // Ave.musicxml, "../X" becomes X.musicxml inside Catalog, and "  Mass  " becomes the folder
  // "Mass". A single filing takes only its first number, so n2 leaves no trace in the first row.
  // The failing rows must leave Catalog as it was.
  std::vector<Row> rows = {
      {"single",
       "Ave",
       single({number(1, "n1.musicxml"), number(2, "n2.musicxml")}),
       {"Ave 2.ink.json", "Ave 2.musicxml", "Ave.musicxml", "Ave.pdf"},
       std::nullopt,
       false},
      {"a title leading out",
       "../X",
       single({number(1, "n1.musicxml")}),
       {"Ave.musicxml", "Ave.pdf", "X.ink.json", "X.musicxml"},
       std::nullopt,
       false},
      {"folder", "  Mass  ", folder, {"Ave.musicxml", "Ave.pdf", "Mass"}, std::nullopt, false},
      {"nothing",
       "Ave",
       [] { return CollectionFiling{}; },
       {"Ave.musicxml", "Ave.pdf"},
       "No sheet music was found in this file.",
       true},
      {"a number file leading out",
       "Ave",
       single({number(1, "../evil")}),
       {"Ave.musicxml", "Ave.pdf"},
       "Could not save the result: the result file “../evil” is not a plain file name.",
       true},
      {"a missing number file",
       "Ave",
       single({number(1, "gone.musicxml")}),
       {"Ave.musicxml", "Ave.pdf"},
       "Could not save the result: No such file or directory (gone.musicxml)",
       true},
      {"device failure",
       "Ave",
       nullptr,
       {"Ave.musicxml", "Ave.pdf"},
       "Recognition models are missing from the app.",
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    auto item = f.scan("Ave.pdf", 2);
    item.title = row.title;
    auto old = f.scan("Ave.musicxml", 1, ScoreKind::musicxml);
    // The results are laid out before the run, so the scripted answer only has to name them. The
    // ink file beside n1 must follow it under the new name.
    auto out = f.root / "Work" / item.id.text() / "out";
    write(out / "n1.musicxml", "<score-partwise>one</score-partwise>");
    write(out / "n1.ink.json", "{}");
    write(out / "n2.musicxml", "<score-partwise>two</score-partwise>");
    // Seen from Catalog, "../evil" is this file. It has to survive in every row, whether or not
    // the name is refused.
    write(f.root / "evil", "outside");
    // Without a filing the service keeps no answer and throws, which is the device failure. The
    // closure borrows `row` and is used only within this pass of the loop.
    if (row.filing) f.service->answer = [&](const recognition::RecognitionRequest&) { return row.filing(); };
    // The order matters below: the old piece is item 0 and the scan item 1, and the result is
    // expected in the scan's place.
    auto& store = f.start({old, item});
    auto run = store.recognize(item, false);
    ASSERT_TRUE(run);
    f.settle();

    std::vector<std::string> listing;
    for (const auto& e : fs::directory_iterator(f.root / "Catalog")) listing.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted. A space sorts before a dot, which
    // is why "Ave 2.musicxml" precedes "Ave.musicxml" in the rows.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, row.catalogFiles);
    EXPECT_TRUE(store.runs().empty());
    EXPECT_TRUE(store.recognitionProgress().empty());
    // The work folder goes once the result is filed and stays after a failure, with what was read
    // so far.
    EXPECT_EQ(fs::exists(f.root / "Work" / item.id.text()), row.workKept);
    EXPECT_TRUE(fs::exists(f.root / "evil"));
    // Read back from disk, to show that the outcome was saved and not only changed in memory.
    auto saved = CatalogDisk::decoded(*platform::readWholeFile(f.root / "catalog.json"));
    EXPECT_EQ(saved.size(), store.items().size());
    // A failure leaves both items in place, with the same message on the scan and on the run; the
    // checks after `continue` are for filed results only.
    if (row.failure) {
      ASSERT_TRUE(f.find(item.id));
      EXPECT_EQ(f.find(item.id)->recognition, RecognitionState::failed(*row.failure));
      EXPECT_EQ(run->errorMessage(), *row.failure);
      EXPECT_EQ(store.items().size(), 2u);
      continue;
    }
    // The filed piece is a new item with its own id. The scan's entry disappears, but its file
    // stays in Catalog as the source.
    EXPECT_FALSE(f.find(item.id));
    ASSERT_GE(store.items().size(), 2u);
    const auto& made = store.items()[1];
    EXPECT_EQ(made.title, row.title);
    EXPECT_EQ(made.sourceFileName, "Ave.pdf");
    EXPECT_EQ(made.recognition, RecognitionState::none());
    if (made.kind == ScoreKind::musicxml) {
      EXPECT_EQ(store.items().size(), 2u);
      EXPECT_EQ(made.failedPages, std::vector<std::int64_t>{3});
      EXPECT_EQ(run->score(), "<score-partwise>one</score-partwise>");
      ASSERT_EQ(f.plates->plates.size(), 1u);
      EXPECT_TRUE(f.plates->plates[0].wholeSource);
      EXPECT_FALSE(f.plates->plates[0].inFolder);
      EXPECT_EQ(f.plates->plates[0].scan, "Ave.pdf");
    } else {
      EXPECT_EQ(made.kind, ScoreKind::collection);
      EXPECT_EQ(made.fileName, "Mass");
      // The old piece, the collection and its two numbers, in that order; the numbers name the
      // collection as parent and carry its folder in their file names.
      ASSERT_EQ(store.items().size(), 4u);
      EXPECT_EQ(store.items()[2].parentID, made.id);
      EXPECT_EQ(store.items()[3].fileName, "Mass/n2.musicxml");
      EXPECT_TRUE(fs::exists(f.root / "Catalog/Mass/n1.ink.json"));
      // Only a single filing gives the run a score to show; a folder has no one text to offer.
      EXPECT_FALSE(run->score());
      ASSERT_EQ(f.plates->plates.size(), 2u);
      EXPECT_TRUE(f.plates->plates[1].inFolder);
      EXPECT_EQ(f.plates->plates[1].musicXML, f.root / "Catalog/Mass/n2.musicxml");
    }
    EXPECT_FALSE(run->isLive());
  }
}

// During a rescan the old piece stays listed beside a new scan, and only a filed result removes
// it.
TEST(CatalogFiling, ARescanReplacesTheOldPiece) {
  Fixture f;
  auto old = f.scan("Ave.musicxml", 1, ScoreKind::musicxml);
  old.sourceFileName = "Ave.pdf";
  // Needed for its file and its page boxes; the item itself is never given to the store, which
  // knows Ave.pdf only as the old piece's source.
  auto source = f.scan("Ave.pdf", 2);
  // Writes its result into the folder the request names, since the new scan's id, and so its work
  // folder, is not known beforehand.
  f.service->answer = [&](const recognition::RecognitionRequest& r) {
    write(r.out / "n1.musicxml", "<score-partwise/>");
    CollectionFiling filing;
    filing.filing = CollectionFiling::Kind::single;
    filing.numbers = {number(1, "n1.musicxml")};
    return filing;
  };
  auto& store = f.start({old});
  ASSERT_TRUE(store.canRescan(old));
  auto run = store.rescan(old);
  ASSERT_TRUE(run);
  // Refused while one is under way, so a second request cannot start another scan of the same
  // piece.
  EXPECT_FALSE(store.canRescan(old));
  ASSERT_EQ(store.items().size(), 2u);
  // Ave.pdf is still taken by the old piece's source, so the new scan gets the next free name but
  // keeps the plain title.
  EXPECT_EQ(store.items()[1].fileName, "Ave 2.pdf");
  EXPECT_EQ(store.items()[1].title, "Ave");
  f.settle();
  EXPECT_TRUE(store.rescans().empty());
  ASSERT_EQ(store.items().size(), 1u);
  EXPECT_EQ(store.items()[0].sourceFileName, "Ave 2.pdf");
  EXPECT_EQ(store.items()[0].fileName, "Ave 2.musicxml");
  EXPECT_TRUE(fs::exists(f.root / "Catalog/Ave 2.musicxml"));
  EXPECT_FALSE(fs::exists(f.root / "Catalog/Ave.musicxml"));
}

// With no cloud answer scripted the cloud read throws, and the same run goes on to the device. The
// device fails as well, so the message left on the piece is the device's and the cloud's appears
// only in the log.
TEST(CatalogFiling, ACloudFailureGoesOnOnTheDevice) {
  Fixture f;
  f.keys->entries = {{"k1", std::nullopt}};
  auto item = f.scan("Messe.pdf", 3);
  write(f.root / "Work" / item.id.text() / "cloud-job.txt", "job-7");
  auto& store = f.start({item});
  platform::LogCapture log;
  auto run = store.recognize(item, false);
  ASSERT_TRUE(run);
  f.settle();
  EXPECT_EQ(f.cloudReads.size(), 1u);
  // The job file is what sends a piece back to the cloud, as the earlier test shows, so it must go
  // once the cloud has failed.
  EXPECT_FALSE(fs::exists(f.root / "Work" / item.id.text() / "cloud-job.txt"));
  EXPECT_EQ(f.service->requests.size(), 1u);
  EXPECT_EQ(f.keys->refreshes, 1);
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[cloud] Messe: read on the phone instead — unavailable: The service cannot be reached."),
            lines.end());
  EXPECT_EQ(f.find(item.id)->recognition, RecognitionState::failed("Recognition models are missing from the app."));
}

// The scan is deleted while its read is still queued. The result is not thrown away: it is added
// at the end as a piece without a source, and the neighbour that moved into the old position keeps
// its own state.
TEST(CatalogFiling, AResultForAGonePieceIsFiledAlone) {
  Fixture f;
  auto item = f.scan("Ave.pdf", 2);
  auto other = f.scan("Other.pdf", 2);
  other.recognition = RecognitionState::failed("earlier");
  auto& store = f.start({item, other});
  f.service->answer = [&](const recognition::RecognitionRequest& r) {
    write(r.out / "n1.musicxml", "<score-partwise/>");
    CollectionFiling filing;
    filing.filing = CollectionFiling::Kind::single;
    filing.numbers = {number(1, "n1.musicxml")};
    return filing;
  };
  auto run = store.recognize(item, false);
  store.deletePiece(*f.find(item.id));
  f.settle();
  ASSERT_EQ(store.items().size(), 2u);
  EXPECT_EQ(store.items()[0].id, other.id);
  EXPECT_EQ(store.items()[0].recognition, RecognitionState::failed("earlier"));
  EXPECT_FALSE(store.items()[1].sourceFileName);
  // Nothing of a gone piece is saved, and a store that is gone hears nothing.
  store.setRecognition(RecognitionState::done(), item.id);
  EXPECT_EQ(CatalogDisk::decoded(*platform::readWholeFile(f.root / "catalog.json")).size(), 2u);
  // Queues one more read, then destroys the store before it runs. Settling afterwards runs the job
  // and its posts with no store behind them, which must do nothing harmful.
  auto again = store.recognize(store.items()[0], false);
  f.store.reset();
  f.settle();
}

// The rows cover a capital extension, a title made from underscores and hyphens, a missing
// extension settled by content type, a refused type, two files of one name, and a copy that fails
// between two that succeed.
TEST(CatalogImport, FilesByNameAndType) {
  struct Row {
    std::vector<std::string> names;  // a name ending in "!" cannot be copied
    std::vector<std::string> stored;
    std::vector<std::string> titles;
    std::vector<ScoreKind> kinds;
    std::vector<std::size_t> taken;  // indices of the names taken
  };
  std::vector<Row> rows = {
      {{"Song.PDF"}, {"Song.PDF"}, {"Song"}, {ScoreKind::pdf}, {0}},
      {{"my_song-two.xml"}, {"my_song-two.xml"}, {"My Song Two"}, {ScoreKind::musicxml}, {0}},
      {{"score"}, {"score.pdf"}, {"Score"}, {ScoreKind::pdf}, {0}},
      {{"notes"}, {}, {}, {}, {}},
      {{"Ave.pdf", "b/Ave.pdf"}, {"Ave.pdf", "Ave 2.pdf"}, {"Ave", "Ave"}, {ScoreKind::pdf, ScoreKind::pdf}, {0, 1}},
      {{"One.png", "Two.pdf!", "Three.mxl"},
       {"One.png", "Three.mxl"},
       {"One", "Three"},
       {ScoreKind::image, ScoreKind::musicxml},
       {0, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names[0]);
    Fixture f;
    // Looked up by full path. "score" gains .pdf from its type, while "notes" is plain text and is
    // not taken.
    f.types->byFile[f.root / "in/score"] = "application/pdf";
    f.types->byFile[f.root / "in/notes"] = "text/plain";
    std::vector<fs::path> files;
    // A copy, because the marker is cut off below.
    for (auto name : row.names) {
      bool missing = name.ends_with("!");
      if (missing) name.pop_back();
      files.push_back(f.root / "in" / name);
      // A marked file is listed but never written, so copying it fails; the others in the same
      // import must still arrive.
      if (!missing) write(files.back(), "bytes of " + name);
    }
    auto& store = f.start();
    int before = f.saves->saves;
    auto taken = store.importFiles(files);
    std::vector<fs::path> expected;
    for (auto i : row.taken) expected.push_back(files[i]);
    EXPECT_EQ(taken, expected);
    // One save for the import, then one as each scan's reading starts.
    int scans = 0;
    for (auto k : row.kinds) scans += k == ScoreKind::pdf || k == ScoreKind::image;
    // One.png and Three.mxl give 1 + 1 = 2 saves, two PDFs give 1 + 2 = 3, and an import that
    // stores nothing saves nothing.
    EXPECT_EQ(f.saves->saves - before, row.stored.empty() ? 0 : 1 + scans);
    ASSERT_EQ(store.items().size(), row.stored.size());
    for (std::size_t i = 0; i < row.stored.size(); ++i) {
      const auto& item = store.items()[i];
      EXPECT_EQ(item.fileName, row.stored[i]);
      EXPECT_EQ(item.title, row.titles[i]);
      EXPECT_EQ(item.kind, row.kinds[i]);
      EXPECT_TRUE(fs::exists(f.root / "Catalog" / row.stored[i]));
      bool scan = item.kind == ScoreKind::pdf || item.kind == ScoreKind::image;
      EXPECT_EQ(item.recognition, scan ? RecognitionState::pending() : RecognitionState::none());
      EXPECT_EQ(store.runs().count(item.id), scan ? 1u : 0u);
    }
  }
}

// Originals are removed only from Inbox, and only when they were taken: c.musicxml lies elsewhere
// and d.txt is refused, so both stay.
TEST(CatalogImport, OpenedFilesLeaveTheInbox) {
  Fixture f;
  write(f.root / "Inbox/a.musicxml", "a");
  write(f.root / "Inbox/b.musicxml", "b");
  write(f.root / "elsewhere/c.musicxml", "c");
  write(f.root / "Inbox/d.txt");
  auto& store = f.start();
  EXPECT_EQ(
      store.importOpened({f.root / "Inbox/a.musicxml", f.root / "Inbox/b.musicxml", f.root / "elsewhere/c.musicxml"}),
      3);
  EXPECT_FALSE(fs::exists(f.root / "Inbox/a.musicxml"));
  EXPECT_FALSE(fs::exists(f.root / "Inbox/b.musicxml"));
  EXPECT_TRUE(fs::exists(f.root / "elsewhere/c.musicxml"));
  // Counts calls that brought something in, not files: three files in one call add 1, and the
  // refused one adds nothing.
  EXPECT_EQ(store.inboundImports(), 1);
  EXPECT_EQ(store.importOpened({f.root / "Inbox/d.txt"}), 0);
  EXPECT_TRUE(fs::exists(f.root / "Inbox/d.txt"));
  EXPECT_EQ(store.inboundImports(), 1);
}

// Numbers the pictures from page-1.jpg on each call, so a later call with the same folder writes
// the same names again.
std::vector<ScanPage> cameraPages(const fs::path& folder, int count) {
  std::vector<ScanPage> pages;
  for (int i = 1; i <= count; ++i) {
    ScanPage page(ScanPage::Source::image(folder / ("page-" + std::to_string(i) + ".jpg")));
    write(page.source.file, "jpeg");
    pages.push_back(page);
  }
  return pages;
}

TEST(CatalogScan, APieceFromCameraPages) {
  Fixture f;
  auto& store = f.start();
  // On disk but not in the catalog. The new piece must still avoid it, which gives "Ave Maria
  // 2.pdf".
  write(f.root / "Catalog/Ave Maria.pdf");
  auto pages = cameraPages(f.root / "tmp/scan-pages", 3);
  // A page that is no camera picture and whose file does not exist; the scripted writer never
  // opens its sources. The loop below covers only the three pictures, which are deleted once
  // written.
  pages.emplace_back(ScanPage::Source::pdfPage(f.root / "nothing.pdf", 0));
  auto run = store.addScannedPiece(pages, "  Ave Maria\n");
  ASSERT_TRUE(run);
  ASSERT_EQ(store.items().size(), 1u);
  EXPECT_EQ(store.items()[0].title, "Ave Maria");
  EXPECT_EQ(store.items()[0].fileName, "Ave Maria 2.pdf");
  EXPECT_EQ(store.items()[0].recognition, RecognitionState::pending());
  EXPECT_EQ(f.pagesWritten.size(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(pages[i].source.file));

  // A write that fails leaves no piece and keeps the pictures.
  f.failWrites = true;
  auto more = cameraPages(f.root / "tmp/scan-pages", 1);
  platform::LogCapture log;
  int saves = f.saves->saves;
  EXPECT_FALSE(store.addScannedPiece(more, "Gloria"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[scan] Gloria: pages not written: The disk is full."});
  EXPECT_EQ(f.saves->saves, saves);
  EXPECT_EQ(store.items().size(), 1u);
  EXPECT_FALSE(fs::exists(f.root / "Catalog/Gloria.pdf"));
  EXPECT_TRUE(fs::exists(more[0].source.file));
}

// Builds one catalog with a piece for each case and takes it through joining, renaming and
// deleting, so later steps depend on what earlier ones left.
TEST(CatalogScan, JoinRescanRenameAndDelete) {
  Fixture f;
  auto a = f.scan("A.pdf", 1);
  auto b = f.scan("B.png", 1, ScoreKind::image);
  auto pending = f.scan("P.pdf", 1);
  pending.recognition = RecognitionState::pending();
  pending.splitPageCount = 1;
  auto read = f.scan("R.musicxml", 1, ScoreKind::musicxml);
  read.sourceFileName = "R.pdf";
  write(f.root / "Catalog/R.pdf");
  auto lost = f.scan("L.musicxml", 1, ScoreKind::musicxml);
  lost.sourceFileName = "L.pdf";
  auto mass = f.scan("Mass", 1, ScoreKind::collection);
  // scan() wrote a plain file of this name; it has to go before a folder can take its place.
  fs::remove(f.root / "Catalog/Mass");
  write(f.root / "Catalog/Mass/n1.musicxml");
  write(f.root / "Catalog/Mass/n2.musicxml");
  // The same source as R.musicxml, so deleting the collection later must not take R.pdf along.
  mass.sourceFileName = "R.pdf";
  CollectionFiling::Number n1 = number(1, "n1.musicxml"), n2 = number(2, "n2.musicxml");
  ScoreItem first(n1, "Mass", mass.addedAt, mass.id), second(n2, "Mass", mass.addedAt, mass.id);
  auto& store = f.start({a, b, pending, read, lost, mass, first, second});

  std::vector<std::string> joinable;
  for (const auto& i : store.joinableItems()) joinable.push_back(i.fileName);
  // Left out are P.pdf, which is still being read, L.musicxml, whose source is not on disk, and
  // the two numbers inside the collection.
  EXPECT_EQ(joinable, (std::vector<std::string>{"A.pdf", "B.png", "R.musicxml", "Mass"}));

  // Three reasons to refuse: A.pdf is a scan with no source of its own, the number belongs to a
  // collection, and the last one's source file is missing.
  EXPECT_FALSE(store.canRescan(a));
  EXPECT_FALSE(store.canRescan(first));
  EXPECT_FALSE(store.canRescan(lost));
  EXPECT_TRUE(store.canRescan(read));
  EXPECT_TRUE(store.canRescan(mass));

  int saves = f.saves->saves;
  ASSERT_TRUE(store.join({a, b}, cameraPages(f.root / "tmp/scan-pages", 2), "Both"));
  EXPECT_EQ(f.saves->saves - saves, 4);  // the new piece, two deletes and its start
  EXPECT_FALSE(f.find(a.id));
  EXPECT_FALSE(f.find(b.id));
  EXPECT_FALSE(fs::exists(f.root / "Catalog/A.pdf"));
  EXPECT_FALSE(fs::exists(f.root / "Catalog/B.png"));
  EXPECT_EQ(store.items().back().fileName, "Both.pdf");

  store.rename(read.id, "  Gloria \t");
  EXPECT_EQ(f.find(read.id)->title, "Gloria");
  saves = f.saves->saves;
  // A title that is blank once trimmed and an id that is not in the catalog are both ignored,
  // without a save.
  store.rename(read.id, "  \n");
  store.rename(platform::Uuid::random(), "Other");
  EXPECT_EQ(f.saves->saves, saves);
  EXPECT_EQ(f.find(read.id)->title, "Gloria");

  store.deletePiece(mass);
  // The collection and its two numbers go in a single save.
  EXPECT_EQ(f.saves->saves, saves + 1);
  EXPECT_FALSE(f.find(mass.id));
  EXPECT_FALSE(f.find(first.id));
  EXPECT_FALSE(f.find(second.id));
  EXPECT_FALSE(fs::exists(f.root / "Catalog/Mass"));
  EXPECT_TRUE(fs::exists(f.root / "Catalog/R.pdf"));  // the other piece still claims it
}

}  // namespace
}  // namespace chorvale::catalogue

namespace chorvale::catalogue {
namespace {

// Covers what is derived from a piece's files: the preview picture, the plate and the score text.
// The first start() serves to create the Catalog folder, and its store is dropped because that
// environment has no image service.
TEST(CatalogPreview, PreviewsPlatesAndScoreText) {
  Fixture f;
  auto& store = f.start();
  auto images = std::make_shared<platform::fake::FakeImageService>();
  // The store is made again with an image service, over the same folder.
  f.store.reset();
  {
    CatalogStore::Environment e;
    e.storageRoot = f.root.path();
    e.mainActor = f.mainActor;
    e.images = images;
    e.recognition.pdf = f.pdf;
    // Drops the jobs unrun, so no reading can add files or renders to what is checked here.
    e.recognition.background = [](std::function<void()>) {};
    f.store = std::make_unique<CatalogStore>(std::move(e));
  }
  (void)store;
  auto& s = *f.store;
  write(f.root / "Catalog/Ave.pdf", "%PDF");
  f.pdf->documents[f.root / "Catalog/Ave.pdf"].media = {{0, 0, 595, 842}};
  write(f.root / "Catalog/Flat.pdf", "%PDF");
  f.pdf->documents[f.root / "Catalog/Flat.pdf"].media = {{0, 0, 595, 842}};
  // A crop box of no width leaves nothing to draw, so the second PDF must give neither a preview
  // name nor a file.
  f.pdf->documents[f.root / "Catalog/Flat.pdf"].crop = {{0, 0, 0, 842}};

  ScoreItem piece;
  piece.kind = ScoreKind::musicxml;
  piece.fileName = "Ave.musicxml";
  piece.sourceFileName = "Ave.pdf";
  EXPECT_EQ(s.previewFileName(piece), "Ave.pdf.preview.png");
  // The page is scaled to a width of 800: 842 × 800 / 595 = 1132.1, so the height is 1132.
  EXPECT_EQ(platform::readWholeFile(f.root / "Catalog/Ave.pdf.preview.png"), "PNG 800x1132");
  int renders = f.pdf->renders;
  EXPECT_EQ(s.previewFileName(piece), "Ave.pdf.preview.png");
  // The second request has to find the file made by the first; the render count must not move.
  EXPECT_EQ(f.pdf->renders, renders);

  piece.sourceFileName = "Flat.pdf";
  EXPECT_FALSE(s.previewFileName(piece));
  EXPECT_FALSE(fs::exists(f.root / "Catalog/Flat.pdf.preview.png"));
  piece.sourceFileName = "Ave.jpg";
  // A picture serves as its own preview, so its name comes back unchanged and nothing is rendered.
  EXPECT_EQ(s.previewFileName(piece), "Ave.jpg");
  piece.sourceFileName.reset();
  EXPECT_FALSE(s.previewFileName(piece));

  write(f.root / "Catalog/Ave.plate.json", "{}");
  // A plate file alone is not enough; it is offered only once the ink file of the same stem lies
  // beside it.
  EXPECT_FALSE(s.plate(piece));
  write(f.root / "Catalog/Ave.ink.json", "{}");
  EXPECT_EQ(s.plate(piece), "Ave.plate.json");
  ScoreItem number = piece;
  number.fileName = "Messe/001.musicxml";
  write(f.root / "Catalog/Messe/001.ink.json", "{}");
  write(f.root / "Catalog/Messe/001.plate.json", "{}");
  EXPECT_EQ(s.plate(number), "Messe/001.plate.json");
  // Keeps the file name whose plate was just found and changes only the kind, so the kind must be
  // what rules the plate out.
  ScoreItem scan = piece;
  scan.kind = ScoreKind::pdf;
  EXPECT_FALSE(s.plate(scan));

  write(f.root / "Catalog/Song.xml", "<score-partwise>é</score-partwise>");
  write(f.root / "Catalog/Song.mxl", "PK");
  // These two bytes are not valid UTF-8, so there is no text to return, just as for the compressed
  // .mxl file.
  write(f.root / "Catalog/Bad.xml", "\xff\xfe");
  piece.fileName = "Song.xml";
  EXPECT_EQ(s.scoreText(piece), "<score-partwise>é</score-partwise>");
  piece.fileName = "Song.mxl";
  EXPECT_FALSE(s.scoreText(piece));
  piece.fileName = "Bad.xml";
  EXPECT_FALSE(s.scoreText(piece));
}

}  // namespace
}  // namespace chorvale::catalogue
