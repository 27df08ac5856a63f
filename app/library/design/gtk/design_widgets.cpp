/*
 * Paints the design models with GTK and cairo: pills, round buttons, paper cards, covers, skin
 * titles and screens over scenery. Colour roles are resolved against the skin's palette and go
 * either into a widget's own CSS or into a cairo source, while outlines go through appendPath. The
 * two button widgets strip the theme's look, draw their shape in snapshot_vfunc and then let the
 * base class draw the child on top. Buttons, cards and titles keep the colours they were built
 * with; DesignScreenWidget alone observes the skin store and swaps its scenery.
 */
#include "library/design/gtk/design_widgets.hpp"

#include <algorithm>
#include <cmath>

#include "platform/symbols.hpp"
#include "settings/gtk/scenery_widget.hpp"

namespace chorvale::library::gtk {

namespace {

// Looks at the whole value array, including slots that the step's kind does not read.
bool finite(const PathStep& s) {
  return std::all_of(std::begin(s.v), std::end(s.v), [](double v) { return std::isfinite(v); });
}

GdkRGBA rgba(const settings::SkinColor& c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
          static_cast<float>(c.opacity)};
}

void setSource(cairo_t* cr, const settings::SkinColor& c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.opacity);
}

// A shadow of the rounded rectangle (0, 0, w, h) with radius r.
void appendShadow(GtkSnapshot* s, double w, double h, double r, const ShadowLook& look,
                  const settings::SkinColors& colors) {
  auto c = resolve(look.color, colors);
  // A clear role ends here, which is how a look asks for no shadow.
  if (c.opacity <= 0 || !(w > 0) || !(h > 0)) return;
  GskRoundedRect outline;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  gsk_rounded_rect_init_from_rect(&outline, &bounds, static_cast<float>(r));
  GdkRGBA colour = rgba(c);
  // The 0 is the spread: the shadow starts at the outline's own size and grows by the blur alone.
  gtk_snapshot_append_outset_shadow(s, &outline, &colour, static_cast<float>(look.x), static_cast<float>(look.y), 0,
                                    static_cast<float>(look.radius));
}

// Fills (and strokes) outlines over the whole widget through cairo.
cairo_t* drawingIn(GtkSnapshot* s, int w, int h) {
  // The caller owns the returned context and must call cairo_destroy on it once the drawing is
  // done. Drawing is clipped to these bounds.
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  return gtk_snapshot_append_cairo(s, &bounds);
}

// A symbol without a desktop icon name still gives an image of the asked size, so the layout keeps
// its place.
Gtk::Image* symbolImage(std::string_view symbol, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  if (auto icon = platform::desktopIconName(symbol)) image->set_from_icon_name(std::string(*icon));
  image->set_pixel_size(size);
  return image;
}

// The theme's own button look goes: the shapes are drawn here.
constexpr const char* kBareButton =
    "button { background: none; border: none; box-shadow: none; min-height: 0; min-width: 0; }";

}  // namespace

// Adds to the current path and paints nothing; the caller fills, strokes or clips.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const settings::SkinRect& r, double radius) {
  appendPath(cr->cobj(), ShapePath::roundedRect(r, radius));
}

// Adds the outline to the current path, all or nothing: one value that is not finite leaves the
// path untouched, so no half outline gets filled.
void appendPath(cairo_t* cr, const ShapePath& path) {
  if (!std::all_of(path.steps().begin(), path.steps().end(), finite)) return;
  constexpr double kRadians = M_PI / 180;
  for (const auto& s : path.steps()) {
    const double* v = s.v;
    switch (s.kind) {
      case PathStep::Kind::move:
        cairo_move_to(cr, v[0], v[1]);
        break;
      case PathStep::Kind::line:
        cairo_line_to(cr, v[0], v[1]);
        break;
      case PathStep::Kind::arc:
        if (v[2] < 0) break;
        // cairo_arc adds full turns until the end angle passes the start, so a sweep from 90 to 0
        // would go 270 degrees the long way round. The negative form goes back the 90 degrees that
        // are meant.
        if (v[4] >= v[3])
          cairo_arc(cr, v[0], v[1], v[2], v[3] * kRadians, v[4] * kRadians);
        else
          cairo_arc_negative(cr, v[0], v[1], v[2], v[3] * kRadians, v[4] * kRadians);
        break;
      case PathStep::Kind::ellipse:
        // Scaling by zero would put the cairo context into an error state, and it would then
        // ignore all later drawing.
        if (!(v[2] > 0) || !(v[3] > 0)) break;
        // Without a new sub-path, cairo would join the previous point to the start of the ellipse
        // with a line.
        cairo_new_sub_path(cr);
        cairo_save(cr);
        cairo_translate(cr, v[0] + v[2] / 2, v[1] + v[3] / 2);
        // A unit circle is stretched to the box: ellipse(26, 26, 36, 36) becomes centre (44, 44)
        // with radii 18. The restore undoes the matrix but keeps the path, which is not part of
        // cairo's saved state.
        cairo_scale(cr, v[2] / 2, v[3] / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_close_path(cr);
        break;
      case PathStep::Kind::curve:
        // The step stores its end point first, whereas cairo wants it after the two control
        // points.
        cairo_curve_to(cr, v[2], v[3], v[4], v[5], v[0], v[1]);
        break;
      case PathStep::Kind::close:
        cairo_close_path(cr);
        break;
    }
  }
}

// Paints the square cover from the context's origin, with the shorter side as its side and without
// rounded corners; drawCover adds those by clipping.
void renderCover(cairo_t* cr, double width, double height, const CoverDesign& design) {
  double s = CoverView::scale(width, height);
  if (s <= 0) return;
  cairo_save(cr);
  cairo_scale(cr, s, s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  setSource(cr, design.background);
  // The context should arrive with an empty path, as anything left on it would be filled along
  // with this square. In drawCover the clip has already consumed the path.
  cairo_rectangle(cr, 0, 0, CoverView::kUnits, CoverView::kUnits);
  cairo_fill(cr);
  // The order matters: the second shape is painted over the first where they overlap.
  for (const auto& [path, colour] : CoverView::motifShapes(design.motif, design.first, design.second)) {
    cairo_new_path(cr);
    appendPath(cr, path);
    setSource(cr, colour);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void drawCover(cairo_t* cr, double width, double height, const CoverDesign& design, double cornerRadius) {
  if (CoverView::scale(width, height) <= 0) return;
  cairo_save(cr);
  cairo_new_path(cr);
  appendPath(cr, ShapePath::roundedRect({0, 0, width, height}, cornerRadius));
  // The clip lasts until the restore below, so the caller's own clip comes back afterwards.
  cairo_clip(cr);
  renderCover(cr, width, height, design);
  cairo_restore(cr);
}

Gtk::DrawingArea* makeCoverWidget(const std::string& title, double cornerRadius) {
  // The role can be given only when the widget is made.
  auto* area = GTK_DRAWING_AREA(
      g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  auto* widget = Gtk::manage(Glib::wrap(area));
  // The design is worked out once and copied into the draw function, which outlives this call;
  // only the size is read anew at each drawing.
  auto design = CoverView::design(title);
  widget->set_draw_func([design, cornerRadius](const Cairo::RefPtr<Cairo::Context>& context, int w, int h) {
    drawCover(context->cobj(), w, h, design, cornerRadius);
  });
  return widget;
}

// Runs f once from the main loop, after the current handler has returned and ahead of default idle
// work and redraws. Whatever f captures must still be alive then.
void soon(std::function<void()> f) { Glib::signal_idle().connect_once(std::move(f), Glib::PRIORITY_HIGH_IDLE); }

// The resolved colour is written out directly, so any opacity works here, not just the percents
// that paletteCss lists.
std::string cssColour(const ColorRole& role, const settings::SkinColors& colors) {
  auto c = resolve(role, colors);
  return settings::cssRgba(c, c.opacity, 3);
}

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
  // The -1 ends the variable list of properties and must stay last.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// The provider sits on this widget's own style context and does not reach its children, which is
// why labels and images are styled one by one. The priority puts it just above application-wide
// styles. Each call adds a further provider and leaves the earlier ones in place.
void styleWidget(Gtk::Widget& widget, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

Gtk::Label* makeSkinTitle(const std::string& text, double size, const settings::SkinColors& colors) {
  SkinTitle title{size};
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class("cv-skin-title");
  styleWidget(*label, std::string("label { font-family: ") + SkinTitle::kFamily + "; font-weight: bold; font-size: " +
                          std::to_string(size) + "px; color: " + cssColour(title.color(), colors) + "; }");
  return label;
}

PillButton::PillButton(PillButtonStyle style, const std::string& label, const settings::Skin& skin,
                       std::optional<std::string> symbol)
    : style_(style), colors_(skin.colors), shape_(skin.shape.button) {
  auto look = style_.look();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  content->set_halign(Gtk::Align::CENTER);
  std::string fg = cssColour(look.foreground, colors_);
  if (symbol) {
    // The symbol is as large as the label's font size, so the two match in height.
    auto* image = symbolImage(*symbol, static_cast<int>(look.fontSize));
    styleWidget(*image, "image { color: " + fg + "; }");
    content->append(*image);
  }
  auto* text = Gtk::make_managed<Gtk::Label>(label);
  styleWidget(*text, "label { font-size: " + std::to_string(look.fontSize) +
                         "px; font-weight: " + (look.bold ? "bold" : "normal") + "; color: " + fg + "; }");
  content->append(*text);
  // The padding as the content's margins: GTK gives the drawing only the
  // area inside CSS padding, and the shape fills the whole button.
  content->set_margin_top(static_cast<int>(look.verticalPadding));
  content->set_margin_bottom(static_cast<int>(look.verticalPadding));
  content->set_margin_start(static_cast<int>(look.horizontalPadding));
  content->set_margin_end(static_cast<int>(look.horizontalPadding));
  set_child(*content);
  add_css_class("cv-pill");
  styleWidget(*this, std::string(kBareButton) + " button { padding: 0; }");
  // A wide pill takes all the width it is given; the others keep to their content and sit in the
  // middle.
  if (style_.wide) {
    set_hexpand(true);
    set_halign(Gtk::Align::FILL);
  } else {
    set_halign(Gtk::Align::CENTER);
  }
  // Drawn again when pressed and let go.
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
}

// Paints from back to front: shadow, fill, border, then the label through the base class. The
// shape follows the size at each drawing, so it needs no update on resize.
void PillButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  int w = get_width(), h = get_height();
  auto look = style_.look();
  bool pressed = (get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE;
  // The opacity group wraps everything down to the pop at the end, shadow and label included. The
  // state is read once into pressed so that push and pop stay paired.
  if (pressed) gtk_snapshot_push_opacity(s, look.pressedOpacity);
  PillShape shape;
  appendShadow(s, w, h, shape.cornerRadius(w, h, shape_), look.shadow, colors_);
  if (w > 0 && h > 0) {
    cairo_t* cr = drawingIn(s, w, h);
    appendPath(cr, shape.path({0, 0, static_cast<double>(w), static_cast<double>(h)}, shape_));
    setSource(cr, resolve(look.fill, colors_));
    cairo_fill(cr);
    if (look.border) {
      // The fill has cleared the path, so the border starts afresh. A line of width 1 along an
      // outline inset by 0.5 covers exactly the outermost unit and is not cut off at the widget's
      // edge.
      appendPath(
          cr, shape.insetBy(look.border->inset).path({0, 0, static_cast<double>(w), static_cast<double>(h)}, shape_));
      setSource(cr, resolve(look.border->color, colors_));
      cairo_set_line_width(cr, look.border->width);
      cairo_stroke(cr);
    }
    // The context must be finished before more is added to the snapshot.
    cairo_destroy(cr);
  }
  Gtk::Button::snapshot_vfunc(snapshot);
  if (pressed) gtk_snapshot_pop(s);
}

RoundIconButtonWidget::RoundIconButtonWidget(RoundIconButton model, const settings::SkinColors& colors)
    : model_(std::move(model)), colors_(colors) {
  // Reads model_, because the parameter has been moved from.
  symbol_ = symbolImage(model_.systemName, model_.symbolPixels());
  symbol_->set_halign(Gtk::Align::CENTER);
  symbol_->set_valign(Gtk::Align::CENTER);
  styleWidget(*symbol_, "image { color: " + cssColour(model_.foreground(), colors_) + "; }");
  set_child(*symbol_);
  // The clamp comes before rounding, so a negative size becomes 0 and a huge one stays at 4096.
  int side = static_cast<int>(std::lround(std::clamp(model_.size, 0.0, 4096.0)));
  set_size_request(side, side);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
  styleWidget(*this, std::string(kBareButton) + " button { padding: 0; }");
  set_tooltip_text(model_.label);
  // The button shows no text, so its label reaches assistive technology this way.
  setAccessibleLabel(*this, model_.label);
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
}

void RoundIconButtonWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  GtkSnapshot* s = snapshot->gobj();
  int w = get_width(), h = get_height();
  // The circle keeps to the shorter side and is centred: in 48 by 40, d is 40 and the offset is
  // (4, 0). As d is a double, an odd difference gives a half-unit offset instead of being cut.
  double d = std::min(w, h);
  if (d > 0) {
    gtk_snapshot_save(s);
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>((w - d) / 2), static_cast<float>((h - d) / 2));
    gtk_snapshot_translate(s, &at);
    appendShadow(s, d, d, d / 2, model_.shadow(), colors_);
    cairo_t* cr = drawingIn(s, static_cast<int>(std::ceil(d)), static_cast<int>(std::ceil(d)));
    appendPath(cr, ShapePath().ellipse(0, 0, d, d));
    setSource(cr, resolve(model_.circle(), colors_));
    cairo_fill(cr);
    cairo_destroy(cr);
    // The translation must end before the base class draws, or the symbol would be shifted too.
    gtk_snapshot_restore(s);
  }
  Gtk::Button::snapshot_vfunc(snapshot);
}

// Unlike the buttons, the card leaves all its drawing to CSS, so its padding can be real CSS
// padding. Negative radii and paddings are raised to 0, since CSS does not accept them.
PaperCardWidget::PaperCardWidget(PaperCard model, const settings::Skin& skin)
    : Gtk::Box(Gtk::Orientation::VERTICAL, static_cast<int>(PaperCard::kSpacing)) {
  const auto& c = skin.colors;
  auto shadow = model.shadow();
  auto shadowColour = resolve(shadow.color, c);
  set_hexpand(true);
  set_halign(Gtk::Align::FILL);
  add_css_class("cv-paper-card");
  styleWidget(*this, "box { background-color: " + cssColour(model.background(), c) +
                         "; color: " + cssColour(model.foreground(), c) +
                         "; border-radius: " + std::to_string(std::max(0.0, model.cornerRadius(skin.shape))) +
                         "px; padding: " + std::to_string(std::max(0.0, model.padding)) +
                         "px; box-shadow: " + std::to_string(shadow.x) + "px " + std::to_string(shadow.y) + "px " +
                         std::to_string(shadow.radius) + "px " +
                         settings::cssRgba(shadowColour, shadowColour.opacity, 3) + "; }");
}

DesignScreenWidget::DesignScreenWidget(DesignScreen model, settings::SkinStore& skins,
                                       std::shared_ptr<platform::Executor> mainActor, bool reduceMotion)
    : model_(model), mainActor_(std::move(mainActor)), reduceMotion_(reduceMotion) {
  set_hexpand(true);
  set_vexpand(true);
  // showScenery reads the model, the executor and the motion setting, so those are set in the
  // initialiser list. This call shows the present skin; the observer handles later changes.
  showScenery(skins.current());
  watch_ = skins.observe([this](const settings::Skin& skin) { showScenery(skin); });
}

// Builds a new scenery widget for each skin and puts it in as the main child in place of the old
// one. The content is an overlay child, so it stays where it is.
void DesignScreenWidget::showScenery(const settings::Skin& skin) {
  auto* scenery = Gtk::make_managed<settings::gtk::SceneryWidget>(skin, model_.sceneryIn(skin), mainActor_);
  scenery->setReduceMotion(reduceMotion_);
  scenery->set_hexpand(true);
  scenery->set_vexpand(true);
  scenery_ = scenery;
  set_child(*scenery);
}

void DesignScreenWidget::setContent(Gtk::Widget& content) {
  // The former content has to leave first, or both would lie over the scenery.
  if (content_) remove_overlay(*content_);
  content_ = &content;
  content.set_halign(Gtk::Align::FILL);
  content.set_valign(Gtk::Align::FILL);
  add_overlay(content);
  // An overlay normally takes its size from the main child alone; with this the content's size
  // counts too.
  set_measure_overlay(content, true);
}

namespace {

// The child gets the available width up to the cap, but not less than its minimum. With a cap of
// 600, 900 gives 600 and 500 gives 500; a child that needs 650 gets 650 despite the cap.
int cappedWidth(GtkWidget* child, int available, int maxWidth) {
  int least = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &least, nullptr, nullptr, nullptr);
  return std::max(least, std::min(available, maxWidth));
}

}  // namespace

// Wraps the child in a box whose layout limits its width and centres it. Measuring and allocating
// both use cappedWidth, so the height asked for matches the width given.
Gtk::Widget* capWidth(Gtk::Widget& child, int maxWidth) {
  auto* cap = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  // The layout callbacks are plain C functions without captures or user data, so the cap travels
  // on the widget itself.
  g_object_set_data(G_OBJECT(cap->gobj()), "chorvale-cap", GINT_TO_POINTER(maxWidth));
  gtk_widget_set_layout_manager(
      GTK_WIDGET(cap->gobj()),
      gtk_custom_layout_new(
          +[](GtkWidget* w) { return gtk_widget_get_request_mode(gtk_widget_get_first_child(w)); },
          +[](GtkWidget* w, GtkOrientation orientation, int forSize, int* least, int* natural, int* leastBaseline,
              int* naturalBaseline) {
            GtkWidget* child = gtk_widget_get_first_child(w);
            int max = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "chorvale-cap"));
            *leastBaseline = *naturalBaseline = -1;
            // The natural width is the cap, not the child's own: a child that would like 200 under
            // a cap of 600 still asks for 600.
            if (orientation == GTK_ORIENTATION_HORIZONTAL) {
              gtk_widget_measure(child, orientation, forSize, least, natural, nullptr, nullptr);
              *natural = std::max(*least, max);
            } else {
              // Height is measured at the width the child will really get. For 900 under a cap of
              // 600 that is 600; measuring at 900 would leave wrapped text too little height. A
              // negative forSize means no width is set and passes through as -1.
              int width = forSize < 0 ? -1 : cappedWidth(child, forSize, max);
              gtk_widget_measure(child, orientation, width, least, natural, nullptr, nullptr);
            }
          },
          +[](GtkWidget* w, int width, int height, int) {
            GtkWidget* child = gtk_widget_get_first_child(w);
            int max = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "chorvale-cap"));
            int cw = cappedWidth(child, width, max);
            // Half the spare width goes to the left: 900 with a child of 600 gives 150.
            graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(width - cw) / 2, 0);
            gtk_widget_allocate(child, cw, height, -1, gsk_transform_translate(nullptr, &at));
          }));
  // The callbacks take the first child for granted, so it is added before the box is returned and
  // can be laid out.
  cap->append(child);
  return cap;
}

}  // namespace chorvale::library::gtk
