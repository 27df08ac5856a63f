// The sync store, its ledger and its records, over the in-memory server.

#include <cstring>

#include "platform/log.hpp"
#include "sync/sync_fixture.hpp"

namespace chorvale::sync {
namespace store_tests {

using namespace testing;
using platform::CloudError;
using Code = platform::CloudError::Code;

// Exercises the sync store through an Installation on a FakeCloud, and checks the ledger and the
// records as whole values. Tests that step the sync by hand clear `automatic` before open(), then
// call syncNow(), or fetchNow() and settle(), and only then look at the state, the ledger or the
// cloud's zones. A test that opens one library twice keeps the same cloud and actor for both, so
// what the first store left behind is there for the second. Record tests often call the static
// functions of CloudCatalogSync directly, with no store open.
bool logged(const platform::LogCapture& log, std::string_view text) {
  auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The status number alone does not settle the text. States 0 and 3 each appear with and without an
// error, and the error's message takes the place of the general wording while the phase stays the
// same. Every case opens its own installation, so no state carries over from the case before.
TEST(SyncStore, AccountStatusTexts) {
  struct Case {
    int status;
    std::optional<CloudError> error;
    std::string text;
    SyncCalm::Raw phase;
  };
  CloudError broke{Code::networkFailure, "The connection broke off.", {}};
  // The message ends in a full stop, but the text expected for state 3 does not. State 0 keeps the
  // stop: "Sync server unknown: The connection broke off."
  CloudError refused{Code::notAuthenticated, "The sync server refused the user name or password.", {}};
  std::vector<Case> cases = {
      {0, std::nullopt, "Sync server unknown: no answer", SyncCalm::Raw::failed},
      {0, broke, "Sync server unknown: The connection broke off.", SyncCalm::Raw::failed},
      {1, std::nullopt, "Starting…", SyncCalm::Raw::working},
      {2, std::nullopt, "The sync server does not let this account save", SyncCalm::Raw::signedOut},
      {3, std::nullopt, "No sync server is set up on this computer", SyncCalm::Raw::signedOut},
      {3, refused, "The sync server refused the user name or password", SyncCalm::Raw::signedOut},
      {4, std::nullopt, "The sync server can't be reached right now", SyncCalm::Raw::failed},
      {7, std::nullopt, "Sync server account state 7", SyncCalm::Raw::failed},
  };
  for (const auto& c : cases) {
    auto cloud = std::make_shared<FakeCloud>();
    Installation a(cloud, std::make_shared<FakeMainActor>());
    a.automatic = false;
    platform::LogCapture log;
    auto& sync = a.open();
    sync.accountStatusChanged(c.status, c.error);
    EXPECT_EQ(sync.state().status, c.text) << c.status;
    EXPECT_EQ(sync.state().phase, c.phase) << c.status;
    if (c.status == 1) {
      EXPECT_TRUE(logged(log, "[sync] sync server account available"));
    }
  }
}

TEST(SyncStore, WithNoServerTheSyncExistsAndSendsNothing) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>(), false);
  auto& sync = a.open();
  // Gives the store something it would have to send, so that the empty zones below mean something.
  a.add("Ave.musicxml", "<ave/>");
  a.settle();
  EXPECT_EQ(sync.state().status, "No sync server is set up on this computer");
  EXPECT_EQ(sync.state().phase, SyncCalm::Raw::signedOut);
  EXPECT_FALSE(sync.state().account);
  EXPECT_TRUE(cloud->zones.empty());
  // The loop limits the kind of request, not the number: several account requests, or none, would
  // pass.
  for (const auto& r : cloud->requests) EXPECT_EQ(r, "account") << "only the account is asked for";
}

// Covers the first start, where nothing has been saved yet; the next test covers the start from
// saved state.
TEST(SyncStore, FirstStartQueuesBothZonesBeforeTheFirstScanAndALaterStartDoesNot) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  {
    Installation a(cloud, actor);
    a.automatic = false;
    platform::LogCapture log;
    auto& sync = a.open();
    // Looked at before syncNow(), since the sync works this queue off. The order counts too:
    // Library is expected ahead of LibraryFiles.
    const auto& zones = sync.engine()->state().pendingDatabaseChanges();
    // An ASSERT, because a shorter list would make the indexing below run past its end.
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].zoneID.zoneName, "Library");
    EXPECT_EQ(zones[1].zoneID.zoneName, "LibraryFiles");
    EXPECT_TRUE(logged(log, "[sync] started, 0 pieces known on the sync server"));
    a.syncNow();
    EXPECT_EQ(sync.state().status, "Up to date");
    EXPECT_TRUE(cloud->zones.contains({"Library"}));
    EXPECT_TRUE(cloud->zones.contains({"LibraryFiles"}));
  }
}

TEST(SyncStore, AStartFromSavedStateQueuesNoZonesAgain) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Installation a(cloud, actor);
  a.automatic = false;
  a.open();
  // The sync has to come before close(): it creates the zones on the server, so the state that is
  // saved no longer has them pending.
  a.syncNow();
  a.close();
  auto& sync = a.open();
  EXPECT_TRUE(sync.engine()->state().pendingDatabaseChanges().empty());
}

// The first installation stays open throughout. That is what keeps the folder taken when the
// second store is built over the same environment.
TEST(SyncStore, ASecondProcessOnTheFolderDoesNotSync) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Installation a(cloud, actor);
  a.open();
  // A second store over the same home, as a second process would be.
  catalogue::CatalogStore second(a.environment());
  // The cast is to a reference, so a sync of another type throws and fails the test instead of
  // giving a null pointer.
  auto& other = dynamic_cast<CloudCatalogSync&>(*second.sync());
  EXPECT_FALSE(other.holdsFolder());
  EXPECT_FALSE(other.engineStarted());
  EXPECT_EQ(other.state().status, "Another Chorvale is syncing this library");
  // A copy of the whole state, so that the comparison below covers every field that equality looks
  // at, not just the status text.
  auto before = other.state();
  other.syncNow();
  // Work still queued on the actor runs first; otherwise a change that was only posted would be
  // missed by the comparison.
  actor->runPending();
  EXPECT_EQ(other.state(), before) << "no engine: Sync Now changes nothing";
}

TEST(SyncStore, AFailedFetchShowsAndStillRetriesDeferredPieces) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.automatic = false;
  auto& sync = a.open();
  // A clean sync first, so that the only trouble the later fetch meets is the planted entries and
  // the planted failure.
  a.syncNow();
  // One deferred record that reads back, one that does not.
  SyncPiece piece;
  piece.id = *platform::Uuid::parse("0D000000-0000-0000-0000-000000000001");
  // No file record with this hash is ever put on the server, so the piece can be read but has to
  // go on waiting.
  piece.files = {{"Song.pdf", std::string(64, 'a')}};
  auto payload = piece.payload();
  CloudRecord waiting("Piece", CloudCatalogSync::pieceRecordID(piece.key()));
  waiting.set("payload", platform::Bytes(payload.begin(), payload.end()));
  sync.ledger().deferred["0D000000-0000-0000-0000-000000000001"] = waiting.archived();
  // Two bytes that are no archived record. Such an entry is expected to be dropped, not kept for
  // another try.
  sync.ledger().deferred["0D000000-0000-0000-0000-000000000002"] = platform::Bytes{'n', 'o'};
  cloud->fail("list", "Library", Code::networkFailure, "The connection broke off.");
  platform::LogCapture log;
  sync.fetchNow();
  a.settle();
  EXPECT_EQ(sync.state().status, "Fetch failed: The connection broke off.");
  EXPECT_EQ(sync.state().phase, SyncCalm::Raw::failed);
  EXPECT_FALSE(sync.ledger().deferred.contains("0D000000-0000-0000-0000-000000000002"));
  // The log line carries the proof here. The entry was put in the ledger by the test itself, so
  // finding it there afterwards would also fit a fetch that never touched it.
  EXPECT_TRUE(logged(log, "piece 0D000000-0000-0000-0000-000000000001 waits for its files")) << "handed on again";
  EXPECT_TRUE(sync.ledger().deferred.contains("0D000000-0000-0000-0000-000000000001"));
}

TEST(SyncStore, AManualSyncEndsUpToDate) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.automatic = false;
  auto& sync = a.open();
  a.add("Ave.musicxml", "<ave/>");
  a.add("Kyrie.musicxml", "<kyrie/>");
  // Starts from the failed phase, "can't be reached right now", so the checks below also show that
  // a finished sync replaces an earlier failure.
  sync.accountStatusChanged(4, std::nullopt);
  a.syncNow();
  auto s = sync.state();
  EXPECT_EQ(s.status, "Up to date");
  EXPECT_FALSE(s.problem);
  EXPECT_EQ(s.phase, SyncCalm::Raw::done);
  EXPECT_TRUE(s.lastSynced);
  EXPECT_EQ(s.piecesInCloud, 2);
  EXPECT_EQ(s.waitingChanges, 0);
  // Each piece is one record in Library, and its single file is one in LibraryFiles, so two pieces
  // give two and two. The index operator creates a zone that is missing, which would then show as
  // size 0.
  EXPECT_EQ(cloud->zones[{"Library"}].size(), 2u);
  EXPECT_EQ(cloud->zones[{"LibraryFiles"}].size(), 2u);
}

// --- the ledger ---

TEST(SyncLedger, DatesWithAFractionComeBackBitForBit) {
  // The dates must pass through text unchanged. 0.1 + 0.2, for example, is 0.30000000000000004;
  // written with fifteen digits it would come back as 0.3, a different double.
  SyncLedger ledger;
  // Values whose shortest decimal form needs all seventeen digits.
  std::vector<double> dates = {813456789.125, 813456789.1234567, 0.1 + 0.2, -1.0 / 3.0, 7.9e8 + 1.0 / 7.0};
  for (std::size_t i = 0; i < dates.size(); ++i) ledger.dirty["K" + std::to_string(i)] = {dates[i]};
  ledger.accountDirty = RecordDate{dates[1]};
  auto back = SyncLedger::decode(ledger.encoded());
  for (std::size_t i = 0; i < dates.size(); ++i) {
    double got = back.dirty.at("K" + std::to_string(i)).seconds;
    // Compares the bytes, which is stricter than ==: 0.0 and -0.0 are equal as numbers but differ
    // here.
    EXPECT_EQ(std::memcmp(&got, &dates[i], sizeof got), 0) << dates[i];
  }
  EXPECT_EQ(back, ledger);
}

// A file is taken as a whole or not at all. Without "pieces" or "deferred" the result is a fresh
// ledger, even when the file lists a piece, while a null account and an unknown key such as
// "later" do no harm.
TEST(SyncLedger, WhatAFileHoldsWhenRead) {
  struct Case {
    std::string text;
    bool fresh;
    bool account;
  };
  std::string entry = R"({"fingerprint":"f","files":{"a.pdf":"s"}})";
  std::vector<Case> cases = {
      {R"({"pieces":{},"dirty":{},"deferred":{}})", true, false},
      {R"({"pieces":{"K":)" + entry + R"(},"dirty":{}})", true, false},  // no "deferred": fresh
      {R"({"dirty":{},"deferred":{}})", true, false},
      {R"({"pieces":{"K":)" + entry + R"(},"dirty":{},"deferred":{},"account":null,"later":[1]})", false, false},
      {R"({"pieces":{},"dirty":{},"deferred":{},"account":)" + entry + "}", false, true},
      {"not json", true, false},
  };
  chorvale::testing::TempFolder folder;
  for (const auto& c : cases) {
    put(folder / "ledger.json", c.text);
    auto ledger = SyncLedger::load(folder / "ledger.json");
    // Equality with an empty ledger cannot tell a refused file from a complete one with nothing in
    // it, which is why the first case counts as fresh too.
    EXPECT_EQ(ledger == SyncLedger{}, c.fresh) << c.text;
    EXPECT_EQ(ledger.account.has_value(), c.account) << c.text;
    // Each case rewrites the same path, so this checks that loading left even an unreadable file
    // in place.
    EXPECT_TRUE(fs::exists(folder / "ledger.json")) << "never moved aside";
  }
}

TEST(SyncLedger, AResetKeepsOnlyTheEngineState) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.automatic = false;
  auto& sync = a.open();
  a.add("Ave.musicxml", "<ave/>");
  a.syncNow();
  a.actor->runPending();
  auto& ledger = sync.ledger();
  // Without an engine state the comparison after the reset would hold for a ledger that was simply
  // wiped.
  ASSERT_TRUE(ledger.engineState);
  // Puts an entry in each of these places by hand, so that a reset which forgot one of them would
  // be caught.
  ledger.dirty["K"] = {1};
  ledger.deferred["K"] = {1, 2};
  ledger.accountDirty = RecordDate{2};
  sync.outgoing()["K"] = SyncPiece{};
  // Copied before the reset, because `ledger` is a reference to the live ledger.
  auto engineState = ledger.engineState;
  sync.resetLedger();
  SyncLedger expected;
  expected.engineState = engineState;
  EXPECT_EQ(sync.ledger(), expected);
  EXPECT_TRUE(sync.outgoing().empty());
  EXPECT_FALSE(sync.outgoingAccount());
  // The reset must also reach the disk, or the next start would load the old entries again.
  EXPECT_EQ(SyncLedger::load(a.syncFolder() / "ledger.json"), expected);
}

// --- records ---

TEST(SyncRecords, TheRecordForm) {
  // The form is compared as exact text: fields stand in the order they were set, each wrapped in
  // the name of its type. Bytes are written as base64, so the two bytes {} become "e30=".
  CloudRecord piece("Piece", {"piece-0D1E2F30-4152-6374-8596-A7B8C9DAEBFC", {"Library"}});
  piece.set("schema", std::int64_t{1});
  piece.set("payload", platform::Bytes{'{', '}'});
  piece.set("fingerprint", std::string(64, 'f'));
  piece.set("changedAt", RecordDate{813456789.125});
  EXPECT_EQ(piece.form(),
            R"({"recordType":"Piece","recordName":"piece-0D1E2F30-4152-6374-8596-A7B8C9DAEBFC","fields":{)"
            R"("schema":{"int":1},"payload":{"bytes":"e30="},"fingerprint":{"text":")" +
                std::string(64, 'f') + R"("},"changedAt":{"date":813456789.125}}})");
  CloudRecord file("PieceFile", {"file-K-s", {"LibraryFiles"}});
  // Of the asset only the size and the hash enter the form. The local path does not, so the text
  // is the same wherever the file lies.
  file.set("asset", platform::RecordAsset{"/elsewhere/s", 12, std::string(64, 'a'), {}});
  file.set("sha", std::string("s"));
  EXPECT_EQ(file.form(), R"({"recordType":"PieceFile","recordName":"file-K-s","fields":{"asset":{"asset":{"size":12,)"
                         R"("sha256":")" +
                             std::string(64, 'a') + R"("}},"sha":{"text":"s"}}})");
  // The form does not name the zone, so the reader has to be given it for the two records to
  // compare equal.
  auto back = CloudRecord::fromForm(piece.form(), {"Library"});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, piece) << "a date read back compares equal";
}

// A file record's name is "file-", a key of 36 characters, one separator and the rest.
TEST(SyncRecords, FileRecordNames) {
  std::string key = "0D1E2F30-4152-6374-8596-A7B8C9DAEBFC";
  auto id = CloudCatalogSync::fileRecordID(key, std::string(64, 'a'));
  EXPECT_EQ(id.recordName, "file-" + key + "-" + std::string(64, 'a'));
  EXPECT_EQ(id.zoneID.zoneName, "LibraryFiles");
  EXPECT_EQ(CloudCatalogSync::pieceRecordID(key).recordName, "piece-" + key);
  EXPECT_EQ(CloudCatalogSync::pieceRecordID(key).zoneID.zoneName, "Library");
  // 37 characters after the prefix are a key and a separator with nothing left for the rest, so
  // the name is refused. One more, as in the next case, is enough.
  EXPECT_FALSE(CloudCatalogSync::parseFileRecordName("file-" + std::string(37, 'x')));
  auto parsed = CloudCatalogSync::parseFileRecordName("file-" + std::string(36, 'k') + "#s");
  ASSERT_TRUE(parsed) << "the 37th character may be anything";
  EXPECT_EQ(parsed->first, std::string(36, 'k'));
  EXPECT_EQ(parsed->second, "s");
  EXPECT_FALSE(CloudCatalogSync::parseFileRecordName("piece-" + std::string(40, 'x')));
}

TEST(SyncRecords, ReadingAReceivedPiece) {
  SyncPiece piece;
  piece.id = *platform::Uuid::parse("0D1E2F30-4152-6374-8596-A7B8C9DAEBFC");
  piece.items = {scoreItem("Ave.musicxml", catalogue::ScoreKind::musicxml, piece.id.text())};
  piece.files = {{"Ave.musicxml", std::string(64, 'a')}};
  auto payload = piece.payload();
  // The key sets only the record's name; the payload is the same piece each time. Another key
  // therefore gives a record whose name and payload disagree, as the last check needs.
  auto record = [&](std::string key) {
    CloudRecord r("Piece", CloudCatalogSync::pieceRecordID(key));
    r.set("payload", platform::Bytes(payload.begin(), payload.end()));
    return r;
  };
  auto plain = record(piece.key());
  auto read = CloudCatalogSync::readIncoming(plain);
  ASSERT_TRUE(read) << "no schema is read";
  EXPECT_EQ(read->fingerprint, piece.fingerprint()) << "none given: computed";
  // A record without a date is still read, and gets this fixed time.
  EXPECT_EQ(read->changedAt, timeOf(kDistantPast));
  EXPECT_EQ(read->piece, piece);

  // Each variant is a copy of `plain`, so only the fields set on it differ.
  auto second = plain;
  second.set("schema", std::int64_t{2});
  EXPECT_FALSE(CloudCatalogSync::readIncoming(second));
  auto first = plain;
  first.set("schema", std::int64_t{1});
  first.set("fingerprint", std::string("given"));
  first.set("changedAt", RecordDate{1000.5});
  read = CloudCatalogSync::readIncoming(first);
  ASSERT_TRUE(read);
  // A given fingerprint is taken as it stands, although "given" is not what the payload would
  // compute to.
  EXPECT_EQ(read->fingerprint, "given");
  EXPECT_EQ(recordDate(read->changedAt), RecordDate{1000.5});
  auto textSchema = plain;
  textSchema.set("schema", std::string("2"));
  EXPECT_TRUE(CloudCatalogSync::readIncoming(textSchema)) << "a schema that is no integer is read";
  EXPECT_FALSE(CloudCatalogSync::readIncoming(record("0D1E2F30-4152-6374-8596-A7B8C9DAEBFD")))
      << "payload of another piece";
}

TEST(SyncRecords, RecordsBuiltForASend) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.automatic = false;
  auto& sync = a.open();
  // Filled by the first record that needs the local pieces and passed to each later call, so one
  // batch reads the catalogue once. Empty means not read yet.
  std::optional<std::vector<SyncPiece>> pieces;
  EXPECT_FALSE(sync.recordToSave(CloudCatalogSync::accountRecordID(), pieces))
      << "no account data, no account.json: no record";
  EXPECT_FALSE(pieces) << "the account does not read the catalogue";

  auto item = a.add("Ave.musicxml", "<ave/>");
  auto key = item.id.text();
  auto built = sync.recordToSave(CloudCatalogSync::pieceRecordID(key), pieces);
  ASSERT_TRUE(built);
  ASSERT_TRUE(pieces) << "not in outgoing: the local pieces are read";
  ASSERT_EQ(pieces->size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : built->fields()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "payload", "fingerprint", "changedAt"}));
  auto incoming = CloudCatalogSync::readIncoming(*built);
  ASSERT_TRUE(incoming);
  EXPECT_EQ(incoming->piece.files.at("Ave.musicxml"), shaOf("<ave/>"));
  EXPECT_EQ(incoming->fingerprint, incoming->piece.fingerprint());
  // A second save of the batch takes the list already read.
  (*pieces)[0].files.clear();
  auto again = sync.recordToSave(CloudCatalogSync::pieceRecordID(key), pieces);
  ASSERT_TRUE(again);
  EXPECT_TRUE(CloudCatalogSync::readIncoming(*again)->piece.files.empty());
  // A piece in outgoing is taken as it is, without the catalogue.
  sync.outgoing()[key] = incoming->piece;
  // With the file gone from the catalogue, a record that still lists it can only have come from
  // `outgoing`.
  fs::remove(a.catalog() / "Ave.musicxml");
  std::optional<std::vector<SyncPiece>> unread;
  auto outgoing = sync.recordToSave(CloudCatalogSync::pieceRecordID(key), unread);
  ASSERT_TRUE(outgoing);
  EXPECT_FALSE(unread);
  EXPECT_EQ(CloudCatalogSync::readIncoming(*outgoing)->piece, incoming->piece);
}

}  // namespace store_tests
}  // namespace chorvale::sync
