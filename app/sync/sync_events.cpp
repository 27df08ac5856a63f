// The engine's events: state updates, account changes, fetched and sent
// changes, the end of a fetch; and the answer to a report of sent records.

#include <algorithm>

#include "platform/log.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
using detail::logLine;
using platform::CloudError;
using platform::PendingDatabaseChange;
using platform::PendingRecordZoneChange;
using platform::Task;

namespace {

std::string changeText(SyncEvent::AccountChange::Type type) {
  switch (type) {
    case SyncEvent::AccountChange::Type::signIn:
      return "sign-in";
    case SyncEvent::AccountChange::Type::signOut:
      return "sign-out";
    case SyncEvent::AccountChange::Type::switchAccounts:
      return "switch of accounts";
  }
  return "unknown";
}

// Queued whenever the ledger has been reset for an account or a deleted zone: records can only be
// saved into a zone that exists.
std::vector<PendingDatabaseChange> bothZoneSaves() {
  return {{PendingDatabaseChange::Kind::saveZone, CloudCatalogSync::libraryZoneID()},
          {PendingDatabaseChange::Kind::saveZone, CloudCatalogSync::libraryFilesZoneID()}};
}

// The key is what follows the six characters of the prefix: "piece-ab12" gives "ab12", and a name
// without the prefix gives nothing.
std::optional<std::string> pieceKeyOf(const std::string& name) {
  if (!name.starts_with("piece-")) return std::nullopt;
  return name.substr(6);
}

}  // namespace

Task<void> CloudCatalogSync::handleEvent(SyncEvent event, SyncEngine& engine) {
  // Keeps the object alive across each co_await below, even if its last outside owner lets go
  // meanwhile.
  auto self = shared_from_this();
  if (auto* update = std::get_if<SyncEvent::StateUpdate>(&event.value)) {
    // The engine's state is part of the ledger and goes to disk with it, so the engine's position
    // and the entries it belongs with stay in one file.
    ledger_.engineState = update->stateSerialization;
    saveLedger();
    publish();
  } else if (auto* change = std::get_if<SyncEvent::AccountChange>(&event.value)) {
    logLine("account change: " + changeText(change->changeType));
    accountChanged(*change, engine);
  } else if (auto* database = std::get_if<SyncEvent::FetchedDatabaseChanges>(&event.value)) {
    zonesDeleted(*database, engine);
  } else if (auto* fetched = std::get_if<SyncEvent::FetchedRecordZoneChanges>(&event.value)) {
    logLine("fetched " + std::to_string(fetched->modifications.size()) + " changed, " +
            std::to_string(fetched->deletions.size()) + " deleted");
    co_await applyFetchedChanges(std::move(*fetched));
  } else if (auto* zones = std::get_if<SyncEvent::SentDatabaseChanges>(&event.value)) {
    for (const auto& failed : zones->failedZoneSaves) {
      auto text = "Zone " + failed.zoneID.zoneName + " not saved: " + failed.error.description;
      logLine(text);
      problem_ = text;
      status_ = text;
      phase_ = SyncCalm::Raw::failed;
      publish();
    }
    if (!zones->savedZones.empty()) logLine("saved " + std::to_string(zones->savedZones.size()) + " zones");
  } else if (auto* sent = std::get_if<SyncEvent::SentRecordZoneChanges>(&event.value)) {
    co_await applySentChanges(std::move(*sent), engine);
  } else if (std::holds_alternative<SyncEvent::DidFetchChanges>(event.value)) {
    // The retry comes first because finishFetch reports the pieces still set aside and prunes the
    // inbox by them; the other way round, a piece that can be filed now would be shown as waiting.
    co_await retryDeferred();
    finishFetch();
  }
}

platform::FetchChangesOptions CloudCatalogSync::nextFetchChangesOptions(const platform::FetchChangesContext& context,
                                                                        SyncEngine& engine) {
  (void)engine;
  // Files are fetched when a piece needs them, not with every change.
  auto options = context.options;
  options.scope = platform::SyncScope::allExcluding({libraryFilesZoneID()});
  return options;
}

void CloudCatalogSync::accountChanged(const SyncEvent::AccountChange& change, SyncEngine& engine) {
  switch (change.changeType) {
    case SyncEvent::AccountChange::Type::signIn:
    case SyncEvent::AccountChange::Type::switchAccounts:
      // The ledger tells what the former account's server holds, so it is reset before the zones
      // are queued and a scan is asked for. A sign-out only resets, as there is no account left to
      // send to.
      resetLedger();
      engine.state().add(bothZoneSaves());
      scheduleScan();
      break;
    case SyncEvent::AccountChange::Type::signOut:
      resetLedger();
      break;
  }
}

void CloudCatalogSync::zonesDeleted(const SyncEvent::FetchedDatabaseChanges& changes, SyncEngine& engine) {
  for (const auto& zone : changes.deletions) {
    // The first of the two zones found deleted resets the ledger and queues both, so the loop ends
    // there; with both deleted, a second pass would only do the same again.
    if (zone != libraryZoneID() && zone != libraryFilesZoneID()) continue;
    resetLedger();
    engine.state().add(bothZoneSaves());
    scheduleScan();
    return;
  }
}

// Account and file records are handled as they come, while pieces are only collected. They are
// applied last, when the batch's files have been received and its deletions carried out.
Task<void> CloudCatalogSync::applyFetchedChanges(SyncEvent::FetchedRecordZoneChanges changes) {
  auto self = shared_from_this();
  std::vector<CloudRecord> pieces;
  for (auto& record : changes.modifications) {
    const auto& type = record.recordType();
    if (type == "Account")
      applyAccountRecord(record);
    else if (type == "PieceFile")
      receiveFileRecord(record);
    else if (type == "Piece")
      pieces.push_back(std::move(record));
  }
  for (const auto& deletion : changes.deletions)
    if (deletion.recordType == "Piece")
      if (auto key = pieceKeyOf(deletion.recordID.recordName)) applyPieceDeletion(*key);
  // Pieces known here before new ones, so that a piece renamed on another
  // computer leaves its old names before a new piece looks at them.
  std::stable_partition(pieces.begin(), pieces.end(), [this](const CloudRecord& record) {
    // The partition is stable, so the server's order holds within both groups: with only "a" in
    // the ledger, c, a, b becomes a, c, b.
    const auto& name = record.recordID().recordName;
    return name.starts_with("piece-") && ledger_.pieces.contains(name.substr(6));
  });
  // One at a time: each piece is finished before the next looks at the names in use.
  for (auto& record : pieces) co_await applyPieceRecord(std::move(record));
  saveLedger();
}

void CloudCatalogSync::finishFetch() {
  pruneInbox();
  // The reason is kept only while a piece waits, so that an old write error is not added to a
  // later message.
  if (ledger_.deferred.empty()) writeProblem_.reset();
  if (!ledger_.deferred.empty())
    fail(std::to_string(ledger_.deferred.size()) + " pieces waiting for their files" +
             (writeProblem_ ? ": " + *writeProblem_ : std::string()),
         false);
  else
    settle("Up to date");
}

// Keeps just the inbox files that pieces set aside still name by digest. With nothing set aside
// the inbox is emptied, and an archive that cannot be read back keeps no file.
void CloudCatalogSync::pruneInbox() {
  std::set<std::string> needed;
  for (const auto& [key, archive] : ledger_.deferred) {
    auto record = CloudRecord::unarchive(archive);
    if (!record) continue;
    auto incoming = readIncoming(*record);
    if (!incoming) continue;
    for (const auto& [path, sha] : incoming->piece.files) needed.insert(sha);
  }
  std::error_code ec;
  // Paths are gathered first and removed afterwards, because removing entries while the directory
  // is being walked leaves it unspecified what the iterator still sees.
  std::vector<fs::path> gone;
  for (const auto& entry : fs::directory_iterator(inbox(), ec))
    if (!needed.contains(entry.path().filename().string())) gone.push_back(entry.path());
  for (const auto& path : gone) fs::remove_all(path, ec);
}

Task<void> CloudCatalogSync::applySentChanges(SyncEvent::SentRecordZoneChanges changes, SyncEngine& engine) {
  auto self = shared_from_this();
  // 1. What the server saved.
  for (const auto& record : changes.savedRecords) {
    const auto& type = record.recordType();
    if (type == "Piece") {
      auto key = pieceKeyOf(record.recordID().recordName);
      const auto* fingerprint = record.text("fingerprint");
      const auto* payload = record.bytes("payload");
      // A record lacking any of these confirms nothing: the ledger entry stays as it was, and the
      // piece stays in the outgoing table.
      if (!key || !fingerprint || !payload) continue;
      SyncPiece piece;
      try {
        piece =
            SyncPiece::decodePayload(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
      } catch (const std::exception&) {
        continue;
      }
      // The files come from the payload the server saved, not from the outgoing piece, which may
      // have changed since it was sent.
      ledger_.pieces.insert_or_assign(*key, SyncEntry{*fingerprint, piece.files, record.systemFields()});
      // Only the version that was sent is confirmed. If F1 was sent and the piece has become F2
      // meanwhile, the ledger notes F1 while F2 stays outgoing and dirty.
      if (auto out = outgoing_.find(*key); out != outgoing_.end() && out->second.fingerprint() == *fingerprint) {
        outgoing_.erase(out);
        ledger_.dirty.erase(*key);
      }
    } else if (type == "PieceFile") {
      if (const auto* sha = record.text("sha")) releaseOutboxCopy(*sha, engine);
    } else if (type == "Account") {
      const auto* fingerprint = record.text("fingerprint");
      if (!fingerprint) continue;
      ledger_.account = SyncEntry{*fingerprint, {}, record.systemFields()};
      // The same test as for a piece, with the digest of the document's bytes as its fingerprint;
      // a document changed since the send keeps waiting.
      if (outgoingAccount_ && sha256Hex(*outgoingAccount_) == *fingerprint) {
        outgoingAccount_.reset();
        ledger_.accountDirty.reset();
      }
    }
  }
  // 2. What it deleted.
  for (const auto& id : changes.deletedRecordIDs)
    if (auto key = pieceKeyOf(id.recordName)) ledger_.pieces.erase(*key);
  // 3. What it refused to save.
  std::vector<RecordID> again;
  for (const auto& failed : changes.failedRecordSaves) {
    const auto& id = failed.record.recordID();
    switch (failed.error.code) {
      case CloudError::Code::unknownItem:
        // Deleted on the server, and its file records with it, most likely:
        // the piece is forgotten, so that the next scan sends its files again.
        if (auto key = pieceKeyOf(id.recordName)) ledger_.pieces.erase(*key);
        // Only the system fields go. They describe a record the server no longer has, so the next
        // save must go out as a new record.
        if (id == accountRecordID() && ledger_.account) ledger_.account->systemFields.reset();
        again.push_back(id);
        break;
      case CloudError::Code::serverRecordChanged: {
        if (!failed.error.serverRecord) break;
        const auto& server = *failed.error.serverRecord;
        const auto& type = failed.record.recordType();
        if (type == "PieceFile") {
          // A file record's name carries its digest, so the record already on the server stands
          // for the same content, and the conflict counts as sent.
          if (const auto* sha = failed.record.text("sha")) releaseOutboxCopy(*sha, engine);
        } else if (type == "Piece") {
          // The server's version takes the same path as a fetched one, so a conflict is settled by
          // the rules that apply to incoming pieces.
          co_await applyPieceRecord(server);
        } else if (type == "Account") {
          applyAccountRecord(server);
        }
        break;
      }
      case CloudError::Code::networkUnavailable:
      case CloudError::Code::networkFailure:
      case CloudError::Code::serviceUnavailable:
      case CloudError::Code::requestRateLimited:
      case CloudError::Code::notAuthenticated:
      case CloudError::Code::operationCancelled:
      case CloudError::Code::zoneBusy:
        // These are not queued again here; they still show in the status and lead to the scan
        // request at the end.
        break;
      case CloudError::Code::zoneNotFound:
      case CloudError::Code::userDeletedZone:
        // The record's own zone is queued at once and the record itself in step 5, so the zone
        // save is asked for before the record that needs it.
        engine.state().add(std::vector<PendingDatabaseChange>{{PendingDatabaseChange::Kind::saveZone, id.zoneID}});
        again.push_back(id);
        break;
      default:
        platform::log("[sync] " + id.recordName + " not saved: " + failed.error.description);
        break;
    }
  }
  // 4. What it refused to delete. A piece changed elsewhere lives on: its
  // files stay on the server too.
  std::vector<PendingRecordZoneChange> kept;
  for (const auto& [id, error] : changes.failedRecordDeletes) {
    platform::log("[sync] " + id.recordName + " not deleted: " + error.description);
    auto key = pieceKeyOf(id.recordName);
    // After a retryable error the file deletions stay queued, since the piece's deletion may still
    // succeed. Otherwise, a refusal for key k withdraws the pending deletions of file records
    // whose name parses to k.
    if (!key || error.isRetryable()) continue;
    for (const auto& change : engine.state().pendingRecordZoneChanges())
      if (auto file = parseFileRecordName(change.recordID.recordName);
          change.kind == PendingRecordZoneChange::Kind::deleteRecord && file && file->first == *key)
        kept.push_back(change);
  }
  // Removed after the loops, so that the pending list is not changed while it is walked.
  if (!kept.empty()) engine.state().remove(kept);
  // 5. Sent again.
  if (!again.empty()) {
    std::vector<PendingRecordZoneChange> saves;
    for (auto& id : again) saves.push_back({PendingRecordZoneChange::Kind::saveRecord, std::move(id)});
    engine.state().add(saves);
  }
  // 6. The summary.
  logLine("sent: " + std::to_string(changes.savedRecords.size()) + " saved, " +
          std::to_string(changes.deletedRecordIDs.size()) + " deleted, " +
          std::to_string(changes.failedRecordSaves.size()) + " failed");
  // 7. The status: a failure that is not a conflict shows.
  auto failure = std::find_if(changes.failedRecordSaves.begin(), changes.failedRecordSaves.end(),
                              [](const auto& f) { return f.error.code != CloudError::Code::serverRecordChanged; });
  if (failure == changes.failedRecordSaves.end()) {
    // A report without failures, or with conflicts alone, settles the status only once nothing is
    // pending; until then the status is left as it is.
    if (engine.state().pendingRecordZoneChanges().empty()) settle("Up to date");
  } else {
    // Only the first failure that is not a conflict is shown, and it is not treated as a sign-out.
    fail("Not sent: " + failure->error.description, false);
  }
  saveLedger();
  // Conflicts count here too, though they do not show as failures: the scan compares the catalogue
  // with the ledger as the steps above left it.
  if (!changes.failedRecordSaves.empty()) scheduleScan();
}

// Pieces with the same file have a record each but share one outbox copy. If a and b both use
// digest S, the copy stays after a's record is saved while b's is pending, and goes once no
// pending save names S.
void CloudCatalogSync::releaseOutboxCopy(const std::string& sha, SyncEngine& engine) {
  for (const auto& change : engine.state().pendingRecordZoneChanges()) {
    if (change.kind != PendingRecordZoneChange::Kind::saveRecord) continue;
    auto parsed = parseFileRecordName(change.recordID.recordName);
    if (parsed && parsed->second == sha) return;
  }
  std::error_code ec;
  // A copy that is already gone is no error; the result is ignored.
  fs::remove(outbox() / sha, ec);
}

}  // namespace chorvale::sync
