#pragma once
// Where the application keeps its files, settled once per process: inside a
// sandbox its container's folders; outside one the folder "chorvale" in the
// user's data folder, with the storage root "Documents" in it.

#include <filesystem>

#include "platform/platform_facts.hpp"

namespace chorvale::shell {

struct StorageValues {
  bool isSandboxed = false;  // "APP_SANDBOX_CONTAINER_ID" is set, to anything
  std::filesystem::path applicationSupportFolder;
  std::filesystem::path appHomeFolder;
  std::filesystem::path storageRoot;  // "Catalog", "Modules", "Work" and "Inbox" lie here

  static StorageValues compute(const platform::PlatformFacts& facts);
};

// The values of this process, worked out from `facts` on the first call
// (from any thread) and the same ever after. Creates no folder.
const StorageValues& storage(const platform::PlatformFacts& facts);

}  // namespace chorvale::shell
