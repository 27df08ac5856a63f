/*
 * Works out the radii, paddings, symbol sizes and colour roles of the pill and round buttons,
 * without drawing anything.
 */
#include "library/design/design_kit.hpp"

#include <algorithm>
#include <cmath>

namespace chorvale::library {

using N = ColorRole::Name;

double PillShape::cornerRadius(double width, double height, settings::ButtonShape shape) const {
  double w = width - 2 * inset, h = height - 2 * inset;
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return 0;
  // A 100 by 50 pill inset by 0.5 leaves 99 by 49, so half is 24.5: a capsule takes that, a
  // rounded pill takes 14. At 30 by 20 without inset, the rounded pill is cut to 10.
  double half = std::min(w, h) / 2;
  return shape == settings::ButtonShape::rounded ? std::min(kRoundedRadius, half) : half;
}

ShapePath PillShape::path(const settings::SkinRect& rect, settings::ButtonShape shape) const {
  settings::SkinRect inner{rect.x + inset, rect.y + inset, rect.width - 2 * inset, rect.height - 2 * inset};
  // The outer size is passed, since cornerRadius takes the inset off itself.
  return ShapePath::roundedRect(inner, cornerRadius(rect.width, rect.height, shape));
}

PillButtonStyle::Look PillButtonStyle::look() const {
  Look l;
  l.horizontalPadding = wide ? 20 : 18;
  if (kind == PillKind::accent) {
    l.foreground = {N::onAccent};
    l.fill = {N::accent};
    l.shadow = {{N::accent, 0.32}, 12, 0, 8};
  } else {
    l.foreground = {N::ink};
    l.fill = {N::surface, 0.42};
    l.border = Border{{N::line}, 1, 0.5};
    // Clear resolves to opacity 0, so an outline pill casts no shadow.
    l.shadow = {{N::clear}, 12, 0, 8};
  }
  return l;
}

int RoundIconButton::symbolPixels() const {
  double s = size * 0.42;
  if (!std::isfinite(s) || s <= 0) return 0;
  // The cap keeps a huge size within the range of int.
  return static_cast<int>(std::lround(std::min(s, 4096.0)));
}

ColorRole RoundIconButton::foreground() const { return {kind == PillKind::accent ? N::onAccent : N::ink}; }

ColorRole RoundIconButton::circle() const { return {kind == PillKind::accent ? N::accent : N::pale}; }

}  // namespace chorvale::library
