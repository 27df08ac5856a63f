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

}  // namespace chorvale::testing
