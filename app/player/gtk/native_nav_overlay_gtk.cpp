/*
 * Lays real GTK buttons over the page in a GtkOverlay, one for each placement the model's layout
 * gives. New buttons replace the model's list and rebuild the controls from scratch, while new
 * colours only reload the CSS provider that the controls share, so the widgets stay. A click
 * reaches the button's own press with the notification centre given at construction, so that
 * centre must outlive the controls.
 */
#include "player/gtk/native_nav_overlay_gtk.hpp"

#include <cmath>
#include <string>

#include "platform/symbols.hpp"

namespace chorvale::player::gtk {

namespace {

// Owned by the click connection. The button is a copy, so the model's list can be replaced while
// the control stands; the centre is only pointed to.
struct Press {
  NativeNavButton button;
  platform::NotificationCentre* centre;
};

// The zeroed minimums and padding of the Back rule leave its size to the request in makeControl,
// not to the theme.
std::string css(const settings::SkinColors& c) {
  using settings::cssRgba;
  return ".chorvale-nav-done { background: " + cssRgba(c.accent, 1) + "; color: " + cssRgba(c.onAccent, 1) +
         "; border: none; border-radius: 9999px; box-shadow: none; font-weight: 600; font-size: 17px;"
         " padding: 10px 20px; min-height: 0; }\n"
         ".chorvale-nav-back { background: " +
         cssRgba(c.surface, 0.72) + "; color: " + cssRgba(c.ink, 1) +
         "; border: none; border-radius: 9999px; box-shadow: none; padding: 0; min-width: 0; min-height: 0; }\n"
         ".chorvale-nav-back image { color: " +
         cssRgba(c.ink, 1) + "; -gtk-icon-size: 19px; }\n";
}

GtkWidget* makeControl(const NavPlacement& p, GtkCssProvider* provider, platform::NotificationCentre& centre) {
  GtkWidget* button = gtk_button_new();
  if (p.button.kind == NativeNavButton::Kind::done) {
    gtk_button_set_label(GTK_BUTTON(button), std::string(DoneControl::kLabel).c_str());
    gtk_widget_add_css_class(button, "chorvale-nav-done");
  } else {
    auto icon = platform::desktopIconName(BackControl::kSymbol).value_or("go-previous-symbolic");
    GtkWidget* image = gtk_image_new_from_icon_name(std::string(icon).c_str());
    gtk_image_set_pixel_size(GTK_IMAGE(image), static_cast<int>(BackControl::kSymbolSize));
    gtk_button_set_child(GTK_BUTTON(button), image);
    gtk_widget_add_css_class(button, "chorvale-nav-back");
    int side = static_cast<int>(std::lround(p.side));
    gtk_widget_set_size_request(button, side, side);
    // An icon has no text for a screen reader to speak, so the name is set here; -1 ends the
    // argument list.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   std::string(BackControl::kAccessibleLabel).c_str(), -1);
  }
  // Attached before the measuring below, because padding and font size count towards the natural
  // size.
  gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  gtk_widget_set_opacity(button, p.button.alpha);
  // A control the page has faded out takes no clicks.
  gtk_widget_set_can_target(button, p.button.alpha > 0);
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_valign(button, GTK_ALIGN_START);
  // Centred on the rectangle's middle: its own size decides where its corner goes.
  int width = 0, height = 0;
  gtk_widget_measure(button, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
  gtk_widget_measure(button, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
  // With centreX 100 and width 44 the margin is 78; with centreX 10 it would be -12, so it stops
  // at 0 and the button sits right of centre.
  gtk_widget_set_margin_start(button, std::max(0, static_cast<int>(std::lround(p.centreX - width / 2.0))));
  gtk_widget_set_margin_top(button, std::max(0, static_cast<int>(std::lround(p.centreY - height / 2.0))));
  auto* press = new Press{p.button, &centre};
  // The closure takes over `press` and deletes it when the connection goes, which happens at the
  // latest with the button.
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* pr = static_cast<Press*>(data);
        pr->button.press(*pr->centre);
      }),
      press, [](gpointer data, GClosure*) { delete static_cast<Press*>(data); }, GConnectFlags(0));
  return button;
}

}  // namespace

NativeNavOverlayWidget::NativeNavOverlayWidget(GtkWidget* page, const settings::SkinColors& colours,
                                               platform::NotificationCentre& centre)
    : overlay_(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new()))), css_(gtk_css_provider_new()), centre_(centre) {
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), page);
  gtk_widget_set_hexpand(overlay_, TRUE);
  gtk_widget_set_vexpand(overlay_, TRUE);
  setColours(colours);
}

// A parent may keep the overlay alive after this, so the controls, whose handlers point at the
// centre, are taken out first.
NativeNavOverlayWidget::~NativeNavOverlayWidget() {
  for (GtkWidget* c : controls_) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), c);
  g_object_unref(overlay_);
  g_object_unref(css_);
}

void NativeNavOverlayWidget::setButtons(std::vector<NativeNavButton> buttons) {
  model_.buttons = std::move(buttons);
  rebuild();
}

// Only colours vary in this text, so the sizes measured in makeControl and the margins set from
// them still hold.
void NativeNavOverlayWidget::setColours(const settings::SkinColors& colours) {
  auto text = css(colours);
  gtk_css_provider_load_from_data(css_, text.c_str(), static_cast<gssize>(text.size()));
}

void NativeNavOverlayWidget::rebuild() {
  // The overlay holds the references and removal can free a control, so the list is cleared before
  // anything reads it again.
  for (GtkWidget* c : controls_) gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), c);
  controls_.clear();
  for (const auto& p : model_.layout()) {
    GtkWidget* control = makeControl(p, css_, centre_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), control);
    controls_.push_back(control);
  }
}

}  // namespace chorvale::player::gtk
