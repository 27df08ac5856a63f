#pragma once
// A skin's tile on GTK 4: its preview (background, paper, the little score,
// the decoration) in the tile skin's colours, framed, named and checked in
// the worn skin's.

#include <gtkmm.h>

#include "settings/skin.hpp"
#include "library/theme_tile.hpp"

namespace chorvale::settings::gtk {

// The score on a canvas of whatever size it is given.
class MiniStaffWidget : public Gtk::DrawingArea {
 public:
  explicit MiniStaffWidget(MiniStaff staff);

 private:
  MiniStaff staff_;
};

// The preview alone, exactly W by H, clipped to its rounded corners.
Gtk::Widget* makeThemePreview(const ThemeTile& tile);
// The tile: a button that calls `pick`, announced by the skin's name.
Gtk::Button* makeThemeTile(const ThemeTile& tile, const SkinColors& worn);

}  // namespace chorvale::settings::gtk
