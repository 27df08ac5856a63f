#pragma once
// Looking through a widget tree in the window tests: the first widget that
// a test wants (and every label's text, from widget_pictures.hpp).

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "support/widget_pictures.hpp"

namespace chorvale::testing {

inline GtkWidget* findWidget(GtkWidget* w, const std::function<bool(GtkWidget*)>& wanted) {
  if (wanted(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = findWidget(c, wanted)) return found;
  return nullptr;
}

// Every scroller under `w` at its end, where a screen's last card stands.
inline void scrollToEnd(GtkWidget* w) {
  if (GTK_IS_SCROLLED_WINDOW(w)) {
    GtkAdjustment* a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
    gtk_adjustment_set_value(a, gtk_adjustment_get_upper(a));
  }
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) scrollToEnd(c);
}

}  // namespace chorvale::testing
