#pragma once
// The updater's data: the release that the update feed ("latest.json")
// names for this system, and the staging folder that keeps a downloaded
// image once its SHA-256 digest matches the release's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace chorvale::shell {

// The feed entry of the running system: "linux-" and the machine ("linux-x86_64").
std::string updateFeedEntry();

struct MacRelease {
  std::int64_t build = 0;
  std::string version;
  std::int64_t size = 0;
  std::string sha256;  // lower case
  bool operator==(const MacRelease&) const = default;

  // The release of `entry` when it is newer than `runningBuild`. A version
  // that could not name a file in the staging folder gives none.
  static std::optional<MacRelease> fromFeed(std::string_view feed, std::int64_t runningBuild,
                                            std::string_view entry = updateFeedEntry());
};

struct MacUpdateStaging {
  std::filesystem::path directory;  // "chorvale-update" in the cache folder
  std::string entry = updateFeedEntry();

  std::filesystem::path dmgURL(const MacRelease& release) const;
  // Blocking: run off the main actor.
  bool holdsVerifiedFile(const MacRelease& release) const;
  // Moves the download in (emptying the folder first) and keeps it only
  // when its digest matches.
  bool stage(const std::filesystem::path& download, const MacRelease& release) const;
  static std::optional<std::string> sha256Hex(const std::filesystem::path& file);
};

}  // namespace chorvale::shell
