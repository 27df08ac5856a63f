#pragma once
// A resource folder of our own (the built art, or an empty one) as the build's.

#include <filesystem>
#include <optional>

#include "platform/build_information.hpp"

namespace chorvale::testing {

struct ResourceFolder : platform::BuildInformation {
  explicit ResourceFolder(std::filesystem::path root) : root(std::move(root)) {}
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  std::optional<std::filesystem::path> resourceFolder() const override { return root; }
  std::filesystem::path bundleFolder() const override { return root; }
  std::filesystem::path root;
};

}  // namespace chorvale::testing
