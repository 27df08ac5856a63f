#pragma once
// Records of the sync's cloud database: a type, a name in a zone, fields of
// five kinds and opaque system fields (what the server needs to accept the
// next save of the same record as a change of its copy). The record form is
// the JSON text a record is stored as on the server.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/value.hpp"

namespace chorvale::platform {

struct RecordZoneID {
  std::string zoneName;
  auto operator<=>(const RecordZoneID&) const = default;
};

struct RecordID {
  std::string recordName;
  RecordZoneID zoneID;
  auto operator<=>(const RecordID&) const = default;
};

// Seconds since 2001-01-01 00:00:00 UTC, kept as the double it is written as.
struct RecordDate {
  double seconds = 0;
  bool operator==(const RecordDate&) const = default;
};

// A file that travels with a record. A received asset's file is removed when
// the last copy of the record that holds it goes.
struct RecordAsset {
  std::filesystem::path fileURL;
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::shared_ptr<const void> keeper;
  bool operator==(const RecordAsset& o) const { return fileURL == o.fileURL && size == o.size && sha256 == o.sha256; }
};

using RecordValue = std::variant<std::int64_t, Bytes, std::string, RecordDate, RecordAsset>;

class CloudRecord {
 public:
  CloudRecord() = default;
  CloudRecord(std::string recordType, RecordID recordID)
      : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

  const std::string& recordType() const { return recordType_; }
  const RecordID& recordID() const { return recordID_; }

  // Fields keep the order they were first set in.
  const std::vector<std::pair<std::string, RecordValue>>& fields() const { return fields_; }
  const RecordValue* value(std::string_view key) const;
  void set(const std::string& key, RecordValue value);
  const std::int64_t* integer(std::string_view key) const;
  const Bytes* bytes(std::string_view key) const;
  const std::string* text(std::string_view key) const;
  const RecordDate* date(std::string_view key) const;
  const RecordAsset* asset(std::string_view key) const;

  // What the server wrote down of the record; empty for a new one.
  const std::optional<Bytes>& systemFields() const { return systemFields_; }
  void setSystemFields(std::optional<Bytes> fields) { systemFields_ = std::move(fields); }
  // A record with no fields but the system fields' type, ID and tag;
  // nothing when the bytes are not system fields.
  static std::optional<CloudRecord> fromSystemFields(const Bytes& fields);
  // The server's change tag, from the system fields.
  std::optional<std::string> changeTag() const;
  static Bytes makeSystemFields(const std::string& recordType, const RecordID& id, const std::string& tag);

  // The stored form: {"recordType", "recordName", "fields"}, each field an
  // object of one kind ("int", "bytes", "text", "date", "asset"). An asset is
  // written as its size and digest; its file stays where it is.
  std::string form() const;
  // Nothing when the text is not a record of this zone.
  static std::optional<CloudRecord> fromForm(std::string_view text, const RecordZoneID& zone);
  // The whole record with its system fields, for keeping it aside.
  Bytes archived() const;
  static std::optional<CloudRecord> unarchive(const Bytes& archive);

  bool operator==(const CloudRecord&) const = default;

 private:
  std::string recordType_;
  RecordID recordID_;
  std::vector<std::pair<std::string, RecordValue>> fields_;
  std::optional<Bytes> systemFields_;
};

// A failure of one request or operation, with a sentence a singer can read.
struct CloudError {
  enum class Code : int {
    internalError = 1,
    networkUnavailable = 3,
    networkFailure = 4,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    operationCancelled = 20,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    userDeletedZone = 28,
    // Not one of the far side's own: an answer that does not read as a record.
    unreadableRecord = 1000,
  };
  Code code = Code::internalError;
  std::string description;
  // serverRecordChanged: the record as the server holds it.
  std::shared_ptr<const CloudRecord> serverRecord;

  // Worth trying again later, as it is.
  bool isRetryable() const;
};

// Thrown by the engine's sends and fetches.
class CloudFailure : public std::exception {
 public:
  explicit CloudFailure(CloudError error) : error_(std::move(error)) {}
  const CloudError& error() const { return error_; }
  const char* what() const noexcept override { return error_.description.c_str(); }

 private:
  CloudError error_;
};

// Removes the file when the last copy of it goes: what a received asset holds.
std::shared_ptr<const void> removingWhenDone(std::filesystem::path file);

// A tag that "W/" marks weak never matches a conditional request.
bool isWeakTag(std::string_view tag);

}  // namespace chorvale::platform
