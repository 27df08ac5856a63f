#pragma once
// The window's GTK parts: the style sheet of the current skin, and the
// highlight shown while files are dragged over the window.

#include <gtkmm.h>

#include <memory>

#include "platform/shell.hpp"
#include "settings/skin.hpp"

namespace chorvale::shell::gtk {

// Sets the display's one style sheet of ours from the skin; each call
// replaces what the last one set.
void applyAppearance(const settings::Skin& skin);

// The accent at 0.14 over the window, with a dashed rounded frame 8 points
// in from its edges. It takes no input.
std::shared_ptr<platform::View> makeDropHighlight(const settings::SkinColors& colors);

}  // namespace chorvale::shell::gtk
