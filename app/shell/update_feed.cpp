/*
 * Picks one system's entry out of a JSON feed, accepts it only when it is newer than the running
 * build, and keeps a downloaded image in the staging folder only when its digest matches. fromFeed
 * checks the version because dmgURL later builds a path from it. It also lowers the digest's case,
 * because stage and holdsVerifiedFile compare it as plain text with what sha256Hex returns.
 */
#include "shell/update_feed.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/sha256.hpp"

namespace chorvale::shell {

namespace fs = std::filesystem;

std::string updateFeedEntry() {
  utsname name{};
  std::string machine = uname(&name) == 0 ? name.machine : "unknown";
  return "linux-" + machine;
}

namespace {
// The version names the staged file, so it must stay a plain name.
bool safeVersion(std::string_view v) {
  // "1.0.12" passes; ".5", "1..2" and "a/b" do not.
  if (v.empty() || v.front() == '.' || v.find('/') != std::string_view::npos || v.find("..") != std::string_view::npos)
    return false;
  // Without the cast, bytes from 0x80 up, as in UTF-8 text, could compare as negative and be
  // refused as control characters.
  return std::none_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}
}  // namespace

std::optional<MacRelease> MacRelease::fromFeed(std::string_view feed, std::int64_t runningBuild,
                                               std::string_view entry) {
  // Below 1 any positive build would count as newer, so nothing is offered.
  if (runningBuild < 1) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  auto json = nlohmann::json::parse(feed, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto files = json.find("files");
  if (files == json.end() || !files->is_object()) return std::nullopt;
  auto item = files->find(std::string(entry));
  if (item == files->end() || !item->is_object()) return std::nullopt;
  auto digest = item->find("sha256");
  if (digest == item->end() || !digest->is_string() || digest->get<std::string>().empty()) return std::nullopt;
  auto integer = [](const nlohmann::json& o, const char* key) -> std::optional<std::int64_t> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  // The entry's own build wins over the feed's top-level one, and with neither it is 0, which is
  // never newer. With 12 running, an entry that says 14 in a feed that says 13 gives 14.
  std::int64_t build = integer(*item, "build").value_or(integer(json, "build").value_or(0));
  if (!(runningBuild < build)) return std::nullopt;
  MacRelease r;
  r.build = build;
  auto version = item->find("version");
  r.version =
      version != item->end() && version->is_string() ? version->get<std::string>() : "1.0." + std::to_string(build);
  if (!safeVersion(r.version)) return std::nullopt;
  // A missing size reads as 0 and does not refuse the release.
  r.size = integer(*item, "size").value_or(0);
  r.sha256 = digest->get<std::string>();
  std::transform(r.sha256.begin(), r.sha256.end(), r.sha256.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

fs::path MacUpdateStaging::dmgURL(const MacRelease& release) const {
  return directory / ("Chorvale-" + release.version + "-" + entry + ".dmg");
}

std::optional<std::string> MacUpdateStaging::sha256Hex(const fs::path& file) {
  auto digest = platform::sha256OfFile(file);
  if (!digest) return std::nullopt;
  return platform::hexLowercase(*digest);
}

bool MacUpdateStaging::holdsVerifiedFile(const MacRelease& release) const {
  // When there is no digest, the empty optional equals no string and the answer is false.
  return sha256Hex(dmgURL(release)) == release.sha256;
}

bool MacUpdateStaging::stage(const fs::path& download, const MacRelease& release) const {
  std::error_code ec;
  // The whole folder is emptied first, so the download must lie outside it.
  fs::remove_all(directory, ec);
  fs::create_directories(directory, ec);
  auto target = dmgURL(release);
  fs::rename(download, target, ec);
  if (ec) {
    // A download in another file system is copied instead.
    std::error_code copy;
    fs::copy_file(download, target, fs::copy_options::overwrite_existing, copy);
    if (copy) {
      fs::remove(target, copy);
      return false;
    }
    fs::remove(download, copy);
  }
  // The digest is taken from the file in its final place, so damage done by a copy is caught too.
  if (sha256Hex(target) == release.sha256) return true;
  fs::remove(target, ec);
  return false;
}

}  // namespace chorvale::shell
