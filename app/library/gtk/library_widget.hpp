#pragma once
// The Library tab on GTK 4: the model of library/catalog_view.hpp over the
// skin's library scenery, with a bar of title, search, sort, camera and
// "+" atop a stack of the list and the collections pushed on it.

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "library/catalog_view.hpp"
#include "platform/main_actor.hpp"
#include "platform/shell.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::library::gtk {

struct LibraryScreenSetup {
  CatalogView::Environment model;
  settings::SkinStore* skins = nullptr;
  std::shared_ptr<platform::Executor> mainActor;
  bool reduceMotion = false;
  // Marks a pushed collection's page as the usage screen "collection".
  std::function<void(GtkWidget* page, const std::string& screen)> usageScreen;
};

// Keys: Up and Down move between rows, Enter or Space opens, F2 renames,
// Delete deletes, Ctrl+E exports, Ctrl+P plays, the Menu key or Shift+F10
// opens the row's menu; Ctrl+F searches (Down or Enter then goes to the
// first row), Ctrl+N scans, Ctrl+J joins; Alt+Left, Backspace or Escape
// goes back from a collection, Escape clears a search.
std::shared_ptr<platform::View> makeLibraryScreen(LibraryScreenSetup setup);

}  // namespace chorvale::library::gtk
