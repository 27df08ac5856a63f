#pragma once
// The ledger's record of what the cloud holds for one key: the fingerprint
// of that version, its files, and the record's system fields as opaque
// bytes for the next save of the same record.

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/value.hpp"

namespace chorvale::sync {

struct SyncEntry {
  std::string fingerprint;
  std::map<std::string, std::string> files;  // file name to content digest
  std::optional<platform::Bytes> systemFields;

  bool operator==(const SyncEntry&) const = default;

  // "systemFields" as Base64, left out when absent.
  nlohmann::json encoded() const;
  // Throws platform::JsonDecodingError naming the field; null
  // "systemFields" reads as absent, text that is not Base64 is refused.
  static SyncEntry decode(const nlohmann::json& value);
};

}  // namespace chorvale::sync
