// The engine's events and the engine's own rules (tags, listings, refusals,
// pauses), over the in-memory server.

#include "platform/log.hpp"
#include "sync/sync_fixture.hpp"

namespace chorvale::sync {
namespace event_tests {

using namespace testing;
using platform::CloudError;
using Code = platform::CloudError::Code;

// Counts lines, not occurrences: a line that holds the text twice adds one.
int countOf(const std::vector<std::string>& lines, std::string_view text) {
  int n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// Hands an event straight to the sync's handler, without a server exchange. The actor runs what is
// due but its clock is not moved, so a scan that the event schedules is still waiting when this
// returns.
void deliver(Installation& a, SyncEvent event) {
  auto& sync = a.sync();
  platform::detach(*a.actor, sync.handleEvent(std::move(event), *sync.engine()));
  a.actor->runPending();
}

// A computer that has already exchanged one piece, so its ledger has an entry and its zone holds a
// record before the test begins.
struct Synced : Installation {
  explicit Synced(std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>(),
                  std::shared_ptr<FakeMainActor> mainActor = std::make_shared<FakeMainActor>())
      : Installation(std::move(cloud), std::move(mainActor)) {
    // Has to be set before open(), because the value is copied into the sync's environment while
    // the store is being built.
    automatic = false;
    open();
    add("Ave.musicxml", "<ave/>");
    syncNow();
  }
};

TEST(SyncEvents, DeletedZones) {
  struct Case {
    std::string zone;
    bool reset;
  };
  for (const auto& c : std::vector<Case>{{"Library", true}, {"LibraryFiles", true}, {"Elsewhere", false}}) {
    Synced a;
    auto& sync = a.sync();
    ASSERT_EQ(sync.ledger().pieces.size(), 1u);
    // The unknown zone is named in every event, so a reset in the first two cases is due to the
    // other zone, and the third case shows that unknown zones alone reset nothing.
    deliver(a, {SyncEvent::FetchedDatabaseChanges{{{"Elsewhere"}, {c.zone}}}});
    EXPECT_EQ(sync.ledger().pieces.empty(), c.reset) << c.zone;
    // The loss of either zone empties the ledger and queues two database changes, not just one for
    // the zone that went.
    EXPECT_EQ(sync.engine()->state().pendingDatabaseChanges().size(), c.reset ? 2u : 0u) << c.zone;
    EXPECT_EQ(sync.isBusy(), c.reset) << c.zone << ": a scan follows a reset";
  }
}

TEST(SyncEvents, AccountChanges) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>(), false);
  a.automatic = false;
  auto& sync = a.open();
  a.add("Ave.musicxml", "<ave/>");
  a.settle();
  // A placeholder that is not empty: the later check for no problem passes only if the callback
  // really ran and cleared it.
  std::optional<std::string> problem = "none yet";
  auto connect = [&](std::string address, std::string user) {
    // The capture lives for one connect, so the counts below cover that connect and not the ones
    // before it.
    platform::LogCapture log;
    sync.connect(address, user, "secret", [&](std::optional<std::string> p) { problem = p; });
    a.settle();
    return log.lines();
  };
  auto lines = connect("https://dav.example/", "singer");
  EXPECT_FALSE(problem);
  EXPECT_EQ(countOf(lines, "[sync] account change: sign-in"), 1);
  ASSERT_TRUE(sync.state().account);
  EXPECT_EQ(sync.state().account->user, "singer");
  EXPECT_EQ(sync.state().status, "Up to date") << "a connect syncs at once";
  // The piece was added while no account was set up; the sign-in sends it without a further
  // change.
  EXPECT_EQ(cloud->zones[{"Library"}].size(), 1u);

  lines = connect("https://dav.example/", "singer");  // a new password only
  EXPECT_EQ(countOf(lines, "account change"), 0);
  // Another user on the same address counts as a switch, while the same user with the same
  // address, as above, is no account change.
  lines = connect("https://dav.example/", "alto");
  EXPECT_EQ(countOf(lines, "[sync] account change: switch of accounts"), 1);

  cloud->fail("connect", "", Code::notAuthenticated, "The sync server refused the user name or password.");
  lines = connect("https://dav.example/", "bass");
  EXPECT_EQ(problem, "The sync server refused the user name or password.");
  EXPECT_EQ(sync.state().account->user, "alto") << "a refused account is not taken";

  auto engineState = sync.ledger().engineState;
  platform::LogCapture log;
  sync.disconnect();
  a.actor->runPending();
  EXPECT_EQ(countOf(log.lines(), "[sync] account change: sign-out"), 1);
  EXPECT_TRUE(sync.ledger().pieces.empty());
  EXPECT_TRUE(sync.engine()->state().pendingDatabaseChanges().empty()) << "a sign-out queues no zones";
  EXPECT_FALSE(sync.state().account);
  EXPECT_EQ(sync.state().status, "No sync server is set up on this computer");
}

TEST(SyncEvents, ASignOutKeepsTheEngineStateAndSchedulesNoScan) {
  Synced a;
  auto& sync = a.sync();
  // A recognisable state is planted so that keeping it can be told apart from replacing it with a
  // fresh one.
  sync.ledger().engineState = platform::SyncEngineSerialization{"{\"kept\":1}"};
  SyncEvent::AccountChange change;
  change.changeType = SyncEvent::AccountChange::Type::signOut;
  deliver(a, {change});
  EXPECT_TRUE(sync.ledger().pieces.empty());
  EXPECT_EQ(sync.ledger().engineState, platform::SyncEngineSerialization{"{\"kept\":1}"});
  // Unlike a zone reset, a sign-out empties the ledger without a scan to follow, as there is no
  // server to send the pieces to.
  EXPECT_FALSE(sync.isBusy());
}

TEST(SyncEvents, TheEndOfAFetch) {
  Synced a;
  auto& sync = a.sync();
  // One deferred piece waits for a file; the inbox keeps that file only.
  SyncPiece piece;
  piece.id = *platform::Uuid::parse("0D000000-0000-0000-0000-000000000001");
  piece.files = {{"Song.pdf", shaOf("song")}};
  auto payload = piece.payload();
  CloudRecord record("Piece", CloudCatalogSync::pieceRecordID(piece.key()));
  record.set("payload", platform::Bytes(payload.begin(), payload.end()));
  // The deferred entry is the whole archived record. finishFetch can learn from its payload which
  // digests are still awaited.
  sync.ledger().deferred[piece.key()] = record.archived();
  // Three kinds of inbox files: one that the deferred piece needs, one with a digest that no piece
  // awaits, and one whose name is no digest. The last two must go.
  for (const auto& name : {shaOf("song"), shaOf("other"), std::string("stray name")})
    put(a.syncFolder() / "inbox" / name, "x");
  sync.finishFetch();
  EXPECT_EQ(sync.state().status, "1 pieces waiting for their files");
  EXPECT_EQ(sync.state().phase, SyncCalm::Raw::failed);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(a.syncFolder() / "inbox")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{shaOf("song")});
  // With nothing deferred no digest is awaited, so the same call now empties the inbox and reports
  // success.
  sync.ledger().deferred.clear();
  sync.finishFetch();
  EXPECT_EQ(sync.state().status, "Up to date");
  EXPECT_TRUE(fs::is_empty(a.syncFolder() / "inbox"));
}

TEST(SyncEvents, FetchOptionsLeaveOutTheFilesZoneAndKeepTheRest) {
  Synced a;
  platform::FetchChangesContext context;
  context.options.prioritizedZoneIDs = {{"Library"}};
  // The incoming scope names the files zone alone, yet the result covers the other zones and
  // leaves that one out. Files are asked for by record when a piece needs them, so the zone need
  // not be listed.
  context.options.scope = platform::SyncScope::only({{"LibraryFiles"}});
  auto options = a.sync().nextFetchChangesOptions(context, *a.sync().engine());
  EXPECT_EQ(options.prioritizedZoneIDs, std::vector<RecordZoneID>{{"Library"}});
  EXPECT_TRUE(options.scope.contains({"Library"}));
  EXPECT_TRUE(options.scope.contains({"Elsewhere"}));
  EXPECT_FALSE(options.scope.contains({"LibraryFiles"}));
}

TEST(SyncEvents, DeletionsOfOtherRecordsChangeNothing) {
  Synced a;
  auto& sync = a.sync();
  auto before = sync.ledger();
  SyncEvent::FetchedRecordZoneChanges changes;
  // The second deletion is for the very file that the known piece uses. Even so the ledger entry
  // stays, since the deletion of a piece is told by its own record.
  changes.deletions = {{CloudCatalogSync::accountRecordID(), "Account"},
                       {CloudCatalogSync::fileRecordID(before.pieces.begin()->first, shaOf("<ave/>")), "PieceFile"}};
  deliver(a, {changes});
  EXPECT_EQ(sync.ledger().pieces, before.pieces);
}

// --- the engine ---

TEST(SyncEngineRules, ASecondSaveWithinASecondWaitsForTheStrongTag) {
  // If-Match compares tags strongly, so a weak tag would never match and the next save would be
  // refused. The sync has to read again until the server gives a strong one.
  auto cloud = std::make_shared<FakeCloud>();
  cloud->weakReads = 2;  // the first two reads after a save see a weak tag
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.automatic = false;
  auto& sync = a.open();
  auto item = a.add("Ave.musicxml", "<ave/>");
  a.syncNow();
  auto fields = sync.ledger().pieces.at(item.id.text()).systemFields;
  ASSERT_TRUE(fields);
  auto tag = CloudRecord::fromSystemFields(*fields)->changeTag();
  ASSERT_TRUE(tag);
  EXPECT_FALSE(platform::isWeakTag(*tag)) << "a weak tag never goes into If-Match";
  a.store->rename(item.id, "Ave verum");
  a.syncNow();
  EXPECT_EQ(sync.state().status, "Up to date");
  // Looks at the server's copy, because a status of "Up to date" alone does not prove that the
  // second save replaced the first.
  const auto* stored = cloud->find(CloudCatalogSync::pieceRecordID(item.id.text()));
  ASSERT_TRUE(stored);
  auto incoming = CloudCatalogSync::readIncoming(stored->record);
  EXPECT_EQ(incoming->piece.items[0].title, "Ave verum");
}

TEST(SyncEngineRules, AListingIsTakenWholeOrNotAtAll) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Synced a(cloud, actor);
  Installation b(cloud, actor);
  b.automatic = false;
  auto& sync = b.open();
  // Entries without tags make the listing unreadable; the fetch then fails as a whole and reports
  // no changes from the part that could be read.
  cloud->listWithoutTags = true;
  platform::LogCapture log;
  b.syncNow();
  EXPECT_EQ(sync.state().status, "Sync failed: The sync server's list of changes could not be read.");
  EXPECT_EQ(countOf(log.lines(), "[sync] fetched"), 0);
  // Listed empty by mistake: a request for each record finds it still there.
  cloud->listWithoutTags = false;
  // B takes the piece in here, so that the empty listing below looks like a deletion of something
  // B knows.
  b.syncNow();
  cloud->listEmpty = true;
  platform::LogCapture second;
  b.syncNow();
  EXPECT_EQ(countOf(second.lines(), "deleted elsewhere"), 0);
  EXPECT_EQ(countOf(second.lines(), "[sync] fetched"), 0);
  // A record that really went is reported once a request for it finds nothing.
  cloud->listEmpty = false;
  // Now the record itself is gone, so the request that checks the listing finds nothing and the
  // deletion is believed.
  cloud->zones[{"Library"}].clear();
  platform::LogCapture third;
  b.syncNow();
  EXPECT_EQ(countOf(third.lines(), "[sync] fetched 0 changed, 1 deleted"), 1);
}

TEST(SyncEngineRules, ARecordThatNeverReadsCountsAsSeenAfterThreeTries) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Synced a(cloud, actor);
  auto name = a.sync().ledger().pieces.begin()->first;
  Installation b(cloud, actor);
  b.automatic = false;
  b.open();
  // Five failures are queued but three are used: the fourth sync makes no request for the record,
  // so the limit stops the asking and not a lack of failures.
  cloud->fail("fetch", "piece-" + name, Code::unreadableRecord, "A record on the sync server could not be read.", 5);
  auto fetches = [&] { return countOf(cloud->requests, "fetch piece-" + name); };
  for (int i = 0; i < 4; ++i) b.syncNow();
  EXPECT_EQ(fetches(), 3);
}

TEST(SyncEngineRules, ARefusedLoginStopsEveryRequestUntilSyncNow) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  auto& sync = a.open();
  // The first exchange is finished before the failure is set, so that the save of the new piece is
  // what meets it.
  a.settle();
  cloud->fail("save", "", Code::notAuthenticated, "The sync server refused the user name or password.");
  a.add("Ave.musicxml", "<ave/>");
  a.settle();
  auto asked = cloud->requests.size();
  // Twenty minutes, far beyond the first retry pauses, so a retry on a timer would show up as a
  // further request.
  a.actor->advance(platform::Seconds(1200));
  a.settle();
  EXPECT_EQ(cloud->requests.size(), asked) << "no request at all after a 401";
  EXPECT_EQ(sync.state().status, "Not sent: The sync server refused the user name or password.");
  // A manual sync lifts the stop. The refusal was set for one request, so this time the save goes
  // through.
  a.syncNow();
  EXPECT_GT(cloud->requests.size(), asked);
  EXPECT_EQ(sync.state().status, "Up to date");
}

TEST(SyncEngineRules, ARefusedRecordIsTriedAgainOnlyAtTheNextPause) {
  auto cloud = std::make_shared<FakeCloud>();
  Installation a(cloud, std::make_shared<FakeMainActor>());
  a.open();
  a.settle();
  cloud->fail("save", "", Code::permissionFailure, "The sync server does not let this account save.", 1000);
  a.add("Ave.musicxml", "<ave/>");
  a.settle();
  auto saves = [&] { return countOf(cloud->requests, "save piece-"); };
  // Saves made while settling are left out, so only the later retries are counted.
  auto first = saves();
  // Pauses of 5, 10, 20, 40 and 80 seconds fit into two minutes and a half.
  for (int i = 0; i < 300; ++i) a.actor->advance(platform::Seconds(0.5));
  // The upper bound shows that the record is not sent again at each turn of the actor, the lower
  // one that it is not given up. The first four pauses add up to 75 seconds, well inside the 150
  // seconds stepped here.
  EXPECT_LE(saves() - first, 5);
  EXPECT_GE(saves() - first, 3);
}

}  // namespace event_tests
}  // namespace chorvale::sync
