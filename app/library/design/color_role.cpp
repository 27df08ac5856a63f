/*
 * Turns a colour role into a concrete colour of one skin and into the CSS classes that carry it.
 * paletteCss walks a fixed table of roles and percents, resolves each pair against the skin and
 * writes its rules under the names cssClass gives. A widget that takes its class from cssClass
 * therefore finds a rule only when the role's opacity is one of the listed percents.
 */
#include "library/design/color_role.hpp"

#include <cmath>

namespace chorvale::library {

namespace {

using N = ColorRole::Name;

// A role added to the enum needs an entry here, or it gets no CSS classes, and a case in resolve.
constexpr N kNames[] = {N::accent,  N::accentSoft, N::onAccent, N::ink,   N::inkMuted,   N::gray, N::line,
                        N::surface, N::pale,       N::shadow,   N::paper, N::background, N::red,  N::orange,
                        N::green,   N::sky,        N::purple,   N::white, N::clear};
constexpr int kPercents[] = {100, 60, 45, 14, 12};

}  // namespace

settings::SkinColor resolve(const ColorRole& role, const settings::SkinColors& c) {
  settings::SkinColor base;
  switch (role.name) {
    case N::accent:
      base = c.accent;
      break;
    case N::accentSoft:
      base = c.accentSoft;
      break;
    case N::onAccent:
      base = c.onAccent;
      break;
    case N::ink:
      base = c.ink;
      break;
    case N::inkMuted:
      base = c.inkMuted;
      break;
    case N::gray:
      base = c.gray;
      break;
    case N::line:
      base = c.line;
      break;
    case N::surface:
      base = c.surface;
      break;
    case N::pale:
      base = c.pale;
      break;
    case N::shadow:
      base = c.shadow;
      break;
    case N::paper:
      base = c.paper;
      break;
    case N::background:
      base = c.background;
      break;
    case N::red:
      base = c.red;
      break;
    case N::orange:
      base = c.orange;
      break;
    case N::green:
      base = c.green;
      break;
    case N::sky:
      base = c.sky;
      break;
    case N::purple:
      base = c.purple;
      break;
    case N::white:
      base = {1, 1, 1, 1};
      break;
    case N::clear:
      return {0, 0, 0, 0};
  }
  // The opacities multiply: a palette colour at 0.5 under a role at 0.6 comes out at 0.3.
  return base.withOpacity(base.opacity * role.opacity);
}

std::string cssClass(const ColorRole& role, bool background) {
  // Rounded, not cut: 0.29 * 100 falls just under 29 in binary and would otherwise give 28.
  return std::string(background ? "cv-bg-" : "cv-fg-") + std::string(colorName(role.name)) + "-" +
         std::to_string(static_cast<int>(std::lround(role.opacity * 100)));
}

std::string paletteCss(const settings::SkinColors& colors) {
  std::string css;
  // 19 roles at 5 percents, each as foreground and background, make 190 rules.
  for (auto n : kNames)
    for (auto percent : kPercents) {
      ColorRole role{n, percent / 100.0};
      auto c = resolve(role, colors);
      auto value = settings::cssRgba(c, c.opacity, 3);
      css += "." + cssClass(role, false) + " { color: " + value + "; }\n";
      css += "." + cssClass(role, true) + " { background-color: " + value + "; }\n";
    }
  return css;
}

}  // namespace chorvale::library
