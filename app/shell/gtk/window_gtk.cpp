/*
 * Supplies the GTK pieces of the main window: the style sheet, the drop highlight, the splash
 * film, the update banner, the reports of shown screens and the keyboard shortcuts. Each piece
 * ties its state to a widget, so that taking the widget down also ends timers and frees records.
 * The splash is driven by a timer that polls its timeline, while the banner rebuilds its content
 * whenever the updater reports a change. The style sheet is added at application priority, and the
 * splash and banner put their own rules one step above it.
 */
#include "shell/gtk/window_gtk.hpp"

#include <algorithm>
#include <cmath>

#include "library/design/gtk/design_widgets.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"
#include "settings/skin_resources.hpp"
#include "shell/appearance.hpp"
#include "shell/mac_updater.hpp"
#include "shell/screen_usage.hpp"
#include "shell/splash.hpp"

namespace chorvale::shell::gtk {

void applyAppearance(const settings::Skin& skin) {
  // One provider for the life of the process. Loading replaces its former rules, whereas a new
  // provider for each skin would leave the old rules in force beneath.
  static Glib::RefPtr<Gtk::CssProvider> provider;
  auto display = Gdk::Display::get_default();
  // Without a display there is nothing to style, and the provider is left to be made by a later
  // call.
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
  // Lets the pointer through to the widgets below, so the highlight does not become the target of
  // the drag it announces.
  area->set_can_target(false);
  // Copied, because the drawing function runs later, when the referenced colours may have changed
  // or gone.
  auto accent = colors.accent;
  area->set_draw_func([accent](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    cr->set_source_rgba(accent.red, accent.green, accent.blue, 0.14);
    cr->paint();
    constexpr double kInset = 8, kRadius = 18, kLine = 4;
    // The border lies inside the rectangle's edge.
    double x = kInset + kLine / 2, y = kInset + kLine / 2;
    double w = width - 2 * x, h = height - 2 * y, r = kRadius - kLine / 2;
    // The corners need 16 points on either side. With a width of 52 the path is 32 wide and has no
    // straight part left, so only the tint is drawn.
    if (w <= 2 * r || h <= 2 * r) return;
    // Starts without a current point, so no stray line leads to the first arc. The arcs run
    // clockwise from the top right corner, and cairo joins each to the next with a straight line.
    cr->begin_new_sub_path();
    cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
    cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
    cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
    cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgba(accent.red, accent.green, accent.blue, accent.opacity);
    cr->set_line_width(kLine);
    // Butt ends keep the dashes 12 long with gaps of 8. Round or square ends would add 2 at each
    // end, leaving 16 and 4.
    cr->set_line_cap(Cairo::Context::LineCap::BUTT);
    cr->set_line_join(Cairo::Context::LineJoin::MITER);
    cr->set_miter_limit(10);
    cr->set_dash(std::vector<double>{12, 8}, 0);
    cr->stroke();
  });
  return std::make_shared<platform::GtkView>(GTK_WIDGET(area->gobj()));
}

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

namespace {

// Lives as long as its widget; the widget's destruction ends the timeline.
struct SplashPlay {
  SplashPlay(SplashTimeline t, SplashServices s, std::function<void()> f)
      : timeline(std::move(t)), services(std::move(s)), finished(std::move(f)) {}
  SplashTimeline timeline;
  SplashServices services;
  std::function<void()> finished;
  std::shared_ptr<platform::FilmView> film;
  Gtk::Overlay* overlay = nullptr;
  Gtk::Button* mute = nullptr;
  guint timer = 0;
  // Set by end() and also when the widget is destroyed, so that a report arriving late does not
  // call `finished` again.
  bool over = false;

  // Monotonic time in seconds, from GLib's microseconds: 2500000 becomes 2.5. Every time given to
  // the timeline must come from this clock, and changes to the system's time do not move it.
  static double now() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

  // Reached by the film's failure or by the timeline running out, whichever comes first. The later
  // one finds `over` set and does nothing.
  void end() {
    if (over) return;
    over = true;
    if (timer) g_source_remove(timer);
    timer = 0;
    if (finished) finished();
  }
  // Brings the icon, tooltip and spoken label in line with the timeline. It is called once when
  // the button is made and again after each toggle, and it does nothing for a splash without the
  // button.
  void showMute() {
    if (!mute) return;
    auto icon = platform::desktopIconName(timeline.muteSymbol());
    auto* image = Gtk::make_managed<Gtk::Image>();
    if (icon) image->set_from_icon_name(std::string(*icon));
    image->set_pixel_size(17);
    mute->set_child(*image);
    mute->set_tooltip_text(timeline.muteLabel());
    gtk_accessible_update_property(GTK_ACCESSIBLE(mute->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   timeline.muteLabel().c_str(), -1);
  }
};

}  // namespace

std::shared_ptr<platform::View> makeSplashView(const settings::SkinSplash& splash, int bird, double width,
                                               double height, SplashServices services, std::function<void()> finished) {
  // Read before `services` is moved into the play on the next statement. A missing setting or
  // store counts as not muted.
  bool muted = services.settings && services.settings->boolean(kSplashMutedKey).value_or(false);
  auto play = std::make_shared<SplashPlay>(SplashTimeline(splash, SplashPlay::now(), muted), std::move(services),
                                           std::move(finished));
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->set_hexpand(true);
  overlay->set_vexpand(true);
  play->overlay = overlay;
  auto name = splashFilm(splash, bird, width, height);
  // Stays empty when no film fits, when there is no resource folder or when the file is missing.
  // Each of these leads to the same failure path below.
  std::optional<std::filesystem::path> file;
  if (name && play->services.resourceFolder) {
    auto candidate = *play->services.resourceFolder / (*name + ".mp4");
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) file = candidate;
  }
  // The callbacks hold the play weakly. The play owns the film, which keeps the failure handler,
  // so a strong reference there would form a circle that keeps both alive after the widget is
  // gone.
  std::weak_ptr<SplashPlay> weak = play;
  // Ends the splash on a later turn if the caller gave a way to do so, because a failure can be
  // found before the caller has received the view. The play is looked up only then, and one
  // already gone is ignored.
  auto fail = [weak, later = play->services.later] {
    auto run = [weak] {
      if (auto p = weak.lock()) p->end();
    };
    if (later)
      later(run);
    else
      run();
  };
  if (file && play->services.films) play->film = play->services.films->makeFilm(*file);
  if (GtkWidget* filmWidget = play->film ? platform::widgetOf(play->film->view()) : nullptr) {
    overlay->set_child(*Glib::wrap(filmWidget));
    play->film->setFailureHandler([fail](std::string) { fail(); });
    play->film->play();
  } else {
    // An empty box stands in for the film, so the overlay still has a child until the failure is
    // reported.
    overlay->set_child(*Gtk::make_managed<Gtk::Box>());
    fail();
  }
  // One tap anywhere is a skip.
  auto tap = Gtk::GestureClick::create();
  tap->signal_released().connect([weak](int, double, double) {
    // Only tells the timeline. The next tick reads the change and sets the opacity or ends the
    // play, so a skip takes the same road as the film's normal end.
    if (auto p = weak.lock()) p->timeline.skip(SplashPlay::now());
  });
  overlay->add_controller(tap);
  if (play->timeline.hasMuteButton()) {
    play->mute = Gtk::make_managed<Gtk::Button>();
    // The same round button in every skin and theme: its own style sheet.
    static const auto style = [] {
      auto css = Gtk::CssProvider::create();
      css->load_from_data(
          ".cv-splash-mute { background: rgba(255, 255, 255, 0.78); border: none; border-radius: 22px;"
          " box-shadow: 0 2px 3px rgba(0, 0, 0, 0.08); color: rgba(0, 0, 0, 0.62); padding: 0;"
          " min-width: 44px; min-height: 44px; outline: none; }");
      return css;
    }();
    // One step above the application's priority, so the skin's style sheet cannot restyle the
    // button. The provider is made once and shared by later splashes.
    play->mute->get_style_context()->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    play->mute->add_css_class("cv-splash-mute");
    play->mute->set_halign(Gtk::Align::END);
    play->mute->set_valign(Gtk::Align::START);
    play->mute->set_margin_top(16);
    play->mute->set_margin_end(16);
    play->mute->set_size_request(44, 44);
    play->mute->signal_clicked().connect([weak] {
      auto p = weak.lock();
      if (!p) return;
      // The result of toggling decides whether a sound already playing is cut off. The new choice
      // is then stored, so the next launch starts with it.
      if (p->timeline.toggleMute()) settings::stopSkinSound();
      if (p->services.settings) p->services.settings->set(kSplashMutedKey, p->timeline.muted());
      p->showMute();
    });
    play->showMute();
    overlay->add_overlay(*play->mute);
  }
  // The timer gets a bare pointer, which stays valid because the widget's cleanup below removes
  // the timer before it lets go of the play.
  play->timer = g_timeout_add(
      static_cast<guint>(kSplashPollSeconds * 1000),
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<SplashPlay*>(data);
        auto now = SplashPlay::now();
        auto pass = p->timeline.pass(now);
        if (pass.sing && p->timeline.splash().sound) settings::playSkinSound(*p->timeline.splash().sound);
        // Set on the whole overlay, so the mute button fades together with the film.
        p->overlay->set_opacity(p->timeline.opacity(now));
        if (pass.ended) {
          // Cleared first, because returning G_SOURCE_REMOVE already takes this source away.
          // Otherwise end() would remove it too, and so would the widget's cleanup if `finished`
          // takes the view down.
          p->timer = 0;
          p->end();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      play.get());
  // The play lives with the widget; taking the view down ends the timeline
  // without calling `finished`.
  auto* holder = new std::shared_ptr<SplashPlay>(play);
  g_object_set_data_full(
      G_OBJECT(overlay->gobj()), "chorvale-splash", holder, +[](gpointer data) {
        auto* p = static_cast<std::shared_ptr<SplashPlay>*>(data);
        (*p)->over = true;
        if ((*p)->timer) g_source_remove((*p)->timer);
        (*p)->timer = 0;
        if ((*p)->film) (*p)->film->pause();
        delete p;
      });
  return std::make_shared<platform::GtkView>(GTK_WIDGET(overlay->gobj()));
}

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

namespace {

// The card is as wide as it may be up to 520 points, centred in what is
// left; never below what its content needs.
constexpr int kCardWidth = 520;

// Holds an empty vertical box for as long as the banner's place exists and fills it only while
// there is something to show. It keeps a reference to the updater, which therefore has to outlive
// the view.
class BannerView : public platform::GtkView {
 public:
  BannerView(MacUpdater& updater, std::function<settings::Skin()> skin)
      : GtkView(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)), updater_(updater), skin_(std::move(skin)) {
    css_ = Gtk::CssProvider::create();
    gtk_widget_set_valign(widget(), GTK_ALIGN_END);
    gtk_widget_set_halign(widget(), GTK_ALIGN_FILL);
    // Draws the present state before listening, as the watch reports only what changes afterwards.
    redraw();
    watch_ = updater_.onChange([this] { redraw(); });
  }

 private:
  // Throws the old content away and builds it again from a fresh reading of the updater, so no
  // widget has to be kept in step by hand. The skin is asked for each time as well.
  void redraw() {
    auto* box = Glib::wrap(GTK_BOX(widget()));
    while (auto* child = box->get_first_child()) box->remove(*child);
    auto banner = UpdateBanner::of(updater_);
    // The box is hidden as well as emptied, so an overlay with nothing to say takes no room.
    gtk_widget_set_visible(widget(), banner.shown);
    if (!banner.shown) return;
    auto skin = skin_();
    const auto& c = skin.colors;
    // Reloading the one provider replaces the previous skin's rules. The widgets below are each
    // given it, since a provider added to a widget's own style context does not reach its
    // children.
    css_->load_from_data(".cv-banner { background-color: " + settings::cssRgba(c.paper, c.paper.opacity) +
                         "; border-radius: " + std::to_string(skin.shape.cardRadius) + "px; box-shadow: 0 6px 12px " +
                         settings::cssRgba(c.shadow, 0.12) +
                         "; padding: 10px 10px 10px 18px; }\n"
                         ".cv-banner-text { color: " +
                         settings::cssRgba(c.ink, 1) +
                         "; font-size: 14px; font-weight: 600; }\n"
                         ".cv-banner-action { background: " +
                         settings::cssRgba(c.accent, 1) + "; color: " + settings::cssRgba(c.onAccent, 1) +
                         "; border-radius: 999px; padding: 4px 16px; font-weight: bold; }\n"
                         ".cv-banner-close { color: " +
                         settings::cssRgba(c.inkMuted, 1) + "; }\n");
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    card->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    card->add_css_class("cv-banner");
    auto* text = Gtk::make_managed<Gtk::Label>(banner.message);
    text->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    text->add_css_class("cv-banner-text");
    text->set_xalign(0);
    text->set_wrap(true);
    card->append(*text);
    // At least 8 points between the text and the buttons, which it pushes to the end.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    space->set_size_request(8, -1);
    card->append(*space);
    // The close button comes with the action: a banner without an action shows its message alone.
    if (banner.action) {
      auto* action = Gtk::make_managed<Gtk::Button>(*banner.action);
      action->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
      action->add_css_class("cv-banner-action");
      action->set_valign(Gtk::Align::CENTER);
      action->signal_clicked().connect([this] { UpdateBanner::primaryAction(updater_); });
      card->append(*action);
      auto* close = Gtk::make_managed<Gtk::Button>();
      auto* symbol = Gtk::make_managed<Gtk::Image>();
      if (auto icon = platform::desktopIconName("xmark")) symbol->set_from_icon_name(std::string(*icon));
      symbol->set_pixel_size(13);
      // The button has only a picture, so its label is set separately for screen readers.
      close->set_child(*symbol);
      gtk_accessible_update_property(GTK_ACCESSIBLE(close->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Close", -1);
      close->add_css_class("flat");
      close->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
      close->add_css_class("cv-banner-close");
      close->set_size_request(30, 30);
      close->set_tooltip_text("Close");
      close->signal_clicked().connect([this] { updater_.dismiss(); });
      card->append(*close);
    }
    // The margins lie outside the capped card. A window 500 wide leaves it 500 - 32 = 468, while
    // one 800 wide would leave 768 and the card stops at 520.
    GtkWidget* cap = GTK_WIDGET(library::gtk::capWidth(*card, kCardWidth)->gobj());
    gtk_widget_set_margin_start(cap, 16);
    gtk_widget_set_margin_end(cap, 16);
    gtk_widget_set_margin_bottom(cap, 72);
    gtk_box_append(GTK_BOX(widget()), cap);
  }

  MacUpdater& updater_;
  std::function<settings::Skin()> skin_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  // Declared last and so destroyed first, ahead of the members that its callback uses.
  platform::Subscription watch_;
};

}  // namespace

std::shared_ptr<platform::View> makeUpdateBanner(MacUpdater& updater, std::function<settings::Skin()> skin) {
  return std::make_shared<BannerView>(updater, std::move(skin));
}

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

namespace {

// What the two signal handlers of one widget share. The statistics are held weakly, so a widget
// that lives longer does not keep them alive.
struct ShownScreen {
  std::weak_ptr<ScreenUsage> usage;
  UsageScreen screen;
};

}  // namespace

// Ties a widget to the statistics by its map and unmap signals, so a tab counts as shown only
// while it is in front. Call it once per widget: a second call would replace the record under the
// same key and free it while the first handlers still point to it.
void usageScreen(GtkWidget* screen, std::weak_ptr<ScreenUsage> usage, std::string name) {
  auto* shown = new ShownScreen{std::move(usage), {std::move(name)}};
  // The widget owns the record, which is deleted together with it.
  g_object_set_data_full(
      G_OBJECT(screen), "chorvale-usage-screen", shown, +[](gpointer data) { delete static_cast<ShownScreen*>(data); });
  g_signal_connect(screen, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<ShownScreen*>(data);
                     if (auto usage = s->usage.lock()) s->screen.appeared(*usage);
                   }),
                   shown);
  g_signal_connect(screen, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<ShownScreen*>(data);
                     if (auto usage = s->usage.lock()) s->screen.disappeared(*usage);
                   }),
                   shown);
}

}  // namespace chorvale::shell::gtk

namespace chorvale::shell::gtk {

// Puts the actions into a group named "shell" on the window and binds keys to them by name. The
// prefix in "shell.tab" must match the name the group is inserted under, or the keys find no
// action.
void installAppShortcuts(Gtk::Window& window, std::function<void(AppTab)> selectTab, std::function<void()> addMusic) {
  auto group = Gio::SimpleActionGroup::create();
  group->add_action_with_parameter("tab", Glib::VARIANT_TYPE_INT32, [selectTab](const Glib::VariantBase& v) {
    auto tab = Glib::VariantBase::cast_dynamic<Glib::Variant<gint32>>(v).get();
    // The number becomes an AppTab by a plain cast, so values outside the three tabs are dropped
    // first. A 3 does nothing.
    if (tab >= 0 && tab <= 2) selectTab(static_cast<AppTab>(tab));
  });
  group->add_action("add-music", [addMusic] { addMusic(); });
  window.insert_action_group("shell", group);
  auto controller = Gtk::ShortcutController::create();
  // Holds the controller by reference, which is enough because it is used only within this
  // function.
  auto add = [&controller](const char* trigger, const char* action, std::optional<gint32> tab) {
    auto shortcut =
        Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger), Gtk::NamedAction::create(action));
    // The argument must be a 32-bit integer, the type the "tab" action was declared with.
    // "add-music" takes none, so it is left without one.
    if (tab) shortcut->set_arguments(Glib::Variant<gint32>::create(*tab));
    controller->add_shortcut(shortcut);
  };
  add("<Control>1", "shell.tab", 0);
  add("<Control>2", "shell.tab", 1);
  add("<Control>3", "shell.tab", 2);
  // A second key for the same tab as Control and 3, so the two have to change together if the tabs
  // are reordered.
  add("<Control>comma", "shell.tab", 2);
  add("<Control>o", "shell.add-music", std::nullopt);
  window.add_controller(controller);
}

}  // namespace chorvale::shell::gtk
