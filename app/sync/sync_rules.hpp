#pragma once
// The sync's decisions apart from their effects: what to send and delete,
// and what to do with a piece that arrives. Pure: only the arguments are read.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/sync_entry.hpp"
#include "sync/sync_score.hpp"

namespace chorvale::sync {

struct SyncRules {
  using Time = std::chrono::system_clock::time_point;

  struct Send {
    std::string key;
    std::map<std::string, std::string> newFiles;  // digest to the one file uploaded for it
    std::set<std::string> droppedFiles;
    bool operator==(const Send&) const = default;
  };
  struct Removal {
    std::string key;
    std::set<std::string> files;
    bool operator==(const Removal&) const = default;
  };
  struct Plan {
    std::vector<Send> sends;
    std::vector<std::string> unchanged;
    std::vector<Removal> removals;  // ascending key order
    bool operator==(const Plan&) const = default;
  };
  struct Arrival {
    enum class Case { file, keepLocal, dropIncoming };
    Case fate = Case::file;
    std::optional<Uuid> replacing;  // `file` only
    bool retiringTwin = false;      // `file` only
    static Arrival file(std::optional<Uuid> replacing, bool retiringTwin) {
      return {Case::file, replacing, retiringTwin};
    }
    static Arrival keepLocal() { return {Case::keepLocal, std::nullopt, false}; }
    static Arrival dropIncoming() { return {Case::dropIncoming, std::nullopt, false}; }
    bool operator==(const Arrival&) const = default;
  };
  // A piece from the cloud.
  struct Incoming {
    std::string key;
    SyncPiece piece;
    std::string fingerprint;
    Time changedAt;
  };

  static Plan plan(const std::vector<SyncPiece>& pieces, const std::map<std::string, SyncEntry>& ledger,
                   const std::set<std::string>& deferred);
  // The same piece made apart on two devices: other ids, the same files.
  static bool isTwin(const SyncPiece& local, const SyncPiece& incoming);
  static Arrival arrival(const Incoming& incoming, const std::optional<SyncEntry>& entry,
                         const std::optional<Time>& dirtySince, const std::vector<SyncPiece>& localPieces);
};

}  // namespace chorvale::sync
