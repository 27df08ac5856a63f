#pragma once
// The design kit on GTK 4: pill buttons and round icon buttons drawn from
// their outlines, the paper card, the screen over the skin's scenery, the
// drawn cover and the title text style. Each takes the skin it is drawn in
// when it is made; the screens are made afresh when another skin is worn.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "library/design/cover_art.hpp"
#include "library/design/design_kit.hpp"
#include "platform/main_actor.hpp"
#include "settings/skin.hpp"
#include "settings/skin_store.hpp"

namespace chorvale::library::gtk {

// ShapePath::roundedRect as a new sub-path of the cairo path: its radius at
// most half the shorter side, nothing for a rectangle without area.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, const settings::SkinRect& rect, double radius);

// The outline's steps as a cairo path (after the path that is there); an
// outline with a number that is not finite adds nothing.
void appendPath(cairo_t* cr, const ShapePath& path);

// The cover in a frame of that size, scaled by the shorter side over 62
// and anchored at the top-left corner; nothing for a frame without area.
void renderCover(cairo_t* cr, double width, double height, const CoverDesign& design);

// The cover clipped to a rounded rectangle of the whole frame.
void drawCover(cairo_t* cr, double width, double height, const CoverDesign& design, double cornerRadius);

// A new managed drawing area of the title's cover, clipped to a rounded
// rectangle of `cornerRadius`; decoration that screen readers pass over.
Gtk::DrawingArea* makeCoverWidget(const std::string& title, double cornerRadius);

// Runs `f` once on a later turn of the main loop, ahead of the next
// redraw: what a widget's own signal asks for, outside that signal, and
// never held back by drawing that goes on and on.
void soon(std::function<void()> f);

// The role's colour in the palette as a CSS value.
std::string cssColour(const ColorRole& role, const settings::SkinColors& colors);

// The label screen readers read for the widget.
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label);

// Gives one widget a style sheet of its own.
void styleWidget(Gtk::Widget& widget, const std::string& css);

// A new managed label in the skin's title style at `size` points.
Gtk::Label* makeSkinTitle(const std::string& text, double size, const settings::SkinColors& colors);

class PillButton : public Gtk::Button {
 public:
  // The label and, before it, a symbol when one is given. A wide button
  // fills its row; one that is not wide keeps its own width, centred.
  PillButton(PillButtonStyle style, const std::string& label, const settings::Skin& skin,
             std::optional<std::string> symbol = std::nullopt);
  const PillButtonStyle& style() const { return style_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  PillButtonStyle style_;
  settings::SkinColors colors_;
  settings::ButtonShape shape_;
};

class RoundIconButtonWidget : public Gtk::Button {
 public:
  RoundIconButtonWidget(RoundIconButton model, const settings::SkinColors& colors);
  const RoundIconButton& model() const { return model_; }
  Gtk::Image& symbol() { return *symbol_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  RoundIconButton model_;
  settings::SkinColors colors_;
  Gtk::Image* symbol_ = nullptr;
};

// A vertical box of content on the skin's paper.
class PaperCardWidget : public Gtk::Box {
 public:
  PaperCardWidget(PaperCard model, const settings::Skin& skin);
};

// The screen's content over the scenery of its role, at full width and
// aligned to the top; another skin worn in `skins` brings its scenery.
class DesignScreenWidget : public Gtk::Overlay {
 public:
  DesignScreenWidget(DesignScreen model, settings::SkinStore& skins, std::shared_ptr<platform::Executor> mainActor,
                     bool reduceMotion = false);
  void setContent(Gtk::Widget& content);
  Gtk::Widget* scenery() const { return scenery_; }

 private:
  void showScenery(const settings::Skin& skin);

  DesignScreen model_;
  std::shared_ptr<platform::Executor> mainActor_;
  bool reduceMotion_;
  Gtk::Widget* scenery_ = nullptr;
  Gtk::Widget* content_ = nullptr;
  platform::Subscription watch_;
};

}  // namespace chorvale::library::gtk

namespace chorvale::library::gtk {

// A new managed box that gives `child` the width it is offered up to
// `maxWidth` points (never below what the child needs), centred.
Gtk::Widget* capWidth(Gtk::Widget& child, int maxWidth);

}  // namespace chorvale::library::gtk
