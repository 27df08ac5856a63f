#include "platform/symbols.hpp"

#include <array>
#include <utility>

namespace chorvale::platform {
namespace {

// Names of the freedesktop and Adwaita symbolic icons.
// Sized by its entries, so that adding one touches only its own line.
constexpr std::pair<std::string_view, std::string_view> kIcons[] = {
    {"house", "go-home-symbolic"},
    {"books.vertical", "accessories-dictionary-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.backward", "go-previous-symbolic"},
    {"icloud", "weather-overcast-symbolic"},
    {"book.closed", "accessories-dictionary-symbolic"},
    {"exclamationmark.circle", "dialog-information-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"number.circle", "view-list-ordered-symbolic"},
    {"doc.zipper", "package-x-generic-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"speaker.wave.2.fill", "audio-volume-high-symbolic"},
    {"speaker.slash.fill", "audio-volume-muted-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"plus", "list-add-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
};

}  // namespace

std::optional<std::string_view> desktopIconName(std::string_view symbol) {
  for (const auto& [name, icon] : kIcons) {
    if (name == symbol) return icon;
  }
  return std::nullopt;
}

}  // namespace chorvale::platform
