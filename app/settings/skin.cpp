/*
 * Converts skin values to text and back, and settles which dresses a skin follows and which scene
 * a role gets. Both CSS writers send their channels through one rounding helper, so they agree on
 * each channel's value. The enum readers compare against what the writers return, so a single
 * table of names serves both directions. Nothing here keeps state between calls.
 */
#include "settings/skin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/unicode_text.hpp"

namespace chorvale::settings {

namespace {

// Indexed by the enumerator's integer value, so the order must match the declaration of SceneRole.
constexpr std::string_view kRoleTexts[] = {"home", "library", "collection", "camera", "settings", "piece", "player"};
constexpr std::string_view kModeTexts[] = {"picture", "paper"};

// Split at every "/", keeping empty parts; an empty text is one empty part.
std::vector<std::string_view> dressParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

// Clamping comes before scaling, so 1.2 still gives 255; 0.5 becomes 127.5 and rounds up to 128.
int channel(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

std::string cssRgba(const SkinColor& c, double opacity, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.*f)", channel(c.red), channel(c.green), channel(c.blue), decimals,
                std::clamp(opacity, 0.0, 1.0));
  return text;
}

std::string cssHex(const SkinColor& c) {
  // Seven characters and the terminator fit exactly, because channel() never exceeds two
  // hexadecimal digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(c.red), channel(c.green), channel(c.blue));
  return text;
}

SkinColor SkinColor::hex(std::uint32_t rgb) {
  // 0xff8000 gives red 1, green 128/255 and blue 0; bits above the lowest 24 are ignored.
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1};
}

std::string_view sceneRoleText(SceneRole role) { return kRoleTexts[static_cast<int>(role)]; }

std::optional<SceneRole> sceneRoleFromText(std::string_view text) {
  for (auto role : kAllSceneRoles)
    if (sceneRoleText(role) == text) return role;
  return std::nullopt;
}

std::string_view groundModeText(GroundMode mode) { return kModeTexts[static_cast<int>(mode)]; }

std::optional<GroundMode> groundModeFromText(std::string_view text) {
  for (auto mode : {GroundMode::picture, GroundMode::paper})
    if (groundModeText(mode) == text) return mode;
  return std::nullopt;
}

bool DressFollowing::isFollowing(std::string_view dress) const {
  if (follows.empty()) return false;
  const auto wanted = dressParts(dress);
  for (const auto& pattern : follows) {
    const auto parts = dressParts(pattern);
    if (parts.size() != wanted.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < parts.size() && matches; ++i)
      matches = parts[i] == "*" || platform::text::canonicallyEqual(parts[i], wanted[i]);
    if (matches) return true;
  }
  return false;
}

const SkinScene& Skin::scene(SceneRole role) const {
  // The result refers into this skin's map, so it must not outlive the skin.
  if (auto it = scenes.find(role); it != scenes.end()) return it->second;
  if (auto it = scenes.find(SceneRole::library); it != scenes.end()) return it->second;
  // The map is ordered by role, so its first entry is the first role the skin has.
  if (scenes.empty()) throw std::logic_error("The skin \"" + id + "\" has no scenes.");
  return scenes.begin()->second;
}

}  // namespace chorvale::settings
