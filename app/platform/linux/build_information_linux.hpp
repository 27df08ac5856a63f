#pragma once

#include <map>

#include "platform/build_information.hpp"

namespace chorvale::platform {

// The information list compiled into this build (see app/CMakeLists.txt).
std::map<std::string, Value, std::less<>> compiledInformation();

// The installed layout: the program in <prefix>/bin and its resources in
// <prefix>/share/chorvale; the build tree lays itself out the same way.
class LinuxBuildInformation : public BuildInformation {
 public:
  // Finds the prefix from the running program's own path.
  LinuxBuildInformation();
  LinuxBuildInformation(std::map<std::string, Value, std::less<>> info, std::filesystem::path prefix);

  std::optional<Value> infoValue(std::string_view key) const override;
  std::optional<std::filesystem::path> resourceFolder() const override;
  std::filesystem::path bundleFolder() const override { return prefix_; }

 private:
  std::map<std::string, Value, std::less<>> info_;
  std::filesystem::path prefix_;
};

}  // namespace chorvale::platform
