#pragma once
// The module view on GTK 4: a full-window page in the skin's paper, with
// the player's close control at its top trailing corner while no player
// could be opened. The player itself is a page of its own over it.

#include <gtk/gtk.h>

#include <memory>

#include "platform/shell.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "library/module_view.hpp"

namespace chorvale::player::gtk {

// The view's widget; it holds the model for as long as it lives. Its parts
// carry the CSS names "cv-module-paper" and "cv-module-close".
std::shared_ptr<platform::View> makeModuleView(std::shared_ptr<ModuleView> model, PlayerLooks looks);

}  // namespace chorvale::player::gtk
