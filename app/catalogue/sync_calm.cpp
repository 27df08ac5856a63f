#include "catalogue/sync_calm.hpp"

namespace chorvale::sync {

namespace {

constexpr double kSyncingHold = 1.0;
constexpr double kOtherHold = 2.0;
constexpr double kWorkShownAfter = 0.5;
constexpr double kFailuresShownAfter = 30.0;

// Negative when the clock was set back: no threshold is reached then.
double seconds(SyncCalm::Time now, SyncCalm::Time since) { return std::chrono::duration<double>(now - since).count(); }

}  // namespace

SyncCalm SyncCalm::start(Raw first, Time now) {
  SyncCalm calm;
  bool done = first == Raw::done;
  calm.shown = done ? Shown::upToDate : Shown::syncing;
  // Long enough ago that the first change is not held back, near enough that
  // differences stay within the clock's range.
  calm.shownSince = Time{} - std::chrono::hours(24 * 365 * 100);
  calm.raw = done ? Raw::done : Raw::working;
  calm.rawSince = now;
  return calm;
}

SyncCalm::Shown SyncCalm::target(Time now) const {
  if (failingSince && seconds(now, *failingSince) >= kFailuresShownAfter) return Shown::waiting;
  switch (raw) {
    case Raw::working:
      if (seconds(now, rawSince) >= kWorkShownAfter || failingSince) return Shown::syncing;
      return shown;
    case Raw::done:
      return Shown::upToDate;
    case Raw::failed:
      return shown == Shown::waiting ? Shown::waiting : Shown::syncing;
    case Raw::signedOut:
      return Shown::signedOut;
  }
  return shown;
}

void SyncCalm::update(Raw phase, Time now) {
  if (phase == Raw::failed) {
    if (!failingSince) failingSince = now;
  } else if (phase != Raw::working) {
    failingSince.reset();
  }
  if (phase != raw) {
    raw = phase;
    rawSince = now;
  }
  settle(now);
}

void SyncCalm::settle(Time now) {
  auto next = target(now);
  if (next == shown) return;
  double hold = shown == Shown::syncing ? kSyncingHold : kOtherHold;
  if (seconds(now, shownSince) >= hold) {
    shown = next;
    shownSince = now;
  }
}

}  // namespace chorvale::sync
