/*
 * Works out the process's folders from the platform facts and caches them, so that later calls get
 * the first call's values whatever facts they pass.
 */
#include "shell/storage.hpp"

#include <mutex>

namespace chorvale::shell {

StorageValues StorageValues::compute(const platform::PlatformFacts& facts) {
  StorageValues v;
  v.isSandboxed = facts.environment("APP_SANDBOX_CONTAINER_ID").has_value();
  v.applicationSupportFolder = facts.applicationSupportFolder();
  v.appHomeFolder = v.isSandboxed ? v.applicationSupportFolder : v.applicationSupportFolder / "chorvale";
  v.storageRoot = v.isSandboxed ? facts.documentsFolder() : v.appHomeFolder / "Documents";
  return v;
}

const StorageValues& storage(const platform::PlatformFacts& facts) {
  static std::once_flag once;
  static StorageValues values;
  // If compute throws, the flag stays unset and the next call tries again.
  std::call_once(once, [&] { values = StorageValues::compute(facts); });
  return values;
}

}  // namespace chorvale::shell
