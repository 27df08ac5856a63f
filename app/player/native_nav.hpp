#pragma once
// The native buttons the player page asks for (a round Back and a Done),
// laid over the page where the page wants them, and the notices that carry
// the page's list to the screen and a press back to the page.
//
// The page sends {"type": "nav", "buttons": [{"id", "kind", "x", "y",
// "width", "height", "alpha"?}, ...]}; each message replaces the whole list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/notification_centre.hpp"

namespace chorvale::player {

// The player's notices on the shared centre (no sender; values under plain keys).
// "buttons": std::vector<NativeNavButton>.
inline constexpr const char* kPlayerNavNotice = "ChorvalePlayerNav";
// "id" and "kind": std::string.
inline constexpr const char* kPlayerNavPressedNotice = "ChorvalePlayerNavPressed";
// "shown": bool.
inline constexpr const char* kPlayerCloseShownNotice = "ChorvalePlayerCloseShown";
// No values: an Escape (or a Back) the page did not take.
inline constexpr const char* kPlayerEscapeLeftNotice = "ChorvalePlayerEscapeLeft";

// In the player view's coordinates (origin top left, logical pixels), the
// space the page draws in.
struct NavRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool operator==(const NavRect&) const = default;
};

struct NativeNavButton {
  enum class Kind { back, done };

  std::string id;
  Kind kind = Kind::back;
  NavRect rect;
  double alpha = 1;  // in 0...1

  bool operator==(const NativeNavButton&) const = default;

  // One button from one entry of "buttons"; nothing when "id" is not a text,
  // "kind" not exactly "back" or "done", a side not a number, or the width
  // or height not above 0. A missing or non-number "alpha" is 1; it is
  // clamped into 0...1 (NaN gives 0).
  static std::optional<NativeNavButton> fromMessage(const nlohmann::json& entry);
  // The buttons of a "nav" body that parse, in order; empty when "buttons"
  // is missing or not a list.
  static std::vector<NativeNavButton> list(const nlohmann::json& body);

  // Posts kPlayerNavPressedNotice once with the id and the kind's name.
  void press(platform::NotificationCentre& centre = platform::NotificationCentre::shared()) const;
};

std::string_view navKindName(NativeNavButton::Kind kind);  // "back", "done"

// The list under "buttons" of a kPlayerNavNotice; empty when it is missing
// or not such a list.
std::vector<NativeNavButton> navButtonsOf(const platform::Notification& notice);

// Where the overlay puts one control: centred on the middle of the page's
// rectangle, at the button's opacity.
struct NavPlacement {
  NativeNavButton button;
  double centreX = 0;
  double centreY = 0;
  // Back: the circle's edge, the larger of 44 and the rectangle's shorter
  // side. Done keeps its own size (0 here).
  double side = 0;
};

inline constexpr double kBackMinimumSide = 44;

// The layer of native controls over the page. It holds nothing but the list
// the screen gives it; later buttons lie above earlier ones.
struct NativeNavOverlay {
  std::vector<NativeNavButton> buttons;
  // In list order: the stacking order, bottom first.
  std::vector<NavPlacement> layout() const;
};

// The two controls' looks, which every platform draws alike: Done a pill in
// the skin's accent with semibold text; Back the symbol on a translucent
// circle of the skin's surface, coloured ink.
struct DoneControl {
  static constexpr std::string_view kLabel = "Done";
};
struct BackControl {
  static constexpr std::string_view kSymbol = "chevron.backward";
  static constexpr std::string_view kAccessibleLabel = "Back";
  static constexpr double kSymbolSize = 19;
};

}  // namespace chorvale::player
