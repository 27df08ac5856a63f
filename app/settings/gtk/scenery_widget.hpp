#pragma once
// The GTK widgets of the skins: a scenery (base colour, backdrop, strip and
// decorations) and a singing bird. They draw what the models of
// settings/skin_views.hpp say, pass taps and drags to them, and redraw on the
// frame clock only while something moves.

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "platform/main_actor.hpp"
#include "settings/skin.hpp"
#include "settings/skin_views.hpp"

namespace chorvale::settings::gtk {

// SkinPicture::image as a texture to draw, made once per name (and again
// when the picture was loaded afresh); null when it does not load.
GdkTexture* displayImage(std::string_view name);

class SceneryWidget : public Gtk::Widget {
 public:
  // `skin` gives the base colour and the notes' colour; the scene is drawn
  // as it is. Timers run on `mainActor`; `clock` gives the time.
  SceneryWidget(const Skin& skin, SkinScene scene, std::shared_ptr<platform::Executor> mainActor,
                SkinClock clock = skinSystemTime);
  ~SceneryWidget() override;

  void setReduceMotion(bool reduce);
  const std::vector<std::unique_ptr<DecorView>>& decorViews() const { return decor_; }
  // The decoration under a point of the widget that takes touches; null when
  // touches pass through there.
  DecorView* decorAt(double x, double y) const;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void on_unmap() override;

 private:
  void changed();
  void drawBackdrop(GtkSnapshot* s, double w, double h) const;
  void drawDecor(GtkSnapshot* s, const DecorView& view, double time) const;
  void startTicking();

  SkinColor background_, notes_;
  SkinScene scene_;
  std::shared_ptr<platform::Executor> mainActor_;
  SkinClock clock_;
  bool reduceMotion_ = false;
  std::vector<std::unique_ptr<DecorView>> decor_;
  guint tick_ = 0;
  double dragX_ = 0, dragY_ = 0;
};

// The home scene's singing decoration, singing its song over and over
// (notes fly even under reduced motion; only the layers keep still).
class SingingBirdWidget : public Gtk::Widget {
 public:
  SingingBirdWidget(double width, const Skin& skin, std::shared_ptr<platform::Executor> mainActor,
                    SkinClock clock = skinSystemTime);
  ~SingingBirdWidget() override;
  void setReduceMotion(bool reduce);
  const SingingBird& bird() const { return bird_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_map() override;
  void on_unmap() override;

 private:
  SkinColor notes_;
  SkinClock clock_;
  SingingBird bird_;
  bool reduceMotion_ = false;
  guint tick_ = 0;
};

// The title decoration of a scene at its own size, beside a screen's title;
// a tap anywhere changes its alternative.
class TitleDecorWidget : public Gtk::Widget {
 public:
  TitleDecorWidget(SkinScene scene, SkinClock clock = skinSystemTime);
  void setReduceMotion(bool reduce);
  TitleDecorView& model() { return model_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  SkinClock clock_;
  TitleDecorView model_;
  double changedAt_ = 0;
};

// One layer of a decoration in its slot, as the plan says.
void drawLayer(GtkSnapshot* snapshot, const SkinLayer& layer, const LayerPlan& plan, SkinSize slot,
               const MovingLayer& moving, double time);

// Draws the notes of a song over a slot; shared by the scenery and the bird.
void drawSong(GtkSnapshot* snapshot, Gtk::Widget& widget, const SongView& song, SkinColor colour, double time);

}  // namespace chorvale::settings::gtk
