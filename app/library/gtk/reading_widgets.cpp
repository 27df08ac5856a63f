/*
 * Builds two widgets, the run's capsule banner and the reading view, and both redraw from a fresh
 * value whenever their source reports a change. In the reading view a progress change leads to
 * update(), which hands the new state to the picture card, rebuilds the page strip and the step
 * rows, and then asks the picture loader for the shown page. A decoded picture comes back by its
 * own subscription and goes straight to the card. Callbacks capture the widget itself, so the
 * subscriptions are the last members of each class and are destroyed before what they touch.
 */
#include "library/gtk/reading_widgets.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "library/design/gtk/design_widgets.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "platform/symbols.hpp"
#include "library/reading_view.hpp"
#include "library/run_progress_banner.hpp"

namespace chorvale::recognition::gtk {

namespace {

using settings::SkinColor;
using settings::SkinColors;

std::string css(const SkinColor& c, double opacity = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)),
                c.opacity * opacity);
  return text;
}

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const SkinColor& c, double opacity = 1) {
  cr->set_source_rgba(c.red, c.green, c.blue, c.opacity * opacity);
}

// Styles one widget with its own rules ("* { ... }" reaches it alone).
void style(Gtk::Widget& widget, const std::string& rules) {
  // Each call adds one more provider, and nothing here takes it away again. Call it once for a
  // widget that lives on; children that are rebuilt start afresh. The priority lies above the
  // application's own style sheets, so these rules win over them.
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("* {" + rules + "}");
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

void accessibleLabel(Gtk::Widget& widget, const std::string& text) {
  // The argument list is variadic and ends with -1; without that end mark GTK would read on past
  // the label.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

// Asks for the first child anew on each turn, because removing a child unlinks it from its
// siblings. Managed children that nothing else holds are destroyed here, so keep no pointer to
// them across an update.
void removeChildren(Gtk::Box& box) {
  while (auto* child = box.get_first_child()) box.remove(*child);
}

// The capsule and its revealer live as long as the widget, while the icon or spinner and the label
// inside are made anew by each update(). The revealer fades the whole capsule in and out.
class BannerWidget : public Gtk::Box {
 public:
  BannerWidget(std::shared_ptr<RecognitionRun> run, std::function<SkinColors()> colors)
      : Gtk::Box(Gtk::Orientation::VERTICAL),
        run_(std::move(run)),
        colors_(std::move(colors)),
        capsule_(Gtk::Orientation::HORIZONTAL, 8) {
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_margin_top(10);
    revealer_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    revealer_.set_transition_duration(200);
    capsule_.set_valign(Gtk::Align::CENTER);
    revealer_.set_child(capsule_);
    append(revealer_);
    // The subscription tells of later changes; the direct update() after it draws the state the
    // run is already in.
    changed_ = run_->onChange([this] { update(); });
    update();
  }

 private:
  void update() {
    auto banner = RunProgressBanner::of(*run_);
    removeChildren(capsule_);
    // With nothing to show, the capsule stays empty and hidden, and neither the colours nor the
    // styles are touched.
    if (banner.content == RunProgressBanner::Content::nothing) {
      revealer_.set_reveal_child(false);
      return;
    }
    // The colours are asked for at each update, so a skin changed in the meantime shows from the
    // next change of the run on. Without a function the default colours serve.
    auto colors = colors_ ? colors_() : SkinColors{};
    bool error = banner.content == RunProgressBanner::Content::error;
    if (error) {
      auto* icon = Gtk::make_managed<Gtk::Image>();
      // A symbol without a desktop icon name leaves the image empty, but it still takes its 11
      // pixels.
      if (auto name = platform::desktopIconName(RunProgressBanner::kErrorSymbol))
        icon->set_from_icon_name(std::string(*name));
      icon->set_pixel_size(11);
      capsule_.append(*icon);
    } else {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_size_request(12, 12);
      spinner->start();
      capsule_.append(*spinner);
    }
    auto* label = Gtk::make_managed<Gtk::Label>(banner.text);
    // The limit of two lines works only together with wrapping and an ellipsis; drop either and a
    // long message is no longer cut after the second line.
    label->set_wrap(true);
    label->set_lines(2);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_max_width_chars(52);  // the capsule stays within 420 points
    style(*label, "color: white; font-size: 12px; font-weight: 900;");
    capsule_.append(*label);
    // The capsule outlives the updates, so its fixed rules are added once; otherwise every change
    // of the run would pile up another provider.
    if (!styled_) {
      style(capsule_, "padding: 8px 14px; border-radius: 999px; color: white; box-shadow: 0 2px 6px rgba(0,0,0,0.12);");
      styled_ = true;
    }
    // The background depends on the state, so its provider is swapped: the last one goes before
    // the new one comes. Its priority is one above that of style(), which keeps the two sets of
    // rules in a fixed order.
    if (background_) capsule_.get_style_context()->remove_provider(background_);
    background_ = Gtk::CssProvider::create();
    background_->load_from_data("* { background-color: " + css(error ? colors.red : colors.accent) + "; }");
    capsule_.get_style_context()->add_provider(background_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
    accessibleLabel(capsule_, banner.text);
    // Revealed last, when the capsule already has its content and colour, so that the fade starts
    // from the finished banner.
    revealer_.set_reveal_child(true);
  }

  std::shared_ptr<RecognitionRun> run_;
  std::function<SkinColors()> colors_;
  Gtk::Revealer revealer_;
  Gtk::Box capsule_;
  Glib::RefPtr<Gtk::CssProvider> background_;
  bool styled_ = false;
  platform::Subscription changed_;
};

// A picture as a Cairo surface (premultiplied BGRA).
Cairo::RefPtr<Cairo::ImageSurface> surfaceOf(const platform::Image& image) {
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, image.width, image.height);
  // Cairo wants a flush before its pixels are written directly and mark_dirty() afterwards, or it
  // may go on drawing from what it had cached.
  surface->flush();
  unsigned char* data = surface->get_data();
  int stride = surface->get_stride();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The source rows are packed without gaps, four bytes a pixel: in a picture 100 wide, the
      // pixel at x = 3, y = 2 starts at (2 × 100 + 3) × 4 = 812. The cast comes first so that the
      // product is not formed in int.
      const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      // Surface rows are `stride` bytes apart, which may be more than four times the width, so the
      // row is found in bytes and only then stepped in pixels. Each pixel is one 32-bit word with
      // alpha in its high byte.
      auto* q = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride) + x;
      std::uint32_t a = p[3];
      // Multiplies by alpha and rounds to the nearest: 200 at alpha 128 gives (25600 + 127) / 255
      // = 100. Alpha 255 leaves the value as it is and alpha 0 makes it 0.
      auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      *q = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
    }
  }
  surface->mark_dirty();
  return surface;
}

// The picture card: the page picture or the blank page, with the sweep.
class PictureCard : public Gtk::DrawingArea {
 public:
  // At least this tall; it takes the height the texts leave, up to what
  // the page's width gives, so that the strip and steps stay in view.
  static constexpr int kLeastHeight = 140;
  static constexpr int kMostHeight = 380;

  PictureCard(SkinColors colors, bool reduceMotion) : colors_(colors), reduceMotion_(reduceMotion) {
    set_hexpand(true);
    set_draw_func(sigc::mem_fun(*this, &PictureCard::draw));
    // Runs on each frame for the card's whole life, so the sweep's time keeps counting even while
    // nothing sweeps. Returning true keeps the callback installed.
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      auto now = clock->get_frame_time();
      // The first frame sets the zero point, with 0 meaning not started yet. Frame times are in
      // microseconds, hence the division by 1e6.
      if (!started_) started_ = now;
      seconds_ = static_cast<double>(now - started_) / 1e6;
      // A redraw is asked for only while the sweep moves; a still page costs no drawing.
      if (view_.sweeps() && !reduceMotion_) queue_draw();
      return true;
    });
  }
  // The tick callback captures this card, so it is removed before the members go.
  ~PictureCard() override {
    if (tick_) remove_tick_callback(tick_);
  }
  // Asks for a redraw but no new layout, since the card's height depends on the picture's
  // proportion and not on the reading state.
  void set(const ReadingView& view) {
    view_ = view;
    accessibleLabel(*this, view_.pictureLabel());
    queue_draw();
  }
  // As tall as the page at the card's width, between the least and the
  // most; a short sheet gives it less first.
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& least, int& natural, int& leastBaseline,
                     int& naturalBaseline) const override {
    // Minus one tells GTK that the card has no baseline to align to.
    leastBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      least = 0;
      natural = 300;
      return;
    }
    least = kLeastHeight;
    natural = kMostHeight;
    if (forSize > 0) {
      // The 28 is the padding of 14 on both sides used by draw(). At width 228 and proportion 0.75
      // the page is 200 wide and 266 high, so the card asks for 294. At width 328 the sum is 428,
      // which is held at 380.
      double proportion =
          picture_ ? static_cast<double>(picture_->get_width()) / picture_->get_height() : ReadingView::kPageProportion;
      natural = std::clamp(static_cast<int>((forSize - 28) / proportion) + 28, kLeastHeight, kMostHeight);
    }
  }

  // Copies the pixels into a surface of the card's own. A new picture can have another proportion
  // and so another height, which is why a resize is queued besides the redraw.
  void setPicture(const platform::Image& image) {
    picture_ = surfaceOf(image);
    queue_resize();
    queue_draw();
  }

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double pad = 14;
    double availableW = width - 2 * pad, availableH = height - 2 * pad;
    if (availableW <= 0 || availableH <= 0) return;
    double proportion =
        picture_ ? static_cast<double>(picture_->get_width()) / picture_->get_height() : ReadingView::kPageProportion;
    // Fits the page by width first and by height if that is too tall. In a card of 328 × 294 at
    // proportion 0.75, 300 × 400 exceeds the 266 available, so the page becomes 199.5 × 266 and is
    // centred at x = 64.25.
    double w = availableW, h = w / proportion;
    if (h > availableH) {
      h = availableH;
      w = h * proportion;
    }
    // The page sits 4 above the even padding, which leaves more room below for the shadow: its
    // widest layer ends 14 under the page, still 4 inside the card when the page uses the full
    // height.
    double x = (width - w) / 2, y = pad - 4;
    // The shadow: the skin's shadow colour at 14 %, blurred 12, 6 down.
    for (int i = 6; i >= 1; --i) {
      // Six rounded shapes, the widest first, each carry a sixth of the shadow's opacity. They
      // overlap most close to the page, so the shadow is densest there and thins out towards its
      // rim.
      library::gtk::roundedRect(cr, {x - i, y + 6 - i + 2, w + 2 * i, h + 2 * i}, 8 + i);
      setSource(cr, colors_.shadow, 0.14 / 6);
      cr->fill();
    }
    cr->save();
    library::gtk::roundedRect(cr, {x, y, w, h}, 8);
    cr->clip();
    // White goes down first, so a picture drawn at less than full opacity pales towards paper and
    // not towards the skin's background.
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    if (picture_) {
      // This inner save keeps the picture's scaling away from the sweep, which is measured in the
      // card's own units.
      cr->save();
      cr->translate(x, y);
      cr->scale(w / picture_->get_width(), h / picture_->get_height());
      cr->set_source(picture_, 0, 0);
      cr->paint_with_alpha(view_.pictureOpacity());
      cr->restore();
    } else {
      setSource(cr, colors_.line);
      cr->set_line_width(1);
      // All staff lines are gathered in one path and stroked once after the loops.
      for (const auto& staff : BlankPage::staves(w, h)) {
        for (int line = 0; line < 5; ++line) {
          double ly = y + staff.top + line * staff.gap;
          cr->move_to(x + staff.left, ly);
          cr->line_to(x + staff.right, ly);
        }
      }
      cr->stroke();
    }
    // The band is drawn over the page while the rounded clip still holds, so whatever reaches past
    // the page's edges is cut off. Its accent is clear at both rims and strongest, at 0.22, in the
    // middle.
    if (view_.sweeps()) {
      double band = ReadingSweep::bandHeight(h);
      double top = y + ReadingSweep::offset(h, seconds_, reduceMotion_);
      auto gradient = Cairo::LinearGradient::create(0, top, 0, top + band);
      const auto& a = colors_.accent;
      gradient->add_color_stop_rgba(0, a.red, a.green, a.blue, 0);
      gradient->add_color_stop_rgba(0.5, a.red, a.green, a.blue, 0.22);
      gradient->add_color_stop_rgba(1, a.red, a.green, a.blue, 0);
      cr->set_source(gradient);
      cr->rectangle(x, top, w, band);
      cr->fill();
    }
    cr->restore();
  }

  SkinColors colors_;
  bool reduceMotion_;
  ReadingView view_;
  Cairo::RefPtr<Cairo::ImageSurface> picture_;
  guint tick_ = 0;
  gint64 started_ = 0;
  double seconds_ = 0;
};

// The numbered circle of a step.
Gtk::Widget* stepMark(const ReadingView::Step& step, const SkinColors& colors) {
  // The draw function runs long after this call, so it holds copies of the step and the colours.
  auto* mark = Gtk::make_managed<Gtk::DrawingArea>();
  mark->set_content_width(22);
  mark->set_content_height(22);
  mark->set_valign(Gtk::Align::CENTER);
  mark->set_draw_func([step, colors](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
    using S = ReadingView::PageState;
    // The radius is smaller by half the line width of 1.5, which puts the outer edge of the ring
    // exactly at 11 and keeps it inside the 22 × 22 area.
    cr->arc(11, 11, 11 - 0.75, 0, 2 * M_PI);
    if (step.state == S::done) {
      // The path is preserved because the ring below strokes the same circle.
      setSource(cr, colors.green);
      cr->fill_preserve();
    }
    if (step.state == S::done)
      setSource(cr, colors.green);
    else if (step.state == S::reading)
      setSource(cr, colors.accent);
    else
      setSource(cr, colors.gray, 0.45);
    cr->set_line_width(1.5);
    cr->stroke();
    // A finished step shows a tick in place of its number, so drawing ends here.
    if (step.state == S::done) {
      cr->set_source_rgb(1, 1, 1);
      cr->set_line_width(2.2);
      cr->set_line_cap(Cairo::Context::LineCap::ROUND);
      cr->set_line_join(Cairo::Context::LineJoin::ROUND);
      cr->move_to(7, 11.5);
      cr->line_to(10, 14.5);
      cr->line_to(15.5, 8);
      cr->stroke();
      return;
    }
    setSource(cr, step.state == S::reading ? colors.accent : colors.gray);
    cr->select_font_face("sans-serif", Cairo::ToyFontFace::Slant::NORMAL, Cairo::ToyFontFace::Weight::BOLD);
    cr->set_font_size(11);
    auto text = std::to_string(step.number);
    Cairo::TextExtents e;
    cr->get_text_extents(text, e);
    // Centres the ink of the digits rather than their advance. With a width of 6 and a bearing of
    // 1 the pen starts at 7, so the ink runs from 8 to 14 around the centre 11.
    cr->move_to(11 - e.width / 2 - e.x_bearing, 11 - e.height / 2 - e.y_bearing);
    cr->show_text(text);
  });
  return mark;
}

Gtk::Widget* stepRow(const ReadingView::Step& step, const SkinColors& colors) {
  using S = ReadingView::PageState;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->append(*stepMark(step, colors));
  auto* title = Gtk::make_managed<Gtk::Label>(step.title);
  title->set_valign(Gtk::Align::CENTER);
  style(*title, "font-size: 15px; font-weight: " + std::string(step.state == S::reading ? "700" : "400") +
                    "; color: " + css(step.state == S::waiting ? colors.inkMuted : colors.ink) + ";");
  row->append(*title);
  // The empty box takes the spare width and so pushes the detail to the trailing edge, at least 8
  // away from the title.
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  space->set_size_request(8, -1);
  row->append(*space);
  std::string label = step.title;
  if (step.detail) {
    auto* detail = Gtk::make_managed<Gtk::Label>(*step.detail);
    detail->set_valign(Gtk::Align::CENTER);
    style(*detail, "font-size: 13px; font-feature-settings: \"tnum\"; color: " + css(colors.inkMuted) + ";");
    row->append(*detail);
    // The row carries title and detail as one label, such as "title, detail", for assistive tools.
    label += ", " + *step.detail;
  }
  accessibleLabel(*row, label);
  return row;
}

// Holds everything the view needs while it is open. The title, note and bar are made once; only
// the card, the strip and the steps follow the progress. The colours are read once at
// construction, unlike the banner's.
class ReadingViewWidget : public Gtk::Box {
 public:
  // Members are initialised in the order they are declared, and the later ones read setup_ and
  // colors_, also through background() and decoder(). Keep those two declared first.
  explicit ReadingViewWidget(ReadingViewSetup setup)
      : Gtk::Box(Gtk::Orientation::VERTICAL),
        setup_(std::move(setup)),
        colors_(setup_.colors ? setup_.colors() : SkinColors{}),
        closer_(setup_.item.id, setup_.store->items(), setup_.onClose),
        picture_(setup_.mainActor, background(), decoder()),
        column_(Gtk::Orientation::VERTICAL, 18),
        strip_(Gtk::Orientation::HORIZONTAL),
        steps_(Gtk::Orientation::VERTICAL, 10),
        card_(colors_, setup_.reduceMotion) {
    style(*this, "background-color: " + css(colors_.background) + ";");
    // The navigation bar: the title and the close button.
    auto* bar = Gtk::make_managed<Gtk::CenterBox>();
    bar->set_margin_start(12);
    bar->set_margin_end(12);
    bar->set_margin_top(8);
    bar->set_margin_bottom(4);
    auto* heading = Gtk::make_managed<Gtk::Label>(ReadingView::kTitle);
    style(*heading, "font-weight: 700; font-size: 15px; color: " + css(colors_.ink) + ";");
    bar->set_center_widget(*heading);
    auto* close = Gtk::make_managed<Gtk::Button>(ReadingView::kClose);
    close->signal_clicked().connect([this] {
      if (setup_.onClose) setup_.onClose();
    });
    bar->set_end_widget(*close);
    append(*bar);

    // The column is at most 560 wide with its margins; the picture gives
    // way first when the sheet is short, and the column scrolls only when
    // even the smallest picture leaves no room.
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_overlay_scrolling(false);
    scroller->set_vexpand(true);
    scroller->set_propagate_natural_height(false);
    column_.set_margin_start(20);
    column_.set_margin_end(20);
    column_.set_margin_top(12);
    column_.set_margin_bottom(12);

    auto* title = Gtk::make_managed<Gtk::Label>(setup_.item.title);
    title->set_halign(Gtk::Align::START);
    title->set_wrap(true);
    title->set_lines(2);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    style(*title, "font-family: serif; font-size: 26px; font-weight: 700; color: " + css(colors_.ink) + ";");
    column_.append(*title);
    column_.append(card_);
    strip_.set_halign(Gtk::Align::CENTER);
    column_.append(strip_);
    column_.append(steps_);
    auto* note = Gtk::make_managed<Gtk::Label>(ReadingView::kNote);
    note->set_halign(Gtk::Align::CENTER);
    style(*note, "font-size: 13px; color: " + css(colors_.inkMuted) + ";");
    column_.append(*note);
    // The side margins belong to the column, so they count within the 560.
    scroller->set_child(*library::gtk::capWidth(column_, 560));
    append(*scroller);

    progressChanged_ = setup_.store->onRecognitionProgressChange([this] { update(); });
    // The closer was given the piece's id and the starting list; from here on it gets each new
    // list.
    itemsChanged_ = setup_.store->onItemsChange([this] { closer_.itemsChanged(setup_.store->items()); });
    pictureChanged_ = picture_.onChange([this] {
      // A change may also leave no picture, in which case the card keeps what it shows.
      if (picture_.picture()) card_.setPicture(*picture_.picture());
    });
    update();
  }

 private:
  std::function<void(std::function<void()>)> background() const {
    if (setup_.background) return setup_.background;
    // Without a runner of the caller's, each job gets a detached thread that the view neither
    // keeps nor waits for.
    return [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
  }
  ReadingPicture::Decode decoder() const {
    auto images = setup_.images;
    // Without an image service the decoder is an empty function. Otherwise it captures the service
    // and not the widget, since it is meant to run off the main actor.
    if (!images) return {};
    return
        [images](const std::filesystem::path& file) { return images->thumbnail(file, ReadingView::kThumbnailPixels); };
  }

  void update() {
    ReadingView view;
    const auto& all = setup_.store->recognitionProgress();
    // A piece without an entry leaves the progress empty: the strip then stays bare, while the
    // steps and the page still come from the view's answers for that case.
    if (auto it = all.find(setup_.item.id); it != all.end()) view.progress = it->second;
    card_.set(view);
    removeChildren(strip_);
    if (view.progress) {
      strip_.append(*Gtk::make_managed<library::gtk::PageStripWidget>(library::PageStrip{*view.progress}, colors_,
                                                                      setup_.reduceMotion));
    }
    removeChildren(steps_);
    for (const auto& step : view.steps()) steps_.append(*stepRow(step, colors_));
    int page = view.shownPage();
    // Comes after the card has its new state, so a picture that arrives is drawn with the opacity
    // and label of the current progress.
    picture_.show(page, ReadingView::pagePicture(setup_.store->workFolder(setup_.item.id), page));
  }

  ReadingViewSetup setup_;
  SkinColors colors_;
  ReadingCloser closer_;
  ReadingPicture picture_;
  Gtk::Box column_, strip_, steps_;
  PictureCard card_;
  platform::Subscription progressChanged_, itemsChanged_, pictureChanged_;
};

}  // namespace

Gtk::Widget* makeRunProgressBanner(std::shared_ptr<RecognitionRun> run, std::function<SkinColors()> colors) {
  return Gtk::make_managed<BannerWidget>(std::move(run), std::move(colors));
}

// The constructor uses setup.store at once, so it must be set before this call.
Gtk::Widget* makeReadingView(ReadingViewSetup setup) { return Gtk::make_managed<ReadingViewWidget>(std::move(setup)); }

}  // namespace chorvale::recognition::gtk
