#pragma once
// What the catalogue store, the Settings sync card and the sync tool need of
// the catalogue sync: whether the build turns it on, a sync to tell of every
// change, and the state the card shows with its actions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/build_information.hpp"
#include "platform/main_actor.hpp"
#include "catalogue/sync_calm.hpp"

namespace chorvale::sync {

// The sync as the sync card and the tool show it. Read on the main actor.
struct SyncState {
  // The status line ("Starting…", "Sending 3 changes…", "Up to date", or a
  // problem in plain words) and the last problem, cleared by a good sync.
  std::string status = "Starting…";
  std::optional<std::string> problem;
  int piecesInCloud = 0;
  std::optional<std::chrono::system_clock::time_point> lastSynced;
  SyncCalm::Raw phase = SyncCalm::Raw::working;
  // The server and the user there; none until one is connected.
  struct Account {
    std::string address, user;
    bool operator==(const Account&) const = default;
  };
  std::optional<Account> account;
  // Record changes waiting to be sent, and the bytes of the files among them.
  int waitingChanges = 0;
  std::int64_t waitingBytes = 0;
  // Incoming pieces waiting for their files.
  int deferred = 0;
  bool operator==(const SyncState&) const = default;
};

class CatalogSync {
 public:
  virtual ~CatalogSync() = default;

  // Asks for a scan of the catalogue; the sync waits for a quiet moment first.
  virtual void scheduleScan() = 0;
  // Starts the sync's engine, once, after the store has loaded.
  virtual void start() = 0;
  // Whether the engine runs, and a fetch of what other devices changed.
  virtual bool engineStarted() const { return false; }
  virtual void fetchNow() {}
  // The store is going: nothing may touch it any more.
  virtual void storeGone() {}

  virtual SyncState state() const { return {}; }
  // Called on the main actor after the state changed.
  [[nodiscard]] virtual platform::Subscription onChange(std::function<void()> f) {
    (void)f;
    return {};
  }
  // Scan, send, fetch and retry now; returns at once.
  virtual void syncNow() {}
  // Takes a server and an account after checking them; `done` gets the
  // problem in plain words, or nothing when they were taken. The password is
  // kept in the secret store only.
  virtual void connect(std::string address, std::string user, std::string password,
                       std::function<void(std::optional<std::string>)> done) {
    (void)address;
    (void)user;
    (void)password;
    done(std::string("There is no sync in this build."));
  }
  // Forgets the server and removes the password.
  virtual void disconnect() {}
  // True while a scan is scheduled or runs, or the engine has work at hand.
  virtual bool isBusy() const { return false; }

  // True when the build information holds "YES" under "ChorvaleCloudSync".
  static bool isEnabled(const platform::BuildInformation& build) { return build.infoFlag("ChorvaleCloudSync"); }
};

}  // namespace chorvale::sync
