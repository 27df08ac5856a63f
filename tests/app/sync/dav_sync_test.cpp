// Whole libraries through the real server: one installation's sends, a
// second one's fetch, the fault table through a proxy, and the command-line
// tool.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "support/fault_proxy.hpp"
#include "sync/dav_fixture.hpp"

namespace chorvale::sync::dav {
namespace library_tests {

using chorvale::testing::FaultProxy;
using Fault = chorvale::testing::FaultProxy::Fault;

// Follows whole libraries from one installation to the server and on to a second one, and runs the
// command-line tool as a process of its own. The library test compares the server's folder with
// the first installation's ledger, then uses differences of the database's running counts to show
// how little a restart or a rename sends. The fault test breaks one transfer per row and checks
// the catalogue, the outbox and the sync after it. The tool test sees nothing but exit codes,
// output and the files in a throw-away home.
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A library as the application makes one: imported MusicXML files, a scan
// read into a piece with its plate and ink map, and a collection of three.
void makeLibrary(Live& a, int imports) {
  // The result has imports + 2 top-level pieces: 18 imports give 20. The number inside each text
  // keeps the contents distinct, so no two imports share a digest. importScan returns when its
  // recognition has ended, so the library is complete afterwards.
  std::map<std::string, std::string> scores;
  for (int i = 1; i <= imports; ++i)
    scores["Piece " + std::to_string(i) + ".musicxml"] =
        "<score-partwise version=\"4.0\"><!-- piece " + std::to_string(i) + " --></score-partwise>";
  a.importScores(scores);
  a.importScan("Hymn.pdf", 1);
  a.importScan("Motets.pdf", 3);
}

int topLevel(const catalogue::CatalogStore& store) {
  return static_cast<int>(std::count_if(store.items().begin(), store.items().end(),
                                        [](const catalogue::ScoreItem& i) { return !i.parentID; }));
}

// Every file record's asset is on the server, whole, under its digest.
void expectAssetsWhole(const Live& a, const std::string& base) {
  // Looks straight into the server's folder, not through the client. The name joins the piece's
  // key and the digest, so two pieces with equal contents have an asset each, while equal files
  // inside one piece share one. A missing asset gives an empty digest and fails.
  for (const auto& [key, entry] : a.sync().ledger().pieces)
    for (const auto& [path, sha] : entry.files) {
      auto asset = server().folder() / base / "LibraryFiles" / ("file-" + key + "-" + sha + ".asset");
      EXPECT_EQ(shaOfFile(asset), sha) << path;
    }
}

struct Figures {
  platform::RecordServer::Counts counts;
  double seconds;
};
void report(const std::string& what, const Figures& f) {
  std::cout << "[figures] " << what << ": " << f.counts.sentRecords << " records and " << f.counts.sentFiles
            << " files sent (" << f.counts.sentBytes << " bytes), " << f.counts.receivedRecords << " records and "
            << f.counts.receivedFiles << " files received (" << f.counts.receivedBytes << " bytes), "
            << f.counts.requests << " requests, " << f.seconds << " s\n";
}
// Takes the first counts by value, so the caller's copy stays as it was. Both sides must come from
// the same database object; reopenServices makes a new one, and counts from before it can't be
// subtracted from later ones.
platform::RecordServer::Counts minus(platform::RecordServer::Counts a, const platform::RecordServer::Counts& b) {
  a.requests -= b.requests;
  a.sentRecords -= b.sentRecords;
  a.sentFiles -= b.sentFiles;
  a.sentBytes -= b.sentBytes;
  a.receivedRecords -= b.receivedRecords;
  a.receivedFiles -= b.receivedFiles;
  a.receivedBytes -= b.receivedBytes;
  return a;
}

TEST(DavLibrary, ALibraryReachesTheServerWholeAndASecondInstallationReceivesIt) {
  auto base = baseFor("library");
  Live a(false);
  // This sync belongs to the store that close() throws away. The reference is used until the
  // restart below, and a.sync() after it.
  auto& sync = a.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  makeLibrary(a, 18);
  // This installation has no resource folder and so no starters: 18 imports, one hymn and one
  // collection.
  ASSERT_EQ(topLevel(*a.store), 20);
  ASSERT_TRUE(a.settle());
  // Taken after connecting, so that the sync it starts is not counted in the first send.
  auto before = a.database->counts();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(a.syncNow(), "Up to date");
  EXPECT_GT(a.database->counts().sentRecords, before.sentRecords);
  report("A's first sync", {minus(a.database->counts(), before), secondsSince(started)});

  // One piece record per top-level piece, one file record and asset per
  // distinct content of each, with the digest of A's file.
  auto pieces = storedRecords("library", "Library");
  EXPECT_EQ(pieces.size(), 20u);
  std::size_t fileRecords = 0;
  for (const auto& item : a.store->items()) {
    // A member has no piece record of its own: it travels in its collection's, and its files are
    // listed in the collection's ledger entry.
    if (item.parentID) continue;
    const auto& entry = sync.ledger().pieces.at(item.id.text());
    EXPECT_TRUE(pieces.contains("piece-" + item.id.text()));
    // Two paths with the same digest share one file record within a piece, so digests are counted
    // and not paths. The sum runs over the pieces without merging between them, since the piece's
    // key is part of the record's name.
    std::set<std::string> distinct;
    for (const auto& [path, sha] : entry.files) {
      EXPECT_EQ(shaOfFile(a.catalog() / path), sha) << path;
      distinct.insert(sha);
    }
    fileRecords += distinct.size();
  }
  EXPECT_EQ(storedRecords("library", "LibraryFiles").size(), fileRecords);
  expectAssetsWhole(a, "library");
  // The recognised scan travels with its plate and ink map.
  // A copy: the store is opened again below.
  auto hymn =
      *std::find_if(a.store->items().begin(), a.store->items().end(), [](const auto& i) { return i.title == "Hymn"; });
  auto hymnFiles = sync.ledger().pieces.at(hymn.id.text()).files;
  EXPECT_TRUE(hymnFiles.contains("Hymn.plate.json"));
  EXPECT_TRUE(hymnFiles.contains("Hymn.ink.json"));
  EXPECT_TRUE(hymnFiles.contains("Hymn.pdf"));

  // A restart sends nothing.
  a.close();
  // Settings, secrets, server and database are built anew from the files in the home, so whatever
  // the sync remembers after this must have come from disk.
  a.reopenServices();
  a.open();
  // The counts are taken again because the database object is a new one.
  before = a.database->counts();
  ASSERT_EQ(a.syncNow(), "Up to date");
  auto again = minus(a.database->counts(), before);
  // The checks are on records and files sent. Requests are left out, because a sync may still ask
  // the server for news.
  EXPECT_EQ(again.sentRecords, 0);
  EXPECT_EQ(again.sentFiles, 0);

  // A title changed: one piece record and no file.
  before = a.database->counts();
  a.store->rename(hymn.id, "Evening Hymn");
  ASSERT_EQ(a.syncNow(), "Up to date");
  auto renamed = minus(a.database->counts(), before);
  // The title is part of the piece record, and the files keep their digests. A second record here
  // would mean that unchanged content was sent again.
  EXPECT_EQ(renamed.sentRecords, 1);
  EXPECT_EQ(renamed.sentFiles, 0);

  // A second installation's fetch receives every piece record with the
  // fingerprint A's ledger holds.
  Live b(false);
  auto& other = b.open();
  started = std::chrono::steady_clock::now();
  before = b.database->counts();
  // Connecting syncs at once.
  ASSERT_EQ(b.connect(base), std::nullopt);
  report("B's fetch", {minus(b.database->counts(), before), secondsSince(started)});
  std::map<std::string, std::string> received;
  // The records are read from the server's folder and decoded with the functions of the sync
  // itself. Their fingerprints must equal A's ledger, or an installation would take an unchanged
  // piece for a changed one. B's own part is checked by its count of received records.
  for (const auto& [name, form] : storedRecords("library", "Library")) {
    auto record = CloudRecord::fromForm(form, CloudCatalogSync::libraryZoneID());
    ASSERT_TRUE(record);
    auto incoming = CloudCatalogSync::readIncoming(*record);
    ASSERT_TRUE(incoming) << name;
    received[incoming->key] = incoming->fingerprint;
  }
  ASSERT_EQ(received.size(), 20u);
  // at() throws when a piece is missing, which fails the test as well.
  for (const auto& [key, entry] : a.sync().ledger().pieces) EXPECT_EQ(received.at(key), entry.fingerprint) << key;
  EXPECT_GE(minus(b.database->counts(), before).receivedRecords, 20);
  (void)other;
}

// --- the fault table ---

struct FaultRow {
  std::string name;
  Fault fault;
  // A concurrent writer changes the piece's record on the server first.
  bool concurrentWriter = false;
  // The fault comes on the fetch of a second installation.
  bool onFetch = false;
};

TEST(DavLibrary, FaultsLeaveTheCatalogueWholeAndTheOutboxReady) {
  using Kind = Fault::Kind;
  // A row with concurrentWriter has no proxy fault, and a row with onFetch keeps its fault until
  // the second installation connects. The others meet theirs on A's first send.
  std::vector<FaultRow> rows = {
      {"stopped mid-upload", {Kind::stopMidUpload, "PUT", ".asset", 0}},
      {"500", {Kind::answer, "PUT", ".asset", 500}},
      {"401", {Kind::answer, "PUT", "", 401}},
      {"412 from a concurrent writer", {}, true},
      {"507", {Kind::answer, "PUT", ".json", 507}},
      {"a truncated GET body", {Kind::cutBody, "GET", ".json", 0}, false, true},
  };
  std::cout << "[fault table] row | status after the fault | waiting changes | outbox files | next sync\n";
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto name = "faults" + std::to_string(++n);
    auto base = baseFor(name);
    FaultProxy proxy(server().port());
    auto through = proxy.url(name + "/");
    Live a(false);
    auto& sync = a.open();
    ASSERT_EQ(a.connect(through), std::nullopt);
    // The songs are imported and not yet synced, so the fault hits a send that has both records
    // and files to carry.
    a.importScores({{"Song.musicxml", "<song/>"}, {"Psalm.musicxml", "<psalm/>"}});
    std::map<std::string, std::string> digests;
    auto takeDigests = [&] {
      std::map<std::string, std::string> out;
      for (const auto& e : fs::recursive_directory_iterator(a.catalog()))
        if (e.is_regular_file()) out[e.path().lexically_relative(a.catalog()).string()] = shaOfFile(e.path());
      return out;
    };
    if (row.concurrentWriter) {
      // The server must hold the song, and A the tag of that version, before another save can make
      // the tag stale.
      ASSERT_EQ(a.syncNow(), "Up to date");
      auto song = *std::find_if(a.store->items().begin(), a.store->items().end(),
                                [](const auto& i) { return i.title == "Song"; });
      a.store->rename(song.id, "Song of songs");
      // Another computer's save lands first: the tag A holds is stale.
      auto file = server().folder() / name / "Library" / ("piece-" + song.id.text() + ".json");
      auto text = fileText(file);
      // The pause puts the file's time in a later second and the extra space changes its size, so
      // Apache gives it a new tag. Trailing space means nothing in JSON, so the record still reads
      // as before.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      write(file, text + " ");
    } else if (!row.onFetch) {
      proxy.add(row.fault);
    }
    // Taken after the changes and before the sync, so that a difference later on comes from the
    // sync.
    digests = takeDigests();
    std::string status;
    if (row.onFetch) {
      // A's send has to succeed first. Had the fault been added earlier, it could have been used
      // up here instead of on B's fetch.
      ASSERT_EQ(a.syncNow(), "Up to date");
      Live b(false);
      b.open();
      // Connecting fetches at once, and meets the fault.
      proxy.add(row.fault);
      // Connecting reports no problem even though the fetch that follows is cut short; the failure
      // shows in the status.
      ASSERT_EQ(b.connect(through), std::nullopt);
      status = b.sync().state().status;
      EXPECT_TRUE(proxy.waiting().empty()) << "the fault was met";
      EXPECT_NE(status, "Up to date");
      // The last operand runs the recovery sync. Operands of << are evaluated from left to right,
      // so the waiting changes and the outbox are counted before it, and the check below sees the
      // state after it.
      std::cout << "[fault table] " << row.name << " | " << status << " | " << b.sync().state().waitingChanges << " | "
                << std::distance(fs::directory_iterator(b.syncFolder() / "outbox"), {}) << " | " << b.syncNow() << "\n";
      EXPECT_EQ(b.sync().state().status, "Up to date");
      // The checks further down are about A's outbox, which this row does not disturb.
      continue;
    }
    status = a.syncNow();
    // An empty list means the fault was used and the row tested something. For the concurrent
    // writer nothing was added, so it is empty anyway.
    EXPECT_TRUE(proxy.waiting().empty()) << "the fault was met";
    if (row.concurrentWriter) {
      // The server's version is taken; the change made here, later, goes over it.
      // On a busy machine the refused save is queued again only after the
      // send has ended, and goes with the next sync.
      if (sync.state().waitingChanges > 0) status = a.syncNow();
      EXPECT_EQ(sync.state().waitingChanges, 0);
      auto song = *std::find_if(a.store->items().begin(), a.store->items().end(),
                                [](const auto& i) { return i.title == "Song of songs"; });
      // The other save changed nothing but a space, so finding the new title in the server's own
      // record proves that A's change was sent again after the refusal.
      auto stored = CloudRecord::fromForm(storedRecords(name, "Library").at("piece-" + song.id.text()),
                                          CloudCatalogSync::libraryZoneID());
      ASSERT_TRUE(stored);
      EXPECT_EQ(CloudCatalogSync::readIncoming(*stored)->piece.items[0].title, "Song of songs");
    } else {
      EXPECT_NE(status, "Up to date");
    }
    // The catalogue as it was; the outbox holds every file still to send.
    EXPECT_EQ(takeDigests(), digests);
    // A waiting file save must find its copy in the outbox, named by the second part of the parsed
    // record name. Deletions and piece records are passed over, as they need no file there.
    for (const auto& change : sync.engine()->state().pendingRecordZoneChanges()) {
      auto parsed = CloudCatalogSync::parseFileRecordName(change.recordID.recordName);
      if (parsed && change.kind == platform::PendingRecordZoneChange::Kind::saveRecord) {
        EXPECT_TRUE(fs::exists(a.syncFolder() / "outbox" / parsed->second)) << change.recordID.recordName;
      }
    }
    // Both figures are read before the next sync, which works the queue off.
    auto waiting = sync.state().waitingChanges;
    auto outbox = std::distance(fs::directory_iterator(a.syncFolder() / "outbox"), {});
    auto next = a.syncNow();
    std::cout << "[fault table] " << row.name << " | " << status << " | " << waiting << " | " << outbox << " | " << next
              << "\n";
    EXPECT_EQ(next, "Up to date");
    EXPECT_EQ(takeDigests(), digests);
    // Two songs, two records: the repeated sends have neither lost a piece nor left an extra one.
    EXPECT_EQ(storedRecords(name, "Library").size(), 2u);
    expectAssetsWhole(a, name);
  }
}

// --- the tool ---

struct Run {
  // Stays -1 unless the tool ended by itself, so a run killed by a signal can't pass for exit code
  // 0.
  int status = -1;
  std::string out, err;
};

// Input and output go through files in the home, so the tool can write any amount without waiting
// for a reader. The password comes in as input and does not appear among the arguments.
Run runTool(const fs::path& home, const std::vector<std::string>& args, const std::string& input = {}) {
  auto outFile = home / "tool.out", errFile = home / "tool.err", inFile = home / "tool.in";
  write(inFile, input);
  // The child gets a copy of unwritten output buffers, and reopening its streams would write them
  // a second time. Flushing first leaves nothing to repeat.
  std::cout.flush();
  std::fflush(nullptr);
  // The child becomes the tool. If execv fails it leaves with 127 through _exit, which skips the
  // destructors of static objects, so the child does not stop the server that the parent still
  // uses.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the file form of the secret store
    std::freopen(inFile.c_str(), "r", stdin);
    std::freopen(outFile.c_str(), "w", stdout);
    std::freopen(errFile.c_str(), "w", stderr);
    // execv wants pointers to non-const characters, hence the casts, and a null pointer at the end
    // of the list. The strings belong to args, which lives on until the process is replaced.
    std::vector<char*> argv{const_cast<char*>(CHORVALE_SYNC_TOOL)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CHORVALE_SYNC_TOOL, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(outFile), fileText(errFile)};
}

TEST(DavTool, ConnectNowStatusAndDisconnect) {
  auto base = baseFor("tool");
  chorvale::testing::TempFolder home;
  // The file lies in the folder without a catalogue that lists it, so the tool itself has to take
  // it up as a piece.
  write(home / "data/chorvale/Documents/Catalog/Ave.musicxml", "<ave/>");
  std::string password = DavServer::kPassword;
  auto connected = runTool(home.path(), {"connect", base, DavServer::kUser}, password + "\n");
  EXPECT_EQ(connected.status, 0) << connected.err;
  // The tool finds its settings through XDG_CONFIG_HOME, in a chorvale folder that the fixture's
  // own settings path does not have.
  auto settings = fileText(home / "config/chorvale/settings.json");
  EXPECT_NE(settings.find("sync.address"), std::string::npos);
  EXPECT_EQ(settings.find(password), std::string::npos) << "the password is not in the settings";
  EXPECT_EQ(connected.err.find(password), std::string::npos) << "nor in the log";

  auto now = runTool(home.path(), {"now", "--json"});
  EXPECT_EQ(now.status, 0) << now.err;
  EXPECT_EQ(now.err.find(password), std::string::npos);
  auto figures = nlohmann::json::parse(now.out);
  for (const char* key : {"status", "phase", "piecesInCloud", "sentRecords", "sentFiles", "sentBytes",
                          "receivedRecords", "receivedFiles", "receivedBytes", "pending", "deferred", "seconds"})
    EXPECT_TRUE(figures.contains(key)) << key;
  EXPECT_EQ(figures["status"], "Up to date");
  EXPECT_EQ(figures["phase"], "done");
  // The piece put there, and the starter pieces of a new catalogue.
  auto items = catalogue::CatalogDisk::decoded(fileText(home / "data/chorvale/Documents/catalog.json"));
  // Members of collections are left out, because the cloud figure counts top-level pieces. The
  // exact number depends on the starters the tool finds, so it is compared with the tool's own
  // catalogue and not with a constant.
  auto tops = std::count_if(items.begin(), items.end(), [](const auto& i) { return !i.parentID; });
  EXPECT_GE(tops, 1);
  EXPECT_EQ(figures["piecesInCloud"], tops);
  EXPECT_EQ(figures["pending"], 0);
  std::cout << "[figures] chorvale-sync now --json after connect: " << now.out;

  auto status = runTool(home.path(), {"status", "--json"});
  EXPECT_EQ(status.status, 0) << status.err;
  // A separate process must report the same number, so it can't rest on the memory of the earlier
  // run.
  EXPECT_EQ(nlohmann::json::parse(status.out)["piecesInCloud"], figures["piecesInCloud"]);

  auto gone = runTool(home.path(), {"disconnect"});
  EXPECT_EQ(gone.status, 0) << gone.err;
  // A secrets file that is gone reads as empty text, so removing the entry and removing the whole
  // file both pass.
  auto secrets = fileText(home / "data/chorvale/secrets.json");
  EXPECT_EQ(secrets.find(password), std::string::npos) << "the secret is removed";
  auto after = runTool(home.path(), {"now"});
  // Exit code 1 stands for a sync that failed, here for want of a server, and 2 for a command the
  // tool does not know.
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.err.find("Sync failed: No sync server is set up on this computer."), std::string::npos) << after.err;
  EXPECT_EQ(runTool(home.path(), {"sideways"}).status, 2);
}

}  // namespace library_tests
}  // namespace chorvale::sync::dav
