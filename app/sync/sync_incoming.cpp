// What records from other computers do here. Filing them comes next; until
// then each is only logged.

#include "platform/log.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync {

platform::Task<void> CloudCatalogSync::applyPieceRecord(CloudRecord record) {
  platform::log("[sync] received " + record.recordID().recordName + "; it is filed once incoming pieces are built");
  co_return;
}

void CloudCatalogSync::applyPieceDeletion(const std::string& key) {
  platform::log("[sync] piece-" + key + " was deleted elsewhere; kept here until incoming pieces are built");
}

void CloudCatalogSync::receiveFileRecord(const CloudRecord& record) {
  platform::log("[sync] received " + record.recordID().recordName);
}

void CloudCatalogSync::applyAccountRecord(const CloudRecord& record) {
  platform::log("[sync] received " + record.recordID().recordName + "; not merged yet");
}

}  // namespace chorvale::sync
