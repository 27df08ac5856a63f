#pragma once
// Widgets of a real GTK window as a test sees them: the texts they show,
// the button that shows a text, and their picture, saved beside the program.

#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/main_loop.hpp"

namespace chorvale::testing {

inline std::vector<std::string> labelsOf(GtkWidget* w) {
  std::vector<std::string> out;
  if (GTK_IS_LABEL(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    auto more = labelsOf(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

inline bool showsText(GtkWidget* w, const std::string& text) {
  for (const auto& label : labelsOf(w))
    if (label == text) return true;
  return false;
}

// The first button under `w` (in tree order) that shows `text`.
inline GtkWidget* buttonShowing(GtkWidget* w, const std::string& text) {
  if (GTK_IS_BUTTON(w) && showsText(w, text)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = buttonShowing(c, text)) return found;
  return nullptr;
}

inline std::vector<GtkWidget*> buttonsUnder(GtkWidget* w) {
  std::vector<GtkWidget*> out;
  if (GTK_IS_BUTTON(w)) out.push_back(w);
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    auto more = buttonsUnder(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// A widget's border box (its content with padding and border) in the
// coordinates of `target`.
inline graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* target) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget, target, &r)) graphene_rect_init(&r, 0, 0, 0, 0);
  return r;
}
// Its size, padding and border included.
inline std::pair<int, int> outerSize(GtkWidget* widget) {
  auto r = boundsIn(widget, widget);
  return {static_cast<int>(r.size.width + 0.5f), static_cast<int>(r.size.height + 0.5f)};
}

struct Picture {
  GtkWidget* window = nullptr;
  float left = 0, top = 0;  // where the picture lies in the window
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  // Red, green, blue at a point of the picture.
  std::array<int, 3> at(int x, int y) const {
    auto i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bgra[i + 2], bgra[i + 1], bgra[i]};
  }
  // At the point (x, y) of a widget's border box.
  std::array<int, 3> at(GtkWidget* widget, float x, float y) const {
    auto r = boundsIn(widget, window);
    return at(static_cast<int>(r.origin.x + x - left), static_cast<int>(r.origin.y + y - top));
  }
  // How many colours a sample of every fifth pixel holds: a blank picture has one.
  std::size_t colours() const {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 2 < bgra.size(); i += 4 * 5)
      seen.insert(static_cast<std::uint32_t>(bgra[i]) << 16 | bgra[i + 1] << 8 | bgra[i + 2]);
    return seen.size();
  }
};

namespace detail {

// Each widget's place in its parent, as laid out. A spinner turns as it
// spins, and its place with it: only its size counts.
inline void placesOf(GtkWidget* w, std::vector<int>& out) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  if (GTK_IS_SPINNER(w)) a.x = a.y = 0;
  out.insert(out.end(),
             {a.x, a.y, gtk_widget_get_width(w), gtk_widget_get_height(w), gtk_widget_get_mapped(w) ? 1 : 0});
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) placesOf(c, out);
  out.push_back(-2);  // the end of w's children, so that a moved child cannot pass for another
}

}  // namespace detail

// Lets a shown window lay itself out and paint: frames are drawn until two
// in a row leave every widget where it was, or `seconds` pass. A fixed time
// is not enough on a busy machine, where a frame, or the idle work that
// rebuilds a screen after its first layout, can come late. The places are
// read as each frame is painted, so that a card that draws itself anew on a
// clock, the same each time, counts as settled. Whether it settled.
inline bool settleLayout(GtkWidget* window, double seconds = 10) {
  if (!gtk_widget_get_mapped(window)) return false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return false;
  struct Frames {
    GtkWidget* window;
    int painted = 0;
    std::vector<int> places;
  } frames{window, 0, {}};
  const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Frames* f, GdkFrameClock*) {
                                                    ++f->painted;
                                                    f->places.clear();
                                                    detail::placesOf(f->window, f->places);
                                                  }),
                                                  &frames);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto left = [&] { return std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count(); };
  std::vector<int> before;
  detail::placesOf(window, before);
  int unchanged = 0;
  while (unchanged < 2 && left() > 0) {
    // What is ready runs first: a screen that rebuilds itself does so from
    // an idle callback, which a stream of frames on a busy machine holds back.
    // Where something animates, work is always ready: a frame painted
    // meanwhile ends the turn, whose places are then compared.
    const int seen = frames.painted;
    for (int i = 0; i < 1000 && frames.painted == seen && left() > 0 && g_main_context_pending(nullptr); ++i)
      g_main_context_iteration(nullptr, FALSE);
    gtk_widget_queue_draw(window);
    if (!spinUntil([&] { return frames.painted > seen; }, left())) break;
    unchanged = frames.places == before ? unchanged + 1 : 0;
    before = frames.places;
  }
  g_signal_handler_disconnect(clock, handler);
  return unchanged >= 2;
}

// Draws the window after it has laid itself out, on white, and keeps the
// part `widget` covers (its border box); saves it as `file` when one is given.
inline Picture pictureOf(GtkWidget* window, GtkWidget* widget, const std::filesystem::path& file = {}) {
  // The short wait lets what the test just did (a click, a new skin) start
  // its transitions; the settling waits for their layout however slow the machine.
  spinUntil([] { return false; }, 0.3);
  settleLayout(window, 5);
  Picture out;
  out.window = window;
  auto r = boundsIn(widget, window);
  out.left = r.origin.x;
  out.top = r.origin.y;
  out.width = static_cast<int>(r.size.width + 0.5f);
  out.height = static_cast<int>(r.size.height + 0.5f);
  if (out.width <= 0 || out.height <= 0) return out;
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GdkRGBA white{1, 1, 1, 1};
  graphene_rect_t whole = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gtk_widget_get_width(window)),
                                             static_cast<float>(gtk_widget_get_height(window)));
  gtk_snapshot_append_color(snapshot, &white, &whole);
  GTK_WIDGET_GET_CLASS(window)->snapshot(window, snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return out;
  graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(out.left, out.top, static_cast<float>(out.width), static_cast<float>(out.height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
  gsk_render_node_unref(node);
  if (!file.empty()) {
    std::filesystem::create_directories(file.parent_path());
    gdk_texture_save_to_png(texture, file.c_str());
  }
  out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  gdk_texture_download(texture, out.bgra.data(), static_cast<gsize>(out.width) * 4);
  g_object_unref(texture);
  return out;
}

// Whether a colour of the picture is within a few steps of the given one.
inline bool near(const std::array<int, 3>& pixel, double red, double green, double blue, int tolerance = 6) {
  auto close = [&](int p, double c) { return std::abs(p - static_cast<int>(c * 255 + 0.5)) <= tolerance; };
  return close(pixel[0], red) && close(pixel[1], green) && close(pixel[2], blue);
}

}  // namespace chorvale::testing
