#include "platform/symbols.hpp"

#include <array>
#include <utility>

namespace chorvale::platform {
namespace {

// Names of the freedesktop and Adwaita symbolic icons.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kIcons{{
    {"house", "go-home-symbolic"},
    {"books.vertical", "accessories-dictionary-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
}};

}  // namespace

std::optional<std::string_view> desktopIconName(std::string_view symbol) {
  for (const auto& [name, icon] : kIcons) {
    if (name == symbol) return icon;
  }
  return std::nullopt;
}

}  // namespace chorvale::platform
