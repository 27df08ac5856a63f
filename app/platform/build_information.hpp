#pragma once
// What the build says about the application: the values of its information
// list ("CFBundleVersion", "ChorvaleUpdateURL", "ChorvaleCloudSync", ...) and
// where its resource folders lie ("KYVModels", "Starter", "PlayerWeb", the
// films and sounds).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value.hpp"

namespace chorvale::platform {

class BuildInformation {
 public:
  virtual ~BuildInformation() = default;

  // The information-list value under the key; nothing when it is absent.
  virtual std::optional<Value> infoValue(std::string_view key) const = 0;
  // The folder of the application's resources; nothing when it has none.
  virtual std::optional<std::filesystem::path> resourceFolder() const = 0;
  // The folder the application is installed in (its prefix, or the build
  // tree's layout of it).
  virtual std::filesystem::path bundleFolder() const = 0;

  // The value under the key when it is a text.
  std::optional<std::string> infoText(std::string_view key) const;
  // True exactly when the key holds the text "YES".
  bool infoFlag(std::string_view key) const;
  // The resource file `name`.`extension` in the resource folder, when it exists.
  std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const;
};

}  // namespace chorvale::platform
