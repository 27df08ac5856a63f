// Pieces, files and the account document from other computers, over the
// in-memory server and temporary folders.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log.hpp"
#include "player/host_state.hpp"
#include "sync/sync_fixture.hpp"

namespace chorvale::sync {
namespace incoming_tests {

using namespace testing;
using Account = player::HostState::Account;
using Profile = player::HostState::Account::Profile;

int linesWith(const platform::LogCapture& log, std::string_view text) {
  int n = 0;
  // A comparison adds 0 or 1, so each line counts once however often the text stands in it.
  for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
  return n;
}

std::string fileText(const fs::path& file) { return platform::readWholeFile(file).value_or("<none>"); }

// Two computers on one server, syncing when the test says.
struct Pair {
  // Both computers share one server and one actor, so moving the clock for one moves it for the
  // other too.
  std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  Installation a{cloud, actor}, b{cloud, actor};
  Pair() {
    // Must come before open(), which copies the setting into the sync. With automatic syncing off,
    // queued changes stay in the engine until a test asks for a sync, and can be looked at.
    a.automatic = b.automatic = false;
    a.open();
    b.open();
    // Both computers get their first exchange over with here, so a test starts from an idle state
    // with an empty server.
    a.syncNow();
    b.syncNow();
  }
  // The pointer leads into the store's own list, so look the item up again after a call that
  // changes the items.
  const catalogue::ScoreItem* onB(const std::string& fileName) const {
    for (const auto& i : b.store->items())
      if (i.fileName == fileName) return &i;
    return nullptr;
  }
};

// Runs the task to its end and beyond: settling moves the clock, so a scan that the task schedules
// has also run when this returns.
void run(Installation& at, platform::Task<void> task) {
  platform::detach(*at.actor, std::move(task));
  at.settle();
}

// A Piece record as another computer sends it.
CloudRecord pieceRecord(const SyncPiece& piece, std::optional<RecordDate> changedAt = std::nullopt) {
  CloudRecord record("Piece", CloudCatalogSync::pieceRecordID(piece.key()));
  auto payload = piece.payload();
  record.set("schema", std::int64_t{1});
  record.set("payload", platform::Bytes(payload.begin(), payload.end()));
  record.set("fingerprint", piece.fingerprint());
  // Without a date the field is left out altogether, which is not the same as a date of zero; the
  // merge rules treat an undated record separately.
  if (changedAt) record.set("changedAt", *changedAt);
  return record;
}

SyncPiece pieceOf(const std::string& id, const std::string& fileName, const std::map<std::string, std::string>& files) {
  SyncPiece p;
  p.id = *platform::Uuid::parse(id);
  // The item takes the piece's own id, which makes it the top item of the piece.
  p.items = {scoreItem(fileName, catalogue::ScoreKind::musicxml, id)};
  p.files = files;
  return p;
}

// Puts the file on the server as the file record of the piece.
void upload(FakeCloud& cloud, const std::string& key, std::string_view text) {
  auto sha = shaOf(text);
  FakeCloud::Stored stored;
  // The record name is built from the piece's key and the digest, so the same text under another
  // key is a separate record.
  stored.record = CloudRecord("PieceFile", CloudCatalogSync::fileRecordID(key, sha));
  // The path stays empty because the bytes are held in the stored assets below, not in a file.
  stored.record.set("asset", platform::RecordAsset{{}, static_cast<std::int64_t>(text.size()), sha, {}});
  stored.record.set("sha", sha);
  stored.record.set("piece", key);
  stored.tag = cloud.newTag();
  stored.assets["asset"] = std::string(text);
  // Writes into the zone directly, so no request is recorded and the request counts in the tests
  // stay those of the sync itself.
  cloud.zones[{"LibraryFiles"}][stored.record.recordID().recordName] = stored;
}

// --- the account document ---

TEST(SyncAccount, MergesAsTheDatesSay) {
  // One incoming account document against the local one. The two parts merge apart: the larger xp
  // is kept whatever the dates say, while the profile goes by the dates.
  struct Case {
    std::string what;
    Account local, incoming;
    std::optional<double> dirty, changedAt;  // seconds; none: absent
    Account expected;
    bool written, dirtyAfter;
  };
  Profile alto{"A", Profile::Divisi::upper, Profile::Source::chosen};
  Profile bass{"B", Profile::Divisi::lower, Profile::Source::voiceTest};
  // The local profile stays only if it is dirty and its mark is later than the record's date: 20
  // against 10 keeps it, 5 against 10 does not. In "less xp comes in" the mark survives although
  // the record is newer, because the server still has 80 where this computer has 120.
  std::vector<Case> cases = {
      {"more xp comes in", {80, alto}, {120, alto}, 5, 10, {120, alto}, true, false},
      {"less xp comes in", {120, alto}, {80, alto}, 5, 10, {120, alto}, false, true},
      {"a newer local profile stays", {80, alto}, {80, bass}, 20, 10, {80, alto}, false, true},
      {"a clean local profile gives way", {80, alto}, {80, bass}, std::nullopt, 10, {80, bass}, true, false},
      {"also to no profile", {80, alto}, {80, std::nullopt}, std::nullopt, 10, {80, std::nullopt}, true, false},
      {"no date never wins against a dirty profile", {80, alto}, {80, bass}, 1, std::nullopt, {80, alto}, false, true},
      {"no date wins against a clean one", {80, alto}, {80, bass}, std::nullopt, std::nullopt, {80, bass}, true, false},
      {"xp compared signed", {-5, alto}, {-7, alto}, std::nullopt, 10, {-5, alto}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair for each case, as the ledger and the account file would otherwise carry over
    // from the case before.
    Pair p;
    auto& sync = p.b.sync();
    auto& modules = p.b.store->modules();
    modules.saveAccount(c.local);
    // The text of the file is compared before and after, so "written" means that its content
    // changed, not just that a save was called.
    auto before = fileText(modules.accountFile());
    if (c.dirty) sync.ledger().accountDirty = RecordDate{*c.dirty};
    auto data = c.incoming.jsonData();
    CloudRecord record("Account", CloudCatalogSync::accountRecordID());
    record.set("data", platform::Bytes(data.begin(), data.end()));
    if (c.changedAt) record.set("changedAt", RecordDate{*c.changedAt});
    sync.applyAccountRecord(record);
    EXPECT_EQ(modules.loadAccount(), c.expected);
    EXPECT_EQ(fileText(modules.accountFile()) != before, c.written);
    // A case without a dirty mark must not gain one through the merge.
    EXPECT_EQ(sync.ledger().accountDirty.has_value(), c.dirtyAfter && c.dirty.has_value());
    ASSERT_TRUE(sync.ledger().account);
    EXPECT_EQ(sync.ledger().account->fingerprint, shaOf(data)) << "no fingerprint given: the data's digest";
  }
}

TEST(SyncAccount, AnUnreadableDocumentIsSkipped) {
  Pair p;
  auto& sync = p.b.sync();
  p.b.store->modules().saveAccount({3, std::nullopt});
  CloudRecord record("Account", CloudCatalogSync::accountRecordID());
  // Two letters that are not valid JSON. The ledger takes no account entry from them, so the
  // document does not count as received, and the local xp stays.
  record.set("data", platform::Bytes{'n', 'o'});
  sync.applyAccountRecord(record);
  EXPECT_FALSE(sync.ledger().account);
  EXPECT_EQ(p.b.store->modules().loadAccount()->xp, 3);
}

// --- inbox filing ---

TEST(SyncFiling, FileRecordsAndTheInbox) {
  Pair p;
  auto& sync = p.b.sync();
  put(p.b.home / "asset", "<ave/>");
  auto sha = shaOf("<ave/>");
  // Builds the record with single parts left out or replaced. The asset itself is good each time,
  // so a refusal is due to the part that was changed.
  auto record = [&](bool withSha, bool withAsset, std::string shaText) {
    CloudRecord r("PieceFile", CloudCatalogSync::fileRecordID("K", sha));
    if (withSha) r.set("sha", shaText);
    if (withAsset) r.set("asset", platform::RecordAsset{p.b.home / "asset", 6, sha, {}});
    return r;
  };
  sync.receiveFileRecord(record(false, true, sha));
  sync.receiveFileRecord(record(true, false, sha));
  // The sha becomes a file name in the inbox. A value with "../" in it would lead out of the
  // folder, so anything that is no digest is turned away.
  sync.receiveFileRecord(record(true, true, "../outside"));
  EXPECT_TRUE(fs::is_empty(p.b.syncFolder() / "inbox")) << "no sha, no asset, or a sha that is no digest";
  sync.receiveFileRecord(record(true, true, sha));
  EXPECT_EQ(fileText(p.b.syncFolder() / "inbox" / sha), "<ave/>");
}

TEST(SyncFiling, GatheringFromTheInboxTheCatalogueAndTheServer) {
  Pair p;
  auto& sync = p.b.sync();
  // One file in the inbox, one already in B's catalogue, two only on the server.
  p.b.add("Here.musicxml", "<here/>");
  // This sync puts the digests of B's own files into its ledger, so that the copy already on this
  // computer can be found by its digest.
  p.b.syncNow();
  put(p.b.syncFolder() / "inbox" / shaOf("<inbox/>"), "<inbox/>");
  std::string key = "0A000000-0000-0000-0000-000000000001";
  upload(*p.cloud, key, "<one/>");
  upload(*p.cloud, key, "<two/>");
  // One file for each source: the inbox, the catalogue under another name, and two from the
  // server. The files are matched by digest, so "Copy.musicxml" can be filled from
  // "Here.musicxml".
  auto piece = pieceOf(key, "Gathered.musicxml",
                       {{"Gathered.musicxml", shaOf("<inbox/>")},
                        {"Copy.musicxml", shaOf("<here/>")},
                        {"One.musicxml", shaOf("<one/>")},
                        {"Two.musicxml", shaOf("<two/>")}});
  // Remembers how many requests were made so far; those after this mark belong to the filing.
  auto before = p.cloud->requests.size();
  platform::LogCapture log;
  run(p.b, sync.applyPieceRecord(pieceRecord(piece)));
  std::set<std::string> asked(p.cloud->requests.begin() + static_cast<long>(before), p.cloud->requests.end());
  EXPECT_EQ(asked, (std::set<std::string>{"fetch file-" + key + "-" + shaOf("<one/>"),
                                          "fetch file-" + key + "-" + shaOf("<two/>")}))
      << "only what is missing, in one request";
  EXPECT_EQ(linesWith(log, "[sync] filed Gathered"), 1);
  for (const auto& [path, text] : std::map<std::string, std::string>{{"Gathered.musicxml", "<inbox/>"},
                                                                     {"Copy.musicxml", "<here/>"},
                                                                     {"One.musicxml", "<one/>"},
                                                                     {"Two.musicxml", "<two/>"}})
    EXPECT_EQ(fileText(p.b.catalog() / path), text) << path;
  EXPECT_TRUE(fs::is_empty(p.b.syncFolder() / "inbox")) << "filing empties the inbox of the piece's files";
  EXPECT_TRUE(fs::is_empty(p.b.syncFolder() / "downloads"));

  // A file the server does not hold, then a request that fails as a whole.
  std::string other = "0A000000-0000-0000-0000-000000000002";
  // The file is not uploaded. A single missing record and a request that fails as a whole are
  // logged in different words, but both leave the piece deferred.
  auto waiting = pieceOf(other, "Waiting.musicxml", {{"Waiting.musicxml", shaOf("<w/>")}});
  platform::LogCapture second;
  run(p.b, sync.applyPieceRecord(pieceRecord(waiting)));
  EXPECT_EQ(linesWith(second, "[sync] file-" + other + "-" + shaOf("<w/>") +
                                  " not fetched: The sync server no longer holds it."),
            1);
  EXPECT_EQ(linesWith(second, "[sync] piece " + other + " waits for its files"), 1);
  EXPECT_TRUE(sync.ledger().deferred.contains(other));
  // The empty name lets the failure meet the next fetch whatever record it asks for.
  p.cloud->fail("fetch", "", platform::CloudError::Code::networkFailure, "The connection broke off.");
  platform::LogCapture third;
  run(p.b, sync.applyPieceRecord(pieceRecord(waiting)));
  EXPECT_EQ(linesWith(third, "[sync] files not fetched: The connection broke off."), 1);
  EXPECT_TRUE(sync.ledger().deferred.contains(other));
}

TEST(SyncFiling, TheCollisionTest) {
  Pair p;
  auto& sync = p.b.sync();
  p.b.add("Other.musicxml", "<other/>");
  // A file that no piece lists and a folder: both occupy a name on the disk without an entry among
  // the other pieces' names.
  put(p.b.catalog() / "Loose.pdf", "%PDF loose");
  fs::create_directories(p.b.catalog() / "Folder");
  SyncPiece incoming;
  incoming.files = {
      {"Mine.musicxml", shaOf("<mine/>")}, {"Other.musicxml", shaOf("<other/>")}, {"Loose.pdf", shaOf("%PDF loose")}};
  // The names listed by the other pieces go in together with their digests, since a listed name is
  // no obstacle if the content is the same.
  auto others = std::set<std::string>{"Other.musicxml", "Shared.pdf"};
  std::map<std::string, std::string> otherFiles{{"Other.musicxml", shaOf("<other/>")}, {"Shared.pdf", shaOf("x")}};
  std::set<std::string> replaced{"Mine.musicxml"};
  struct Case {
    std::string name;
    bool taken;
  };
  // The same names with other content. "Other.musicxml" and "Loose.pdf" turn from free to taken,
  // which shows that the digest decides. "Shared.pdf" was taken already, as the incoming piece has
  // no file of that name to compare.
  auto withDifferent = incoming;
  withDifferent.files["Other.musicxml"] = shaOf("<different/>");
  withDifferent.files["Loose.pdf"] = shaOf("%PDF different");
  for (const auto& c : std::vector<Case>{{"Mine.musicxml", false},
                                         {"Other.musicxml", false},
                                         {"Shared.pdf", true},
                                         {"Loose.pdf", false},
                                         {"Folder", true},
                                         {"Free.pdf", false}})
    EXPECT_EQ(sync.isNameTaken(c.name, replaced, others, otherFiles, incoming), c.taken) << c.name;
  EXPECT_TRUE(sync.isNameTaken("Other.musicxml", replaced, others, otherFiles, withDifferent));
  EXPECT_TRUE(sync.isNameTaken("Loose.pdf", replaced, others, otherFiles, withDifferent));
  EXPECT_FALSE(sync.isNameTaken("Mine.musicxml", replaced, others, otherFiles, withDifferent))
      << "a name of the replaced piece is never taken";
}

TEST(SyncFiling, NamesTakenByAnotherPiecesFiles) {
  Pair p;
  auto& sync = p.b.sync();
  p.b.add("Song.musicxml", "<b's song/>");
  // With this name gone too, 2 fails for one of the names and is dropped for all, so the whole
  // piece moves to 3.
  p.b.add("Song 2.musicxml", "<b's second song/>");
  p.b.syncNow();
  std::string key = "0A000000-0000-0000-0000-000000000003";
  upload(*p.cloud, key, "<a's song/>");
  // The text has to match the one in the piece's file list byte for byte, because the file record
  // is found by its digest.
  upload(*p.cloud, key, R"({"schema":"plate/1","ink":"Song.ink.json","pages":[]})");
  upload(*p.cloud, key, "{}");
  auto piece = pieceOf(key, "Song.musicxml",
                       {{"Song.musicxml", shaOf("<a's song/>")},
                        {"Song.plate.json", shaOf(R"({"schema":"plate/1","ink":"Song.ink.json","pages":[]})")},
                        {"Song.ink.json", shaOf("{}")}});
  // A title unlike the file name shows that the log line names the piece by its title.
  piece.items[0].title = "A's Song";
  platform::LogCapture log;
  run(p.b, sync.applyPieceRecord(pieceRecord(piece)));
  EXPECT_EQ(linesWith(log, "[sync] filed A's Song under new names"), 1);
  EXPECT_EQ(fileText(p.b.catalog() / "Song 3.musicxml"), "<a's song/>") << "2 is taken too: 3 for every name";
  EXPECT_EQ(fileText(p.b.catalog() / "Song.musicxml"), "<b's song/>");
  EXPECT_TRUE(fs::exists(p.b.catalog() / "Song 3.ink.json"));
  // The reference is percent-encoded inside the plate, so the space in "Song 3.ink.json" appears
  // as "%20". The plate on disk therefore no longer has the digest under which it was received.
  EXPECT_NE(fileText(p.b.catalog() / "Song 3.plate.json").find("Song%203.ink.json"), std::string::npos)
      << "the plate follows its renamed files";
  ASSERT_TRUE(p.onB("Song 3.musicxml"));
  // The ledger keeps the names as received, so the piece goes back under its new ones.
  EXPECT_EQ(sync.ledger().pieces.at(key).files.count("Song.musicxml"), 1u);
}

TEST(SyncFiling, AReplacedPiecesStaleFilesAndPiecesWithoutItems) {
  Pair p;
  auto& syncB = p.b.sync();
  // A collection of three numbers on A, known to B.
  for (const auto* n : {"001", "002", "003"}) put(p.a.catalog() / "Motets" / (std::string(n) + ".musicxml"), n);
  // The item names the folder, and the files in it belong to the piece without items of their own.
  auto motets = scoreItem("Motets", catalogue::ScoreKind::collection, "0B000000-0000-0000-0000-000000000001");
  p.a.addItems({motets});
  p.a.syncNow();
  p.b.syncNow();
  ASSERT_EQ(fileText(p.b.catalog() / "Motets/002.musicxml"), "002");
  // Another piece of B lists the third number's path (as its source).
  auto keep = p.b.add("Keep.musicxml", "<keep/>");
  // Works on a copy of the stored item, because changing the store goes through replacePieces with
  // the old id and the new item.
  auto withSource = *std::find_if(p.b.store->items().begin(), p.b.store->items().end(),
                                  [&](const auto& i) { return i.id == keep.id; });
  withSource.sourceFileName = "Motets/003.musicxml";
  p.b.store->replacePieces({keep.id}, {withSource});
  p.b.syncNow();
  // On A two numbers' files go.
  fs::remove(p.a.catalog() / "Motets/002.musicxml");
  fs::remove(p.a.catalog() / "Motets/003.musicxml");
  // The collection's item is unchanged; what differs is which files are found in its folder. The
  // save and sync below send the shorter file list to B.
  p.a.store->save();
  p.a.syncNow();
  p.b.syncNow();
  // Both paths vanished from the incoming piece, but a file is removed only if no other piece
  // still lists it: "002" goes, while "003" stays as the source of "Keep.musicxml".
  EXPECT_FALSE(fs::exists(p.b.catalog() / "Motets/002.musicxml")) << "a stale file of the replaced piece goes";
  EXPECT_TRUE(fs::exists(p.b.catalog() / "Motets/003.musicxml")) << "unless another piece lists it";

  // A piece without items is filed and logged under its key.
  SyncPiece bare;
  // With no items there is no title to log, so the key stands in for it.
  bare.id = *platform::Uuid::parse("0B000000-0000-0000-0000-000000000009");
  platform::LogCapture log;
  run(p.b, syncB.applyPieceRecord(pieceRecord(bare)));
  EXPECT_EQ(linesWith(log, "[sync] filed 0B000000-0000-0000-0000-000000000009"), 1);
}

TEST(SyncFiling, ARetiredTwinsPlayerStateStays) {
  Pair p;
  auto& sync = p.b.sync();
  // The same file made apart on both: B's has the larger id.
  auto local = p.b.add("Ave.musicxml", "<ave/>", "FF000000-0000-0000-0000-000000000001");
  // The player's state for a score lies under the score's file name, not under the piece's id, so
  // it outlives the change of id.
  put(p.b.documents() / "Modules/Ave.musicxml.json", "B's own state");
  p.b.syncNow();
  std::string key = "0C000000-0000-0000-0000-000000000001";
  upload(*p.cloud, key, "<ave/>");
  auto twin = pieceOf(key, "Ave.musicxml", {{"Ave.musicxml", shaOf("<ave/>")}});
  // State arrives for two names. For "Ave.musicxml" a local document exists and must win; for
  // "Other.musicxml" there is none, so the incoming one is written.
  twin.modules = {{"Ave.musicxml", platform::Bytes{'A', '\'', 's'}},
                  {"Other.musicxml", platform::Bytes{'n', 'e', 'w'}}};
  run(p.b, sync.applyPieceRecord(pieceRecord(twin)));
  // The twin with the smaller id is the one kept, with B's own state document.
  EXPECT_TRUE(p.onB("Ave.musicxml"));
  EXPECT_EQ(p.onB("Ave.musicxml")->id.text(), key);
  EXPECT_EQ(fileText(p.b.documents() / "Modules/Ave.musicxml.json"), "B's own state");
  EXPECT_EQ(fileText(p.b.documents() / "Modules/Other.musicxml.json"), "new") << "one missing here is written";
  // Automatic syncing is off, so the deletions are still queued here. Both the record of the
  // retired piece and its file record must go, or the server would keep them.
  auto pending = changeNames(*sync.engine());
  for (const auto& deletion :
       {"delete piece-" + local.id.text(), "delete file-" + local.id.text() + "-" + shaOf("<ave/>")})
    EXPECT_NE(std::find(pending.begin(), pending.end(), deletion), pending.end()) << deletion;
  // Dropping an incoming twin deletes its records only, never a local file.
  Pair q;
  // Here the local id is the smaller one, so the roles are turned round: the incoming piece is
  // dropped and its records are queued for deletion, while the file of the same name stays.
  auto kept = q.b.add("Ave.musicxml", "<ave/>", "00000000-0000-0000-0000-00000000000A");
  q.b.syncNow();
  upload(*q.cloud, key, "<ave/>");
  run(q.b, q.b.sync().applyPieceRecord(pieceRecord(twin)));
  EXPECT_EQ(q.onB("Ave.musicxml")->id, kept.id);
  EXPECT_EQ(fileText(q.b.catalog() / "Ave.musicxml"), "<ave/>");
  pending = changeNames(*q.b.sync().engine());
  for (const auto& deletion : {"delete piece-" + key, "delete file-" + key + "-" + shaOf("<ave/>")})
    EXPECT_NE(std::find(pending.begin(), pending.end(), deletion), pending.end()) << deletion;
}

// --- incoming pieces ---

TEST(SyncIncoming, TheDecisionTable) {
  // What to do with an incoming version: it is filed unless the local piece differs from what was
  // last exchanged and its dirty mark is later than the record's date.
  struct Case {
    std::string what;
    bool local;                                 // B has the piece
    bool changedHere;                           // ... changed since the last exchange
    bool entry;                                 // B's ledger knows the piece
    std::optional<double> dirtyMinusChangedAt;  // seconds; none: no dirty mark
    bool recordHasDate;
    std::string expected;  // "filed" or "kept"
  };
  // The record is dated 1000. A mark at 1000.001 keeps the local piece, one at exactly 1000 does
  // not, so a tie goes to the server. An undated record loses to a changed local piece even with a
  // mark at 1000 minus a thousand million.
  std::vector<Case> cases = {
      {"no dirty mark", true, true, true, std::nullopt, true, "filed"},
      {"dirty, but what the cloud had", true, false, true, 5, true, "filed"},
      {"dirty strictly later", true, true, true, 0.001, true, "kept"},
      {"dirty at the same time", true, true, true, 0, true, "filed"},
      {"dirty earlier", true, true, true, -5, true, "filed"},
      {"no date on the record", true, true, true, -1e9, false, "kept"},
      {"known here and gone", false, false, true, std::nullopt, true, "filed"},
      {"new", false, false, false, std::nullopt, true, "filed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    auto& sync = p.b.sync();
    std::string key = "0D000000-0000-0000-0000-000000000001";
    auto incoming = pieceOf(key, "Piece.musicxml", {{"Piece.musicxml", shaOf("<incoming/>")}});
    incoming.items[0].title = "Incoming";
    upload(*p.cloud, key, "<incoming/>");
    if (c.local) {
      auto item = p.b.add("Piece.musicxml", "<local/>", key);
      p.b.syncNow();
      if (!c.entry) sync.ledger().pieces.erase(key);
      if (!c.changedHere) {
        // The ledger holds what B has.
      } else {
        p.b.store->rename(item.id, "Changed here");
        // Lets the scan after the rename finish first. It may set its own dirty mark, which the
        // lines below replace with the case's value.
        p.b.settle();
      }
      if (c.dirtyMinusChangedAt)
        sync.ledger().dirty[key] = RecordDate{1000 + *c.dirtyMinusChangedAt};
      else
        sync.ledger().dirty.erase(key);
      // Clears what the setup queued, so that a save found at the end was caused by the decision
      // and not by the rename.
      sync.engine()->state().remove(sync.engine()->state().pendingRecordZoneChanges());
    } else if (c.entry) {
      // An entry for a piece that B no longer has, with a fingerprint unlike the incoming one, so
      // the record does not pass as a version already known.
      sync.ledger().pieces[key] = SyncEntry{"old", {}, {}};
    }
    auto record = pieceRecord(incoming, c.recordHasDate ? std::optional(RecordDate{1000}) : std::nullopt);
    run(p.b, sync.applyPieceRecord(record));
    ASSERT_TRUE(p.onB("Piece.musicxml"));
    if (c.expected == "filed") {
      EXPECT_EQ(p.onB("Piece.musicxml")->title, "Incoming");
      EXPECT_EQ(fileText(p.b.catalog() / "Piece.musicxml"), "<incoming/>");
      EXPECT_EQ(sync.ledger().pieces.at(key).fingerprint, incoming.fingerprint());
      EXPECT_FALSE(sync.ledger().dirty.contains(key));
    } else {
      EXPECT_EQ(p.onB("Piece.musicxml")->title, "Changed here");
      EXPECT_EQ(fileText(p.b.catalog() / "Piece.musicxml"), "<local/>");
      // The ledger takes the server's version even though the local piece stays. The scan then
      // sees a difference between the two and queues the save.
      EXPECT_EQ(sync.ledger().pieces.at(key).fingerprint, incoming.fingerprint()) << "the ledger holds the cloud's";
      auto pending = changeNames(*sync.engine());
      EXPECT_NE(std::find(pending.begin(), pending.end(), "save piece-" + key), pending.end())
          << "a scan sends the local piece over it";
    }
  }
}

TEST(SyncIncoming, AKnownVersionOnlyRefreshesItsSystemFields) {
  Pair p;
  auto item = p.a.add("Ave.musicxml", "<ave/>");
  p.a.syncNow();
  p.b.syncNow();
  auto& sync = p.b.sync();
  auto key = item.id.text();
  // A single byte is no archived record. It can only be dropped here, which shows that a known
  // version clears the deferred entry without reading it.
  sync.ledger().deferred[key] = platform::Bytes{1};
  // The mark stands for a change not yet sent. Receiving a version that is already known says
  // nothing about that change, so the mark must survive.
  sync.ledger().dirty[key] = RecordDate{1e9};
  auto stored = p.cloud->find(CloudCatalogSync::pieceRecordID(key))->record;
  // Same fingerprint, new system fields. They carry the change tag that the next save is checked
  // against, so they are taken over even though nothing is filed.
  stored.setSystemFields(platform::Bytes{'n', 'e', 'w'});
  run(p.b, sync.applyPieceRecord(stored));
  EXPECT_EQ(sync.ledger().pieces.at(key).systemFields, platform::Bytes({'n', 'e', 'w'}));
  EXPECT_FALSE(sync.ledger().deferred.contains(key));
  EXPECT_TRUE(sync.ledger().dirty.contains(key));
}

TEST(SyncIncoming, ADeferredPieceWaitsAcrossARestartAndIsFiledLater) {
  Pair p;
  std::string key = "0E000000-0000-0000-0000-000000000001";
  auto piece = pieceOf(key, "Later.musicxml", {{"Later.musicxml", shaOf("<later/>")}});
  // The piece is on the server before its file.
  p.cloud->zones[{"Library"}][CloudCatalogSync::pieceRecordID(key).recordName] = {pieceRecord(piece), "\"t\"", {}};
  p.b.syncNow();
  EXPECT_TRUE(p.b.sync().ledger().deferred.contains(key));
  EXPECT_EQ(p.b.sync().state().status, "1 pieces waiting for their files");
  p.b.close();
  // The file arrives while B is closed. The piece record does not change, so the next listing has
  // nothing new to report and the piece can only be filed from the deferred entry.
  upload(*p.cloud, key, "<later/>");
  // Opens a new store and sync over the same folders, so whatever the ledger shows now was read
  // back from disk.
  auto& again = p.b.open();
  EXPECT_TRUE(again.ledger().deferred.contains(key)) << "kept across the restart";
  p.b.syncNow();
  EXPECT_FALSE(again.ledger().deferred.contains(key));
  EXPECT_EQ(fileText(p.b.catalog() / "Later.musicxml"), "<later/>");
  EXPECT_EQ(again.state().status, "Up to date");
}

// A deletion from elsewhere removes the local piece only if it is known to the ledger, unchanged
// since the last exchange and not being read at the moment.
TEST(SyncIncoming, DeletionsFromElsewhere) {
  struct Case {
    std::string what;
    bool changedHere, reading, known;
    bool removed;
  };
  std::vector<Case> cases = {
      {"unchanged here", false, false, true, true},
      {"changed here", true, false, true, false},
      {"being read here", false, true, true, false},
      {"never exchanged", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    auto& sync = p.b.sync();
    auto item = p.b.add("Gone.musicxml", "<gone/>");
    auto other = p.b.add("Stays.musicxml", "<stays/>");
    // The other piece uses a file of the same name, as a source.
    auto withSource = *std::find_if(p.b.store->items().begin(), p.b.store->items().end(),
                                    [&](const auto& i) { return i.id == other.id; });
    // The second piece lists the same file as its source, so the file must stay even in the case
    // where the first piece is removed.
    withSource.sourceFileName = "Gone.musicxml";
    p.b.store->replacePieces({other.id}, {withSource});
    p.b.syncNow();
    auto key = item.id.text();
    if (!c.known) sync.ledger().pieces.erase(key);
    if (c.changedHere) {
      p.b.store->rename(item.id, "Changed");
      // The change must have reached the sync before the deletion is applied, or the piece would
      // still count as unchanged.
      p.b.actor->runPending();
    }
    if (c.reading) {
      auto reading = item;
      // A pending recognition marks the piece as being read, and removing it would take the file
      // away from under that work.
      reading.recognition = catalogue::RecognitionState::pending();
      p.b.store->replacePieces({item.id}, {reading});
    }
    sync.applyPieceDeletion(key);
    p.b.actor->runPending();
    EXPECT_EQ(p.onB("Gone.musicxml") == nullptr, c.removed);
    EXPECT_TRUE(fs::exists(p.b.catalog() / "Gone.musicxml")) << "another piece's items use the file";
    if (c.known && !c.removed) {
      // A piece that stays loses its ledger entry and gets a dirty mark. The old entry describes a
      // record that is gone, so the next send must create a new one.
      EXPECT_TRUE(sync.ledger().dirty.contains(key)) << "sent again as a new piece";
      EXPECT_FALSE(sync.ledger().pieces.contains(key));
    }
  }
}

TEST(SyncIncoming, ARenameWinsOverADeletionWithItsFiles) {
  // Both orders must end alike, since neither computer knows which change reaches the server
  // first.
  for (bool renameFirst : {true, false}) {
    SCOPED_TRACE(renameFirst ? "the rename is sent first" : "the deletion is sent first");
    Pair p;
    auto item = p.a.add("Psalm.musicxml", "<psalm/>");
    p.a.syncNow();
    p.b.syncNow();
    p.a.store->rename(item.id, "Psalm 23");
    p.b.store->deletePiece(*p.onB("Psalm.musicxml"));
    auto& first = renameFirst ? p.a : p.b;
    auto& second = renameFirst ? p.b : p.a;
    // Several rounds are needed because the first to send does not yet know of the other's change,
    // and the outcome has to travel back.
    for (int round = 0; round < 3; ++round) {
      first.syncNow();
      second.syncNow();
    }
    ASSERT_TRUE(p.onB("Psalm.musicxml"));
    EXPECT_EQ(p.onB("Psalm.musicxml")->title, "Psalm 23");
    EXPECT_EQ(fileText(p.b.catalog() / "Psalm.musicxml"), "<psalm/>");
    // The deletion on B also covers the file record. If that stayed deleted, the surviving piece
    // would refer to a file that nobody could fetch.
    EXPECT_TRUE(p.cloud->find(CloudCatalogSync::fileRecordID(item.id.text(), shaOf("<psalm/>"))))
        << "the file record stays with the piece";
    EXPECT_TRUE(p.b.sync().ledger().deferred.empty());
  }
}

// --- sound behaviours ---

TEST(SyncFilingFaults, AFileThatCannotBeWrittenKeepsThePieceWaiting) {
  Pair p;
  p.a.add("One.musicxml", "<one/>");
  auto two = p.a.add("Two.musicxml", "<two/>");
  p.a.syncNow();
  // B's disk is full for the second file.
  p.b.close();
  // Set while B is closed, because the function is copied into the sync's environment on opening.
  // It returns an errno value, with 0 for success; other files go through the real copy.
  p.b.placeFile = [](const fs::path& from, const fs::path& to) {
    return to.filename() == "Two.musicxml" ? ENOSPC : CloudCatalogSync::placeCopy(from, to);
  };
  auto& sync = p.b.open();
  platform::LogCapture log;
  p.b.syncNow();
  EXPECT_EQ(sync.ledger().deferred.size(), 1u) << "the piece with the unwritten file waits";
  EXPECT_TRUE(sync.ledger().deferred.contains(two.id.text()));
  // At least one line rather than exactly one, since the waiting piece may be tried more than once
  // within a sync.
  EXPECT_GE(linesWith(log, "[sync] Two.musicxml not written: No space left on device"), 1);
  // The log has the system's wording, while the state shown to the user says the same in plain
  // words.
  EXPECT_EQ(sync.state().problem, "1 pieces waiting for their files: This computer's disk is full")
      << "shown in plain words";
  EXPECT_FALSE(fs::exists(p.b.catalog() / "Two.musicxml"));
  EXPECT_TRUE(p.onB("One.musicxml")) << "the other piece is filed";
  EXPECT_FALSE(p.onB("Two.musicxml"));
  // Room again: the next sync files it.
  p.b.close();
  // With no function set, the sync goes back to its own way of placing files.
  p.b.placeFile = nullptr;
  p.b.open();
  p.b.syncNow();
  EXPECT_TRUE(p.onB("Two.musicxml"));
  EXPECT_EQ(p.b.sync().state().status, "Up to date");
}

TEST(SyncFilingFaults, AKillWhilePlacingAFileLeavesTheOldFileOrTheNew) {
  chorvale::testing::TempFolder folder;
  put(folder / "Song.pdf", "the old song");
  // A megabyte gives the copy a noticeable duration, so that some of the kills below can fall in
  // the middle of it.
  put(folder / "incoming", std::string(1 << 20, 'n'));
  // A child process killed part way through writing the copy.
  pid_t pid = ::fork();
  // The child leaves behind a hidden temporary file with four bytes, as an interrupted copy would,
  // and exits with _exit so that it does not run the test program's own clean-up.
  if (pid == 0) {
    int out = ::open((folder / ".Song.pdf.sync-1.tmp").c_str(), O_WRONLY | O_CREAT, 0644);
    (void)!::write(out, "half", 4);
    ::_exit(9);
  }
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(fileText(folder / "Song.pdf"), "the old song");
  // The leftover temporary file must not hinder the next copy, which has to replace the whole
  // song.
  EXPECT_EQ(CloudCatalogSync::placeCopy(folder / "incoming", folder / "Song.pdf"), 0);
  EXPECT_EQ(fileText(folder / "Song.pdf"), std::string(1 << 20, 'n'));
  // Killed in the middle of placeCopy itself, many times over: never a torn file.
  for (int round = 0; round < 20; ++round) {
    // Starts each round from the old content again, as a round whose copy was completed leaves the
    // new one. The kill comes after round times 150 microseconds, from 0 up to 2850.
    put(folder / "Song.pdf", "the old song");
    pid_t child = ::fork();
    if (child == 0) {
      CloudCatalogSync::placeCopy(folder / "incoming", folder / "Song.pdf");
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(round * 150));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    auto text = fileText(folder / "Song.pdf");
    // Just two results are accepted, all old or all new. A mix or a shorter text would mean that
    // the copy writes into the target itself instead of replacing it in one step.
    EXPECT_TRUE(text == "the old song" || text == std::string(1 << 20, 'n')) << "round " << round;
  }
}

TEST(SyncFilingFaults, ALinkInTheCatalogueCarriesNoWriteOutside) {
  Pair p;
  put(p.a.catalog() / "Motets/001.musicxml", "<one/>");
  auto motets = scoreItem("Motets", catalogue::ScoreKind::collection, "0F000000-0000-0000-0000-000000000001");
  p.a.addItems({motets});
  p.a.syncNow();
  p.b.syncNow();
  ASSERT_EQ(fileText(p.b.catalog() / "Motets/001.musicxml"), "<one/>");
  // On B the collection's folder became a link to a folder outside.
  chorvale::testing::TempFolder outside;
  // The folder must go first, since a link cannot be created over an existing name.
  fs::remove_all(p.b.catalog() / "Motets");
  fs::create_directory_symlink(outside.path(), p.b.catalog() / "Motets");
  // New content gives the file a new digest, so B has something to write for this piece and comes
  // to the link.
  put(p.a.catalog() / "Motets/001.musicxml", "<changed/>");
  p.a.store->save();
  p.a.syncNow();
  auto record = p.cloud->find(CloudCatalogSync::pieceRecordID(motets.id.text()))->record;
  run(p.b, p.b.sync().applyPieceRecord(record));
  EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing written through the link";
  // The path leads out of the catalogue, so the file cannot be placed and the piece is kept
  // waiting instead of being filed in part.
  EXPECT_EQ(p.b.sync().ledger().deferred.size(), 1u);
}

TEST(SyncFilingFaults, APieceWhoseIdsAnotherPieceHoldsIsRefused) {
  Pair p;
  auto& sync = p.b.sync();
  auto mine = p.b.add("Mine.musicxml", "<mine/>");
  p.b.syncNow();
  std::string key = "0F000000-0000-0000-0000-000000000002";
  // The file is on the server, so a missing file cannot be the reason why the pieces below are not
  // filed.
  upload(*p.cloud, key, "<theirs/>");
  auto theirs = pieceOf(key, "Theirs.musicxml", {{"Theirs.musicxml", shaOf("<theirs/>")}});
  struct Case {
    std::string what;
    std::function<void(SyncPiece&)> spoil;
  };
  std::vector<Case> cases = {
      {"a member with another piece's id",
       [&](SyncPiece& piece) {
         // The member has the right parent, but its id belongs to a piece that B already holds.
         // Filing it would put one id on two items in the store.
         auto member = scoreItem("Theirs.musicxml", catalogue::ScoreKind::musicxml, mine.id.text());
         member.parentID = piece.id;
         piece.items.push_back(member);
       }},
      {"one id twice", [](SyncPiece& piece) { piece.items.push_back(piece.items[0]); }},
      {"a member that belongs elsewhere",
       [](SyncPiece& piece) {
         auto member =
             scoreItem("Theirs.musicxml", catalogue::ScoreKind::musicxml, "0F000000-0000-0000-0000-000000000003");
         // The parent is a random id instead of the piece's own, so the member would hang from an
         // item that is not in this piece.
         member.parentID = platform::Uuid::random();
         piece.items.push_back(member);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto spoiled = theirs;
    c.spoil(spoiled);
    platform::LogCapture log;
    // Takes a copy of the items, so that the comparison afterwards shows a change to any of them.
    auto before = p.b.store->items();
    run(p.b, sync.applyPieceRecord(pieceRecord(spoiled)));
    EXPECT_EQ(linesWith(log, "[sync] piece " + key + " refused:"), 1);
    EXPECT_EQ(p.b.store->items(), before);
    // Waiting would not help here, as the fault lies in the piece and not in a file still to come.
    EXPECT_FALSE(sync.ledger().deferred.contains(key)) << "refused, not kept waiting";
  }
}

TEST(SyncFilingFaults, AnInboxFileThatIsNotWhatItsNameSaysIsNotUsed) {
  Pair p;
  auto& sync = p.b.sync();
  std::string key = "0F000000-0000-0000-0000-000000000004";
  auto piece = pieceOf(key, "Cut.musicxml", {{"Cut.musicxml", shaOf("<whole/>")}});
  // A cut download left under the digest's name.
  put(p.b.syncFolder() / "inbox" / shaOf("<whole/>"), "<who");
  run(p.b, sync.applyPieceRecord(pieceRecord(piece)));
  EXPECT_FALSE(fs::exists(p.b.catalog() / "Cut.musicxml"));
  // The server has no copy yet, so once the bad one is rejected the piece has no source for its
  // file and is deferred.
  EXPECT_TRUE(sync.ledger().deferred.contains(key));
  EXPECT_FALSE(fs::exists(p.b.syncFolder() / "inbox" / shaOf("<whole/>"))) << "the bad copy is thrown away";
  upload(*p.cloud, key, "<whole/>");
  // The piece record is not sent again: the retry takes it from the deferred entry and fetches the
  // file that has since been uploaded.
  run(p.b, sync.retryDeferred());
  EXPECT_EQ(fileText(p.b.catalog() / "Cut.musicxml"), "<whole/>");
}

}  // namespace incoming_tests
}  // namespace chorvale::sync

namespace chorvale::sync {
namespace clock_tests {

using namespace testing;

// The dates of two computers' clocks are compared as they are: a clock two
// minutes ahead wins a conflict it would lose by the wall clock.
TEST(SyncClocks, AClockTwoMinutesAheadWinsAsTheRuleIsWritten) {
  auto cloud = std::make_shared<FakeCloud>();
  auto actor = std::make_shared<FakeMainActor>();
  Installation ahead(cloud, actor), right(cloud, actor);
  ahead.automatic = right.automatic = false;
  // Read once, so that both computers count from the same moment and differ by nothing but their
  // skew.
  auto base = std::chrono::system_clock::now();
  std::chrono::seconds elapsed{0};
  auto environment = [&](Installation& at, std::chrono::seconds skew) {
    auto e = at.environment();
    auto make = e.makeSync;
    // The elapsed time is captured by reference, so one assignment in the test moves both clocks.
    // The skew is captured by value, because it is a parameter that ends with the call.
    e.makeSync = [&at, skew, &base, &elapsed](catalogue::CatalogStore& s) -> std::shared_ptr<CatalogSync> {
      CloudCatalogSync::Environment env;
      env.database = at.database;
      env.mainActor = at.actor;
      env.directory = at.syncFolder();
      env.automaticallySync = false;
      env.background = [](std::function<void()> job) { job(); };
      // Dates of changes come from this clock and not from the fake actor's, so settling does not
      // shift them.
      env.now = [skew, &base, &elapsed] { return base + elapsed + skew; };
      return CloudCatalogSync::make(s, std::move(env));
    };
    (void)make;
    // Builds the store directly instead of through open(), which would use the fixture's
    // environment without the skewed clock.
    at.store = std::make_unique<catalogue::CatalogStore>(e);
  };
  environment(ahead, std::chrono::seconds(120));
  environment(right, std::chrono::seconds(0));
  auto item = ahead.add("Anthem.musicxml", "<anthem/>");
  ahead.syncNow();
  right.syncNow();
  // The computer ahead changes the title at 10 s; the right one at 60 s, later.
  elapsed = std::chrono::seconds(10);
  ahead.store->rename(item.id, "Ahead's title");
  // Lets the scan pick up the rename while the elapsed time is still 10 seconds, so that the
  // change is dated 10 plus 120.
  ahead.settle();
  elapsed = std::chrono::seconds(60);
  right.store->rename(item.id, "Later title");
  right.settle();
  for (int round = 0; round < 3; ++round) {
    // The right computer sends first, so its title reaches the server before the other's. The
    // computer ahead then meets a record dated 60 with its own mark at 130, keeps its title and
    // sends it over that record.
    right.syncNow();
    ahead.syncNow();
  }
  // One more sync so that the right computer has fetched what the other sent last.
  right.syncNow();
  // Looks at the top item only, and gives an empty string if the piece is gone, which fails the
  // comparison below.
  auto title = [](Installation& at) {
    for (const auto& i : at.store->items())
      if (!i.parentID && i.fileName == "Anthem.musicxml") return i.title;
    return std::string();
  };
  // Marked at 130 s by its own clock against 60 s: the earlier change wins.
  EXPECT_EQ(title(ahead), "Ahead's title");
  EXPECT_EQ(title(right), "Ahead's title");
}

}  // namespace clock_tests
}  // namespace chorvale::sync
