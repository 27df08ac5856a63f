#pragma once
// The rows that list pieces and the page strip, on GTK 4: they draw what the
// models of library/score_row.hpp hold, in the palette's CSS classes
// (paletteCss, installed by the window's appearance).

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "catalogue/catalog_store.hpp"
#include "library/score_row.hpp"
#include "platform/shell.hpp"
#include "settings/skin.hpp"

namespace chorvale::library::gtk {

// Cells drawn from the palette the strip was made with; a reading cell's
// bar sweeps unless motion is reduced.
class PageStripWidget : public Gtk::DrawingArea {
 public:
  PageStripWidget(PageStrip strip, const settings::SkinColors& colors, bool reduceMotion);
  ~PageStripWidget() override;

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  PageStrip strip_;
  settings::SkinColors colors_;
  bool reduceMotion_;
  guint tick_ = 0;
  double sweep_ = 0;  // 0 at the top, 1 at the bottom
};

// The section as a menu model: its header as the first item, then each
// entry as an item with its symbol's icon and the action "row.bars-off"
// aimed at the entry's text; the menu draws each item with a widget of
// ours (the custom child "bars-off-header", and one named by the entry's
// text). Nothing when the section is absent.
Glib::RefPtr<Gio::Menu> barNumbersOffMenu(const BarNumbersOffMenuSection& section);
// The actions of a row's context menu, inserted as the group "row":
// "bars-off" (a text) is disabled and does nothing.
Glib::RefPtr<Gio::SimpleActionGroup> rowMenuActions();
// The row's context menu, section by section; empty when it has none.
Glib::RefPtr<Gio::Menu> rowContextMenu(const ScoreRow& row);

// That menu as a new managed popover, its entries drawn with their symbols.
Gtk::PopoverMenu* makeRowContextMenu(const ScoreRow& row);

// A new managed widget for the row; `preview`, when given, is the picture
// of row.previewURL already read. With `barsOffMenu` the "Bar numbers"
// section opens as its menu on a secondary click or a long press when it
// has anything to show; the library screens give their rows a menu of
// their own.
Gtk::Widget* makeScoreRow(const ScoreRow& row, const settings::SkinColors& colors, bool reduceMotion,
                          const Glib::RefPtr<Gdk::Texture>& preview = {}, bool barsOffMenu = true);

}  // namespace chorvale::library::gtk
