// Two installations in step through the real server: a whole library, a
// rename against a delete, a conflict, names taken on both sides, a deletion
// that spares a shared file, and the fault table.

#include <chrono>
#include <iostream>

#include "player/host_state.hpp"
#include "support/fault_proxy.hpp"
#include "sync/dav_fixture.hpp"

namespace chorvale::sync::dav {
namespace pair_tests {

using chorvale::testing::FaultProxy;
using Fault = chorvale::testing::FaultProxy::Fault;
using catalogue::ScoreItem;

// Puts two installations on one server collection and checks that they end with the same pieces
// and files. A test opens both computers, connects them to a base of its own, changes one or both
// while no sync runs, then syncs them; automatic syncing is off, so the order of the syncNow calls
// decides who sends first. inStep repeats the syncs until the two ledgers agree. itemForms then
// compares the catalogues with each other, and expectWhole compares a computer's disk with its own
// sync's digests. The last test routes the traffic through a proxy or makes a file fail to be
// placed.
double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// An installation that syncs only when asked, with the starter pieces.
struct Computer : Live {
  // open() copies the resource folder into the store's environment, so it is set here, before a
  // test can open the store. Two computers with starters begin with the same two pieces from one
  // shared folder. Pass false where the catalogue should hold just what the test puts in.
  explicit Computer(bool withStarters = true) : Live(false) {
    if (withStarters) resources = starterFolder();
  }
};

// Syncs each in turn until neither has anything left to send or take.
void inStep(Computer& a, Computer& b, int rounds = 4) {
  // A goes first in a round, so what B sends in round one reaches A in round two. Running out of
  // rounds is not reported here; the caller's checks show it.
  for (int i = 0; i < rounds; ++i) {
    a.syncNow();
    b.syncNow();
    // Empty queues are not enough: after B has sent its last change both counts can be zero while
    // A has not fetched it yet. The ledgers still differ then, and another round follows.
    if (a.sync().state().waitingChanges == 0 && b.sync().state().waitingChanges == 0 &&
        a.sync().ledger().pieces == b.sync().ledger().pieces)
      break;
  }
}

// The pointer leads into the store's own list. Copy the item or its id before changing the
// catalogue, as the conflict test does, and look it up again afterwards. With equal titles the
// first one is returned.
const ScoreItem* titled(const catalogue::CatalogStore& store, const std::string& title) {
  for (const auto& i : store.items())
    if (i.title == title) return &i;
  return nullptr;
}

// The items as they travel, keyed by id: what both must agree on.
std::map<std::string, std::string> itemForms(const catalogue::CatalogStore& store) {
  std::map<std::string, std::string> out;
  // Both catalogues are encoded with the same device kind, so a difference in the text is a
  // difference in the item. Keying by id makes the order of the two catalogues irrelevant.
  for (const auto& item : store.items()) out[item.id.text()] = SyncPiece::syncForm(item, deviceKind()).encoded().dump();
  return out;
}

// Every file the catalogue lists is there with the digest the sync knows.
void expectWhole(Computer& c) {
  // shaOfFile gives an empty text for a file it can't read, so a missing file fails here just as a
  // changed one does.
  for (const auto& piece : c.sync().localPieces())
    for (const auto& [path, sha] : piece.files) EXPECT_EQ(shaOfFile(c.catalog() / path), sha) << path;
}

// Paths are relative to the folder, so that maps from two different homes can be compared. With
// the error code, a folder that does not exist gives an empty map instead of an exception.
std::map<std::string, std::string> digestsOf(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = shaOfFile(e.path());
  return out;
}

// A state document for the piece at `fileName`.
void writeState(Computer& c, const ScoreItem& item, const std::string& part) {
  // The part serves as a mark that a test can look for on the other computer. The document is
  // saved under the file name, not the title, so it is still found after a rename.
  player::HostState::Piece piece{item.id.text(), item.title, "chorvale://player/catalog/" + item.fileName, {}, {}};
  auto state = c.store->modules().openState(item.fileName, piece, "paper");
  state.settings.part = part;
  c.store->modules().saveState(state, item.fileName);
}

TEST(DavPair, ALibraryMadeOnAAppearsOnBWhole) {
  auto base = baseFor("pair-library");
  Computer a, b;
  a.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  std::map<std::string, std::string> scores;
  for (int i = 1; i <= 16; ++i)
    scores["Anthem " + std::to_string(i) + ".musicxml"] =
        "<score-partwise><!-- anthem " + std::to_string(i) + " --></score-partwise>";
  a.importScores(scores);
  a.importScan("Hymn.pdf", 1);
  a.importScan("Motets.pdf", 3);
  for (const auto& item : a.store->items())
    if (item.kind == catalogue::ScoreKind::musicxml) writeState(a, item, "S");
  a.store->modules().saveAccount({240, player::HostState::Account::Profile{"A", {}, {}}});
  auto tops =
      std::count_if(a.store->items().begin(), a.store->items().end(), [](const auto& i) { return !i.parentID; });
  // The three motets carry a parentID and are not counted, but their collection is: 16 + 1 + 1 + 2
  // = 20.
  ASSERT_EQ(tops, 20) << "16 imports, a read scan, a collection and the two starters";
  ASSERT_TRUE(a.settle());
  // Connecting has already synced the starters, and the counts run on for the life of the database
  // object. Taking them here leaves that first traffic out of the figures for A's send.
  auto before = a.database->counts();
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(a.syncNow(), "Up to date");
  auto sent = a.database->counts();
  double sendSeconds = secondsSince(started);

  b.open();
  started = std::chrono::steady_clock::now();
  ASSERT_EQ(b.connect(base), std::nullopt);  // connecting syncs at once
  inStep(a, b);
  double receiveSeconds = secondsSince(started);
  // No earlier counts are subtracted for B: its database object is new, so the totals are its
  // whole receipt.
  auto got = b.database->counts();
  std::cout << "[figures] A's send: " << tops << " pieces, " << sent.sentRecords - before.sentRecords << " records, "
            << sent.sentFiles - before.sentFiles << " files, " << sent.sentBytes - before.sentBytes << " bytes up, "
            << sent.requests - before.requests << " requests, " << sendSeconds
            << " s; B's receipt: " << got.receivedRecords << " records, " << got.receivedFiles << " files, "
            << got.receivedBytes << " bytes down, " << got.requests << " requests, " << receiveSeconds << " s\n";

  // The same pieces and members, field by field; the starters once.
  EXPECT_EQ(itemForms(*b.store), itemForms(*a.store));
  // B made its own starters before it connected, and A's came from the server as well. One of each
  // title shows that they were matched and not filed twice.
  for (const auto* starter : {"Evening Prayer", "Morning Song"}) {
    EXPECT_EQ(std::count_if(b.store->items().begin(), b.store->items().end(),
                            [&](const auto& i) { return i.title == starter; }),
              1)
        << starter;
  }
  // Every file with its digest, plates and ink maps among them; the state
  // documents and the account.
  auto filesA = digestsOf(a.catalog()), filesB = digestsOf(b.catalog());
  // Preview and upright pictures are passed over, so B need not hold the same ones. For the rest,
  // a path that B lacks reads as an empty digest and fails.
  for (const auto& [path, sha] : filesA) {
    if (path.ends_with(".preview.png") || path.ends_with(".upright.png")) continue;
    EXPECT_EQ(filesB[path], sha) << path;
  }
  EXPECT_TRUE(filesB.contains("Hymn.plate.json"));
  EXPECT_TRUE(filesB.contains("Hymn.ink.json"));
  EXPECT_EQ(digestsOf(b.documents() / "Modules"), digestsOf(a.documents() / "Modules"));
  EXPECT_EQ(b.store->modules().loadAccount()->xp, 240);
  expectWhole(b);
}

TEST(DavPair, ARenameWinsOverADeletionInBothOrders) {
  // Each order gets a collection of its own, so the second pass does not meet the records of the
  // first.
  for (bool renameFirst : {true, false}) {
    SCOPED_TRACE(renameFirst ? "the rename syncs first" : "the deletion syncs first");
    auto base = baseFor(renameFirst ? "pair-rename-1" : "pair-rename-2");
    Computer a, b;
    a.open();
    b.open();
    ASSERT_EQ(a.connect(base), std::nullopt);
    a.importScores({{"Psalm.musicxml", "<psalm/>"}});
    a.syncNow();
    ASSERT_EQ(b.connect(base), std::nullopt);
    // The id is copied because the title is about to change; it later proves that B got the same
    // piece back and not a new one.
    auto id = titled(*a.store, "Psalm")->id;
    ASSERT_TRUE(titled(*b.store, "Psalm"));
    // Apart: A renames, B deletes.
    a.store->rename(id, "Psalm 23");
    b.store->deletePiece(*titled(*b.store, "Psalm"));
    // With the rename first, B meets a changed record while its deletion waits. With the deletion
    // first, A finds the piece gone from the server while its rename waits. Both must end with the
    // renamed piece.
    if (renameFirst) {
      a.syncNow();
      b.syncNow();
    } else {
      b.syncNow();
      a.syncNow();
    }
    inStep(a, b);
    ASSERT_TRUE(titled(*a.store, "Psalm 23"));
    ASSERT_TRUE(titled(*b.store, "Psalm 23"));
    EXPECT_EQ(titled(*b.store, "Psalm 23")->id, id);
    expectWhole(a);
    expectWhole(b);
  }
}

TEST(DavPair, AConflictEndsWithTheLaterVersionAndNothingElseChanges) {
  auto base = baseFor("pair-conflict");
  Computer a, b;
  a.open();
  b.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  a.importScores({{"Kyrie.musicxml", "<kyrie/>"}, {"Gloria.musicxml", "<gloria/>"}});
  a.syncNow();
  ASSERT_EQ(b.connect(base), std::nullopt);
  auto kyrie = *titled(*a.store, "Kyrie");
  // What remains without the Kyrie is the Gloria and the two starters. B's forms from before are
  // later compared with A's from after, so a change to these on either side would show.
  auto otherBefore = itemForms(*b.store);
  otherBefore.erase(kyrie.id.text());
  // Apart: A changes the title; B, later, the title and the state document.
  a.store->rename(kyrie.id, "Kyrie (A)");
  // The pause keeps the two changes from carrying the same time, so it is clear which one is
  // later.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  b.store->rename(kyrie.id, "Kyrie (B)");
  // The rename left the file name alone, so this state document belongs to Kyrie.musicxml, the
  // name it is loaded by on A further down.
  writeState(b, *titled(*b.store, "Kyrie (B)"), "T");
  // A sends first, so B finds A's title on the server while its own change is still waiting.
  a.syncNow();
  b.syncNow();
  inStep(a, b);
  ASSERT_TRUE(titled(*a.store, "Kyrie (B)"));
  ASSERT_TRUE(titled(*b.store, "Kyrie (B)"));
  EXPECT_FALSE(titled(*a.store, "Kyrie (A)")) << "replaced, not merged";
  auto stateA = a.store->modules().loadState("Kyrie.musicxml");
  ASSERT_TRUE(stateA);
  EXPECT_EQ(stateA->settings.part, "T") << "B's state document";
  auto otherAfter = itemForms(*a.store);
  otherAfter.erase(kyrie.id.text());
  EXPECT_EQ(otherAfter, otherBefore) << "no other piece changes";
  expectWhole(a);
  expectWhole(b);
}

TEST(DavPair, NamesTakenOnBothSides) {
  auto base = baseFor("pair-names");
  Computer a, b;
  a.open();
  b.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  ASSERT_EQ(b.connect(base), std::nullopt);
  a.importScan("Song.pdf", 1);
  b.reading->numbers = 1;
  // Written by hand because importScan derives the bytes from the file name, and both scans would
  // then be equal. Here the names collide and the contents differ.
  write(b.home / "import/Song.pdf", "%PDF-1.4 B's own song");
  b.store->importFiles({b.home / "import/Song.pdf"});
  ASSERT_TRUE(spinUntil([&] { return b.store->runs().empty(); }, 30));
  inStep(a, b);
  for (auto* c : {&a, &b}) {
    SCOPED_TRACE(c == &a ? "A" : "B");
    ASSERT_TRUE(titled(*c->store, "Song"));
    const ScoreItem* second = nullptr;
    // Which of the two songs gives way is left open, so the moved one is found by its new file
    // name.
    for (const auto& i : c->store->items())
      if (i.fileName == "Song 2.musicxml") second = &i;
    ASSERT_TRUE(second) << "one of them under new names";
    EXPECT_EQ(second->sourceFileName, "Song 2.pdf");
    // Moving the files is not enough, since the plate names its picture and ink map inside.
    // "Song.ink.json" must become "Song%202.ink.json", with the space percent-encoded.
    auto plate = fileText(c->catalog() / "Song 2.plate.json");
    EXPECT_NE(plate.find("Song%202.pdf.page-1.w2000.png"), std::string::npos) << plate;
    EXPECT_NE(plate.find("Song%202.ink.json"), std::string::npos) << plate;
    expectWhole(*c);
  }
  // Each with its right files: the same content under the same id on both.
  for (const auto& item : a.store->items()) {
    auto on =
        std::find_if(b.store->items().begin(), b.store->items().end(), [&](const auto& i) { return i.id == item.id; });
    ASSERT_NE(on, b.store->items().end());
    // Equal file names under one id show that the new names also reached the computer that did not
    // choose them.
    EXPECT_EQ(on->fileName, item.fileName);
    if (item.sourceFileName) {
      EXPECT_EQ(shaOfFile(b.catalog() / *on->sourceFileName), shaOfFile(a.catalog() / *item.sourceFileName));
    }
  }
}

TEST(DavPair, ADeletionRemovesThePieceAndSparesASharedFile) {
  auto base = baseFor("pair-delete");
  Computer a, b;
  a.open();
  b.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  // Two pieces that share a scan: one is the scan, the other was read from it.
  write(a.catalog() / "Common.pdf", "%PDF-1.4 common");
  // The files are placed directly and entered with replacePieces, because the test needs one PDF
  // to be the file of one piece and the source of another.
  write(a.catalog() / "Read.musicxml", "<read/>");
  auto scan = catalogue::ScoreItem{};
  scan.id = platform::Uuid::random();
  scan.title = "Common";
  scan.fileName = "Common.pdf";
  scan.kind = catalogue::ScoreKind::pdf;
  scan.recognition = catalogue::RecognitionState::failed("no music");
  auto read = catalogue::ScoreItem{};
  read.id = platform::Uuid::random();
  read.title = "Read";
  read.fileName = "Read.musicxml";
  read.sourceFileName = "Common.pdf";
  a.store->replacePieces({}, {scan, read});
  a.syncNow();
  ASSERT_EQ(b.connect(base), std::nullopt);
  ASSERT_TRUE(titled(*b.store, "Common"));
  // Just the scan's own piece goes. Read still lists Common.pdf as its source, so B has to drop
  // the item and keep the file.
  a.store->deletePiece(*titled(*a.store, "Common"));
  inStep(a, b);
  EXPECT_FALSE(titled(*b.store, "Common"));
  EXPECT_TRUE(titled(*b.store, "Read"));
  EXPECT_EQ(fileText(b.catalog() / "Common.pdf"), "%PDF-1.4 common") << "the other piece still uses it";
  expectWhole(b);
}

TEST(DavPair, FaultsLeaveBothCataloguesWholeAndOneSyncEachPutsThemInStep) {
  using Kind = Fault::Kind;
  struct Row {
    std::string name;
    Fault fault;
    bool concurrentWriter = false;
    bool diskFull = false;
  };
  // A row uses one of three ways to fail: a proxy fault, a concurrent save, or a full disk. The
  // latter two leave the fault empty, and it is never given to the proxy.
  std::vector<Row> rows = {
      {"stopped mid-upload", {Kind::stopMidUpload, "PUT", ".asset", 0}},
      {"500", {Kind::answer, "PUT", ".json", 500}},
      {"401", {Kind::answer, "", "", 401}},
      {"412 from a concurrent writer", {}, true},
      {"a truncated body", {Kind::cutBody, "GET", ".json", 0}},
      {"a disk failure on B while it files", {}, false, true},
  };
  std::cout << "[fault table, two installations] row | A after | B after | waiting on A, B | in step after one more\n";
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto name = "pair-fault" + std::to_string(++n);
    auto base = baseFor(name);
    // A new proxy and a new collection for each row keep a fault that was not met from reaching
    // the next one.
    FaultProxy proxy(server().port());
    auto through = proxy.url(name + "/");
    Computer a(false), b(false);
    a.open();
    b.open();
    ASSERT_EQ(a.connect(through), std::nullopt);
    a.importScores({{"Ave.musicxml", "<ave/>"}});
    a.syncNow();
    ASSERT_EQ(b.connect(through), std::nullopt);
    // A change on each side, then the fault on their next syncs.
    a.importScores({{"Credo.musicxml", "<credo/>"}});
    // A has a new piece and B a changed one, so there is something to send and something to take
    // on both sides when the fault comes.
    b.store->rename(titled(*b.store, "Ave")->id, "Ave Maria");
    if (row.concurrentWriter) {
      // Another computer's save of B's piece lands first.
      auto file =
          server().folder() / name / "Library" / ("piece-" + titled(*b.store, "Ave Maria")->id.text() + ".json");
      // Apache makes its tag from the file's time and size. The pause moves the time to a later
      // second and the added space changes the size, while the JSON still reads the same.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      write(file, fileText(file) + " ");
    } else if (row.diskFull) {
      // open() hands placeFile to the sync it creates, so a change to it takes effect only after
      // closing and opening again.
      b.close();
      // The return value is an error number. Credo, the piece coming from A, is refused as on a
      // full disk, and other files are copied as usual.
      b.placeFile = [](const fs::path& from, const fs::path& to) {
        return to.filename() == "Credo.musicxml" ? ENOSPC : CloudCatalogSync::placeCopy(from, to);
      };
      b.open();
    } else {
      // Added only now, so that connecting and the first syncs pass undisturbed.
      proxy.add(row.fault);
    }
    auto statusA = a.syncNow();
    auto statusB = b.syncNow();
    for (auto* c : {&a, &b}) {
      expectWhole(*c);
      // A file save that still waits needs its copy in the outbox, or the next sync would have
      // nothing to send. Deletions and piece records have no such file and are skipped.
      for (const auto& change : c->sync().engine()->state().pendingRecordZoneChanges()) {
        auto parsed = CloudCatalogSync::parseFileRecordName(change.recordID.recordName);
        if (parsed && change.kind == platform::PendingRecordZoneChange::Kind::saveRecord) {
          EXPECT_TRUE(fs::exists(c->syncFolder() / "outbox" / parsed->second)) << change.recordID.recordName;
        }
      }
    }
    // Read before the recovery, which changes them. They go into the printed table and are not
    // checked.
    auto waitingA = a.sync().state().waitingChanges, waitingB = b.sync().state().waitingChanges;
    if (row.diskFull) {
      b.close();
      b.placeFile = nullptr;
      b.open();
    }
    // Two rounds at most: the first sends what the fault held back, and the second lets A take
    // what B sent after A's turn.
    inStep(a, b, 2);
    bool same = itemForms(*a.store) == itemForms(*b.store);
    std::cout << "[fault table, two installations] " << row.name << " | " << statusA << " | " << statusB << " | "
              << waitingA << ", " << waitingB << " | " << (same ? "yes" : "no") << "\n";
    EXPECT_TRUE(same);
    EXPECT_TRUE(titled(*a.store, "Ave Maria"));
    EXPECT_TRUE(titled(*b.store, "Credo"));
    EXPECT_EQ(a.sync().state().status, "Up to date");
    EXPECT_EQ(b.sync().state().status, "Up to date");
    expectWhole(a);
    expectWhole(b);
  }
}

}  // namespace pair_tests
}  // namespace chorvale::sync::dav
