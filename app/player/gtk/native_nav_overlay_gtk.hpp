#pragma once
// The page's native Back and Done buttons drawn over the player's web view
// on GTK 4: each centred on the middle of the rectangle the page asked for,
// at its opacity, later buttons above earlier ones. Clicks outside the
// buttons reach the page.

#include <gtk/gtk.h>

#include <vector>

#include "platform/notification_centre.hpp"
#include "player/native_nav.hpp"
#include "settings/skin.hpp"

namespace chorvale::player::gtk {

class NativeNavOverlayWidget {
 public:
  // `page` is the widget the buttons lie over (the web view's); a press
  // posts on `centre`.
  NativeNavOverlayWidget(GtkWidget* page, const settings::SkinColors& colours,
                         platform::NotificationCentre& centre = platform::NotificationCentre::shared());
  ~NativeNavOverlayWidget();
  NativeNavOverlayWidget(const NativeNavOverlayWidget&) = delete;
  NativeNavOverlayWidget& operator=(const NativeNavOverlayWidget&) = delete;

  // The page with its buttons: the widget to put on screen.
  GtkWidget* widget() const { return overlay_; }

  // Replaces every button with these.
  void setButtons(std::vector<NativeNavButton> buttons);
  // Another skin: the buttons are drawn again in its colours.
  void setColours(const settings::SkinColors& colours);

  const NativeNavOverlay& overlay() const { return model_; }
  // The controls now shown, in stacking order (bottom first).
  const std::vector<GtkWidget*>& controls() const { return controls_; }

 private:
  void rebuild();

  GtkWidget* overlay_;
  GtkCssProvider* css_;
  platform::NotificationCentre& centre_;
  NativeNavOverlay model_;
  std::vector<GtkWidget*> controls_;
};

}  // namespace chorvale::player::gtk
