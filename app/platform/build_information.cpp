/*
 * Reads typed answers out of the raw values and the resource folder that a subclass supplies; what
 * is absent or of another kind comes back as nothing, or as false for a flag.
 */
#include "platform/build_information.hpp"

#include <system_error>

namespace chorvale::platform {

std::optional<std::string> BuildInformation::infoText(std::string_view key) const {
  auto v = infoValue(key);
  if (!v || !v->text()) return std::nullopt;
  return *v->text();
}

bool BuildInformation::infoFlag(std::string_view key) const { return infoText(key) == "YES"; }

std::optional<std::filesystem::path> BuildInformation::resource(std::string_view name,
                                                                std::string_view extension) const {
  auto folder = resourceFolder();
  if (!folder || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string file(name);
  if (!extension.empty()) file += "." + std::string(extension);
  auto path = *folder / file;
  // With an error code the test does not throw; a missing file, a folder or a failed lookup gives
  // nothing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace chorvale::platform
