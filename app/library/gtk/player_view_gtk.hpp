#pragma once
// The player screen on GTK 4: the ground, the waiting card, the page with
// its native buttons (or the failure view), the close control and, for the
// streaming player, the run's banner at its top. It draws what the model
// of library/player_view.hpp says and fades between its states.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/main_actor.hpp"
#include "platform/shell.hpp"
#include "library/player_view.hpp"
#include "settings/skin.hpp"

namespace chorvale::player::gtk {

struct PlayerLooks {
  std::function<settings::Skin()> skin;           // read each time the screen is drawn
  std::shared_ptr<platform::Executor> mainActor;  // the bird's song
  bool reduceMotion = false;                      // no fades
};

// The screen's widget; the view holds the model for as long as it lives.
std::shared_ptr<platform::View> makePlayerView(std::shared_ptr<PlayerView> model, PlayerLooks looks);

// The player screen's close control, 38 × 38 and labelled "Close", for a
// page's top trailing corner; a click calls `pressed` on the next turn of
// `mainActor` (at once without one).
GtkWidget* makeCloseControl(const settings::Skin& skin, std::shared_ptr<platform::Executor> mainActor,
                            std::function<void()> pressed);

// The parts the window tests look at, by their CSS names: "cv-player-loader",
// "cv-player-content", "cv-player-failure", "cv-player-close",
// "cv-player-ground" and "cv-player-banner".
GtkWidget* playerPart(GtkWidget* screen, const char* name);

}  // namespace chorvale::player::gtk
