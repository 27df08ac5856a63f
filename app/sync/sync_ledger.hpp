#pragma once
// The sync's memory between launches, "ledger.json" in the sync folder: what
// the cloud holds for every piece and the account document as last
// confirmed, the local changes not yet confirmed, incoming pieces set aside
// until their files arrive, and the engine's own state. Written compact,
// dates as seconds since 2001-01-01 UTC, bytes as Base64.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cloud_record.hpp"
#include "platform/sync_engine.hpp"
#include "platform/value.hpp"
#include "sync/sync_entry.hpp"

namespace chorvale::sync {

using platform::RecordDate;

struct SyncLedger {
  std::map<std::string, SyncEntry> pieces;
  std::map<std::string, RecordDate> dirty;
  std::optional<SyncEntry> account;
  std::optional<RecordDate> accountDirty;
  std::map<std::string, platform::Bytes> deferred;  // piece key to the archived record
  std::optional<platform::SyncEngineSerialization> engineState;

  bool operator==(const SyncLedger&) const = default;

  std::string encoded() const;
  // Throws platform::JsonDecodingError or the parser's error.
  static SyncLedger decode(std::string_view json);
  // Missing, unreadable or undecodable: a fresh ledger, silently.
  static SyncLedger load(const std::filesystem::path& file);
  // Atomically; a failure is ignored.
  void save(const std::filesystem::path& file) const;
};

// The lower-case hexadecimal SHA-256 of the bytes, 64 characters.
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(const platform::Bytes& bytes);

// The word for this kind of computer, carried by a piece being read here.
std::string deviceKind();

// A record date of the system clock, and back.
RecordDate recordDate(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point timeOf(RecordDate d);
// Long before any change: the date of a record that carries none.
inline constexpr RecordDate kDistantPast{-63114076800.0};

}  // namespace chorvale::sync
