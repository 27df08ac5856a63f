#include "shell/gtk/window_gtk.hpp"

#include <cmath>

#include "platform/linux/gtk_view.hpp"
#include "shell/appearance.hpp"

namespace chorvale::shell::gtk {

void applyAppearance(const settings::Skin& skin) {
  static Glib::RefPtr<Gtk::CssProvider> provider;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  if (!provider) {
    provider = Gtk::CssProvider::create();
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  provider->load_from_data(appearanceCss(skin));
}

std::shared_ptr<platform::View> makeDropHighlight(const settings::SkinColors& colors) {
  auto* area = Gtk::make_managed<Gtk::DrawingArea>();
  area->set_hexpand(true);
  area->set_vexpand(true);
  area->set_can_target(false);
  auto accent = colors.accent;
  area->set_draw_func([accent](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    cr->set_source_rgba(accent.red, accent.green, accent.blue, 0.14);
    cr->paint();
    constexpr double kInset = 8, kRadius = 18, kLine = 4;
    // The border lies inside the rectangle's edge.
    double x = kInset + kLine / 2, y = kInset + kLine / 2;
    double w = width - 2 * x, h = height - 2 * y, r = kRadius - kLine / 2;
    if (w <= 2 * r || h <= 2 * r) return;
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgba(accent.red, accent.green, accent.blue, accent.opacity);
    cr->set_line_width(kLine);
    cr->set_line_cap(Cairo::Context::LineCap::BUTT);
    cr->set_line_join(Cairo::Context::LineJoin::MITER);
    cr->set_miter_limit(10);
    cr->set_dash(std::vector<double>{12, 8}, 0);
    cr->stroke();
  });
  return std::make_shared<platform::GtkView>(GTK_WIDGET(area->gobj()));
}

}  // namespace chorvale::shell::gtk
