#pragma once
// The catalogue sync: keeps the catalogue's pieces, their files and the
// player's account document in step with the user's sync server through the
// platform's sync engine, whose delegate it is. Everything runs on the main
// actor but the scan's collection step, which runs on copies off it.
//
// Its folder "CloudSync" holds "ledger.json" (what the server holds, local
// changes not yet confirmed, incoming pieces set aside, the engine's state),
// "hashes.json" (digests of catalogue files), "outbox" (copies of files
// waiting to be sent, named by digest) and "inbox" (files received, named by
// digest). One process syncs a folder at a time: a lock file keeps a second
// one out.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/callback_list.hpp"
#include "platform/log.hpp"
#include "platform/sync_engine.hpp"
#include "platform/task.hpp"
#include "platform/threads.hpp"
#include "catalogue/catalog_sync.hpp"
#include "sync/file_hashes.hpp"
#include "sync/sync_ledger.hpp"
#include "sync/sync_rules.hpp"
#include "sync/sync_score.hpp"

namespace chorvale::sync {

using platform::CloudRecord;
using platform::RecordID;
using platform::RecordZoneID;
using platform::SyncEngine;
using platform::SyncEvent;

namespace detail {
inline void logLine(const std::string& text) { platform::log("[sync] " + text); }
// Counts a task of the sync while it runs, so that the tool knows when all is done.
struct Counted {
  int& count;
  // `adopt`: the count was raised when the task was started.
  explicit Counted(int& c, bool adopt = false) : count(c) {
    if (!adopt) ++count;
  }
  ~Counted() { --count; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};
}  // namespace detail

class CloudCatalogSync : public CatalogSync,
                         public platform::SyncEngineDelegate,
                         public std::enable_shared_from_this<CloudCatalogSync> {
 public:
  struct Environment {
    std::shared_ptr<platform::CloudDatabase> database;
    std::shared_ptr<platform::Executor> mainActor;
    // The sync folder "CloudSync", in the application's home folder.
    std::filesystem::path directory;
    bool automaticallySync = true;
    // The quiet time a scan waits for after the last request.
    double scanDelaySeconds = 2;
    // Runs work off the main actor; a thread of its own when empty.
    std::function<void(std::function<void()>)> background;
    std::function<std::chrono::system_clock::time_point()> now;  // the system clock when empty
    // Writes a file of an incoming piece in place (placeCopy when empty):
    // 0, or the errno of the failure. Runs off the main actor.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> placeFile;
  };

  // The sync of one catalogue store; never fails.
  static std::shared_ptr<CloudCatalogSync> make(catalogue::CatalogStore& store, Environment environment);
  ~CloudCatalogSync() override;

  // --- what the store and the screens call ---
  void scheduleScan() override;
  void start() override { startEngine(); }
  bool engineStarted() const override { return engine_ != nullptr; }
  void fetchNow() override;
  void storeGone() override;
  SyncState state() const override;
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) override { return changed_.add(std::move(f)); }
  void syncNow() override;
  void connect(std::string address, std::string user, std::string password,
               std::function<void(std::optional<std::string>)> done) override;
  void disconnect() override;
  bool isBusy() const override;

  // --- the store ---
  void startEngine();
  void accountStatusChanged(int status, const std::optional<platform::CloudError>& error);
  void fail(const std::string& text, bool signedOut);
  void settle(const std::string& text);
  // `counted`: the caller counted the task as running when it started it.
  platform::Task<void> fetchNowTask(bool counted = false);
  platform::Task<void> syncNowTask(bool counted = false);
  platform::Task<void> retryDeferred();
  void saveLedger();
  void resetLedger();

  // --- records ---
  static const RecordZoneID& libraryZoneID();
  static const RecordZoneID& libraryFilesZoneID();
  static const RecordID& accountRecordID();
  static RecordID pieceRecordID(const std::string& key);
  static RecordID fileRecordID(const std::string& key, const std::string& sha);
  static std::optional<std::pair<std::string, std::string>> parseFileRecordName(const std::string& name);
  // `pieces` is filled once per batch, when a piece is not in `outgoing`.
  std::optional<CloudRecord> recordToSave(const RecordID& id, std::optional<std::vector<SyncPiece>>& pieces);
  static std::optional<SyncRules::Incoming> readIncoming(const CloudRecord& record);

  // --- scan and send ---
  platform::Task<void> scan(std::optional<platform::CancelToken> token = std::nullopt);
  struct Collected {
    std::vector<SyncPiece> pieces;
    FileHashes hashes;
    std::optional<platform::Bytes> account;
  };
  static Collected collectLibrary(const std::vector<catalogue::ScoreItem>& items, const std::filesystem::path& catalog,
                                  const std::filesystem::path& stateFolder, const std::filesystem::path& accountURL,
                                  const std::string& deviceKind, FileHashes hashes);
  std::vector<SyncPiece> localPieces();
  void applyScan(const std::vector<SyncPiece>& pieces, const std::optional<platform::Bytes>& account,
                 SyncEngine& engine);
  void stageOutbox(const std::string& sha, const std::string& path);
  void pruneOutbox();

  // --- the engine's delegate ---
  platform::Task<void> handleEvent(SyncEvent event, SyncEngine& engine) override;
  std::optional<platform::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const platform::SendChangesContext& context,
                                                                           SyncEngine& engine) override;
  platform::FetchChangesOptions nextFetchChangesOptions(const platform::FetchChangesContext& context,
                                                        SyncEngine& engine) override;
  void accountChanged(const SyncEvent::AccountChange& change, SyncEngine& engine);
  void zonesDeleted(const SyncEvent::FetchedDatabaseChanges& changes, SyncEngine& engine);
  platform::Task<void> applyFetchedChanges(SyncEvent::FetchedRecordZoneChanges changes);
  void finishFetch();
  void pruneInbox();
  platform::Task<void> applySentChanges(SyncEvent::SentRecordZoneChanges changes, SyncEngine& engine);
  void releaseOutboxCopy(const std::string& sha, SyncEngine& engine);

  // --- incoming pieces, files and the account document ---
  platform::Task<void> applyPieceRecord(CloudRecord record);
  void applyPieceDeletion(const std::string& key);
  void queueRecordDeletions(const std::string& key, const std::map<std::string, std::string>& files);
  void receiveFileRecord(const CloudRecord& record);
  // Digest to a file with that content in the inbox; nothing while any is missing.
  platform::Task<std::optional<std::map<std::string, std::filesystem::path>>> gatherFiles(
      const SyncRules::Incoming& incoming);
  // Whether a top name of the incoming piece would land on another file here.
  bool isNameTaken(const std::string& name, const std::set<std::string>& replacedNames,
                   const std::set<std::string>& otherNames, const std::map<std::string, std::string>& otherFiles,
                   const SyncPiece& incoming) const;
  // Why filing the piece would give one id to two items; nothing when it would not.
  std::optional<std::string> breaksOneIdPerItem(const SyncPiece& piece, const std::optional<SyncPiece>& replaced) const;
  // Files the piece; false when a file could not be placed (it then waits).
  platform::Task<bool> fileIncoming(const SyncRules::Incoming& incoming, const CloudRecord& record,
                                    const std::optional<SyncPiece>& replaced, const std::vector<SyncPiece>& others,
                                    const std::map<std::string, std::filesystem::path>& files, bool retiringTwin);
  void applyAccountRecord(const CloudRecord& record);
  // Copies a file beside its destination under a hidden name and renames it
  // over it; 0, or the errno of the failure.
  static int placeCopy(const std::filesystem::path& from, const std::filesystem::path& to);

  // --- for tests and the tool ---
  const SyncLedger& ledger() const { return ledger_; }
  SyncLedger& ledger() { return ledger_; }
  FileHashes& hashes() { return hashes_; }
  std::map<std::string, SyncPiece>& outgoing() { return outgoing_; }
  const std::optional<platform::Bytes>& outgoingAccount() const { return outgoingAccount_; }
  SyncEngine* engine() const { return engine_.get(); }
  const std::filesystem::path& directory() const { return directory_; }
  // False when another process syncs this folder.
  bool holdsFolder() const { return lock_ >= 0; }

 private:
  CloudCatalogSync(catalogue::CatalogStore& store, Environment environment);

  RecordDate now() const;
  void publish();
  std::filesystem::path outbox() const { return directory_ / "outbox"; }
  std::filesystem::path inbox() const { return directory_ / "inbox"; }
  std::filesystem::path catalogFolder() const;
  std::filesystem::path stateFolder() const;
  void askAccountStatus();
  platform::Task<Collected> collectOffMain(std::vector<catalogue::ScoreItem> items, FileHashes hashes);
  platform::Task<void> scheduledScan(platform::CancelToken token);

  Environment environment_;
  // Published.
  std::string status_ = "Starting…";
  std::optional<std::string> problem_;
  int piecesInCloud_ = 0;
  std::optional<std::chrono::system_clock::time_point> lastSynced_;
  SyncCalm::Raw phase_ = SyncCalm::Raw::working;

  catalogue::CatalogStore* store_;
  std::shared_ptr<platform::CloudDatabase> database_;
  std::shared_ptr<SyncEngine> engine_;
  std::filesystem::path directory_;
  SyncLedger ledger_;
  FileHashes hashes_;
  std::map<std::string, SyncPiece> outgoing_;
  std::optional<platform::Bytes> outgoingAccount_;
  std::optional<platform::CancelToken> scanTask_;
  int scansRunning_ = 0;
  int tasksRunning_ = 0;
  int lock_ = -1;
  // Why the last filing could not write a file, while a piece waits for it.
  std::optional<std::string> writeProblem_;
  platform::CallbackList<> changed_;
};

}  // namespace chorvale::sync
