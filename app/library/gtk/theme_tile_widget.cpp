/*
 * Paints small previews of a skin with Cairo and sets them into selectable buttons. One staff
 * routine serves both the standalone score widget and the preview, which adds background, paper
 * and decoration around it. Two sets of colours are in play: the preview takes those of the tile's
 * own skin, while the frame, name and check take those of the skin being worn.
 */
#include "library/gtk/theme_tile_widget.hpp"

#include <cmath>
#include <utility>

#include "library/design/gtk/design_widgets.hpp"
#include "settings/gtk/scenery_widget.hpp"
#include "settings/gtk/settings_kit_gtk.hpp"

namespace chorvale::settings::gtk {

namespace {

using library::gtk::roundedRect;

void source(const Cairo::RefPtr<Cairo::Context>& cr, const SkinColor& c) {
  cr->set_source_rgba(c.red, c.green, c.blue, c.opacity);
}

void stroke(const Cairo::RefPtr<Cairo::Context>& cr, const MiniStaff::Stroke& s) {
  source(cr, s.color);
  cr->set_line_width(s.width);
  cr->move_to(s.from.x, s.from.y);
  cr->line_to(s.to.x, s.to.y);
  cr->stroke();
}

// The layout starts at 0,0 for the given size, so a caller that wants the staff elsewhere
// translates first. Later strokes cover earlier ones: staff lines, then each head with its stem,
// and the playhead on top.
void drawStaff(const Cairo::RefPtr<Cairo::Context>& cr, const MiniStaff& staff, double w, double h) {
  const auto drawing = staff.layout(w, h);
  for (const auto& line : drawing.lines) stroke(cr, line);
  for (const auto& [head, stem] : drawing.notes) {
    // Scaling by zero would give Cairo a matrix it cannot invert and put the context into an error
    // state, so an empty head is skipped and only its stem drawn.
    if (head.box.width > 0 && head.box.height > 0) {
      source(cr, head.color);
      cr->save();
      // A unit circle, moved to the box's centre and scaled by half its sides, becomes the note
      // head's ellipse: a box of 8 by 6 gives radii of 4 and 3.
      cr->translate(head.box.x + head.box.width / 2, head.box.y + head.box.height / 2);
      cr->scale(head.box.width / 2, head.box.height / 2);
      cr->arc(0, 0, 1, 0, 2 * M_PI);
      // The path is not part of Cairo's saved state, so the ellipse survives the restore and is
      // filled with the normal scale back in place.
      cr->restore();
      cr->fill();
    }
    stroke(cr, stem);
  }
  stroke(cr, drawing.playhead);
}

// The preview's four layers on one canvas: the score and the picture are
// placed by the tile's own geometry.
class PreviewWidget : public Gtk::DrawingArea {
 public:
  // START and CENTER keep the row from stretching the canvas beyond its content size.
  explicit PreviewWidget(ThemeTile tile) : tile_(std::move(tile)) {
    const auto size = tile_.previewSize();
    set_content_width(static_cast<int>(size.width));
    set_content_height(static_cast<int>(size.height));
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    set_overflow(Gtk::Overflow::HIDDEN);
    styleWidget(*this, "* { border-radius: 10px; }");
    // The picture is hidden from assistive technology; the tile's button carries the skin's name
    // instead.
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { draw(cr, w, h); });
  }

 private:
  // Layers go from back to front. The rounded clip is set outside any save, so it bounds
  // everything drawn after it.
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    const auto& c = tile_.skin.colors;
    roundedRect(cr, {0, 0, double(w), double(h)}, 10);
    cr->clip();
    source(cr, c.background);
    cr->paint();
    // A copy, so that thinning the paper to let the background through leaves the skin's own
    // colour as it was.
    SkinColor paper = c.paper;
    paper.opacity = 0.85;
    source(cr, paper);
    roundedRect(cr, tile_.paperRect(), 5);
    cr->fill();
    const auto score = tile_.scoreRect();
    cr->save();
    cr->translate(score.x, score.y);
    drawStaff(cr, miniStaffFor(c), score.width, score.height);
    cr->restore();
    // The decoration over it all, when its picture loads.
    const auto* about = tile_.about();
    GdkTexture* texture = about ? displayImage(about->picture.name) : nullptr;
    if (!texture) return;
    const auto r = tile_.decorRect(gdk_texture_get_width(texture), gdk_texture_get_height(texture));
    if (r.width <= 0 || r.height <= 0) return;
    // The call returns a new reference and the wrapper takes it over, so the pixbuf is released at
    // the end of the draw.
    auto pixbuf = Glib::wrap(gdk_pixbuf_get_from_texture(texture));
    if (!pixbuf) return;
    cr->save();
    cr->translate(r.x, r.y);
    // Scales picture pixels to the rectangle: 200 pixels across a width of 50 give 0.25. The
    // translation comes first, so that it is not scaled as well.
    cr->scale(r.width / pixbuf->get_width(), r.height / pixbuf->get_height());
    Gdk::Cairo::set_source_pixbuf(cr, pixbuf, 0, 0);
    cr->paint();
    cr->restore();
  }

  ThemeTile tile_;
};

}  // namespace

// The layout is worked out at each draw from the current size, so the score follows a resize.
MiniStaffWidget::MiniStaffWidget(MiniStaff staff) : staff_(std::move(staff)) {
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { drawStaff(cr, staff_, w, h); });
}

Gtk::Widget* makeThemePreview(const ThemeTile& tile) { return Gtk::make_managed<PreviewWidget>(tile); }

Gtk::Button* makeThemeTile(const ThemeTile& tile, const SkinColors& worn) {
  const std::string frame =
      tile.on ? "background-color: " + cssRgba(worn.accentSoft, 1) + "; border: 1.5px solid " +
                    cssRgba(worn.accent, 1) + ";"
              : "background-color: " + cssRgba(worn.surface, 1) + "; border: 1px solid " + cssRgba(worn.line, 1) + ";";
  auto* button = makePlainButton("* { border-radius: 14px; padding: 6px; " + frame + " }", worn);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  row->append(*makeThemePreview(tile));
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  texts->set_valign(Gtk::Align::CENTER);
  texts->set_hexpand(true);
  auto* name = Gtk::make_managed<Gtk::Label>(tile.skin.name);
  name->set_xalign(0);
  // Short of room beside the Sound card the name gives way, not the column.
  name->set_ellipsize(Pango::EllipsizeMode::END);
  styleWidget(*name, "* { font-size: 14px; font-weight: 600; color: " +
                         cssRgba(tile.on ? worn.accentDeep : worn.ink, 1) + "; }");
  texts->append(*name);
  if (const auto* about = tile.about()) texts->append(*makeCardCaption(about->about, worn));
  row->append(*texts);
  if (tile.on) {
    auto* check = makeCheckDot(22, worn);
    check->set_margin_end(6);
    row->append(*check);
  }
  button->set_child(*row);
  // The button's child is a row of widgets rather than a text label, so its accessible name is
  // given explicitly.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tile.skin.name.c_str(),
                                 -1);
  if (tile.on) gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
  // The handler keeps its own copy of `pick`, since `tile` is only a reference for the length of
  // this call. An empty `pick` makes the click do nothing.
  button->signal_clicked().connect([pick = tile.pick] {
    if (pick) pick();
  });
  return button;
}

}  // namespace chorvale::settings::gtk
