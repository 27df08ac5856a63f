/*
 * Drives the catalogue's sync over a cloud database's engine: it loads the ledger, takes a lock on
 * the sync folder, makes the engine, and then scans, sends, fetches and retries deferred pieces.
 * fetchNow and syncNow do nothing until startEngine has made the engine. Their work runs as
 * coroutines detached on the main actor and counted in tasksRunning_, which isBusy reads. Outcomes
 * go through fail and settle, which set the fields that state() reports and then publish. The
 * ledger carries the engine's state and the deferred pieces from one run to the next.
 */
#include "sync/cloud_catalog_sync.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/log.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
using detail::logLine;
using platform::CloudFailure;
using platform::Task;

// The object must be owned by a shared pointer: the engine's delegate, the tasks and the database
// callbacks all take weak or shared pointers to it.
std::shared_ptr<CloudCatalogSync> CloudCatalogSync::make(catalogue::CatalogStore& store, Environment environment) {
  return std::shared_ptr<CloudCatalogSync>(new CloudCatalogSync(store, std::move(environment)));
}

CloudCatalogSync::CloudCatalogSync(catalogue::CatalogStore& store, Environment environment)
    : environment_(std::move(environment)),
      store_(&store),
      database_(environment_.database),
      directory_(environment_.directory) {
  ledger_ = SyncLedger::load(directory_ / "ledger.json");
  hashes_ = FileHashes::load(directory_ / "hashes.json");
  std::error_code ec;
  for (const auto& folder : {directory_, outbox(), inbox(), directory_ / "downloads"})
    fs::create_directories(folder, ec);
  // Received files left from an earlier run are of no use now.
  for (const auto& entry : fs::directory_iterator(directory_ / "downloads", ec)) fs::remove(entry.path(), ec);
  if (database_) database_->setDownloadFolder(directory_ / "downloads");
  // One process per sync folder: a second one would send and file the same
  // changes twice.
  lock_ = ::open((directory_ / "sync.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a second process fail at once instead of hanging here. The lock belongs to the
  // open file, so it lasts until the destructor closes the descriptor, and the system drops it if
  // the process dies.
  if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_);
    lock_ = -1;
  }
}

CloudCatalogSync::~CloudCatalogSync() {
  if (scanTask_) scanTask_->cancel();
  if (lock_ >= 0) ::close(lock_);
}

// The store is held as a bare pointer, so this has to be called before the store is destroyed.
// From then on catalogFolder and stateFolder give empty paths.
void CloudCatalogSync::storeGone() {
  store_ = nullptr;
  // Nothing is left to scan.
  if (scanTask_) scanTask_->cancel();
}

RecordDate CloudCatalogSync::now() const {
  return recordDate(environment_.now ? environment_.now() : std::chrono::system_clock::now());
}

void CloudCatalogSync::publish() { changed_.call(); }

fs::path CloudCatalogSync::catalogFolder() const { return store_ ? store_->disk().catalogFolder() : fs::path(); }

fs::path CloudCatalogSync::stateFolder() const { return store_ ? store_->modules().directory : fs::path(); }

void CloudCatalogSync::startEngine() {
  if (engine_ || !database_) return;
  // A lock held elsewhere does not stop construction; it shows here, as a failed status and no
  // engine.
  if (!holdsFolder()) {
    fail("Another Chorvale is syncing this library", false);
    return;
  }
  // Without a saved engine state both zones are queued for saving below. With one, the engine
  // takes up that state and the zones are not queued again here.
  bool fresh = !ledger_.engineState;
  platform::CloudDatabase::EngineConfiguration configuration;
  configuration.stateSerialization = ledger_.engineState;
  // The sync itself holds the engine, so a strong pointer back could keep the two alive for ever.
  configuration.delegate = weak_from_this();
  configuration.automaticallySync = environment_.automaticallySync;
  engine_ = database_->makeEngine(std::move(configuration));
  if (fresh)
    engine_->state().add(std::vector<platform::PendingDatabaseChange>{
        {platform::PendingDatabaseChange::Kind::saveZone, libraryZoneID()},
        {platform::PendingDatabaseChange::Kind::saveZone, libraryFilesZoneID()}});
  pruneOutbox();
  piecesInCloud_ = static_cast<int>(ledger_.pieces.size());
  logLine("started, " + std::to_string(piecesInCloud_) + " pieces known on the sync server");
  publish();
  askAccountStatus();
  scheduleScan();
}

void CloudCatalogSync::askAccountStatus() {
  if (!database_) return;
  // The answer may come after the sync is gone, so the callback holds it weakly and then does
  // nothing.
  database_->accountStatus([weak = weak_from_this()](platform::AccountAnswer answer) {
    if (auto self = weak.lock()) self->accountStatusChanged(answer.status, answer.error);
  });
}

// Only 2 and 3 give the signed-out phase; the other problems, an unlisted status among them, give
// the failed one.
void CloudCatalogSync::accountStatusChanged(int status, const std::optional<platform::CloudError>& error) {
  switch (status) {
    case 0:
      fail("Sync server unknown: " + (error ? error->description : std::string("no answer")), false);
      break;
    case 1:
      // An available account is only logged: it does not clear an earlier problem.
      logLine("sync server account available");
      break;
    case 2:
      fail("The sync server does not let this account save", true);
      break;
    case 3:
      fail(error ? "The sync server refused the user name or password" : "No sync server is set up on this computer",
           true);
      break;
    case 4:
      fail("The sync server can't be reached right now", false);
      break;
    default:
      fail("Sync server account state " + std::to_string(status), false);
      break;
  }
}

void CloudCatalogSync::fail(const std::string& text, bool signedOut) {
  logLine(text);
  problem_ = text;
  status_ = text;
  phase_ = signedOut ? SyncCalm::Raw::signedOut : SyncCalm::Raw::failed;
  publish();
}

void CloudCatalogSync::settle(const std::string& text) {
  logLine(text);
  // syncNow replaces the status but leaves problem_ standing; a settled sync is what clears it.
  problem_.reset();
  status_ = text;
  phase_ = SyncCalm::Raw::done;
  piecesInCloud_ = static_cast<int>(ledger_.pieces.size());
  // fail leaves this time alone, so it keeps telling when a sync last succeeded.
  lastSynced_ = environment_.now ? environment_.now() : std::chrono::system_clock::now();
  publish();
}

void CloudCatalogSync::fetchNow() {
  if (!engine_) return;
  // Counted before the task is detached, so that isBusy holds from this call on even if the task
  // has not begun; the `true` tells the task that it is counted already.
  ++tasksRunning_;
  platform::detach(*environment_.mainActor, shared_from_this(), fetchNowTask(true));
}

using detail::Counted;

Task<void> CloudCatalogSync::fetchNowTask(bool counted) {
  // A strong pointer in the coroutine's frame keeps the sync alive across each co_await.
  auto self = shared_from_this();
  Counted count(tasksRunning_, counted);
  auto engine = engine_;
  // With no server there is nothing to fetch; the account line says why.
  if (engine && database_->account()) {
    std::optional<std::string> failure;
    try {
      platform::FetchChangesOptions all;
      co_await engine->fetchChanges(all);
    } catch (const CloudFailure& e) {
      failure = e.error().description;
    }
    if (failure) fail("Fetch failed: " + *failure, false);
  }
  // Runs even when the fetch failed or was skipped, because the deferred pieces come from the
  // ledger and not from this fetch.
  co_await retryDeferred();
}

void CloudCatalogSync::syncNow() {
  if (!engine_) return;
  status_ = "Syncing…";
  phase_ = SyncCalm::Raw::working;
  publish();
  // Asked for by the user: a refused login is tried once more.
  database_->clearRefusal();
  askAccountStatus();
  ++tasksRunning_;
  platform::detach(*environment_.mainActor, shared_from_this(), syncNowTask(true));
}

Task<void> CloudCatalogSync::syncNowTask(bool counted) {
  auto self = shared_from_this();
  Counted count(tasksRunning_, counted);
  auto engine = engine_;
  // The scan comes before the send, so that local changes it finds can go out in this same run.
  co_await scan();
  std::optional<std::string> failure;
  try {
    platform::SendChangesOptions sendAll;
    co_await engine->sendChanges(sendAll);
    platform::FetchChangesOptions fetchAll;
    co_await engine->fetchChanges(fetchAll);
  } catch (const CloudFailure& e) {
    failure = e.error().description;
  }
  // A failed send is not followed by a fetch.
  if (failure) {
    // Unlike in fetchNowTask, a failure ends the run: deferred pieces wait for a later one, and
    // finishFetch is not reached.
    fail("Sync failed: " + *failure, false);
    co_return;
  }
  co_await retryDeferred();
  // Pieces still waiting for their files are not "Up to date".
  finishFetch();
}

Task<void> CloudCatalogSync::retryDeferred() {
  auto self = shared_from_this();
  // The loop walks a copy, because it erases from the ledger's own map, and that map may also
  // change while applyPieceRecord is suspended.
  auto deferred = ledger_.deferred;
  for (const auto& [key, archive] : deferred) {
    auto record = CloudRecord::unarchive(archive);
    // One that no longer reads as a piece would wait for ever.
    if (!record || !readIncoming(*record)) {
      ledger_.deferred.erase(key);
      continue;
    }
    co_await applyPieceRecord(std::move(*record));
  }
  saveLedger();
}

void CloudCatalogSync::saveLedger() {
  ledger_.save(directory_ / "ledger.json");
  hashes_.save(directory_ / "hashes.json");
}

// Forgets the pieces, the deferred records and what was outgoing, but keeps the engine's state:
// without it the next startEngine would queue both zones again. piecesInCloud_ is not recounted
// here.
void CloudCatalogSync::resetLedger() {
  auto kept = ledger_.engineState;
  ledger_ = SyncLedger{};
  ledger_.engineState = std::move(kept);
  outgoing_.clear();
  outgoingAccount_.reset();
  saveLedger();
}

SyncState CloudCatalogSync::state() const {
  SyncState s;
  s.status = status_;
  s.problem = problem_;
  s.piecesInCloud = piecesInCloud_;
  s.lastSynced = lastSynced_;
  s.phase = phase_;
  if (database_)
    if (auto account = database_->account()) s.account = SyncState::Account{account->address, account->user};
  s.deferred = static_cast<int>(ledger_.deferred.size());
  if (engine_) {
    const auto& pending = engine_->state().pendingRecordZoneChanges();
    s.waitingChanges = static_cast<int>(pending.size());
    // Each outbox file adds its size once, however many records name it, while waitingChanges
    // counts every pending change. Three pending saves, two naming the same 4000-byte file and one
    // that is no file record, give 3 changes and 4000 bytes. A file absent from the outbox adds
    // nothing.
    std::set<std::string> counted;
    for (const auto& change : pending) {
      if (change.kind != platform::PendingRecordZoneChange::Kind::saveRecord) continue;
      auto parsed = parseFileRecordName(change.recordID.recordName);
      if (!parsed || !counted.insert(parsed->second).second) continue;
      struct stat info {};
      if (::stat((directory_ / "outbox" / parsed->second).c_str(), &info) == 0) s.waitingBytes += info.st_size;
    }
  }
  return s;
}

// `done` is called at once when there is no database, and otherwise with the database's answer,
// even if the sync is gone by then.
void CloudCatalogSync::connect(std::string address, std::string user, std::string password,
                               std::function<void(std::optional<std::string>)> done) {
  if (!database_) {
    done(std::string("There is no sync in this build."));
    return;
  }
  database_->connect(std::move(address), std::move(user), std::move(password),
                     [weak = weak_from_this(), done = std::move(done)](std::optional<std::string> problem) {
                       auto self = weak.lock();
                       if (self && !problem) {
                         // Published here as well, because syncNow returns without a word when
                         // there is no engine. Both come before `done`, so a caller that then
                         // waits on isBusy finds the run already counted.
                         self->publish();
                         self->syncNow();
                       }
                       done(std::move(problem));
                     });
}

void CloudCatalogSync::disconnect() {
  if (!database_) return;
  database_->disconnect();
  publish();
  // The new status text comes from the account's answer, not from the disconnect itself.
  askAccountStatus();
}

// A scan counts from the moment scanTask_ is set, and the engine's own work counts even when no
// task here is running.
bool CloudCatalogSync::isBusy() const {
  return scanTask_.has_value() || scansRunning_ > 0 || tasksRunning_ > 0 || (engine_ && !engine_->isIdle());
}

}  // namespace chorvale::sync
