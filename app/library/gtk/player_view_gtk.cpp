/*
 * Builds the player page as a stack of overlay layers: the skin's ground at the bottom, then a
 * loading card, then the web page with its native buttons or a failure notice, then the close
 * control and an optional progress banner. The model decides what shows; its change callback runs
 * one update step that starts fades, swaps buttons and sets visibility. Fades run on the widget's
 * frame ticks and call back when they land, which is how the loading card gets hidden only after
 * it has faded out. The close control is a free function because the module page uses it too.
 */
#include "library/gtk/player_view_gtk.hpp"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"
#include "player/gtk/native_nav_overlay_gtk.hpp"
#include "library/gtk/reading_widgets.hpp"
#include "settings/gtk/scenery_widget.hpp"

namespace chorvale::player::gtk {

namespace {

using settings::cssRgba;

// Styles one widget with its own rules.
void style(GtkWidget* widget, const std::string& rules) {
  // The provider is added to this one widget's style context, so the "*" selector matches that
  // widget and not its children. The context takes its own reference, which is why ours is dropped
  // at the end.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, ("* {" + rules + "}").c_str(), -1);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(provider);
}

GtkWidget* symbol(const char* name, int size) {
  GtkWidget* image = gtk_image_new();
  // Without a desktop icon name the image stays empty but keeps its pixel size, so the layout
  // around it holds.
  if (auto icon = platform::desktopIconName(name))
    gtk_image_set_from_icon_name(GTK_IMAGE(image), std::string(*icon).c_str());
  gtk_image_set_pixel_size(GTK_IMAGE(image), size);
  return image;
}

// Moves a widget's opacity to a target over the fade's time, easing out;
// at once under reduced motion. `done` runs when it gets there.
class Fade {
 public:
  // The widget is borrowed, not referenced. It must still exist when the fade is destroyed with a
  // tick running, because stop() calls into it.
  Fade(GtkWidget* widget, bool instant) : widget_(widget), instant_(instant) {}
  ~Fade() { stop(); }

  // Starts from the opacity the widget has now, so a change of target midway doesn't jump. The new
  // `done` replaces the old one, which then never runs.
  void to(double target, std::function<void()> done = {}) {
    done_ = std::move(done);
    target_ = target;
    from_ = gtk_widget_get_opacity(widget_);
    // An unmapped widget can't be relied on to get frames, so it jumps to the target and `done`
    // runs before this call returns.
    if (instant_ || from_ == target || !gtk_widget_get_mapped(widget_)) {
      stop();
      gtk_widget_set_opacity(widget_, target);
      finish();
      return;
    }
    start_ = g_get_monotonic_time();
    // A running tick is kept on a new target: step() reads the start, the time and the target from
    // the fields on each frame.
    if (!tick_) tick_ = gtk_widget_add_tick_callback(widget_, &Fade::step, this, nullptr);
  }

 private:
  static gboolean step(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* f = static_cast<Fade*>(data);
    // The clock counts microseconds, hence the 1e6. The cap at 1 makes a late frame land exactly
    // on the target.
    double t =
        std::min(1.0, static_cast<double>(g_get_monotonic_time() - f->start_) / (PlayerView::kFadeSeconds * 1e6));
    // Cubic ease-out: halfway through, t = 0.5 gives 1 - 0.125 = 0.875, so a fade from 0 to 1
    // already stands at 0.875 and one from 1 to 0 at 0.125.
    double eased = 1 - std::pow(1 - t, 3);
    gtk_widget_set_opacity(f->widget_, f->from_ + (f->target_ - f->from_) * eased);
    if (t < 1) return G_SOURCE_CONTINUE;
    // Cleared before finish(), so that a `done` which calls to() again registers a fresh tick; the
    // return value removes only the current one.
    f->tick_ = 0;
    f->finish();
    return G_SOURCE_REMOVE;
  }
  void stop() {
    if (tick_) gtk_widget_remove_tick_callback(widget_, tick_);
    tick_ = 0;
  }
  void finish() {
    // Emptied before the call, so `done` runs at most once and may itself set a successor.
    if (auto done = std::exchange(done_, nullptr)) done();
  }

  GtkWidget* widget_;
  bool instant_;
  guint tick_ = 0;
  double from_ = 0, target_ = 0;
  gint64 start_ = 0;
  std::function<void()> done_;
};

// The skin's background colour with its tiled player backdrop over it.
class GroundWidget : public Gtk::Widget {
 public:
  explicit GroundWidget(const settings::Skin& skin) : background_(skin.colors.background) {
    if (auto name = PlayerGround::tilePicture(skin)) tile_ = settings::gtk::displayImage(*name);
    // Holds a reference for as long as the widget lives; the destructor gives it back. With no
    // tile the ground is the plain colour.
    if (tile_) g_object_ref(tile_);
    set_hexpand(true);
    set_vexpand(true);
    // Pointer events pass through the ground, and the next call hides it from assistive
    // technology, as it is only decoration.
    set_can_target(false);
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  }
  ~GroundWidget() override {
    if (tile_) g_object_unref(tile_);
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    GtkSnapshot* s = snapshot->gobj();
    auto w = static_cast<float>(get_width()), h = static_cast<float>(get_height());
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GdkRGBA colour{static_cast<float>(background_.red), static_cast<float>(background_.green),
                   static_cast<float>(background_.blue), static_cast<float>(background_.opacity)};
    gtk_snapshot_append_color(s, &colour, &bounds);
    if (!tile_) return;
    auto scale = static_cast<float>(PlayerGround::kTileScale);
    // Texture pixels are divided by the scale to get layout units: at a scale of 2, a texture 512
    // pixels wide would make a cell 256 wide.
    graphene_rect_t cell = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(gdk_texture_get_width(tile_)) / scale,
                                              static_cast<float>(gdk_texture_get_height(tile_)) / scale);
    // The texture is appended once, inside the cell; the repeat node tiles it across the bounds.
    // Each push needs its matching pop.
    gtk_snapshot_push_repeat(s, &bounds, &cell);
    gtk_snapshot_append_texture(s, tile_, &cell);
    gtk_snapshot_pop(s);
  }

 private:
  settings::SkinColor background_;
  GdkTexture* tile_ = nullptr;
};

// Ties the layers to the model. Overlay children added later are drawn above earlier ones, so the
// order of calls in the constructor is the stacking order.
class PlayerScreen : public platform::GtkView {
 public:
  PlayerScreen(std::shared_ptr<PlayerView> model, PlayerLooks looks)
      : GtkView(gtk_overlay_new()), model_(std::move(model)), looks_(std::move(looks)) {
    auto skin = looks_.skin ? looks_.skin() : settings::Skin::builtIn().front();
    GtkWidget* root = widget();
    gtk_widget_add_css_class(root, "cv-player");
    gtk_widget_set_hexpand(root, true);
    gtk_widget_set_vexpand(root, true);
    auto* ground = Gtk::make_managed<GroundWidget>(skin);
    ground->add_css_class("cv-player-ground");
    gtk_overlay_set_child(GTK_OVERLAY(root), GTK_WIDGET(ground->gobj()));

    // Added before the page, so the page fades in over the card.
    if (model_->hasScore()) makeLoader(skin);
    if (auto* content = model_->content()) {
      page_ = platform::widgetOf(content->webView()->view());
      gtk_widget_add_css_class(page_, "cv-player-content");
      nav_ = std::make_unique<NativeNavOverlayWidget>(page_, skin.colors);
      addLayer(nav_->widget(), true);
      pageFade_ = std::make_unique<Fade>(page_, looks_.reduceMotion);
      // Set directly, so the first update() finds the page already at its target and starts no
      // fade.
      gtk_widget_set_opacity(page_, model_->contentOpacity());
    } else {
      makeFailure(skin);
    }
    makeClose(skin);
    if (const auto& run = model_->run()) {
      // Asks for the skin at each call, so the banner can follow a change of skin. It captures the
      // skin function rather than this.
      auto colours = [skin = looks_.skin] { return skin ? skin().colors : settings::Skin::builtIn().front().colors; };
      auto* banner = recognition::gtk::makeRunProgressBanner(run, colours);
      banner->add_css_class("cv-player-banner");
      addLayer(GTK_WIDGET(banner->gobj()), false);
    }
    // Comes last because update() uses close_ without a null check.
    watch_ = model_->onChange([this] { update(); });
    update();
  }

  // Both the subscription and the card's "map" handler hold a bare this, and the card may outlive
  // this object if something else still holds the widgets.
  ~PlayerScreen() override {
    watch_.end();
    if (loader_) g_signal_handlers_disconnect_by_data(loader_, this);
  }

 private:
  void addLayer(GtkWidget* layer, bool fill) {
    if (fill) {
      gtk_widget_set_halign(layer, GTK_ALIGN_FILL);
      gtk_widget_set_valign(layer, GTK_ALIGN_FILL);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(widget()), layer);
    // Keeps a filling layer's size request from enlarging the overlay. It applies to a child
    // already in the overlay, so it follows the add.
    if (fill) gtk_overlay_set_measure_overlay(GTK_OVERLAY(widget()), layer, false);
  }

  void makeLoader(const settings::Skin& skin) {
    loader_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, static_cast<int>(PlayerLoader::kSpacing));
    gtk_widget_add_css_class(loader_, "cv-player-loader");
    gtk_widget_set_halign(loader_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(loader_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(loader_, static_cast<int>(PlayerLoader::kSideSpace));
    gtk_widget_set_margin_end(loader_, static_cast<int>(PlayerLoader::kSideSpace));
    gtk_widget_set_can_target(loader_, false);
    auto* bird = Gtk::make_managed<settings::gtk::SingingBirdWidget>(PlayerLoader::kBirdWidth, skin, looks_.mainActor);
    bird->setReduceMotion(looks_.reduceMotion);
    bird->set_halign(Gtk::Align::CENTER);
    gtk_box_append(GTK_BOX(loader_), GTK_WIDGET(bird->gobj()));
    const auto& title = model_->target().title();
    GtkWidget* name = gtk_label_new(title.c_str());
    gtk_label_set_wrap(GTK_LABEL(name), true);
    // The three-line limit takes effect only with both wrapping and ellipsizing on; a longer title
    // ends in an ellipsis.
    gtk_label_set_lines(GTK_LABEL(name), 3);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
    gtk_label_set_justify(GTK_LABEL(name), GTK_JUSTIFY_CENTER);
    style(name, "font-family: serif; font-size: 20px; font-weight: 500; color: " + cssRgba(skin.colors.ink, 1) + ";");
    gtk_box_append(GTK_BOX(loader_), name);
    GtkWidget* opening = gtk_label_new(PlayerLoader::kOpening);
    style(opening, "font-size: 15px; color: " + cssRgba(skin.colors.inkMuted, 1) + ";");
    gtk_box_append(GTK_BOX(loader_), opening);
    gtk_accessible_update_property(GTK_ACCESSIBLE(loader_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   PlayerLoader::accessibilityLabel(title).c_str(), -1);
    // Starts transparent; the "map" handler below brings it to 1. By the time that handler runs
    // the card counts as mapped, so the fade animates instead of jumping.
    gtk_widget_set_opacity(loader_, 0);
    addLayer(loader_, false);
    loaderFade_ = std::make_unique<Fade>(loader_, looks_.reduceMotion);
    // The card fades in as it comes on screen.
    g_signal_connect_swapped(loader_, "map", G_CALLBACK(+[](PlayerScreen* self) {
                               if (self->model_->loaderPresent()) self->loaderFade_->to(1);
                             }),
                             this);
  }

  void makeFailure(const settings::Skin& skin) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_add_css_class(box, "cv-player-failure");
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* icon = symbol(PlayerView::kFailureSymbol, 48);
    style(icon, "color: " + cssRgba(skin.colors.inkMuted, 1) + ";");
    gtk_box_append(GTK_BOX(box), icon);
    GtkWidget* title = gtk_label_new(PlayerView::kFailureTitle);
    style(title, "font-size: 22px; font-weight: bold; color: " + cssRgba(skin.colors.ink, 1) + ";");
    gtk_box_append(GTK_BOX(box), title);
    addLayer(box, false);
  }

  void makeClose(const settings::Skin& skin) {
    // The press may be delivered on a later turn, when the model could be gone; the lock also
    // keeps it alive while close() runs.
    close_ = makeCloseControl(skin, looks_.mainActor, [model = std::weak_ptr<PlayerView>(model_)] {
      if (auto m = model.lock()) m->close();
    });
    gtk_widget_add_css_class(close_, "cv-player-close");
    addLayer(close_, false);
  }

  void update() {
    if (loader_) {
      if (model_->loaderPresent()) {
        // Showing a card that was hidden maps it again, and the "map" handler then fades it in.
        gtk_widget_set_visible(loader_, true);
      } else if (gtk_widget_get_visible(loader_)) {
        // Hides the card once it is transparent. The callback captures just the widget pointer.
        loaderFade_->to(0, [loader = loader_] { gtk_widget_set_visible(loader, false); });
      }
    }
    if (page_) pageFade_->to(model_->contentOpacity());
    // Runs on every model change, so the buttons are replaced only when they differ.
    if (nav_ && nav_->overlay().buttons != model_->navButtons()) nav_->setButtons(model_->navButtons());
    gtk_widget_set_visible(close_, model_->closeControlPresent());
  }

  std::shared_ptr<PlayerView> model_;
  PlayerLooks looks_;
  GtkWidget* loader_ = nullptr;
  GtkWidget* page_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::unique_ptr<NativeNavOverlayWidget> nav_;
  // Members are destroyed in reverse order, so a running tick is removed before nav_, which was
  // given page_, goes away.
  std::unique_ptr<Fade> loaderFade_, pageFade_;
  platform::Subscription watch_;
};

}  // namespace

// With no executor, `pressed` runs directly inside the click.
GtkWidget* makeCloseControl(const settings::Skin& skin, std::shared_ptr<platform::Executor> mainActor,
                            std::function<void()> pressed) {
  GtkWidget* close = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(close), symbol(PlayerView::kCloseSymbol, 15));
  auto side = static_cast<int>(PlayerView::kCloseSide);
  gtk_widget_set_size_request(close, side, side);
  gtk_widget_set_halign(close, GTK_ALIGN_END);
  gtk_widget_set_valign(close, GTK_ALIGN_START);
  gtk_widget_set_margin_top(close, static_cast<int>(PlayerView::kCloseInset));
  gtk_widget_set_margin_end(close, static_cast<int>(PlayerView::kCloseInset));
  gtk_widget_set_tooltip_text(close, PlayerView::kCloseLabel);
  gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL, PlayerView::kCloseLabel, -1);
  // A radius of 19px is half the 38px minimum side, which makes the button round.
  style(close,
        "min-width: 38px; min-height: 38px; padding: 0; border: none; border-radius: 19px;"
        " box-shadow: none; background: rgba(0,0,0,0.08); -gtk-icon-style: symbolic; color: " +
            cssRgba(skin.colors.ink, 1) + ";");
  // Belongs to the signal connection: the destroy notify deletes it when the handler is
  // disconnected or the button is finalized.
  struct Press {
    std::shared_ptr<platform::Executor> actor;
    std::function<void()> pressed;
  };
  g_signal_connect_data(
      close, "clicked", G_CALLBACK(+[](GtkButton*, Press* p) {
        // Run on the next turn, outside the button's own signal.
        if (p->actor)
          p->actor->post(p->pressed);
        else
          p->pressed();
      }),
      new Press{std::move(mainActor), std::move(pressed)},
      +[](gpointer data, GClosure*) { delete static_cast<Press*>(data); }, GConnectFlags(0));
  return close;
}

std::shared_ptr<platform::View> makePlayerView(std::shared_ptr<PlayerView> model, PlayerLooks looks) {
  return std::make_shared<PlayerScreen>(std::move(model), std::move(looks));
}

// Searches depth first, the given widget included, and returns the first one with the CSS class,
// or null if none has it. On a player page "cv-player" gives the root itself, while
// "cv-player-close" is found among its descendants.
GtkWidget* playerPart(GtkWidget* screen, const char* name) {
  if (!screen) return nullptr;
  if (gtk_widget_has_css_class(screen, name)) return screen;
  for (GtkWidget* c = gtk_widget_get_first_child(screen); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = playerPart(c, name)) return found;
  return nullptr;
}

}  // namespace chorvale::player::gtk
