#pragma once
// The sync status as the settings card shows it: calmer than the raw phase.
// Work shorter than half a second is not shown, failures only after 30 s,
// and a shown status stays a moment before it changes. No timer of its own:
// the owner passes the time.

#include <chrono>
#include <optional>

#include "catalogue/sync_calm_enums.hpp"

namespace chorvale::sync {

struct SyncCalm {
  using Time = std::chrono::system_clock::time_point;
  using Raw = SyncPhase;
  enum class Shown { syncing, upToDate, waiting, signedOut };

  Shown shown = Shown::syncing;
  Time shownSince;
  Raw raw = Raw::working;
  Time rawSince;
  std::optional<Time> failingSince;

  bool operator==(const SyncCalm&) const = default;

  static SyncCalm start(Raw first, Time now);
  void update(Raw phase, Time now);
  Shown target(Time now) const;
  void settle(Time now);
};

}  // namespace chorvale::sync
