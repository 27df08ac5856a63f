// The sync's records: the zones, the record names, the records built for a
// send and the reading of a received piece.

#include "sync/cloud_catalog_sync.hpp"
#include "platform/files.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
using platform::RecordAsset;

namespace {

constexpr std::string_view kPiecePrefix = "piece-";
constexpr std::string_view kFilePrefix = "file-";

// The system fields kept for a record, or a new record of the type.
CloudRecord startingFrom(const std::optional<SyncEntry>& entry, const std::string& type, const RecordID& id) {
  // The kept fields are used if they decode and name the same type and id. The save then continues
  // the record the cloud last confirmed instead of starting a fresh one.
  if (entry && entry->systemFields)
    if (auto record = CloudRecord::fromSystemFields(*entry->systemFields);
        record && record->recordType() == type && record->recordID() == id)
      return *record;
  return CloudRecord(type, id);
}

}  // namespace

const RecordZoneID& CloudCatalogSync::libraryZoneID() {
  // Built at the first call, so accountRecordID can rely on it whatever order the files are
  // initialised in.
  static const RecordZoneID zone{"Library"};
  return zone;
}

const RecordZoneID& CloudCatalogSync::libraryFilesZoneID() {
  static const RecordZoneID zone{"LibraryFiles"};
  return zone;
}

const RecordID& CloudCatalogSync::accountRecordID() {
  static const RecordID id{"account", libraryZoneID()};
  return id;
}

RecordID CloudCatalogSync::pieceRecordID(const std::string& key) {
  return {std::string(kPiecePrefix) + key, libraryZoneID()};
}

RecordID CloudCatalogSync::fileRecordID(const std::string& key, const std::string& sha) {
  return {std::string(kFilePrefix) + key + "-" + sha, libraryFilesZoneID()};
}

// Undoes fileRecordID by position, as the key has hyphens of its own. After the prefix come 36
// characters of key, one hyphen and the digest: with 64 digits that is 101 characters, split at 0
// to 35 and from 37 on.
std::optional<std::pair<std::string, std::string>> CloudCatalogSync::parseFileRecordName(const std::string& name) {
  if (!name.starts_with(kFilePrefix)) return std::nullopt;
  auto rest = name.substr(kFilePrefix.size());
  // With 37 characters or fewer nothing is left for the digest.
  if (rest.size() <= 37) return std::nullopt;
  return std::make_pair(rest.substr(0, 36), rest.substr(37));
}

// Builds the record for a queued save from its name alone: the account, a piece or a file. An
// empty answer means there is nothing to send for it. The pieces argument is filled by the first
// call that needs the local pieces and reused by later calls given the same variable.
std::optional<CloudRecord> CloudCatalogSync::recordToSave(const RecordID& id,
                                                          std::optional<std::vector<SyncPiece>>& pieces) {
  const auto& name = id.recordName;
  if (name == accountRecordID().recordName) {
    // The copy set aside for sending comes first; the file on disk is read when there is none.
    std::optional<platform::Bytes> data = outgoingAccount_;
    if (!data && store_)
      if (auto read = platform::readWholeFile(stateFolder() / "account.json", platform::kRecordFileCap))
        data = platform::Bytes(read->begin(), read->end());
    if (!data) return std::nullopt;
    auto record = startingFrom(ledger_.account, "Account", accountRecordID());
    record.set("data", *data);
    record.set("fingerprint", sha256Hex(*data));
    record.set("changedAt", ledger_.accountDirty.value_or(now()));
    return record;
  }
  if (name.starts_with(kPiecePrefix)) {
    auto key = name.substr(kPiecePrefix.size());
    std::optional<SyncPiece> piece;
    // A piece already set aside for sending is preferred to its present local state.
    if (auto it = outgoing_.find(key); it != outgoing_.end()) {
      piece = it->second;
    } else {
      if (!pieces) pieces = localPieces();
      for (const auto& p : *pieces)
        if (p.key() == key) {
          piece = p;
          break;
        }
    }
    if (!piece) return std::nullopt;
    std::string payload;
    try {
      payload = piece->payload();
    } catch (const std::exception&) {
      return std::nullopt;
    }
    auto entry = ledger_.pieces.find(key);
    auto record = startingFrom(entry == ledger_.pieces.end() ? std::nullopt : std::optional(entry->second), "Piece",
                               pieceRecordID(key));
    // readIncoming turns down a number above this one, so raising it shuts out computers running
    // this code.
    record.set("schema", std::int64_t{1});
    record.set("payload", platform::Bytes(payload.begin(), payload.end()));
    record.set("fingerprint", piece->fingerprint());
    // The date of the local change, which the receiving side weighs against its own; without a
    // mark the present time is used.
    auto dirty = ledger_.dirty.find(key);
    record.set("changedAt", dirty == ledger_.dirty.end() ? now() : dirty->second);
    return record;
  }
  auto parsed = parseFileRecordName(name);
  if (!parsed) return std::nullopt;
  const auto& [key, sha] = *parsed;
  std::error_code ec;
  // Files are sent from a copy in the outbox named by digest, not from the catalogue, where they
  // may change meanwhile.
  auto copy = outbox() / sha;
  if (!fs::exists(copy, ec)) {
    auto path = hashes_.path(sha);
    if (!path) return std::nullopt;
    stageOutbox(sha, *path);
  }
  // Also shows whether the staging worked: with no copy there the size fails and no record is
  // built.
  auto size = fs::file_size(copy, ec);
  if (ec) return std::nullopt;
  // Started afresh, without kept system fields: the digest is part of the name, so new content
  // means another record.
  CloudRecord record("PieceFile", fileRecordID(key, sha));
  RecordAsset asset;
  asset.fileURL = copy;
  asset.size = static_cast<std::int64_t>(size);
  asset.sha256 = sha;
  record.set("asset", std::move(asset));
  record.set("sha", sha);
  record.set("piece", key);
  return record;
}

// Reads a piece record, or answers nothing if it is of another kind, of a newer schema,
// undecodable or inconsistent. Nothing is changed here, so a refused record leaves no trace.
std::optional<SyncRules::Incoming> CloudCatalogSync::readIncoming(const CloudRecord& record) {
  const auto& name = record.recordID().recordName;
  if (!name.starts_with(kPiecePrefix)) return std::nullopt;
  SyncRules::Incoming incoming;
  incoming.key = name.substr(kPiecePrefix.size());
  // A record without a schema number is accepted.
  if (const auto* schema = record.integer("schema"); schema && *schema > 1) return std::nullopt;
  const auto* payload = record.bytes("payload");
  if (!payload) return std::nullopt;
  try {
    incoming.piece =
        SyncPiece::decodePayload(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Ledger, queue and file records go by the key, so a payload that belongs to another key must
  // not pass under this name.
  if (incoming.piece.key() != incoming.key) return std::nullopt;
  const auto* fingerprint = record.text("fingerprint");
  incoming.fingerprint = fingerprint ? *fingerprint : incoming.piece.fingerprint();
  const auto* changedAt = record.date("changedAt");
  // Without a date the record counts as the oldest possible: timeOf turns kDistantPast into the
  // clock's earliest time.
  incoming.changedAt = timeOf(changedAt ? *changedAt : kDistantPast);
  return incoming;
}

}  // namespace chorvale::sync
