#pragma once
// A colour of the current skin's palette, named by its role, with an
// opacity; and the palette's CSS classes that widgets draw with.

#include <string>

#include "library/design/color_role_enums.hpp"
#include "settings/skin.hpp"

namespace chorvale::library {

struct ColorRole {
  using Name = ColorName;
  Name name = Name::clear;
  double opacity = 1;
  bool operator==(const ColorRole&) const = default;
};

// The palette's colour for the role, its own opacity times the role's.
settings::SkinColor resolve(const ColorRole& role, const settings::SkinColors& colors);
// CSS classes "cv-fg-<role>-<percent>" and "cv-bg-<role>-<percent>" for
// every role at the opacities the screens use (100, 60, 45, 14 and 12),
// from the palette.
std::string paletteCss(const settings::SkinColors& colors);
// The class for a role as foreground or background.
std::string cssClass(const ColorRole& role, bool background);

}  // namespace chorvale::library
