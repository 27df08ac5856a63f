#pragma once
// The window's GTK parts: the style sheet of the current skin, and the
// highlight shown while files are dragged over the window.

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "settings/skin.hpp"
#include "shell/chorvale_app.hpp"

namespace chorvale::shell::gtk {

// Sets the display's one style sheet of ours from the skin; each call
// replaces what the last one set.
void applyAppearance(const settings::Skin& skin);

// The accent at 0.14 over the window, with a dashed rounded frame 8 points
// in from its edges. It takes no input.
std::shared_ptr<platform::View> makeDropHighlight(const settings::SkinColors& colors);

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

// The splash over the window: the film for the window's shape, the mute
// button when the splash sings, a tap to skip, and the timeline polled
// every 30 ms. `finished` runs once when it is over (at once when the film
// is missing), never after the view is gone.
struct SplashServices {
  std::shared_ptr<platform::Films> films;
  std::optional<std::filesystem::path> resourceFolder;
  std::shared_ptr<platform::SettingsStore> settings;
  std::function<void(std::function<void()>)> later;  // the main queue
};
std::shared_ptr<platform::View> makeSplashView(const settings::SkinSplash& splash, int bird, double width,
                                               double height, SplashServices services, std::function<void()> finished);

}  // namespace chorvale::shell::gtk

namespace chorvale::shell {
class MacUpdater;
class ScreenUsage;
}  // namespace chorvale::shell

namespace chorvale::shell::gtk {

// Makes `screen` a screen of the usage statistics under `name`: it appears
// whenever the widget comes on screen and disappears when it goes.
void usageScreen(GtkWidget* screen, std::weak_ptr<ScreenUsage> usage, std::string name);

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

// The update banner at the bottom of the window, redrawn on every change
// of the updater; empty while there is nothing to offer. Its card is at
// most 520 points wide, centred. `skin` gives the
// colours and card radius each time it is drawn.
std::shared_ptr<platform::View> makeUpdateBanner(MacUpdater& updater, std::function<settings::Skin()> skin);

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

// The window's own keys: Ctrl+1, Ctrl+2 and Ctrl+3 select Home, Library and
// Settings, Ctrl+comma Settings, and Ctrl+O adds music from any tab. They
// call the window's actions "shell.tab" (the tab's index) and
// "shell.add-music".
void installAppShortcuts(Gtk::Window& window, std::function<void(AppTab)> selectTab, std::function<void()> addMusic);

}  // namespace chorvale::shell::gtk
