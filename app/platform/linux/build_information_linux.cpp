/*
 * Answers questions about the build from a key/value map and locates resources relative to the
 * install prefix. The default constructor takes the prefix from the running executable's own path;
 * both map and prefix are then only read.
 */
#include "platform/linux/build_information_linux.hpp"

#include <system_error>

namespace chorvale::platform {
namespace {

std::filesystem::path runningPrefix() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty prefix, which `resourceFolder` reports as no folder.
  if (ec) return {};
  // Drops the program name, then its folder: /opt/demo/bin/app gives /opt/demo.
  return exe.parent_path().parent_path();
}

}  // namespace

LinuxBuildInformation::LinuxBuildInformation() : LinuxBuildInformation(compiledInformation(), runningPrefix()) {}

LinuxBuildInformation::LinuxBuildInformation(std::map<std::string, Value, std::less<>> info,
                                             std::filesystem::path prefix)
    : info_(std::move(info)), prefix_(std::move(prefix)) {}

std::optional<Value> LinuxBuildInformation::infoValue(std::string_view key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> LinuxBuildInformation::resourceFolder() const {
  if (prefix_.empty()) return std::nullopt;
  auto folder = prefix_ / "share" / "chorvale";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace chorvale::platform
