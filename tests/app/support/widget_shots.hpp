#pragma once
// Widgets drawn off screen under Xvfb: a widget laid out at an asked size in
// a window of its own, rendered (CSS backgrounds and shadows included)
// into pixels, and kept as a PNG beside the test program when named.

#include <gtkmm.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/skin.hpp"
#include "support/main_loop.hpp"

namespace chorvale::testing {

// A downloaded texture: premultiplied B, G, R, A bytes.
struct Pixels {
  int width = 0, height = 0;
  std::vector<guchar> bgra;
  std::array<int, 3> at(double x, double y) const {
    const auto i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {bgra[i + 2], bgra[i + 1], bgra[i]};
  }
  int alpha(double x, double y) const {
    return bgra[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 + 3];
  }
  // Distinct colours on a grid of `step` pixels.
  std::size_t colours(int step = 3) const {
    std::set<std::array<int, 3>> seen;
    for (int y = 0; y < height; y += step)
      for (int x = 0; x < width; x += step) seen.insert(at(x, y));
    return seen.size();
  }
};

inline std::array<int, 3> rgb(const settings::SkinColor& c) {
  auto ch = [](double v) { return static_cast<int>(std::lround(v * 255)); };
  return {ch(c.red), ch(c.green), ch(c.blue)};
}

inline std::array<int, 3> rgb(std::uint32_t hex) {
  return {static_cast<int>(hex >> 16 & 0xFF), static_cast<int>(hex >> 8 & 0xFF), static_cast<int>(hex & 0xFF)};
}

inline int distance(std::array<int, 3> a, std::array<int, 3> b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Renders what `widget` draws now at its allocation, into a PNG `file`
// (under the screenshot folder) when one is named.
inline Pixels renderWidget(Gtk::Widget& widget, const std::string& file = {}) {
  Pixels p;
  int width = widget.get_width(), height = widget.get_height();
  GtkNative* native = GTK_IS_NATIVE(widget.gobj()) ? GTK_NATIVE(widget.gobj()) : gtk_widget_get_native(widget.gobj());
  if (width < 1 || height < 1 || !native) {
    ADD_FAILURE() << "the widget is not laid out";
    return p;
  }
  GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (!node) {
    ADD_FAILURE() << "nothing drawn";
    return p;
  }
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds);
  gsk_render_node_unref(node);
  if (!file.empty()) {
    auto out = std::filesystem::path(CHORVALE_SCREENSHOT_DIR) / file;
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(gdk_texture_save_to_png(texture, out.c_str())) << out;
  }
  p.width = gdk_texture_get_width(texture);
  p.height = gdk_texture_get_height(texture);
  p.bgra.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  gdk_texture_download(texture, p.bgra.data(), static_cast<gsize>(p.width) * 4);
  g_object_unref(texture);
  return p;
}

// A window holding `child` at exactly width × height (or its own size for
// -1), shown until the test ends.
class ShotWindow {
 public:
  ShotWindow(Gtk::Widget& child, int width, int height) : child_(child) {
    frame_ = Gtk::make_managed<Gtk::Box>();
    frame_->set_halign(Gtk::Align::START);
    frame_->set_valign(Gtk::Align::START);
    child.set_size_request(width, height);
    frame_->append(child);
    window_.set_default_size(std::max(width, 200) + 40, std::max(height, 200) + 40);
    window_.set_child(*frame_);
    window_.present();
    EXPECT_TRUE(spinUntil([&] {
      return child.get_mapped() && (width < 0 || child.get_width() == width) &&
             (height < 0 || child.get_height() == height);
    })) << child.get_width()
        << "x" << child.get_height();
    settle();
  }
  ~ShotWindow() {
    window_.unset_child();
    window_.close();
    spinUntil([] { return false; }, 0.02);
  }
  // Lets pending layout and drawing happen.
  static void settle(double seconds = 0.1) {
    spinUntil([] { return false; }, seconds);
  }
  Gtk::Window& window() { return window_; }

 private:
  Gtk::Widget& child_;
  Gtk::Box* frame_ = nullptr;
  Gtk::Window window_;
};

}  // namespace chorvale::testing
