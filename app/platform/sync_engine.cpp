#include "platform/sync_engine.hpp"

#include <algorithm>
#include <coroutine>
#include <deque>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"

namespace chorvale::platform {

using nlohmann::json;

namespace {

std::string strongForm(const std::string& tag) { return isWeakTag(tag) ? tag.substr(2) : tag; }

CloudError engineError(CloudError::Code code, std::string description) {
  return CloudError{code, std::move(description), {}};
}

CloudError noAccountError() {
  return engineError(CloudError::Code::notAuthenticated, "No sync server is set up on this computer.");
}

// Runs the jobs, at most `limit` at a time, and returns when all have ended.
// Jobs keep their own results; what they throw is dropped.
struct Parallel {
  std::vector<std::function<Task<void>()>> jobs;
  std::size_t next = 0;
  int active = 0;
  std::optional<Resume<bool>> done;
};

Task<void> parallelWorker(std::shared_ptr<Parallel> shared) {
  while (shared->next < shared->jobs.size()) {
    auto job = shared->jobs[shared->next++];
    try {
      co_await job();
    } catch (const std::exception& e) {
      log(std::string("[sync] a request ended with an error: ") + e.what());
    }
  }
  if (--shared->active == 0) (*shared->done)(true);
}

Task<void> inParallel(Executor& executor, std::vector<std::function<Task<void>()>> jobs, int limit) {
  if (jobs.empty()) co_return;
  auto shared = std::make_shared<Parallel>();
  shared->jobs = std::move(jobs);
  // Captures by reference only: a capture with a destructor in the awaited
  // expression is destroyed twice by GCC 12.
  co_await answerOf<bool>(executor, [&](Resume<bool> resume) {
    shared->done = resume;
    auto n = std::min<std::size_t>(static_cast<std::size_t>(limit), shared->jobs.size());
    shared->active = static_cast<int>(n);
    for (std::size_t i = 0; i < n; ++i) detach(executor, parallelWorker(shared));
  });
}

constexpr int kParallelRequests = 4;
// Records of one fetch are handed over in events of at most this many.
constexpr std::size_t kFetchEventRecords = 100;
// A record whose body never reads counts as seen after this many tries at one tag.
constexpr int kUnreadableTries = 3;
// Rounds of zone saves and batches in one send.
constexpr int kSendRounds = 50;

json zoneForm(const ZoneCursor& c) {
  json out = json::object();
  if (c.token) out["token"] = *c.token;
  if (c.noTokens) out["noTokens"] = true;
  out["listing"] = c.listing;
  out["types"] = c.types;
  json unreadable = json::object();
  for (const auto& [name, seen] : c.unreadable) unreadable[name] = {seen.first, seen.second};
  out["unreadable"] = unreadable;
  return out;
}

ZoneCursor zoneOf(const json& form) {
  ZoneCursor c;
  if (auto t = form.find("token"); t != form.end() && t->is_string()) c.token = t->get<std::string>();
  c.noTokens = form.value("noTokens", false);
  c.listing = form.value("listing", std::map<std::string, std::string>{});
  c.types = form.value("types", std::map<std::string, std::string>{});
  if (auto u = form.find("unreadable"); u != form.end() && u->is_object())
    for (auto e = u->begin(); e != u->end(); ++e) {
      const auto& seen = e.value();
      if (seen.is_array() && seen.size() == 2 && seen[0].is_string() && seen[1].is_number_integer())
        c.unreadable[e.key()] = {seen[0].get<std::string>(), seen[1].get<int>()};
    }
  return c;
}

}  // namespace

bool SyncScope::contains(const RecordZoneID& zone) const {
  switch (kind) {
    case Kind::all:
      return true;
    case Kind::allExcluding:
      return !zones.contains(zone);
    case Kind::zoneIDs:
      return zones.contains(zone);
  }
  return false;
}

// --- the database ---

CloudDatabase::CloudDatabase(std::shared_ptr<RecordServer> server, std::shared_ptr<Executor> mainActor)
    : server_(std::move(server)), mainActor_(std::move(mainActor)) {}

void CloudDatabase::note(const std::optional<CloudError>& e) {
  if (e && e->code == CloudError::Code::notAuthenticated && server_->account()) {
    if (!refused_) log("[sync] the server refused the account; no more requests until it is connected again");
    refused_ = true;
  }
}

CloudError CloudDatabase::refusedError() const {
  return engineError(CloudError::Code::notAuthenticated, "The sync server refused the user name or password.");
}

namespace {

Task<void> answerAccount(std::shared_ptr<RecordServer> server, std::function<void(AccountAnswer)> done) {
  done(co_await server->accountStatus());
}

}  // namespace

void CloudDatabase::accountStatus(std::function<void(AccountAnswer)> done) {
  if (refused_) {
    mainActor_->post([done = std::move(done), e = refusedError()] { done({3, e}); });
    return;
  }
  auto self = shared_from_this();
  detach(*mainActor_, answerAccount(server_, [self, done = std::move(done)](AccountAnswer answer) {
    self->note(answer.error);
    done(std::move(answer));
  }));
}

Task<RecordsAnswer> CloudDatabase::records(std::vector<RecordID> ids) {
  auto self = shared_from_this();
  if (refused_) co_return refusedError();
  if (!server_->account()) co_return noAccountError();
  auto results = std::make_shared<std::map<RecordID, CloudOutcome<CloudRecord>>>();
  std::vector<std::function<Task<void>()>> jobs;
  for (const auto& id : ids) {
    jobs.push_back([self, id, results]() -> Task<void> {
      auto got = co_await self->server_->fetch(id, self->downloads_);
      if (auto* e = std::get_if<CloudError>(&got)) {
        self->note(*e);
        results->insert_or_assign(id, *e);
      } else if (std::holds_alternative<RecordServer::Gone>(std::get<0>(got))) {
        results->insert_or_assign(id,
                                  engineError(CloudError::Code::unknownItem, "The sync server no longer holds it."));
      } else {
        auto& fetched = std::get<RecordServer::Fetched>(std::get<0>(got));
        if (fetched.tag && !isWeakTag(*fetched.tag))
          fetched.record.setSystemFields(
              CloudRecord::makeSystemFields(fetched.record.recordType(), fetched.record.recordID(), *fetched.tag));
        results->insert_or_assign(id, std::move(fetched.record));
      }
    });
  }
  co_await inParallel(*mainActor_, std::move(jobs), kParallelRequests);
  // Every request refused or unable to reach the server: the request as a whole failed.
  std::optional<CloudError> shared;
  bool allFailed = !results->empty();
  for (const auto& [id, outcome] : *results) {
    const auto* e = std::get_if<CloudError>(&outcome);
    if (!e || !e->isRetryable()) {
      allFailed = false;
      break;
    }
    if (!shared) shared = *e;
  }
  if (allFailed && shared) co_return *shared;
  co_return std::move(*results);
}

namespace {

Task<void> answerRecords(std::shared_ptr<CloudDatabase> database, std::vector<RecordID> ids,
                         std::function<void(RecordsAnswer)> done) {
  auto answer = co_await database->records(std::move(ids));
  done(std::move(answer));
}

Task<void> runConnect(std::shared_ptr<CloudDatabase> database, std::shared_ptr<RecordServer> server,
                      std::string address, std::string user, std::string password,
                      std::function<void(std::optional<std::string>)> done,
                      std::function<void(std::optional<SyncAccount>)> changed) {
  auto before = server->account();
  auto answer = co_await server->connect(std::move(address), std::move(user), std::move(password));
  if (answer.problem) {
    done(answer.problem);
    co_return;
  }
  changed(before);
  done(std::nullopt);
  (void)database;
}

}  // namespace

void CloudDatabase::records(std::vector<RecordID> ids, std::function<void(RecordsAnswer)> done) {
  detach(*mainActor_, answerRecords(shared_from_this(), std::move(ids), std::move(done)));
}

void CloudDatabase::connect(std::string address, std::string user, std::string password,
                            std::function<void(std::optional<std::string>)> done) {
  auto self = shared_from_this();
  detach(*mainActor_, runConnect(self, server_, std::move(address), std::move(user), std::move(password),
                                 std::move(done), [self](std::optional<SyncAccount> before) {
                                   self->refused_ = false;
                                   auto now = self->server_->account();
                                   if (before == now) return;
                                   SyncEvent::AccountChange change;
                                   change.changeType = before ? SyncEvent::AccountChange::Type::switchAccounts
                                                              : SyncEvent::AccountChange::Type::signIn;
                                   change.previousAccount = before;
                                   change.currentAccount = now;
                                   self->accountChanged(std::move(change));
                                 }));
}

void CloudDatabase::disconnect() {
  auto before = server_->account();
  server_->disconnect();
  refused_ = false;
  if (!before) return;
  SyncEvent::AccountChange change;
  change.changeType = SyncEvent::AccountChange::Type::signOut;
  change.previousAccount = before;
  accountChanged(std::move(change));
}

void CloudDatabase::accountChanged(SyncEvent::AccountChange change) {
  std::erase_if(engines_, [](const auto& e) { return e.expired(); });
  for (const auto& weak : engines_)
    if (auto engine = weak.lock()) engine->accountChanged(change);
}

std::shared_ptr<SyncEngine> CloudDatabase::makeEngine(EngineConfiguration configuration) {
  auto engine = std::make_shared<SyncEngine>(shared_from_this(), std::move(configuration));
  engines_.push_back(engine);
  engine->begin();
  return engine;
}

// --- the engine ---

struct SyncEngine::Gate {
  explicit Gate(Executor& e) : executor(e) {}
  Executor& executor;
  bool busy = false;
  std::deque<std::coroutine_handle<>> waiting;

  struct Enter {
    Gate& gate;
    bool await_ready() const noexcept {
      if (gate.busy) return false;
      gate.busy = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> h) const { gate.waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
  Enter enter() { return {*this}; }
  void leave() {
    if (waiting.empty()) {
      busy = false;
      return;
    }
    auto h = waiting.front();
    waiting.pop_front();
    executor.post([h] { h.resume(); });
  }
};

// Leaves the gate and counts the operation out, however the coroutine ends.
struct SyncEngine::Running {
  std::function<void()> end;
  ~Running() {
    if (end) end();
  }
};

void SyncEngine::State::add(const std::vector<PendingRecordZoneChange>& changes) {
  bool added = false;
  for (const auto& c : changes)
    if (std::find(changes_.begin(), changes_.end(), c) == changes_.end()) {
      changes_.push_back(c);
      added = true;
    }
  if (added) engine_.changed(true);
}

void SyncEngine::State::remove(const std::vector<PendingRecordZoneChange>& changes) {
  auto before = changes_.size();
  std::erase_if(changes_, [&](const auto& c) { return std::find(changes.begin(), changes.end(), c) != changes.end(); });
  if (changes_.size() != before) engine_.changed(false);
}

void SyncEngine::State::add(const std::vector<PendingDatabaseChange>& changes) {
  bool added = false;
  for (const auto& c : changes)
    if (std::find(zoneSaves_.begin(), zoneSaves_.end(), c) == zoneSaves_.end()) {
      zoneSaves_.push_back(c);
      added = true;
    }
  if (added) engine_.changed(true);
}

void SyncEngine::State::remove(const std::vector<PendingDatabaseChange>& changes) {
  auto before = zoneSaves_.size();
  std::erase_if(zoneSaves_,
                [&](const auto& c) { return std::find(changes.begin(), changes.end(), c) != changes.end(); });
  if (zoneSaves_.size() != before) engine_.changed(false);
}

SyncEngine::SyncEngine(std::shared_ptr<CloudDatabase> database, CloudDatabase::EngineConfiguration configuration)
    : database_(std::move(database)),
      delegate_(std::move(configuration.delegate)),
      automatic_(configuration.automaticallySync),
      gate_(std::make_unique<Gate>(database_->mainActor())) {
  if (configuration.stateSerialization) restore(*configuration.stateSerialization);
}

SyncEngine::~SyncEngine() {
  for (const auto& t : {sendTimer_, retryTimer_, fetchTimer_})
    if (t) t->cancel();
}

void SyncEngine::begin() {
  if (!automatic_) return;
  scheduleFetch(kFetchEverySeconds);
  if (!state_.changes_.empty() || !state_.zoneSaves_.empty()) scheduleSend(kSendDelaySeconds);
}

SyncEngineSerialization SyncEngine::serialization() const {
  json changes = json::array();
  for (const auto& c : state_.changes_)
    changes.push_back({c.kind == PendingRecordZoneChange::Kind::saveRecord ? "save" : "delete",
                       c.recordID.zoneID.zoneName, c.recordID.recordName});
  json zoneSaves = json::array();
  for (const auto& z : state_.zoneSaves_) zoneSaves.push_back(z.zoneID.zoneName);
  json zones = json::object();
  for (const auto& [zone, cursor] : zones_) zones[zone.zoneName] = zoneForm(cursor);
  json tags = json::array();
  for (const auto& [id, tag] : tags_) tags.push_back({id.zoneID.zoneName, id.recordName, tag});
  json held = json::array();
  for (const auto& id : held_) held.push_back({id.zoneID.zoneName, id.recordName});
  json doc = {{"format", 1},  {"zoneSaves", zoneSaves}, {"changes", changes}, {"zones", zones},
              {"tags", tags}, {"held", held},           {"backoff", backoff_}};
  if (database_->isRefused()) doc["refused"] = true;
  return {doc.dump()};
}

void SyncEngine::restore(const SyncEngineSerialization& serialization) {
  json doc;
  try {
    doc = json::parse(serialization.json);
  } catch (const json::exception&) {
    log("[sync] the saved sync state does not read; starting afresh");
    return;
  }
  if (!doc.is_object() || doc.value("format", 0) != 1) return;
  try {
    for (const auto& z : doc.value("zoneSaves", json::array()))
      if (z.is_string()) state_.zoneSaves_.push_back({PendingDatabaseChange::Kind::saveZone, {z.get<std::string>()}});
    for (const auto& c : doc.value("changes", json::array())) {
      if (!c.is_array() || c.size() != 3 || !c[0].is_string() || !c[1].is_string() || !c[2].is_string()) continue;
      auto kind =
          c[0] == "save" ? PendingRecordZoneChange::Kind::saveRecord : PendingRecordZoneChange::Kind::deleteRecord;
      state_.changes_.push_back({kind, {c[2].get<std::string>(), {c[1].get<std::string>()}}});
    }
    auto zones = doc.value("zones", json::object());
    for (auto z = zones.begin(); z != zones.end(); ++z)
      if (z.value().is_object()) zones_[{z.key()}] = zoneOf(z.value());
    for (const auto& t : doc.value("tags", json::array()))
      if (t.is_array() && t.size() == 3 && t[0].is_string() && t[1].is_string() && t[2].is_string())
        tags_[{t[1].get<std::string>(), {t[0].get<std::string>()}}] = t[2].get<std::string>();
    for (const auto& h : doc.value("held", json::array()))
      if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
        held_.insert({h[1].get<std::string>(), {h[0].get<std::string>()}});
    if (auto b = doc.find("backoff"); b != doc.end() && b->is_number()) backoff_ = b->get<double>();
    if (doc.value("refused", false)) database_->refused_ = true;
  } catch (const json::exception&) {
    log("[sync] part of the saved sync state does not read");
  }
}

void SyncEngine::changed(bool sendSoon) {
  auto& actor = database_->mainActor();
  if (!updatePosted_) {
    updatePosted_ = true;
    actor.post([weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->updatePosted_ = false;
      detach(self->database_->mainActor(), self, self->deliver({SyncEvent::StateUpdate{self->serialization()}}));
    });
  }
  if (sendSoon && automatic_ && !retryTimer_) scheduleSend(kSendDelaySeconds);
}

void SyncEngine::scheduleSend(double seconds) {
  if (sendTimer_) return;
  sendTimer_ = database_->mainActor().postAfter(Seconds(seconds), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->sendTimer_.reset();
    ++self->starting_;
    detach(self->database_->mainActor(), self, self->automatic(true));
  });
}

void SyncEngine::scheduleFetch(double seconds) {
  if (!automatic_) return;
  if (fetchTimer_) fetchTimer_->cancel();
  fetchTimer_ = database_->mainActor().postAfter(Seconds(seconds), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->fetchTimer_.reset();
    ++self->starting_;
    detach(self->database_->mainActor(), self, self->automatic(false));
  });
}

void SyncEngine::retryLater() {
  if (!automatic_ || database_->isRefused()) return;
  backoff_ = backoff_ > 0 ? std::min(backoff_ * 2, kLongestRetrySeconds) : kFirstRetrySeconds;
  if (retryTimer_) retryTimer_->cancel();
  retryTimer_ = database_->mainActor().postAfter(Seconds(backoff_), [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->retryTimer_.reset();
    ++self->starting_;
    detach(self->database_->mainActor(), self, self->automatic(true));
  });
  changed(false);
}

bool SyncEngine::isIdle() const { return running_ == 0 && starting_ == 0 && !sendTimer_ && !updatePosted_; }

Task<void> SyncEngine::automatic(bool send) {
  auto self = shared_from_this();
  --starting_;
  if (send)
    co_await automaticSend();
  else
    co_await automaticFetch();
}

Task<void> SyncEngine::automaticSend() {
  auto self = shared_from_this();
  if (database_->isRefused() || !database_->account()) co_return;
  try {
    SendChangesOptions options;
    co_await send(options, SyncReason::scheduled);
  } catch (const CloudFailure&) {
    co_return;
  }
  co_await automaticFetch();
}

Task<void> SyncEngine::automaticFetch() {
  auto self = shared_from_this();
  if (database_->isRefused() || !database_->account()) {
    scheduleFetch(kFetchEverySeconds);
    co_return;
  }
  try {
    FetchChangesOptions options;
    co_await fetch(options, SyncReason::scheduled);
  } catch (const CloudFailure& e) {
    log(std::string("[sync] fetch failed: ") + e.what());
    scheduleFetch(kFetchEverySeconds);
  }
}

Task<void> SyncEngine::sendChanges(SendChangesOptions options) {
  auto self = shared_from_this();
  co_await send(std::move(options), SyncReason::manual);
}

Task<void> SyncEngine::fetchChanges(FetchChangesOptions options) {
  auto self = shared_from_this();
  co_await fetch(std::move(options), SyncReason::manual);
}

Task<void> SyncEngine::deliver(SyncEvent event) {
  auto self = shared_from_this();
  auto d = delegate();
  if (!d) co_return;
  co_await d->handleEvent(std::move(event), *this);
}

void SyncEngine::accountChanged(SyncEvent::AccountChange change) {
  // A new account starts from nothing: what was pending belonged to the old one.
  ++epoch_;
  state_.changes_.clear();
  state_.zoneSaves_.clear();
  zones_.clear();
  tags_.clear();
  held_.clear();
  backoff_ = 0;
  if (retryTimer_) {
    retryTimer_->cancel();
    retryTimer_.reset();
  }
  auto self = shared_from_this();
  detach(database_->mainActor(), self, deliver({std::move(change)}));
  changed(false);
}

Task<void> SyncEngine::saveZones(SyncScope scope) {
  auto self = shared_from_this();
  SyncEvent::SentDatabaseChanges report;
  std::optional<CloudError> retryable;
  std::vector<PendingDatabaseChange> done;
  auto saves = state_.zoneSaves_;
  for (const auto& change : saves) {
    if (!scope.contains(change.zoneID)) continue;
    auto e = co_await database_->server_->saveZone(change.zoneID);
    database_->note(e);
    if (!e) {
      report.savedZones.push_back(change.zoneID);
      zones_.try_emplace(change.zoneID);
      done.push_back(change);
    } else {
      report.failedZoneSaves.push_back({change.zoneID, *e});
      if (e->isRetryable()) {
        retryable = e;
        break;
      }
      done.push_back(change);
    }
  }
  state_.remove(done);
  if (!report.savedZones.empty() || !report.failedZoneSaves.empty()) {
    SyncEvent event{std::move(report)};
    co_await deliver(std::move(event));
  }
  if (retryable) throw CloudFailure(*retryable);
}

Task<std::optional<std::string>> SyncEngine::strongTag(const RecordID& id) {
  auto self = shared_from_this();
  for (int read = 0; read < kTagReads; ++read) {
    if (read > 0) co_await sleepFor(database_->mainActor(), Seconds(1));
    auto tag = co_await database_->server_->tag(id);
    if (tag && !isWeakTag(*tag)) co_return tag;
  }
  co_return std::nullopt;
}

Task<SyncEngine::BatchEnd> SyncEngine::sendBatch(RecordZoneChangeBatch batch) {
  auto self = shared_from_this();
  auto& server = *database_->server_;
  SyncEvent::SentRecordZoneChanges report;
  std::optional<CloudError> stop;
  std::vector<PendingRecordZoneChange> done;
  std::vector<std::size_t> needTag;  // saved records whose strong tag is still to be read
  for (const auto& change : batch.pendingChanges) {
    if (stop) break;
    const auto& id = change.recordID;
    if (change.kind == PendingRecordZoneChange::Kind::saveRecord) {
      auto record = batch.recordProvider ? batch.recordProvider(id) : std::nullopt;
      if (!record) continue;
      std::optional<std::string> ifMatch = record->changeTag();
      if (ifMatch && isWeakTag(*ifMatch)) ifMatch.reset();
      if (held_.contains(id)) {
        // The last save left a weak tag: wait until the server is sure, then
        // save over that version only.
        auto strong = co_await strongTag(id);
        if (!strong) {
          stop = engineError(CloudError::Code::serviceUnavailable, "The sync server is still writing this record.");
          report.failedRecordSaves.push_back({*record, *stop});
          break;
        }
        if (auto weak = tags_.find(id); weak != tags_.end()) ifMatch = strongForm(weak->second);
      }
      auto outcome = co_await server.save(*record, ifMatch);
      if (auto* e = std::get_if<CloudError>(&outcome)) {
        database_->note(*e);
        report.failedRecordSaves.push_back({*record, *e});
        if (e->isRetryable())
          stop = *e;
        else
          done.push_back(change);
        continue;
      }
      auto tag = std::get<RecordServer::Saved>(outcome).tag;
      held_.erase(id);
      record->setSystemFields(std::nullopt);
      bool hasAsset = std::any_of(record->fields().begin(), record->fields().end(),
                                  [](const auto& f) { return std::holds_alternative<RecordAsset>(f.second); });
      if (tag && !isWeakTag(*tag))
        record->setSystemFields(CloudRecord::makeSystemFields(record->recordType(), id, *tag));
      else if (!hasAsset)
        needTag.push_back(report.savedRecords.size());
      if (tag) tags_[id] = *tag;
      report.savedRecords.push_back(std::move(*record));
      done.push_back(change);
    } else {
      std::optional<std::string> ifMatch;
      if (auto t = tags_.find(id); t != tags_.end()) ifMatch = strongForm(t->second);
      auto e = co_await server.remove(id, ifMatch);
      database_->note(e);
      if (!e || e->code == CloudError::Code::unknownItem) {
        report.deletedRecordIDs.push_back(id);
        tags_.erase(id);
        held_.erase(id);
        if (auto z = zones_.find(id.zoneID); z != zones_.end()) {
          z->second.listing.erase(id.recordName);
          z->second.types.erase(id.recordName);
        }
        done.push_back(change);
      } else {
        report.failedRecordDeletes.insert_or_assign(id, *e);
        if (e->isRetryable())
          stop = *e;
        else
          done.push_back(change);
      }
    }
  }
  // Read the tags the saves did not bring, all at once: a weak one is asked
  // for again a second later.
  for (int read = 0; read < kTagReads && !needTag.empty(); ++read) {
    if (read > 0) co_await sleepFor(database_->mainActor(), Seconds(1));
    std::vector<std::size_t> still;
    for (auto i : needTag) {
      auto& record = report.savedRecords[i];
      auto tag = co_await server.tag(record.recordID());
      if (tag) tags_[record.recordID()] = *tag;
      if (tag && !isWeakTag(*tag))
        record.setSystemFields(CloudRecord::makeSystemFields(record.recordType(), record.recordID(), *tag));
      else
        still.push_back(i);
    }
    needTag = std::move(still);
  }
  for (auto i : needTag) held_.insert(report.savedRecords[i].recordID());
  // Our own writes are not news at the next fetch.
  for (const auto& record : report.savedRecords) {
    auto z = zones_.find(record.recordID().zoneID);
    auto t = tags_.find(record.recordID());
    if (z == zones_.end() || t == tags_.end()) continue;
    z->second.listing[record.recordID().recordName] = t->second;
    z->second.types[record.recordID().recordName] = record.recordType();
  }
  state_.remove(done);
  BatchEnd end{stop, !report.failedRecordSaves.empty() || !report.failedRecordDeletes.empty()};
  SyncEvent event{std::move(report)};
  co_await deliver(std::move(event));
  co_return end;
}

Task<void> SyncEngine::send(SendChangesOptions options, SyncReason reason) {
  auto self = shared_from_this();
  if (database_->isRefused()) throw CloudFailure(database_->refusedError());
  if (!database_->account()) throw CloudFailure(noAccountError());
  ++running_;
  co_await gate_->enter();
  Running running{[this] {
    gate_->leave();
    --running_;
  }};
  std::optional<CloudError> failure;
  bool refused = false;
  for (int round = 0; round < kSendRounds && !failure; ++round) {
    bool zonesPending = std::any_of(state_.zoneSaves_.begin(), state_.zoneSaves_.end(),
                                    [&](const auto& z) { return options.scope.contains(z.zoneID); });
    if (zonesPending) {
      try {
        co_await saveZones(options.scope);
      } catch (const CloudFailure& e) {
        failure = e.error();
        break;
      }
    }
    auto d = delegate();
    if (!d) break;
    auto batch = d->nextRecordZoneChangeBatch({reason, options}, *this);
    if (!batch || batch->pendingChanges.empty()) break;
    auto end = co_await sendBatch(std::move(*batch));
    failure = end.retryable;
    // A record the server refused for good goes back to the caller, whose
    // next attempt waits for a pause all the same, so that it cannot loop.
    refused = refused || end.anyFailure;
    if (end.anyFailure) break;
  }
  if (failure || refused) {
    retryLater();
    if (failure) throw CloudFailure(*failure);
    co_return;
  }
  if (backoff_ > 0) {
    backoff_ = 0;
    changed(false);
  }
}

void SyncEngine::keepCursor(const RecordZoneID& zone, const ZoneCursor& cursor, int epoch) {
  if (epoch == epoch_) zones_[zone] = cursor;
  changed(false);
}

Task<void> SyncEngine::flush(SyncEvent::FetchedRecordZoneChanges& changes) {
  if (changes.modifications.empty() && changes.deletions.empty()) co_return;
  SyncEvent::FetchedRecordZoneChanges out;
  std::swap(out, changes);
  SyncEvent event{std::move(out)};
  co_await deliver(std::move(event));
}

Task<void> SyncEngine::fetchZone(const RecordZoneID& zone, SyncEngineDelegate& delegate) {
  auto self = shared_from_this();
  (void)delegate;
  auto& server = *database_->server_;
  auto epoch = epoch_;
  auto cursor = zones_[zone];
  auto answer = co_await server.list(zone, cursor);
  if (auto* e = std::get_if<CloudError>(&answer)) {
    database_->note(*e);
    throw CloudFailure(*e);
  }
  auto listing = std::move(std::get<RecordServer::Listing>(answer));
  if (listing.zoneMissing) {
    if (epoch != epoch_) co_return;
    zones_.erase(zone);
    std::erase_if(tags_, [&](const auto& t) { return t.first.zoneID == zone; });
    std::erase_if(held_, [&](const auto& id) { return id.zoneID == zone; });
    SyncEvent::FetchedDatabaseChanges deleted;
    deleted.deletions.push_back(zone);
    SyncEvent event{std::move(deleted)};
    co_await deliver(std::move(event));
    changed(false);
    co_return;
  }
  cursor.noTokens = listing.noTokens;
  std::vector<std::pair<std::string, std::string>> changedNames;
  std::set<std::string> suspected = listing.removed;
  for (const auto& [name, tag] : listing.entries) {
    auto known = cursor.listing.find(name);
    // A weak tag and the strong one it turns into name the same version.
    if (known == cursor.listing.end() || strongForm(known->second) != strongForm(tag))
      changedNames.emplace_back(name, tag);
  }
  if (listing.whole)
    for (const auto& [name, tag] : cursor.listing)
      if (!listing.entries.contains(name)) suspected.insert(name);

  SyncEvent::FetchedRecordZoneChanges changes;
  bool allRead = true;
  // A record the listing leaves out is gone only once the server says so.
  for (const auto& name : suspected) {
    RecordID id{name, zone};
    auto got = co_await server.fetch(id, database_->downloadFolder());
    if (auto* e = std::get_if<CloudError>(&got)) {
      if (e->code != CloudError::Code::unreadableRecord) {
        database_->note(*e);
        throw CloudFailure(*e);
      }
      continue;  // it is there; it did not read
    }
    if (std::holds_alternative<RecordServer::Gone>(std::get<0>(got))) {
      std::string type;
      if (auto t = cursor.types.find(name); t != cursor.types.end()) type = t->second;
      changes.deletions.push_back({id, type});
      cursor.listing.erase(name);
      cursor.types.erase(name);
      cursor.unreadable.erase(name);
      tags_.erase(id);
      held_.erase(id);
    }
  }
  std::vector<std::pair<std::string, std::string>> readNames;
  for (std::size_t start = 0; start < changedNames.size(); start += kFetchEventRecords) {
    auto end = std::min(changedNames.size(), start + kFetchEventRecords);
    std::map<std::string, CloudOutcome<std::variant<RecordServer::Fetched, RecordServer::Gone>>> got;
    std::vector<std::function<Task<void>()>> jobs;
    for (auto i = start; i < end; ++i) {
      auto name = changedNames[i].first;
      jobs.push_back([self, &server, &got, name, zone]() -> Task<void> {
        RecordID id{name, zone};
        auto folder = self->database_->downloadFolder();
        auto answer = co_await server.fetch(id, folder);
        got.insert_or_assign(name, std::move(answer));
      });
    }
    co_await inParallel(database_->mainActor(), std::move(jobs), kParallelRequests);
    for (auto i = start; i < end; ++i) {
      // Plain names: a structured binding does not live through a suspension.
      const std::string name = changedNames[i].first;
      const std::string tag = changedNames[i].second;
      auto& answer = got.at(name);
      if (auto* e = std::get_if<CloudError>(&answer)) {
        if (e->code != CloudError::Code::unreadableRecord) {
          database_->note(*e);
          co_await flush(changes);
          keepCursor(zone, cursor, epoch);
          throw CloudFailure(*e);
        }
        auto& seen = cursor.unreadable[name];
        seen = seen.first == tag ? std::make_pair(tag, seen.second + 1) : std::make_pair(tag, 1);
        if (seen.second >= kUnreadableTries) {
          log("[sync] " + name + " does not read after " + std::to_string(seen.second) + " tries; passed over");
          cursor.listing[name] = tag;
          cursor.unreadable.erase(name);
        } else {
          allRead = false;
        }
        continue;
      }
      RecordID id{name, zone};
      if (std::holds_alternative<RecordServer::Gone>(std::get<0>(answer))) {
        if (cursor.listing.contains(name)) {
          std::string type;
          if (auto t = cursor.types.find(name); t != cursor.types.end()) type = t->second;
          changes.deletions.push_back({id, type});
        }
        cursor.listing.erase(name);
        cursor.types.erase(name);
        cursor.unreadable.erase(name);
        continue;
      }
      auto& fetched = std::get<RecordServer::Fetched>(std::get<0>(answer));
      auto recordTag = fetched.tag.value_or(tag);
      if (!isWeakTag(recordTag)) {
        fetched.record.setSystemFields(CloudRecord::makeSystemFields(fetched.record.recordType(), id, recordTag));
        held_.erase(id);
      } else {
        held_.insert(id);
      }
      tags_[id] = recordTag;
      cursor.listing[name] = tag;
      cursor.types[name] = fetched.record.recordType();
      cursor.unreadable.erase(name);
      changes.modifications.push_back(std::move(fetched.record));
    }
    co_await flush(changes);
    keepCursor(zone, cursor, epoch);
  }
  co_await flush(changes);
  if (allRead) cursor.token = listing.token;
  keepCursor(zone, cursor, epoch);
}

Task<void> SyncEngine::fetch(FetchChangesOptions options, SyncReason reason) {
  auto self = shared_from_this();
  if (database_->isRefused()) throw CloudFailure(database_->refusedError());
  if (!database_->account()) throw CloudFailure(noAccountError());
  ++running_;
  co_await gate_->enter();
  Running running{[this] {
    gate_->leave();
    --running_;
  }};
  auto d = delegate();
  if (!d) co_return;
  auto chosen = d->nextFetchChangesOptions({reason, options}, *this);
  std::vector<RecordZoneID> zones;
  for (const auto& z : chosen.prioritizedZoneIDs)
    if (zones_.contains(z) && chosen.scope.contains(z)) zones.push_back(z);
  for (const auto& [z, cursor] : zones_)
    if (chosen.scope.contains(z) && std::find(zones.begin(), zones.end(), z) == zones.end()) zones.push_back(z);
  for (const auto& zone : zones) co_await fetchZone(zone, *d);
  SyncEvent done{SyncEvent::DidFetchChanges{}};
  co_await deliver(std::move(done));
  scheduleFetch(kFetchEverySeconds);
}

}  // namespace chorvale::platform
