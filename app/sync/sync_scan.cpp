// Scan and send: the debounced scan of the catalogue, the planning against
// the ledger, the outbox and the batches handed to the engine.

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
using platform::PendingRecordZoneChange;
using platform::Task;

namespace {

constexpr std::size_t kBatchChanges = 300;

PendingRecordZoneChange saveOf(RecordID id) { return {PendingRecordZoneChange::Kind::saveRecord, std::move(id)}; }
PendingRecordZoneChange deletionOf(RecordID id) { return {PendingRecordZoneChange::Kind::deleteRecord, std::move(id)}; }

}  // namespace

// Each request cancels the one before and starts the delay anew, so a burst of edits ends in one
// scan. The token is stored before the coroutine starts, because scheduledScan tells by its state
// whether a newer request has taken over scanTask_.
void CloudCatalogSync::scheduleScan() {
  if (scanTask_) scanTask_->cancel();
  platform::CancelToken token;
  scanTask_ = token;
  platform::detach(*environment_.mainActor, shared_from_this(), scheduledScan(token));
}

Task<void> CloudCatalogSync::scheduledScan(platform::CancelToken token) {
  // Holds the object alive while the coroutine is suspended.
  auto self = shared_from_this();
  bool cancelled = false;
  try {
    co_await platform::sleepFor(*environment_.mainActor, platform::Seconds(environment_.scanDelaySeconds), token);
  } catch (const platform::TaskCancelled&) {
    cancelled = true;
  }
  if (!cancelled && !token.isCancelled()) co_await scan(token);
  // The newest request clears the mark once its scan is over.
  if (!token.isCancelled()) scanTask_.reset();
}

Task<void> CloudCatalogSync::scan(std::optional<platform::CancelToken> token) {
  auto self = shared_from_this();
  if (!store_ || !engine_) co_return;
  detail::Counted counted(scansRunning_);
  auto collected = co_await collectOffMain(store_->items(), hashes_);
  // While the files were being read, the store or engine may have gone or a newer scan been
  // requested, so the first checks are repeated before the results are used. A scan cancelled by
  // now leaves hashes_ and the ledger as they were.
  if ((token && token->isCancelled()) || !store_ || !engine_) co_return;
  hashes_ = std::move(collected.hashes);
  applyScan(collected.pieces, collected.account, *engine_);
  // Saved after applyScan, which changes the dirty marks held in the ledger.
  saveLedger();
}

namespace {

Task<CloudCatalogSync::Collected> collectInBackground(platform::Executor& mainActor,
                                                      std::function<void(std::function<void()>)> background,
                                                      std::vector<catalogue::ScoreItem> items, FileHashes hashes,
                                                      fs::path catalog, fs::path state) {
  using Collected = CloudCatalogSync::Collected;
  co_return co_await platform::answerOf<Collected>(mainActor, [&](platform::Resume<Collected> resume) {
    // The work owns its items, hashes and paths, so the other thread needs no member of the sync
    // object; the answer comes back through resume.
    auto work = [resume, items = std::move(items), hashes = std::move(hashes), catalog, state]() mutable {
      resume(CloudCatalogSync::collectLibrary(items, catalog, state, state / "account.json", deviceKind(),
                                              std::move(hashes)));
    };
    if (background)
      background(std::move(work));
    else
      std::thread(std::move(work)).detach();
  });
}

}  // namespace

Task<CloudCatalogSync::Collected> CloudCatalogSync::collectOffMain(std::vector<catalogue::ScoreItem> items,
                                                                   FileHashes hashes) {
  co_return co_await collectInBackground(*environment_.mainActor, environment_.background, std::move(items),
                                         std::move(hashes), catalogFolder(), stateFolder());
}

// Builds the pieces in order of id text, whatever order the store lists its items in. The hash
// cache comes in by value and goes back in the result, so the caller decides whether to keep it.
// An account file that cannot be read leaves account unset and does not fail the collection.
CloudCatalogSync::Collected CloudCatalogSync::collectLibrary(const std::vector<catalogue::ScoreItem>& items,
                                                             const fs::path& catalog, const fs::path& stateFolder,
                                                             const fs::path& accountURL, const std::string& kind,
                                                             FileHashes hashes) {
  std::vector<const catalogue::ScoreItem*> tops;
  for (const auto& item : items)
    if (!item.parentID) tops.push_back(&item);
  std::stable_sort(tops.begin(), tops.end(), [](const auto* a, const auto* b) { return a->id.text() < b->id.text(); });
  Collected out;
  std::set<std::string> listed;
  std::set<Uuid> seen;
  for (const auto* top : tops) {
    // The store never holds two top-level pieces with one id; should it, the first counts.
    if (!seen.insert(top->id).second) continue;
    out.pieces.push_back(SyncPiece::assemble(*top, items, catalog, listed, hashes, stateFolder, kind));
  }
  // Only after the loop does listed hold the paths of all the pieces, so the pruning cannot come
  // earlier.
  hashes.prune(listed);
  out.hashes = std::move(hashes);
  if (auto bytes = platform::readWholeFile(accountURL, platform::kRecordFileCap))
    out.account = platform::Bytes(bytes->begin(), bytes->end());
  return out;
}

// Runs the same collection as a scan, but on the calling thread, and keeps the refreshed hashes.
// The account part of the result is not used.
std::vector<SyncPiece> CloudCatalogSync::localPieces() {
  if (!store_) return {};
  auto collected = collectLibrary(store_->items(), catalogFolder(), stateFolder(), fs::path(), deviceKind(), hashes_);
  hashes_ = std::move(collected.hashes);
  return std::move(collected.pieces);
}

void CloudCatalogSync::applyScan(const std::vector<SyncPiece>& pieces, const std::optional<platform::Bytes>& account,
                                 SyncEngine& engine) {
  auto at = now();
  std::vector<PendingRecordZoneChange> queue;
  std::set<std::string> deferred;
  for (const auto& [key, archive] : ledger_.deferred) deferred.insert(key);
  auto plan = SyncRules::plan(pieces, ledger_.pieces, deferred);
  // A piece that is back at its ledger fingerprint has nothing left to send, so the copy and dirty
  // mark of an earlier scan are cleared.
  for (const auto& key : plan.unchanged) {
    outgoing_.erase(key);
    ledger_.dirty.erase(key);
  }
  for (const auto& send : plan.sends) {
    auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const SyncPiece& p) { return p.key() == send.key; });
    if (piece == pieces.end()) continue;
    outgoing_.insert_or_assign(send.key, *piece);
    // try_emplace keeps the first time: a piece dirty since 10:00 and scanned again at 10:05 stays
    // at 10:00, so a later scan does not make an old edit look newer.
    ledger_.dirty.try_emplace(send.key, at);
    for (const auto& [sha, path] : send.newFiles) {
      stageOutbox(sha, path);
      queue.push_back(saveOf(fileRecordID(send.key, sha)));
    }
    // The order within a piece is new files, then its record, then the deletion of files it no
    // longer names. The record thus follows the files it needs.
    queue.push_back(saveOf(pieceRecordID(send.key)));
    for (const auto& sha : send.droppedFiles) queue.push_back(deletionOf(fileRecordID(send.key, sha)));
  }
  for (const auto& removal : plan.removals) {
    outgoing_.erase(removal.key);
    ledger_.dirty.erase(removal.key);
    queue.push_back(deletionOf(pieceRecordID(removal.key)));
    for (const auto& sha : removal.files) queue.push_back(deletionOf(fileRecordID(removal.key, sha)));
  }
  if (account) {
    auto fingerprint = sha256Hex(*account);
    if (!ledger_.account || ledger_.account->fingerprint != fingerprint) {
      outgoingAccount_ = *account;
      if (!ledger_.accountDirty) ledger_.accountDirty = at;
      queue.push_back(saveOf(accountRecordID()));
    } else {
      outgoingAccount_.reset();
      ledger_.accountDirty.reset();
    }
  }
  const auto& pending = engine.state().pendingRecordZoneChanges();
  // A scan repeats the changes of a piece that is still unsent; those already pending are taken
  // out here so they are not queued twice. The outgoing copies above are refreshed even when
  // nothing new is left to queue.
  std::erase_if(queue, [&](const auto& c) { return std::find(pending.begin(), pending.end(), c) != pending.end(); });
  if (queue.empty()) return;
  engine.state().add(queue);
  platform::log("[sync] queued " + std::to_string(queue.size()) + " changes (" + std::to_string(pieces.size()) +
                " pieces here)");
  // Without a server nothing goes out: the account line stays.
  if (!database_->account() || database_->isRefused()) return;
  status_ = "Sending " + std::to_string(engine.state().pendingRecordZoneChanges().size()) + " changes…";
  phase_ = SyncCalm::Raw::working;
  publish();
}

// The copy is named by its digest, so one that exists already stands for the same content. A hard
// link is tried first: it copies no bytes and stays when the catalogue name is deleted. Where
// linking fails, as it does across file systems, the file is copied.
void CloudCatalogSync::stageOutbox(const std::string& sha, const std::string& path) {
  if (!store_) return;
  std::error_code ec;
  auto copy = outbox() / sha;
  if (fs::exists(copy, ec)) return;
  auto source = catalogFolder() / path;
  if (::link(source.c_str(), copy.c_str()) == 0) return;
  fs::copy_file(source, copy, ec);
}

// Keeps the outbox files that a pending save still needs and removes the rest. The second part of
// a parsed record name is the digest, which is also the file name stageOutbox gives.
void CloudCatalogSync::pruneOutbox() {
  if (!engine_) return;
  std::set<std::string> keep;
  for (const auto& change : engine_->state().pendingRecordZoneChanges())
    if (change.kind == PendingRecordZoneChange::Kind::saveRecord)
      if (auto parsed = parseFileRecordName(change.recordID.recordName)) keep.insert(parsed->second);
  std::error_code ec;
  // Paths are gathered first because removing entries during a directory walk makes it unspecified
  // what the walk still reports.
  std::vector<fs::path> gone;
  for (const auto& entry : fs::directory_iterator(outbox(), ec))
    if (!keep.contains(entry.path().filename().string())) gone.push_back(entry.path());
  for (const auto& path : gone) fs::remove(path, ec);
}

// Builds one batch of at most 300 changes, in pending order. Saves for which no record can be made
// are removed from the engine's list, while changes out of scope, over the limit or held back stay
// there for a later call. With nothing to send, the answer is nullopt.
std::optional<platform::RecordZoneChangeBatch> CloudCatalogSync::nextRecordZoneChangeBatch(
    const platform::SendChangesContext& context, SyncEngine& engine) {
  auto records = std::make_shared<std::map<RecordID, CloudRecord>>();
  std::optional<std::vector<SyncPiece>> pieces;
  platform::RecordZoneChangeBatch batch;
  std::vector<PendingRecordZoneChange> dropped;
  auto pending = engine.state().pendingRecordZoneChanges();
  // A piece's file records go only once its own record's deletion is
  // confirmed: should that be refused (the piece changed elsewhere), its
  // files must still be there.
  std::set<std::string> deleting;
  // The prefix is six characters long, so "piece-K" adds the key K, to be matched against the
  // first part of a parsed file record name.
  for (const auto& change : pending)
    if (change.kind == PendingRecordZoneChange::Kind::deleteRecord && change.recordID.recordName.starts_with("piece-"))
      deleting.insert(change.recordID.recordName.substr(6));
  for (const auto& change : pending) {
    if (!context.options.scope.contains(change.recordID.zoneID)) continue;
    if (batch.pendingChanges.size() >= kBatchChanges) break;
    // Skipped, not dropped: the change stays pending and is looked at again in the next batch.
    if (change.kind == PendingRecordZoneChange::Kind::deleteRecord)
      if (auto file = parseFileRecordName(change.recordID.recordName); file && deleting.contains(file->first)) continue;
    if (change.kind == PendingRecordZoneChange::Kind::saveRecord) {
      if (auto record = recordToSave(change.recordID, pieces)) {
        records->insert_or_assign(change.recordID, std::move(*record));
        batch.pendingChanges.push_back(change);
      } else {
        dropped.push_back(change);
      }
    } else {
      batch.pendingChanges.push_back(change);
    }
  }
  if (!dropped.empty()) engine.state().remove(dropped);
  if (batch.pendingChanges.empty()) return std::nullopt;
  // The provider shares ownership of the records, so it can still answer after this function has
  // returned.
  batch.recordProvider = [records](const RecordID& id) -> std::optional<CloudRecord> {
    auto it = records->find(id);
    if (it == records->end()) return std::nullopt;
    return it->second;
  };
  return batch;
}

}  // namespace chorvale::sync
