#pragma once
// What the catalogue store needs of the catalogue sync: whether the build
// turns it on, and a sync to tell of every change.

#include "platform/build_information.hpp"

namespace chorvale::sync {

class CatalogSync {
 public:
  virtual ~CatalogSync() = default;

  // Asks for a scan of the catalogue; the sync waits for a quiet moment first.
  virtual void scheduleScan() = 0;
  // Starts the sync's engine, once, after the store has loaded.
  virtual void start() = 0;
  // Whether the engine runs, and a fetch of what other devices changed;
  // the sync's engine answers them once it is built.
  virtual bool engineStarted() const { return false; }
  virtual void fetchNow() {}

  // True when the build information holds "YES" under "ChorvaleCloudSync".
  static bool isEnabled(const platform::BuildInformation& build) { return build.infoFlag("ChorvaleCloudSync"); }
};

}  // namespace chorvale::sync
