/*
 * Answers the sync's requests from maps held in memory. Each request coroutine first awaits begin,
 * which moves to the main actor, logs the request and takes a matching scripted fault; the zones
 * are looked at only after that. The cloud has no lock, so the installations sharing it depend on
 * that move for orderly access. A successful save gives the record a new tag, which tag, list and
 * fetch hand out and which later saves and removals must match through ifMatch.
 */
#include "platform/fake/fake_cloud.hpp"

#include <fstream>

#include "platform/files.hpp"
#include "platform/sha256.hpp"

namespace chorvale::platform::fake {

namespace {

CloudError fakeError(CloudError::Code code, std::string text) { return CloudError{code, std::move(text), {}}; }

// Works on a copy, so the stored record stays without system fields. The copy carries the current
// tag, which lets the receiver of a conflict retry against the version the cloud now holds.
std::shared_ptr<const CloudRecord> withTag(const FakeCloud::Stored& stored) {
  auto record = std::make_shared<CloudRecord>(stored.record);
  record->setSystemFields(CloudRecord::makeSystemFields(record->recordType(), record->recordID(), stored.tag));
  return record;
}

}  // namespace

// Faults queue up in order, and take uses the earliest that matches. A broad fault queued first
// therefore hides a narrower one until its times are used up.
void FakeCloud::fail(std::string operation, std::string recordName, CloudError::Code code, std::string description,
                     int times) {
  faults.push_back({std::move(operation), std::move(recordName), fakeError(code, std::move(description)), times});
}

std::optional<CloudError> FakeCloud::take(const std::string& operation, const std::string& recordName) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->operation.empty() && it->operation != operation) continue;
    if (!it->recordName.empty() && it->recordName != recordName) continue;
    // Copied before the erase below destroys the entry. With times = 2 the first two matching
    // requests fail and the third goes through.
    auto e = it->error;
    if (--it->times <= 0) faults.erase(it);
    return e;
  }
  return std::nullopt;
}

// The quotes are part of the tag: the first is "t1", the next "t2". The counter is shared by all
// zones, so a tag is not used twice.
std::string FakeCloud::newTag() { return "\"t" + std::to_string(++tags_) + "\""; }

const FakeCloud::Stored* FakeCloud::find(const RecordID& id) const {
  auto z = zones.find(id.zoneID);
  if (z == zones.end()) return nullptr;
  auto r = z->second.find(id.recordName);
  return r == z->second.end() ? nullptr : &r->second;
}

FakeRecordServer::FakeRecordServer(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<Executor> mainActor)
    : cloud_(std::move(cloud)), mainActor_(std::move(mainActor)) {}

// The request is logged before the fault is taken, so failed requests show up in the log and the
// count too.
Task<std::optional<CloudError>> FakeRecordServer::begin(std::string operation, std::string name) {
  co_await resumeOn(*mainActor_);
  ++counts_.requests;
  cloud_->requests.push_back(name.empty() ? operation : operation + " " + name);
  co_return cloud_->take(operation, name);
}

Task<AccountAnswer> FakeRecordServer::accountStatus() {
  // Awaited before the account is checked, so a scripted fault is used up even when no account is
  // set.
  auto fault = co_await begin("account", "");
  if (!account_) co_return AccountAnswer{3, std::nullopt};
  if (fault) co_return AccountAnswer{fault->code == CloudError::Code::notAuthenticated ? 3 : 4, fault};
  co_return AccountAnswer{status, std::nullopt};
}

Task<std::optional<CloudError>> FakeRecordServer::saveZone(const RecordZoneID& zone) {
  if (auto fault = co_await begin("saveZone", zone.zoneName)) co_return fault;
  // Keeps the records of a zone that exists already, so saving a zone twice does no harm.
  cloud_->zones.try_emplace(zone);
  co_return std::nullopt;
}

Task<CloudOutcome<RecordServer::Saved>> FakeRecordServer::save(const CloudRecord& record,
                                                               std::optional<std::string> ifMatch) {
  // Refers into the caller's record, which is read after begin has suspended; the caller must keep
  // it alive until the task ends.
  const auto& id = record.recordID();
  if (auto fault = co_await begin("save", id.recordName)) co_return *fault;
  auto zone = cloud_->zones.find(id.zoneID);
  if (zone == cloud_->zones.end())
    co_return fakeError(CloudError::Code::zoneNotFound, "The sync server has no folder for it.");
  auto existing = zone->second.find(id.recordName);
  // Replacing a record needs its exact current tag. A missing ifMatch means "create", which
  // conflicts with an existing record, and so does a weak W/"t1" against the stored "t1".
  if (existing != zone->second.end() && (!ifMatch || *ifMatch != existing->second.tag)) {
    auto e = fakeError(CloudError::Code::serverRecordChanged, "It was changed on another computer.");
    e.serverRecord = withTag(existing->second);
    co_return e;
  }
  if (existing == zone->second.end() && ifMatch)
    co_return fakeError(CloudError::Code::unknownItem, "The sync server no longer holds it.");
  // Built completely before the zone is touched, so an unreadable file leaves the earlier record
  // as it was. Fields missing from the new record are not carried over from the old one.
  FakeCloud::Stored stored;
  stored.record = CloudRecord(record.recordType(), id);
  for (const auto& [key, value] : record.fields()) {
    if (const auto* asset = std::get_if<RecordAsset>(&value)) {
      auto bytes = readWholeFile(asset->fileURL);
      if (!bytes) co_return fakeError(CloudError::Code::internalError, "A file to send could not be read.");
      stored.assets[key] = *bytes;
      ++counts_.sentFiles;
      counts_.sentBytes += static_cast<std::int64_t>(bytes->size());
      // The bytes live in assets; the record keeps only size and hash, because the sender's path
      // means nothing to another installation.
      RecordAsset kept{{}, asset->size, asset->sha256, {}};
      stored.record.set(key, kept);
    } else {
      stored.record.set(key, value);
    }
  }
  stored.tag = cloud_->newTag();
  ++counts_.sentRecords;
  if (cloud_->weakReads > 0) cloud_->weakLeft_[id] = cloud_->weakReads;
  zone->second.insert_or_assign(id.recordName, std::move(stored));
  co_return Saved{};
}

Task<std::optional<CloudError>> FakeRecordServer::remove(const RecordID& id, std::optional<std::string> ifMatch) {
  if (auto fault = co_await begin("remove", id.recordName)) co_return fault;
  auto zone = cloud_->zones.find(id.zoneID);
  if (zone == cloud_->zones.end())
    co_return fakeError(CloudError::Code::zoneNotFound, "The sync server has no folder for it.");
  auto existing = zone->second.find(id.recordName);
  if (existing == zone->second.end())
    co_return fakeError(CloudError::Code::unknownItem, "The sync server no longer holds it.");
  // Without ifMatch the record is removed whatever its tag.
  if (ifMatch && *ifMatch != existing->second.tag)
    co_return fakeError(CloudError::Code::serverRecordChanged, "It was changed on another computer.");
  zone->second.erase(existing);
  co_return std::nullopt;
}

Task<std::optional<std::string>> FakeRecordServer::tag(const RecordID& id) {
  // A fault looks the same to the caller as a missing record: both give nothing.
  if (co_await begin("tag", id.recordName)) co_return std::nullopt;
  const auto* stored = cloud_->find(id);
  if (!stored) co_return std::nullopt;
  // With weakReads = 2, the first two reads after a save give W/"t5" and the third gives "t5".
  // Listings and fetches give the strong tag and do not use up the count.
  if (auto weak = cloud_->weakLeft_.find(id); weak != cloud_->weakLeft_.end()) {
    if (--weak->second <= 0) cloud_->weakLeft_.erase(weak);
    co_return "W/" + stored->tag;
  }
  co_return stored->tag;
}

Task<CloudOutcome<RecordServer::Listing>> FakeRecordServer::list(const RecordZoneID& zone, const ZoneCursor& cursor) {
  (void)cursor;
  if (auto fault = co_await begin("list", zone.zoneName)) co_return *fault;
  Listing listing;
  listing.noTokens = true;
  auto z = cloud_->zones.find(zone);
  // A missing zone is a successful answer with a flag, not an error as it is in save and remove.
  if (z == cloud_->zones.end()) {
    listing.zoneMissing = true;
    co_return listing;
  }
  if (cloud_->listWithoutTags && !z->second.empty())
    co_return fakeError(CloudError::Code::unreadableRecord, "The sync server's list of changes could not be read.");
  if (!cloud_->listEmpty)
    for (const auto& [name, stored] : z->second) listing.entries[name] = stored.tag;
  co_return listing;
}

Task<CloudOutcome<std::variant<RecordServer::Fetched, RecordServer::Gone>>> FakeRecordServer::fetch(
    const RecordID& id, const std::filesystem::path& folder) {
  if (auto fault = co_await begin("fetch", id.recordName)) co_return *fault;
  const auto* stored = cloud_->find(id);
  // Covers a missing zone as well as a missing record, since find gives null for both.
  if (!stored) co_return Gone{};
  Fetched fetched{stored->record, stored->tag};
  ++counts_.receivedRecords;
  for (const auto& [key, bytes] : stored->assets) {
    const auto* asset = stored->record.asset(key);
    if (!asset) continue;
    // The request count and the field name keep the files of one server apart: field "cover" in
    // its seventh request goes to ".download-7-cover".
    auto file = folder / (".download-" + std::to_string(counts_.requests) + "-" + key);
    try {
      writeFileAtomically(file, bytes);
    } catch (const FileWriteError&) {
      co_return fakeError(CloudError::Code::internalError, "A received file could not be written.");
    }
    RecordAsset received{file, asset->size, asset->sha256, removingWhenDone(file)};
    // Changes the fetched copy only; the cloud's record keeps its asset without a path.
    fetched.record.set(key, received);
    ++counts_.receivedFiles;
    counts_.receivedBytes += static_cast<std::int64_t>(bytes.size());
  }
  co_return fetched;
}

Task<RecordServer::Connected> FakeRecordServer::connect(std::string address, std::string user, std::string password) {
  (void)password;
  // A fault returns before the assignment, so a failed attempt leaves the earlier account in
  // place.
  if (auto fault = co_await begin("connect", "")) co_return Connected{fault->description};
  account_ = SyncAccount{std::move(address), std::move(user)};
  co_return Connected{};
}

// Does not pass through begin: it is neither logged nor open to faults.
bool FakeRecordServer::disconnect() {
  bool had = account_.has_value();
  account_.reset();
  return had;
}

}  // namespace chorvale::platform::fake
