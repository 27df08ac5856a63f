#pragma once
// The small kit that gives the screens one look in every skin: the pill
// button with its outline, the round icon button, the card on the skin's
// paper, and the screen that lies over the skin's scenery. Each is a model
// of numbers and colour roles; the widgets of design/gtk draw what it says.
// Sizes are in points.

#include <optional>
#include <string>

#include "library/design/color_role.hpp"
#include "library/design/shape_path.hpp"
#include "settings/skin.hpp"

namespace chorvale::library {

// A shadow under a shape: its colour, blur radius and offset.
struct ShadowLook {
  ColorRole color;
  double radius = 0;
  double x = 0;
  double y = 0;
  bool operator==(const ShadowLook&) const = default;
};

// The outline of a pill button: a rectangle with 14-point corners
// ("rounded" skins) or a capsule, inside the rectangle inset by `inset`.
struct PillShape {
  double inset = 0;

  static constexpr double kRoundedRadius = 14;

  // The corner radius in a rectangle of that size once inset: 14 cut to
  // half the shorter side, or half the shorter side for a capsule; 0 when
  // nothing is left.
  double cornerRadius(double width, double height, settings::ButtonShape shape) const;
  // The outline in the rectangle; empty when the inset leaves no area.
  ShapePath path(const settings::SkinRect& rect, settings::ButtonShape shape) const;
  PillShape insetBy(double amount) const { return {inset + amount}; }
};

enum class PillKind { accent, outline };

struct PillButtonStyle {
  PillKind kind = PillKind::accent;
  bool wide = false;

  struct Border {
    ColorRole color;
    double width = 0;
    // The line is stroked along the outline inset by half its width, so
    // that it lies entirely inside the shape's edge.
    double inset = 0;
    bool operator==(const Border&) const = default;
  };
  struct Look {
    double fontSize = 16;
    bool bold = true;
    ColorRole foreground;
    double horizontalPadding = 0;
    double verticalPadding = 15;
    ColorRole fill;
    std::optional<Border> border;
    ShadowLook shadow;  // a clear colour for none
    double pressedOpacity = 0.82;
    bool operator==(const Look&) const = default;
  };

  Look look() const;
  // The whole button's opacity, shadow included.
  double opacity(bool pressed) const { return pressed ? look().pressedOpacity : 1; }
};

// A circular button showing one symbol.
struct RoundIconButton {
  std::string systemName;
  std::string label;  // also the tooltip
  PillKind kind = PillKind::outline;
  double size = 40;

  // The symbol's size, size x 0.42 to the nearest whole pixel (17 for 40).
  int symbolPixels() const;
  ColorRole foreground() const;
  ColorRole circle() const;
  ShadowLook shadow() const { return {{ColorRole::Name::shadow, 0.08}, 6, 0, 4}; }
};

// A card of content on the skin's paper: leading-aligned, 10 points
// between its items, `padding` on every edge.
struct PaperCard {
  double padding = 0;

  static constexpr double kSpacing = 10;
  ColorRole background() const { return {ColorRole::Name::paper}; }
  ColorRole foreground() const { return {ColorRole::Name::ink}; }
  double cornerRadius(const settings::SkinShape& shape) const { return shape.cardRadius; }
  ShadowLook shadow() const { return {{ColorRole::Name::shadow, 0.08}, 12, 0, 8}; }
};

// A screen over the skin's scenery for its role, which the skin falls back
// from when it does not decorate that role.
struct DesignScreen {
  settings::SceneRole scene = settings::SceneRole::library;
  const settings::SkinScene& sceneryIn(const settings::Skin& skin) const { return skin.scene(scene); }
};

// A text in the skin's title style: the serif family, bold, at the size, in
// the skin's ink.
struct SkinTitle {
  double size = 0;
  static constexpr const char* kFamily = "serif";
  ColorRole color() const { return {ColorRole::Name::ink}; }
};

}  // namespace chorvale::library
