/*
 * Turns a ledger entry into JSON and back, so that an encoded entry decodes to an equal one.
 * Decoding throws at the first wrong field, so a half-read entry never reaches the caller.
 */
#include "sync/sync_entry.hpp"

#include "platform/base64.hpp"
#include "platform/json.hpp"

namespace chorvale::sync {

namespace jr = platform::json_read;

nlohmann::json SyncEntry::encoded() const {
  nlohmann::json fileMap = nlohmann::json::object();
  for (const auto& [name, digest] : files) fileMap[name] = digest;
  nlohmann::json out = {{"fingerprint", fingerprint}, {"files", std::move(fileMap)}};
  if (systemFields) out["systemFields"] = platform::base64Encode(*systemFields);
  return out;
}

SyncEntry SyncEntry::decode(const nlohmann::json& value) {
  jr::object(value, "entry");
  SyncEntry entry;
  entry.fingerprint = jr::text(jr::required(value, "fingerprint"), "fingerprint");
  const auto& fileMap = jr::object(jr::required(value, "files"), "files");
  // The file's name is passed as the field name, so the error for a digest that is not text says
  // which file it belongs to.
  for (auto it = fileMap.begin(); it != fileMap.end(); ++it)
    entry.files.emplace(it.key(), jr::text(it.value(), it.key()));
  if (const auto* fields = jr::optional(value, "systemFields")) {
    auto bytes = platform::base64Decode(jr::text(*fields, "systemFields"));
    if (!bytes) throw platform::JsonDecodingError("The value of \"systemFields\" is not Base64.");
    entry.systemFields = std::move(*bytes);
  }
  return entry;
}

}  // namespace chorvale::sync
