#pragma once
// The window's looks from the current skin, as one style sheet: serif bold
// titles, the tab bar in the skin's background with a line-coloured shadow
// and the accent as its tint, search entries without a focus ring, and the
// palette classes the rows draw with.

#include <string>

#include "settings/skin.hpp"

namespace chorvale::shell {

std::string appearanceCss(const settings::Skin& skin);

}  // namespace chorvale::shell
