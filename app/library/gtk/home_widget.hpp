#pragma once
// The Home tab on GTK 4: the model of library/home_view.hpp over the
// skin's home scenery, in a column at most 520 points wide.

#include <memory>

#include "library/home_view.hpp"
#include "platform/main_actor.hpp"
#include "platform/shell.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::library::gtk {

struct HomeScreenSetup {
  HomeView::Environment model;
  settings::SkinStore* skins = nullptr;
  std::shared_ptr<platform::Executor> mainActor;
  bool reduceMotion = false;
};

// The record is read again each time the screen comes into view and after
// every change of the catalogue; the focus then starts on the continue card
// when it shows, else on "Open my music".
std::shared_ptr<platform::View> makeHomeScreen(HomeScreenSetup setup);

}  // namespace chorvale::library::gtk
