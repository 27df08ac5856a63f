/*
 * Turns the page's JSON list of buttons into checked values, places them for the overlay and
 * reports presses. list passes each entry to fromMessage and keeps the good ones; navButtonsOf
 * takes such a list out of a notice, and layout computes the positions. A press travels the other
 * way, as a notice with the button's id and kind.
 */
#include "player/native_nav.hpp"

#include <algorithm>
#include <cmath>

namespace chorvale::player {

std::string_view navKindName(NativeNavButton::Kind kind) {
  return kind == NativeNavButton::Kind::back ? "back" : "done";
}

std::optional<NativeNavButton> NativeNavButton::fromMessage(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) return std::nullopt;
  auto kind = entry.find("kind");
  if (kind == entry.end() || !kind->is_string()) return std::nullopt;
  NativeNavButton button;
  button.id = id->get<std::string>();
  const auto& kindName = kind->get_ref<const std::string&>();
  if (kindName == "back")
    button.kind = Kind::back;
  else if (kindName == "done")
    button.kind = Kind::done;
  else
    return std::nullopt;
  // The two arrays run in parallel: keys[i] names the JSON value that fills sides[i], so their
  // order must match.
  double* sides[] = {&button.rect.x, &button.rect.y, &button.rect.width, &button.rect.height};
  const char* keys[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto v = entry.find(keys[i]);
    if (v == entry.end() || !v->is_number()) return std::nullopt;
    *sides[i] = v->get<double>();
  }
  // Written as "not above 0" so that NaN is refused along with zero and negative sizes.
  if (!(button.rect.width > 0) || !(button.rect.height > 0)) return std::nullopt;
  double alpha = 1;
  if (auto a = entry.find("alpha"); a != entry.end() && a->is_number()) alpha = a->get<double>();
  // Raised to 0 first (NaN included), then lowered to 1.
  if (!(alpha >= 0)) alpha = 0;
  // An alpha of 1.7 becomes 1, and -0.2 has already become 0.
  button.alpha = std::min(alpha, 1.0);
  return button;
}

std::vector<NativeNavButton> NativeNavButton::list(const nlohmann::json& body) {
  std::vector<NativeNavButton> out;
  if (!body.is_object()) return out;
  auto buttons = body.find("buttons");
  if (buttons == body.end() || !buttons->is_array()) return out;
  for (const auto& entry : *buttons) {
    // A bad entry is dropped alone; the others keep their order, which is also the stacking order.
    if (auto b = fromMessage(entry)) out.push_back(std::move(*b));
  }
  return out;
}

void NativeNavButton::press(platform::NotificationCentre& centre) const {
  centre.post(kPlayerNavPressedNotice, {{"id", id}, {"kind", std::string(navKindName(kind))}});
}

std::vector<NativeNavButton> navButtonsOf(const platform::Notification& notice) {
  if (const auto* buttons = notice.value<std::vector<NativeNavButton>>("buttons")) return *buttons;
  return {};
}

std::vector<NavPlacement> NativeNavOverlay::layout() const {
  std::vector<NavPlacement> out;
  out.reserve(buttons.size());
  for (const auto& b : buttons) {
    NavPlacement p{b, b.rect.midX(), b.rect.midY(), 0};
    // A Back of 30 by 50 gets a side of 44, and one of 60 by 80 gets 60. The centre stays that of
    // the page's rectangle, so a raised side grows evenly around it.
    if (b.kind == NativeNavButton::Kind::back)
      p.side = std::max(std::min(b.rect.width, b.rect.height), kBackMinimumSide);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace chorvale::player
