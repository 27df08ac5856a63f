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
    {"person", "avatar-default-symbolic"},
    {"camera", "camera-photo-symbolic"},
    {"arrow.up.arrow.down", "view-sort-descending-symbolic"},
    {"arrow.down", "go-down-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"rectangle.stack.badge.plus", "document-new-symbolic"},
    {"play", "media-playback-start-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"square.and.arrow.up", "document-send-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"music.note", "emblem-music-symbolic"},
    {"music.note.list", "folder-music-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"folder", "folder-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"doc.viewfinder", "scanner-symbolic"},
    {"photo.on.rectangle", "image-x-generic-symbolic"},
    {"xmark.circle.fill", "window-close-symbolic"},
    {"checkmark.circle.fill", "object-select-symbolic"},
    {"circle", "radio-symbolic"},
};

}  // namespace

std::optional<std::string_view> desktopIconName(std::string_view symbol) {
  for (const auto& [name, icon] : kIcons) {
    if (name == symbol) return icon;
  }
  return std::nullopt;
}

}  // namespace chorvale::platform
