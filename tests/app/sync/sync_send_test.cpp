// Scan and send, and the answer to sent changes, over the in-memory server.

#include "platform/log.hpp"
#include "sync/sync_fixture.hpp"

namespace chorvale::sync {
namespace send_tests {

using namespace testing;
using platform::CloudError;
using platform::PendingRecordZoneChange;
using Code = platform::CloudError::Code;
using Kind = platform::PendingRecordZoneChange::Kind;

// Counts lines, not occurrences: a line that holds the text twice adds one. The match is on any
// part of a line, so "[sync] queued" finds such a line whatever numbers follow it, while the
// longer texts used below also pin those numbers.
int linesWith(const platform::LogCapture& log, std::string_view text) {
  int n = 0;
  for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
  return n;
}

// The default argument is evaluated anew for each object, so two Quiet objects made without a
// cloud share neither server nor clock. A test that needs several installations on one server has
// to pass the cloud in.
struct Quiet : Installation {
  // No automatic sending: the tests drive the engine.
  explicit Quiet(std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>())
      : Installation(std::move(cloud), std::make_shared<FakeMainActor>()) {
    // Set during construction, so it already holds when a test calls open().
    automatic = false;
  }
};

TEST(SyncScan, TenSavesWithinTwoSecondsGiveOneScanTwoSecondsAfterTheLast) {
  Quiet a;
  auto& sync = a.open();
  a.settle();
  platform::LogCapture log;
  // The first save is at 0 s and the tenth at 1.71 s, and the loop ends at 1.9 s. The checks below
  // then look at 3.7 s and at 3.72 s, either side of the scan due at 3.71 s. A scan timed from the
  // first save would have run at 2 s and spoiled the count of zero.
  for (int i = 0; i < 10; ++i) {
    a.add("Piece " + std::to_string(i) + ".musicxml", "<p" + std::to_string(i) + "/>");
    a.actor->advance(platform::Seconds(0.19));
  }
  // The last save was 0.19 s ago: the scan comes 1.81 s from now, not before.
  a.actor->advance(platform::Seconds(1.8));
  EXPECT_EQ(linesWith(log, "[sync] queued"), 0);
  a.actor->advance(platform::Seconds(0.02));
  EXPECT_EQ(linesWith(log, "[sync] queued"), 1);
  // Each piece brings two records, its file and the piece itself, so ten pieces with different
  // contents make 20 changes.
  EXPECT_EQ(linesWith(log, "[sync] queued 20 changes (10 pieces here)"), 1);
  EXPECT_EQ(sync.state().status, "Sending 20 changes…");
}

TEST(SyncScan, WhatAScanQueuesAndInWhichOrder) {
  Quiet a;
  auto& sync = a.open();
  // What the first opening has to send goes out here, so that the exact lists below hold nothing
  // but this test's own changes.
  a.syncNow();
  // A collection whose two numbers hold the same bytes: one file record,
  // taken from the smaller name, then the piece.
  put(a.catalog() / "Motets/002.musicxml", "<same/>");
  put(a.catalog() / "Motets/001.musicxml", "<same/>");
  auto motets = scoreItem("Motets", catalogue::ScoreKind::collection, "10000000-0000-0000-0000-000000000000");
  a.addItems({motets});
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  auto key = motets.id.text(), same = shaOf("<same/>");
  // Whole vectors are compared, so order counts as well as content. A file record is named by
  // piece and digest, which is why two numbers with equal bytes come to one name. The file goes
  // ahead of the piece record that refers to it.
  EXPECT_EQ(changeNames(*sync.engine()),
            (std::vector<std::string>{"save file-" + key + "-" + same, "save piece-" + key}));
  // The copy to be sent is named by the digest alone, without the piece's key, so equal bytes have
  // one copy however many records need it.
  EXPECT_TRUE(fs::exists(a.syncFolder() / "outbox" / same));
  a.syncNow();
  EXPECT_TRUE(sync.engine()->state().pendingRecordZoneChanges().empty());
  EXPECT_FALSE(fs::exists(a.syncFolder() / "outbox" / same)) << "released once its save was confirmed";

  // A changed number: its new file, the piece, then the old digest's deletion.
  put(a.catalog() / "Motets/001.musicxml", "<other/>");
  put(a.catalog() / "Motets/002.musicxml", "<other/>");
  // put() only writes to the disk. The save is what starts the two-second wait for a scan.
  a.store->save();
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  // With the deletion last, the piece record has already moved on to the new digest when the old
  // file is taken away.
  EXPECT_EQ(changeNames(*sync.engine()),
            (std::vector<std::string>{"save file-" + key + "-" + shaOf("<other/>"), "save piece-" + key,
                                      "delete file-" + key + "-" + same}));
  a.syncNow();

  // A piece deleted here: its record and every file record the ledger lists.
  a.store->replacePieces({motets.id}, {});
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  // The local item is gone, so the names can only come from the ledger. It lists just the newer
  // digest, because the older file's deletion was confirmed by the sync before.
  EXPECT_EQ(changeNames(*sync.engine()), (std::vector<std::string>{
                                             "delete piece-" + key,
                                             "delete file-" + key + "-" + shaOf("<other/>"),
                                         }));
  a.syncNow();
  EXPECT_TRUE(a.server->counts().requests > 0);
  EXPECT_TRUE(sync.ledger().pieces.empty());
}

TEST(SyncScan, DeferredPiecesAndChangesAlreadyPending) {
  Quiet a;
  auto& sync = a.open();
  a.syncNow();
  auto kept = a.add("Kept.musicxml", "<kept/>");
  auto held = a.add("Held.musicxml", "<held/>");
  // Must be in place before the two seconds are up, since the scan consults it then. The key is
  // the bare id, without the "piece-" of record names.
  sync.ledger().deferred[held.id.text()] = platform::Bytes{1};
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  auto before = changeNames(*sync.engine());
  // The two are the file and the piece record of Kept. Held would have added two more if the scan
  // had not passed over it.
  EXPECT_EQ(before.size(), 2u) << "the deferred piece is neither sent nor deleted";
  // The same changes found again are not queued twice, nor counted, nor shown.
  sync.accountStatusChanged(4, std::nullopt);
  platform::LogCapture log;
  a.store->save();
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  EXPECT_EQ(changeNames(*sync.engine()), before);
  EXPECT_EQ(linesWith(log, "[sync] queued"), 0);
  EXPECT_EQ(sync.state().status, "The sync server can't be reached right now");
  // One more piece: only its two changes are counted.
  a.add("More.musicxml", "<more/>");
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  // The two numbers count different things: the changes are only those newly queued, while the
  // pieces are all in the catalogue, the deferred one included.
  EXPECT_EQ(linesWith(log, "[sync] queued 2 changes (3 pieces here)"), 1);
  // The status counts everything waiting: two changes from before and the two just added.
  EXPECT_EQ(sync.state().status, "Sending 4 changes…");
  (void)kept;
}

TEST(SyncScan, AnUnchangedCatalogueQueuesNothingAndClearsItsMarks) {
  Quiet a;
  auto& sync = a.open();
  auto item = a.add("Ave.musicxml", "<ave/>");
  a.syncNow();
  // Marks as an earlier edit would leave them, though the catalogue equals what was last
  // confirmed. The scan has to find no difference and take both away, or the piece would go on
  // looking unsent.
  sync.ledger().dirty[item.id.text()] = {5};
  sync.outgoing()[item.id.text()] = SyncPiece{};
  sync.accountStatusChanged(4, std::nullopt);
  // Created after the first sync, so that the "queued" line of that sync isn't counted.
  platform::LogCapture log;
  a.store->save();
  a.settle();
  EXPECT_EQ(linesWith(log, "[sync] queued"), 0);
  EXPECT_EQ(sync.state().status, "The sync server can't be reached right now");
  EXPECT_TRUE(sync.ledger().dirty.empty());
  EXPECT_TRUE(sync.outgoing().empty());
}

TEST(SyncScan, TheAccountDocument) {
  Quiet a;
  auto& sync = a.open();
  a.syncNow();
  put(a.documents() / "Modules/account.json", R"({"xp":3})");
  a.store->save();
  a.settle();
  EXPECT_EQ(changeNames(*sync.engine()), (std::vector<std::string>{"save account"}));
  // Queuing alone doesn't clear the mark. It stays until the server has confirmed the save, which
  // the sync below brings about.
  EXPECT_TRUE(sync.ledger().accountDirty);
  a.syncNow();
  ASSERT_TRUE(sync.ledger().account);
  // The fingerprint is the digest of the document's bytes, so rewriting the same text gives no
  // change to send.
  EXPECT_EQ(sync.ledger().account->fingerprint, shaOf(R"({"xp":3})"));
  EXPECT_FALSE(sync.ledger().accountDirty);
  EXPECT_FALSE(sync.outgoingAccount());
  // The same document again: nothing is queued, and a stale mark goes.
  sync.ledger().accountDirty = RecordDate{1};
  a.store->save();
  a.settle();
  EXPECT_TRUE(changeNames(*sync.engine()).empty());
  EXPECT_FALSE(sync.ledger().accountDirty);
}

TEST(SyncScan, ThreeHundredAndOneSavesGoInTwoBatches) {
  Quiet a;
  auto& sync = a.open();
  a.syncNow();
  std::vector<PendingRecordZoneChange> saves;
  for (int i = 0; i < 301; ++i) {
    char key[40];
    // Gives 301 distinct ids, the last ending in 000000000300. Each has 24 characters of prefix
    // and 12 digits, 36 in all, which with the closing zero fits the 40 bytes.
    std::snprintf(key, sizeof key, "00000000-0000-0000-0000-%012d", i);
    SyncPiece piece;
    piece.id = *platform::Uuid::parse(key);
    // These pieces are not in the catalogue. The entry here is what the record for each of them
    // can be made from when the batch asks for it.
    sync.outgoing()[key] = piece;
    saves.push_back({Kind::saveRecord, CloudCatalogSync::pieceRecordID(key)});
  }
  auto& engine = *sync.engine();
  engine.state().add(saves);
  platform::SendChangesContext context;
  auto first = sync.nextRecordZoneChangeBatch(context, engine);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pendingChanges.size(), 300u);
  // Stands in for a batch that has gone out. Changes still on the list would be offered again, and
  // the second batch would not be the single one left over: 301 less 300.
  engine.state().remove(first->pendingChanges);
  auto second = sync.nextRecordZoneChangeBatch(context, engine);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->pendingChanges.size(), 1u);
  EXPECT_EQ(second->pendingChanges[0].recordID.recordName, "piece-00000000-0000-0000-0000-000000000300");
  EXPECT_TRUE(second->recordProvider(second->pendingChanges[0].recordID));
  // A file save whose copy is gone and whose digest no file has: dropped.
  engine.state().remove(second->pendingChanges);
  PendingRecordZoneChange lost{Kind::saveRecord,
                               CloudCatalogSync::fileRecordID("00000000-0000-0000-0000-000000000001", shaOf("gone"))};
  engine.state().add({lost});
  // An empty result is not enough by itself. The change must also leave the pending list, or it
  // would come up again at every later send without ever having anything to send.
  EXPECT_FALSE(sync.nextRecordZoneChangeBatch(context, engine));
  EXPECT_TRUE(engine.state().pendingRecordZoneChanges().empty());
}

TEST(SyncScan, PendingChangesSurviveARestart) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Installation a(cloud, actor);
  a.open();
  a.syncNow();
  // Changed before the installation is closed and opened again, so the reopened engine is the one
  // that doesn't send by itself.
  a.automatic = false;
  a.close();
  a.open();
  a.add("Ave.musicxml", "<ave/>");
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  auto waiting = changeNames(*a.sync().engine());
  ASSERT_EQ(waiting.size(), 2u);
  a.close();
  // Killed before anything went out: the next start sends what waited.
  a.automatic = true;
  auto& again = a.open();
  // Compared straight after opening, before the clock moves, so the changes must have come from
  // the stored state and not from a new scan.
  EXPECT_EQ(changeNames(*again.engine()), waiting);
  a.settle();
  EXPECT_EQ(cloud->zones[{"Library"}].size(), 1u);
  EXPECT_EQ(again.state().status, "Up to date");
}

// --- sent changes ---

struct Sent : Quiet {
  // Not owned: it points to what open() returned and is of use only while the installation stays
  // open.
  CloudCatalogSync* sync = nullptr;
  std::string key;
  // Leaves one new piece scanned but not sent: its file and piece saves are pending, the copy lies
  // in the outbox, and the piece is outgoing and marked dirty. The tests start from this state and
  // make up the server's answer themselves.
  Sent() {
    sync = &open();
    syncNow();
    key = add("Ave.musicxml", "<ave/>").id.text();
    actor->advance(platform::Seconds(2));
    actor->runPending();
  }
  // Dereferences the result unchecked, so it may be called only while there is a record to build
  // for the piece.
  CloudRecord pieceRecord() {
    std::optional<std::vector<SyncPiece>> pieces;
    return *sync->recordToSave(CloudCatalogSync::pieceRecordID(key), pieces);
  }
  CloudRecord fileRecord() {
    std::optional<std::vector<SyncPiece>> pieces;
    return *sync->recordToSave(CloudCatalogSync::fileRecordID(key, shaOf("<ave/>")), pieces);
  }
  // Hands the answer directly to the sync, without the server. The four lists are, in order, saved
  // records, failed saves, deleted ids and failed deletions. Pending work is run before returning,
  // so callers can check results at once. The engine's pending list is not adjusted for the
  // answer, so tests that depend on it empty it first.
  void apply(SyncEvent::SentRecordZoneChanges changes) {
    platform::detach(*actor, sync->applySentChanges(std::move(changes), *sync->engine()));
    actor->runPending();
  }
};

TEST(SyncSent, ConfirmedSaves) {
  Sent s;
  auto record = s.pieceRecord();
  record.setSystemFields(platform::Bytes{'s'});
  auto file = s.fileRecord();
  s.sync->engine()->state().remove(s.sync->engine()->state().pendingRecordZoneChanges());
  s.apply({{record, file}, {}, {}, {}});
  // Must stop the test on failure, because operator[] below would otherwise insert an empty entry
  // and hide that nothing was recorded.
  ASSERT_TRUE(s.sync->ledger().pieces.contains(s.key));
  EXPECT_EQ(s.sync->ledger().pieces[s.key].systemFields, platform::Bytes{'s'});
  EXPECT_EQ(s.sync->ledger().pieces[s.key].files.at("Ave.musicxml"), shaOf("<ave/>"));
  EXPECT_FALSE(s.sync->outgoing().contains(s.key));
  EXPECT_FALSE(s.sync->ledger().dirty.contains(s.key));
  EXPECT_FALSE(fs::exists(s.syncFolder() / "outbox" / shaOf("<ave/>")));
  EXPECT_EQ(s.sync->state().status, "Up to date");
}

TEST(SyncSent, ASaveOfAnOlderVersionOrAnUnreadablePayload) {
  Sent s;
  auto record = s.pieceRecord();
  // The record now differs from the outgoing piece by its fingerprint, as when the piece was
  // edited again while its save was under way.
  record.set("fingerprint", std::string("older"));
  s.apply({{record}, {}, {}, {}});
  EXPECT_EQ(s.sync->ledger().pieces.at(s.key).fingerprint, "older") << "the ledger follows the server";
  EXPECT_TRUE(s.sync->outgoing().contains(s.key)) << "the newer version still waits";
  EXPECT_TRUE(s.sync->ledger().dirty.contains(s.key));

  Sent t;
  auto broken = t.pieceRecord();
  broken.set("payload", platform::Bytes{'x'});
  platform::LogCapture log;
  t.apply({{broken}, {}, {}, {}});
  EXPECT_FALSE(t.sync->ledger().pieces.contains(t.key));
  EXPECT_TRUE(t.sync->outgoing().contains(t.key));
  // Nothing is recorded from such an answer, so the piece stays outgoing, and no log line may
  // mention its key.
  EXPECT_EQ(linesWith(log, t.key), 0);
}

TEST(SyncSent, FailedSavesByCode) {
  struct Case {
    Code code;
    bool again;          // saved again at once
    bool zoneSave;       // a zone save queued before it
    std::string status;  // "" for unchanged
    bool loggedNotSaved;
  };
  // The two zone errors need the zone saved again before the piece can be. An unknown item is
  // saved again as a new record. Only the permission failure gets a log line of its own. The
  // conflict carries no server record here, so there is no version to take over, and the status
  // shows no error.
  std::vector<Case> cases = {
      {Code::unknownItem, true, false, "Not sent: gone", false},
      {Code::networkFailure, false, false, "Not sent: gone", false},
      {Code::notAuthenticated, false, false, "Not sent: gone", false},
      {Code::zoneNotFound, true, true, "Not sent: gone", false},
      {Code::userDeletedZone, true, true, "Not sent: gone", false},
      {Code::permissionFailure, false, false, "Not sent: gone", true},
      {Code::serverRecordChanged, false, false, "Up to date", false},
  };
  for (const auto& c : cases) {
    Sent s;
    auto& engine = *s.sync->engine();
    // Emptied so that the list afterwards shows only what the failure itself put back.
    engine.state().remove(engine.state().pendingRecordZoneChanges());
    // An entry with system fields, as for a piece that was saved before. Without it, the check
    // that an unknown item is forgotten would prove nothing.
    s.sync->ledger().pieces[s.key] = SyncEntry{"f", {}, platform::Bytes{'s'}};
    platform::LogCapture log;
    s.apply({{}, {{s.pieceRecord(), CloudError{c.code, "gone", {}}}}, {}, {}});
    std::vector<std::string> expected;
    if (c.again) expected.push_back("save piece-" + s.key);
    EXPECT_EQ(changeNames(engine), expected) << static_cast<int>(c.code);
    EXPECT_EQ(!engine.state().pendingDatabaseChanges().empty(), c.zoneSave) << static_cast<int>(c.code);
    EXPECT_EQ(s.sync->state().status, c.status) << static_cast<int>(c.code);
    EXPECT_EQ(linesWith(log, "[sync] piece-" + s.key + " not saved: gone"), c.loggedNotSaved ? 1 : 0);
    EXPECT_EQ(linesWith(log, "[sync] sent: 0 saved, 0 deleted, 1 failed"), 1);
    if (c.code == Code::unknownItem) {
      EXPECT_FALSE(s.sync->ledger().pieces.contains(s.key)) << "forgotten, so that its files go again too";
    }
    // Every failure schedules a scan.
    EXPECT_TRUE(s.sync->isBusy());
  }
}

TEST(SyncSent, AConflictTakesTheServersVersion) {
  Sent s;
  auto& engine = *s.sync->engine();
  engine.state().remove(engine.state().pendingRecordZoneChanges());
  auto theirs = s.pieceRecord();
  auto payload = CloudCatalogSync::readIncoming(theirs)->piece;
  payload.items[0].title = "Changed elsewhere";
  auto text = payload.payload();
  theirs.set("payload", platform::Bytes(text.begin(), text.end()));
  // Has to follow the changed payload, since the fingerprint is worked out from the piece. The
  // title alone makes it differ from the local one.
  theirs.set("fingerprint", payload.fingerprint());
  // Earlier than the local change, so the local version wins. The ledger still takes the server's
  // fingerprint, and against that the local piece counts as changed and is sent again.
  theirs.set("changedAt", platform::RecordDate{-1});
  auto server = std::make_shared<CloudRecord>(theirs);
  s.apply({{}, {{s.pieceRecord(), CloudError{Code::serverRecordChanged, "changed", server}}}, {}, {}});
  // Changed here later than there: the server's version is recorded, and this one goes over it.
  EXPECT_EQ(s.sync->ledger().pieces.at(s.key).fingerprint, payload.fingerprint());
  EXPECT_EQ(s.store->items().front().title, "Ave");
  // A file of the same name is the same file: its copy is no longer needed.
  auto file = std::make_shared<CloudRecord>(s.fileRecord());
  s.apply({{}, {{s.fileRecord(), CloudError{Code::serverRecordChanged, "changed", file}}}, {}, {}});
  EXPECT_FALSE(fs::exists(s.syncFolder() / "outbox" / shaOf("<ave/>")));
}

TEST(SyncSent, TheSummaryCountsFailedSavesNotFailedDeletes) {
  Sent s;
  auto& engine = *s.sync->engine();
  engine.state().remove(engine.state().pendingRecordZoneChanges());
  platform::LogCapture log;
  RecordID deleted{"piece-00000000-0000-0000-0000-000000000009", CloudCatalogSync::libraryZoneID()};
  RecordID refused{"piece-00000000-0000-0000-0000-000000000008", CloudCatalogSync::libraryZoneID()};
  // The ledger is keyed by the bare id, so the six characters of "piece-" are cut off.
  s.sync->ledger().pieces[deleted.recordName.substr(6)] = SyncEntry{"f", {}, {}};
  s.apply({{s.pieceRecord(), s.fileRecord()},
           {},
           {deleted},
           {{refused, CloudError{Code::serverRecordChanged, "It was changed on another computer.", {}}}}});
  // The refused deletion is missing from this line, which would otherwise say "1 failed". It is
  // reported by its own line instead.
  EXPECT_EQ(linesWith(log, "[sync] sent: 2 saved, 1 deleted, 0 failed"), 1);
  EXPECT_EQ(linesWith(log, "[sync] " + refused.recordName + " not deleted: It was changed on another computer."), 1);
  EXPECT_FALSE(s.sync->ledger().pieces.contains(deleted.recordName.substr(6)));
}

TEST(SyncSent, TheAccountRecord) {
  Sent s;
  put(s.documents() / "Modules/account.json", R"({"xp":1})");
  s.store->save();
  s.actor->advance(platform::Seconds(2));
  s.actor->runPending();
  std::optional<std::vector<SyncPiece>> pieces;
  auto record = *s.sync->recordToSave(CloudCatalogSync::accountRecordID(), pieces);
  // A copy with another fingerprint plays the confirmation of an earlier version. It must not
  // clear the marks, or the current document would never be sent.
  auto other = record;
  other.set("fingerprint", std::string("another"));
  s.apply({{other}, {}, {}, {}});
  EXPECT_TRUE(s.sync->outgoingAccount()) << "another version was confirmed";
  EXPECT_TRUE(s.sync->ledger().accountDirty);
  s.apply({{record}, {}, {}, {}});
  EXPECT_FALSE(s.sync->outgoingAccount());
  EXPECT_FALSE(s.sync->ledger().accountDirty);
  // The account entry exists only because the confirmation above recorded it. Giving it system
  // fields lets the next answer show that they are dropped.
  s.sync->ledger().account->systemFields = platform::Bytes{'s'};
  s.apply({{}, {{record, CloudError{Code::unknownItem, "gone", {}}}}, {}, {}});
  // Unlike a piece, the account keeps its entry and loses only the system fields, which belonged
  // to the record that is gone.
  EXPECT_FALSE(s.sync->ledger().account->systemFields);
  EXPECT_EQ(changeNames(*s.sync->engine()).back(), "save account");
}

TEST(SyncSent, ASharedFileKeepsItsCopyUntilBothSavesAreConfirmed) {
  Quiet a;
  auto& sync = a.open();
  a.syncNow();
  // Equal bytes under two pieces: two file records, as their names contain the piece's key, but a
  // single copy in the outbox.
  auto one = a.add("One.musicxml", "<same/>");
  auto two = a.add("Two.musicxml", "<same/>");
  a.actor->advance(platform::Seconds(2));
  a.actor->runPending();
  auto& engine = *sync.engine();
  std::optional<std::vector<SyncPiece>> pieces;
  auto first = *sync.recordToSave(CloudCatalogSync::fileRecordID(one.id.text(), shaOf("<same/>")), pieces);
  // Only the confirmed save is taken off. The other piece's file save is still pending and still
  // needs the copy, so the first answer must not delete it.
  engine.state().remove({{Kind::saveRecord, first.recordID()}});
  platform::detach(*a.actor, sync.applySentChanges({{first}, {}, {}, {}}, engine));
  a.actor->runPending();
  EXPECT_TRUE(fs::exists(a.syncFolder() / "outbox" / shaOf("<same/>")));
  auto second = *sync.recordToSave(CloudCatalogSync::fileRecordID(two.id.text(), shaOf("<same/>")), pieces);
  engine.state().remove({{Kind::saveRecord, second.recordID()}});
  platform::detach(*a.actor, sync.applySentChanges({{second}, {}, {}, {}}, engine));
  a.actor->runPending();
  EXPECT_FALSE(fs::exists(a.syncFolder() / "outbox" / shaOf("<same/>")));
}

}  // namespace send_tests
}  // namespace chorvale::sync
