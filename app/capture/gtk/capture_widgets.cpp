/*
 * Draws the scan screen, the screen that joins scans and the new-piece view in GTK, each on top of
 * a model that holds the real state. Clicks, keys and drops go to the model; its change callback
 * then runs refresh(), which brings the widgets in line with it. Both screens are a stack with a
 * fixed root page, over which Pushed places a new-piece view while the model's showingPages() is
 * true. SheetHeader puts their title and buttons into the window's title bar. The new-piece view
 * keeps its tiles by page id, so a move sorts existing tiles instead of rebuilding them.
 */
#include "capture/gtk/capture_widgets.hpp"

#include <algorithm>
#include <map>

#include "library/design/gtk/design_widgets.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "platform/symbols.hpp"

namespace chorvale::capture::gtk {

using library::ColorRole;
using library::gtk::cssColour;
using library::gtk::setAccessibleLabel;
using library::gtk::styleWidget;
using platform::Uuid;

namespace {

std::string css(ColorRole::Name name, const settings::SkinColors& colors) { return cssColour({name}, colors); }

// A symbol with no desktop icon gets the stock "missing image" icon, so the widget is not left
// blank.
std::string iconName(const std::string& symbol) {
  auto icon = platform::desktopIconName(symbol);
  return icon ? std::string(*icon) : "image-missing-symbolic";
}

// The pixels are four bytes each with no padding between rows, so a picture 100 wide has rows of
// 400 bytes. Glib::Bytes::create copies them, which lets the texture outlive `image`.
Glib::RefPtr<Gdk::Texture> textureOf(const platform::Image& image) {
  auto bytes = Glib::Bytes::create(image.rgba.data(), image.rgba.size());
  return Glib::wrap(gdk_memory_texture_new(image.width, image.height, GDK_MEMORY_R8G8B8A8,
                                           const_cast<GBytes*>(bytes->gobj()), std::size_t(image.width) * 4));
}

// The picture scaled to fit inside width × height, keeping its proportions.
Glib::RefPtr<Gdk::Texture> fittedTexture(const platform::Image& image, int width, int height) {
  // This pixbuf only points into image.rgba. scale_simple makes a new one with its own pixels, so
  // the texture returned does not depend on `image`.
  auto pixbuf = Gdk::Pixbuf::create_from_data(image.rgba.data(), Gdk::Colorspace::RGB, true, 8, image.width,
                                              image.height, image.width * 4);
  // The smaller ratio wins, so both sides fit: 600 × 800 into 120 × 167 gives 0.2 and about 0.209,
  // hence 120 × 160. Small pictures are scaled up as well. The lower bound of 1 keeps a very long,
  // thin picture from getting a side of zero.
  double scale = std::min(double(width) / std::max(1, image.width), double(height) / std::max(1, image.height));
  int w = std::max(1, int(image.width * scale)), h = std::max(1, int(image.height * scale));
  return Gdk::Texture::create_for_pixbuf(pixbuf->scale_simple(w, h, Gdk::InterpType::BILINEAR));
}

Gtk::Label* label(const std::string& text, const std::string& style) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_wrap(true);
  l->set_justify(Gtk::Justification::CENTER);
  styleWidget(*l, "label { " + style + " }");
  return l;
}

// The header bar of the sheet's window: the title and one button, set once
// the screen is in its window.
class SheetHeader {
 public:
  // The header is a member of the screen it is given, so capturing `this` and `screen` in the
  // handlers is sound: all of them live equally long.
  explicit SheetHeader(Gtk::Widget& screen) : header_(Gtk::make_managed<Gtk::HeaderBar>()) {
    header_->set_show_title_buttons(false);
    header_->set_title_widget(title_);
    title_.add_css_class("title");
    header_->pack_start(start_);
    header_->pack_end(end_);
    start_.add_css_class("flat");
    end_.add_css_class("suggested-action");
    // Connected once. The handler looks up onStart_ at each click, so set() can change the action
    // without reconnecting.
    start_.signal_clicked().connect([this] {
      if (onStart_) onStart_();
    });
    end_.signal_clicked().connect([this] {
      if (onEnd_) onEnd_();
    });
    // The screen has no window while it is being built, so the title bar is handed over when it is
    // mapped. Mapping can happen again after hiding; the same window is then left alone.
    screen.signal_map().connect([this, &screen] {
      auto* window = dynamic_cast<Gtk::Window*>(screen.get_root());
      if (!window || window == window_) return;
      window_ = window;
      window->set_titlebar(*header_);
      window->set_title(title_.get_text());
    });
  }
  void set(const std::string& title, const std::string& start, std::function<void()> onStart, const std::string& end,
           std::function<void()> onEnd) {
    // Before the first mapping only the label changes, and the map handler later copies its text
    // to the window. An empty button label hides that button.
    title_.set_text(title);
    if (window_) window_->set_title(title);
    start_.set_label(start);
    start_.set_visible(!start.empty());
    end_.set_label(end);
    end_.set_visible(!end.empty());
    onStart_ = std::move(onStart);
    onEnd_ = std::move(onEnd);
  }

 private:
  Gtk::HeaderBar* header_;
  Gtk::Label title_;
  Gtk::Button start_, end_;
  std::function<void()> onStart_, onEnd_;
  Gtk::Window* window_ = nullptr;
};

// Without a shell nothing is shown, the result is null and `answered` is not called. Otherwise the
// alert sits over the sheet, if there is one.
std::shared_ptr<platform::Presentation> showFailure(const ScreenServices& services, const std::string& title,
                                                    const std::string& message, std::function<void()> answered) {
  if (!services.shell) return nullptr;
  // There is a single button, so the index passed to the answer tells nothing and is ignored.
  platform::Alert alert{title, message, {{"OK", platform::AlertButton::Role::cancel}}};
  return services.shell->showAlert(
      std::move(alert), [answered](std::size_t) { answered(); }, services.sheet ? services.sheet() : nullptr);
}

// A page tile: 120 points wide (the cells are 96 to 150), width to height 0.72.
constexpr int kTileWidth = 120;
// 120 / 0.72 is 166.67, rounded up to 167.
constexpr int kTileHeight = 167;

// The masked bits alone are compared, so Shift or Caps Lock held as well does not spoil the match.
bool ctrl(Gdk::ModifierType state) {
  return (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
}
bool alt(Gdk::ModifierType state) { return (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK; }

// The new-piece view: the title card and the page grid in a scroll view,
// the hint and the confirm button.
class NewPieceWidget : public Gtk::Box {
 public:
  // Builds the parts that stay for the life of the view; refresh() makes the tiles, the hint text
  // and the confirm button. The skin is copied, so the view keeps the colours it was opened with.
  NewPieceWidget(std::unique_ptr<NewPieceView> view, const ScreenServices& services)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
        view_(std::move(view)),
        services_(services),
        skin_(services.skins->current()) {
    const auto& colors = skin_.colors;
    set_name("new-piece-view");
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    content->set_margin_start(20);
    content->set_margin_end(20);
    content->set_margin_top(12);
    content->set_margin_bottom(24);
    scroll->set_child(*content);
    append(*scroll);

    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    styleWidget(*card,
                "box { padding: 10px 14px; border-radius: 14px; background: " + css(ColorRole::Name::paper, colors) +
                    "; border: 1px solid " + css(ColorRole::Name::line, colors) + "; }");
    auto* caption = Gtk::make_managed<Gtk::Label>(NewPieceView::kTitleCaption);
    caption->set_xalign(0);
    styleWidget(*caption, "label { font-size: 11pt; font-weight: bold; letter-spacing: 0.6px; color: " +
                              css(ColorRole::Name::gray, colors) + "; }");
    card->append(*caption);
    titleEntry_.set_placeholder_text(NewPieceView::kTitlePlaceholder);
    titleEntry_.set_text(view_->title);
    titleEntry_.set_has_frame(false);
    setAccessibleLabel(titleEntry_, NewPieceView::kTitlePlaceholder);
    styleWidget(titleEntry_, "entry { font-size: 16pt; font-weight: 600; background: none; color: " +
                                 css(ColorRole::Name::ink, colors) + "; }");
    // Connected after the first set_text, and refresh() never writes to the entry, so a change to
    // the pages cannot overwrite what the user has typed.
    titleEntry_.signal_changed().connect([this] { view_->title = titleEntry_.get_text(); });
    card->append(titleEntry_);
    content->append(*card);

    grid_.set_homogeneous(true);
    grid_.set_selection_mode(Gtk::SelectionMode::NONE);
    grid_.set_column_spacing(14);
    grid_.set_row_spacing(16);
    grid_.set_min_children_per_line(1);
    grid_.set_max_children_per_line(12);
    grid_.set_valign(Gtk::Align::START);
    // The order comes from the model's page list at the time of sorting. The grid does not notice
    // when that list changes, which is why refresh() calls invalidate_sort.
    grid_.set_sort_func([this](Gtk::FlowBoxChild* a, Gtk::FlowBoxChild* b) { return place(a) - place(b); });
    content->append(grid_);
    // The whole content takes drops between and beside the tiles.
    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE);
    // The empty id means that the drop hit no particular tile. The last argument, false, runs the
    // handler ahead of the default one, so its answer is the one that counts.
    drop->signal_drop().connect(
        [this](const Glib::ValueBase&, double, double) {
          // Text or files from other programs are refused: only a page of ours moves.
          if (!view_->dragging()) return false;
          return PageDrop{std::nullopt, view_.get()}.performDrop();
        },
        false);
    content->add_controller(drop);

    hint_.set_margin_top(8);
    hint_.set_margin_bottom(8);
    hint_.set_wrap(true);
    styleWidget(hint_, "label { font-family: serif; font-size: 18pt; font-style: italic; color: " +
                           css(ColorRole::Name::gray, colors) + "; }");
    append(hint_);
    confirmRow_.set_margin_start(20);
    confirmRow_.set_margin_end(20);
    confirmRow_.set_margin_bottom(16);
    append(confirmRow_);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
          // Returning true stops the key here. The comma form calls the model and then returns
          // true in one statement.
          if (ctrl(state) && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter)) return view_->confirm(), true;
          if (ctrl(state) && (key == GDK_KEY_n || key == GDK_KEY_N) && view_->showsScanMore())
            return view_->scanMore(), true;
          if (key == GDK_KEY_Escape) return view_->cancel(), true;
          return false;
        },
        false);
    // In the capture phase this box sees a key before the focused child does, so the shortcuts
    // also work while the title is being typed.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    add_controller(keys);

    // The subscription comes before loadThumbnails, so a picture that arrives at once still leads
    // to a redraw, and the first refresh() has already made the tiles it goes into.
    watch_ = view_->onChange([this] { refresh(); });
    refresh();
    view_->loadThumbnails();
  }
  NewPieceView& model() { return *view_; }

 private:
  // The widgets of one page. The pointers are borrowed from the widget tree, so an entry must be
  // erased together with its child. A null `child` marks an entry that the map has just created.
  struct Cell {
    Gtk::FlowBoxChild* child = nullptr;
    Gtk::Overlay* tile = nullptr;
    // The spinner at first, then the picture that replaces it; hasPicture tells which.
    Gtk::Widget* picture = nullptr;
    Gtk::Button* remove = nullptr;
    Gtk::Label* number = nullptr;
    bool hasPicture = false;
  };

  // The sort key of a tile: its page's index. "Scan more" gets 1 << 20 and so stays last; a tile
  // not found among the pages gets 1 << 19, which puts it after the pages but before "Scan more".
  int place(Gtk::FlowBoxChild* child) const {
    if (child == scanMore_) return 1 << 20;
    const auto& pages = view_->pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto it = cells_.find(pages[i].id);
      if (it != cells_.end() && it->second.child == child) return static_cast<int>(i);
    }
    return 1 << 19;
  }

  // Handlers keep an id and look the page up when they run, since the list may have changed by
  // then. The result is a copy, so it stays valid while the model edits its list.
  std::optional<ScanPage> pageOf(const Uuid& id) const {
    for (const auto& p : view_->pages())
      if (p.id == id) return p;
    return std::nullopt;
  }

  // Can run any number of times. Tiles whose page is still there are kept, so a drag that started
  // on one is not cut off by the redraw.
  void refresh() {
    const auto& pages = view_->pages();
    // Cells of pages that went.
    for (auto it = cells_.begin(); it != cells_.end();) {
      if (!pageOf(it->first)) {
        grid_.remove(*it->second.child);
        // erase() gives the next entry, because the iterator to the erased one is no longer valid.
        it = cells_.erase(it);
      } else {
        ++it;
      }
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // A new id gets an empty entry here, which makeCell fills in through the reference; std::map
      // keeps that reference valid.
      auto& cell = cells_[pages[i].id];
      if (!cell.child) makeCell(pages[i], cell);
      // Page numbers count from 1 and are written on every pass, because a move or a removal
      // changes those of other tiles too.
      auto n = i + 1;
      cell.number->set_text(std::to_string(n));
      setAccessibleLabel(*cell.remove, NewPieceView::removeLabel(n));
      cell.remove->set_tooltip_text(NewPieceView::removeLabel(n));
      setAccessibleLabel(*cell.child, "Page " + std::to_string(n));
      cell.child->set_opacity(view_->opacity(pages[i]));
      auto thumb = view_->thumbnails().find(pages[i].id);
      // The picture is scaled and set once per tile. Setting it as the child replaces the spinner,
      // and later passes skip this work.
      if (thumb != view_->thumbnails().end() && !cell.hasPicture) {
        auto* picture = Gtk::make_managed<Gtk::Picture>(fittedTexture(thumb->second, kTileWidth, kTileHeight));
        picture->set_content_fit(Gtk::ContentFit::CONTAIN);
        cell.tile->set_child(*picture);
        cell.picture = picture;
        cell.hasPicture = true;
      }
    }
    if (view_->showsScanMore() && !scanMore_) makeScanMore();
    // The new tiles were appended with a provisional place and moved pages still sit in their old
    // one; this puts both right.
    grid_.invalidate_sort();
    hint_.set_text(view_->hint());
    // The pill draws its label when made: a new one for a new label.
    if (confirmLabel_ != view_->confirmLabel() || !confirm_) {
      // The test for a null confirm_ makes the first button even if the model's label is empty
      // like the initial confirmLabel_.
      confirmLabel_ = view_->confirmLabel();
      if (confirm_) confirmRow_.remove(*confirm_);
      confirm_ = Gtk::make_managed<library::gtk::PillButton>(library::PillButtonStyle{library::PillKind::accent, true},
                                                             confirmLabel_, skin_);
      confirm_->set_hexpand(true);
      confirm_->signal_clicked().connect([this] { view_->confirm(); });
      confirmRow_.append(*confirm_);
    }
    // Set on every pass, since the button can become usable or unusable while its label stays the
    // same.
    confirm_->set_sensitive(view_->confirmEnabled());
  }

  // `page` refers into the model's list and may not outlive this call, so the handlers below
  // capture a copy of its id.
  void makeCell(const ScanPage& page, Cell& cell) {
    const auto& colors = skin_.colors;
    auto id = page.id;
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    // Two overlays are needed: the inner one clips the picture to its rounded corners, while the
    // remove button sits on the outer one, where its margins of -7 let it stick out over the
    // corner unclipped.
    auto* frame = Gtk::make_managed<Gtk::Overlay>();
    auto* tile = Gtk::make_managed<Gtk::Overlay>();
    // The tile has its full size while the spinner shows, so the grid does not jump when the
    // picture comes.
    tile->set_size_request(kTileWidth, kTileHeight);
    tile->set_overflow(Gtk::Overflow::HIDDEN);
    styleWidget(*tile, "overlay { background: white; border-radius: 4px; box-shadow: 0 1px 3px " +
                           css(ColorRole::Name::shadow, colors) + "; }");
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    spinner->set_halign(Gtk::Align::CENTER);
    spinner->set_valign(Gtk::Align::CENTER);
    tile->set_child(*spinner);
    frame->set_child(*tile);
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_icon_name(iconName("xmark.circle.fill"));
    remove->set_halign(Gtk::Align::END);
    remove->set_valign(Gtk::Align::START);
    remove->set_margin_end(-7);
    remove->set_margin_top(-7);
    remove->add_css_class("circular");
    styleWidget(*remove, "button { background: " + css(ColorRole::Name::ink, colors) +
                             "; color: white; min-width: 20px; min-height: 20px; padding: 0; }");
    remove->signal_clicked().connect([this, id] {
      if (auto p = pageOf(id)) view_->remove(*p);
    });
    frame->add_overlay(*remove);
    column->append(*frame);
    auto* number = Gtk::make_managed<Gtk::Label>();
    styleWidget(*number,
                "label { font-size: 12pt; font-weight: 900; color: " + css(ColorRole::Name::inkMuted, colors) + "; }");
    column->append(*number);
    auto* child = Gtk::make_managed<Gtk::FlowBoxChild>();
    child->set_child(*column);
    // Without keyboard focus the tile would not get the Alt+arrow and Delete keys handled below.
    child->set_focusable(true);
    child->set_halign(Gtk::Align::CENTER);
    child->set_name("page-cell");
    // The grid sorts the child in right away, but the cell does not know it yet, so place()
    // answers 1 << 19 until refresh() sorts again.
    grid_.append(*child);
    cell = {child, tile, spinner, remove, number, false};

    // Drag and drop: the page's id as text.
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    // Asked when a drag is about to begin. An empty answer calls the drag off, which is right for
    // a page that has gone. Otherwise held_ keeps the model's drag item until letGo.
    source->signal_prepare().connect(
        [this, id](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
          auto p = pageOf(id);
          if (!p) return {};
          held_ = view_->dragItem(*p);
          // A string value, to match the G_TYPE_STRING that the drop targets accept. The drop
          // handlers do not read it: they ask the model which page is being dragged.
          Glib::Value<Glib::ustring> text;
          text.init(text.value_type());
          text.set(held_->text());
          return Gdk::ContentProvider::create(text);
        },
        false);
    // Draws the page under the pointer; without a thumbnail GTK's default drag icon stays. `src`
    // is a plain pointer, because a counted one held in the source's own handler would keep the
    // source alive for good.
    source->signal_drag_begin().connect([this, id, src = source.get()](const Glib::RefPtr<Gdk::Drag>&) {
      auto thumb = view_->thumbnails().find(id);
      if (thumb == view_->thumbnails().end()) return;
      auto texture = textureOf(thumb->second);
      int width = 96;
      // Keeps the proportions at a width of 96: a thumbnail of 300 × 400 gives 400 * 96 / 300 =
      // 128. The icon is then held at its middle, (48, 64).
      int height = std::max(1, thumb->second.height * width / std::max(1, thumb->second.width));
      GtkSnapshot* snapshot = gtk_snapshot_new();
      graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
      gtk_snapshot_append_texture(snapshot, texture->gobj(), &bounds);
      // This call uses up the snapshot and returns a new reference. The drag source takes its own,
      // so ours is released below.
      if (GdkPaintable* icon = gtk_snapshot_free_to_paintable(snapshot, nullptr)) {
        gtk_drag_source_set_icon(src->gobj(), icon, width / 2, height / 2);
        g_object_unref(icon);
      }
    });
    // held_ is emptied before the item is let go, so a drag that reports both a cancel and an end
    // releases it once.
    auto letGo = [this] {
      if (auto held = std::exchange(held_, nullptr)) held->letGo(*services_.mainActor);
    };
    source->signal_drag_end().connect([letGo](const Glib::RefPtr<Gdk::Drag>&, bool) { letGo(); });
    source->signal_drag_cancel().connect(
        [letGo](const Glib::RefPtr<Gdk::Drag>&, Gdk::DragCancelReason) {
          // The answer false tells GTK that the failed drag was not dealt with here, so it shows
          // its usual ending.
          letGo();
          return false;
        },
        false);
    child->add_controller(source);
    auto drop = Gtk::DropTarget::create(G_TYPE_STRING, Gdk::DragAction::MOVE);
    // Serves both entering and moving, so dropEntered runs again for each motion over the tile and
    // has to bear repeats. Both signals need the MOVE answer for the drop to stay allowed.
    auto entered = [this, id](double, double) {
      PageDrop{id, view_.get()}.dropEntered();
      return Gdk::DragAction::MOVE;
    };
    drop->signal_enter().connect(entered, false);
    drop->signal_motion().connect(entered, false);
    drop->signal_drop().connect(
        [this, id](const Glib::ValueBase&, double, double) {
          if (!view_->dragging()) return false;
          return PageDrop{id, view_.get()}.performDrop();
        },
        false);
    child->add_controller(drop);

    // Keys and the context menu: moving and removing without a pointer.
    auto act = [this, id](int by) {
      auto p = pageOf(id);
      if (!p) return;
      if (by == 0)
        view_->remove(*p);
      else
        view_->move(*p, by);
    };
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [act, this, id](guint key, guint, Gdk::ModifierType state) {
          // The focus goes back to the same page after the move, so pressing the keys again
          // carries it further.
          if (alt(state) && key == GDK_KEY_Left) return act(-1), refocus(id), true;
          if (alt(state) && key == GDK_KEY_Right) return act(+1), refocus(id), true;
          if (key == GDK_KEY_Delete) return act(0), true;
          return false;
        },
        false);
    child->add_controller(keys);
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->signal_pressed().connect([this, act, child, id](int, double x, double y) {
      auto* popover = Gtk::make_managed<Gtk::Popover>();
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
      // Worked out at the click, because the number changes with every move: the first tile has
      // place 0 and is called page 1.
      std::size_t n = static_cast<std::size_t>(place(child)) + 1;
      for (auto [text, by] : {std::pair<std::string, int>{NewPieceView::kMoveEarlier, -1},
                              {NewPieceView::kMoveLater, +1},
                              {NewPieceView::removeLabel(n), 0}}) {
        auto* item = Gtk::make_managed<Gtk::Button>(text);
        item->add_css_class("flat");
        item->signal_clicked().connect([popover, act, by = by] {
          // The menu closes before the action runs, as removing the page also removes the tile the
          // menu hangs on.
          popover->popdown();
          act(by);
        });
        box->append(*item);
      }
      popover->set_child(*box);
      popover->set_parent(*child);
      // A rectangle of one pixel at the pointer makes the menu open where the user clicked, not at
      // the edge of the tile.
      popover->set_pointing_to(Gdk::Rectangle(int(x), int(y), 1, 1));
      // A popover attached with set_parent must be detached by hand. That waits until its own
      // signal handler has returned, since unparent() may destroy it.
      popover->signal_closed().connect([popover] { library::gtk::soon([popover] { popover->unparent(); }); });
      popover->popup();
      (void)id;
    });
    child->add_controller(click);
  }

  void refocus(const Uuid& id) {
    auto it = cells_.find(id);
    if (it != cells_.end()) it->second.child->grab_focus();
  }

  // Made at most once, on the first refresh() that finds the model offering it; the tile then
  // stays.
  void makeScanMore() {
    const auto& colors = skin_.colors;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* tile = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    tile->set_size_request(kTileWidth, kTileHeight);
    auto* plus = Gtk::make_managed<Gtk::Image>();
    plus->set_from_icon_name(iconName("plus"));
    plus->set_pixel_size(22);
    // The icon and the text each take half of the spare height and lean towards each other, so the
    // pair sits around the middle of the tile.
    plus->set_vexpand(true);
    plus->set_valign(Gtk::Align::END);
    auto* text = Gtk::make_managed<Gtk::Label>(NewPieceView::kScanMore);
    text->set_vexpand(true);
    text->set_valign(Gtk::Align::START);
    tile->append(*plus);
    tile->append(*text);
    styleWidget(*tile, "box { border: 1.5px dashed " + css(ColorRole::Name::gray, colors) +
                           "; border-radius: 4px; color: " + css(ColorRole::Name::inkMuted, colors) +
                           "; font-size: 12pt; font-weight: 900; }");
    column->append(*tile);
    // Takes the place of the page number, in the same font, so that the dashed tile lines up with
    // the page tiles beside it.
    auto* spacer = Gtk::make_managed<Gtk::Label>(" ");
    styleWidget(*spacer, "label { font-size: 12pt; font-weight: 900; }");
    column->append(*spacer);
    button->set_child(*column);
    button->signal_clicked().connect([this] { view_->scanMore(); });
    setAccessibleLabel(*button, NewPieceView::kScanMore);
    // Assigned before the append below, because the grid sorts at once and place() knows this
    // child by its pointer.
    scanMore_ = Gtk::make_managed<Gtk::FlowBoxChild>();
    scanMore_->set_halign(Gtk::Align::CENTER);
    scanMore_->set_child(*button);
    grid_.append(*scanMore_);
  }

  std::unique_ptr<NewPieceView> view_;
  ScreenServices services_;
  settings::Skin skin_;
  Gtk::Entry titleEntry_;
  Gtk::FlowBox grid_;
  Gtk::Label hint_;
  Gtk::Box confirmRow_{Gtk::Orientation::HORIZONTAL, 0};
  library::gtk::PillButton* confirm_ = nullptr;
  std::string confirmLabel_;
  Gtk::FlowBoxChild* scanMore_ = nullptr;
  std::map<Uuid, Cell> cells_;
  // Set from the start of a drag until it ends or is cancelled, and null otherwise.
  std::shared_ptr<HeldPage> held_;
  // Declared last and so destroyed first, ahead of the model and the widgets that its callback
  // uses.
  platform::Subscription watch_;
};

// What both screens do with their new-piece view: pushed while the model
// says so, taken away when it stops.
struct Pushed {
  Gtk::Stack* stack = nullptr;
  Gtk::Widget* pieces = nullptr;
  // A removal asked for just before the screen went finds it gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Called on every refresh. It builds a view when one is wanted and missing, updates the one that
  // is there, takes it away when no longer wanted, and otherwise does nothing. `make` runs for a
  // new view alone, and `stack` must be set before.
  void show(bool showing, const std::function<Gtk::Widget*()>& make) {
    if (showing && pieces) {
      // The screen's list may have grown (a shot, photos): the view follows.
      if (auto* view = dynamic_cast<NewPieceWidget*>(pieces)) view->model().pagesChanged();
    } else if (showing) {
      pieces = make();
      stack->add(*pieces, "pieces");
      stack->set_visible_child(*pieces);
    } else if (!showing && pieces) {
      // The root page shows at once, although the old view is removed a little later. `pieces` is
      // cleared right away too, so a further refresh does not queue the same removal twice.
      stack->set_visible_child("root");
      auto* gone = std::exchange(pieces, nullptr);
      // Outside the handler that asked for it.
      library::gtk::soon([stack = stack, gone, alive = std::weak_ptr<bool>(alive)] {
        if (alive.lock()) stack->remove(*gone);
      });
    }
  }
};

// The root page is built once, in the constructor, and refresh() updates what varies: the photo
// button, the pushed view, the header and the failure alert.
class CameraScreen : public Gtk::Box {
 public:
  CameraScreen(CameraView::Environment environment, ScreenServices services)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
        services_(std::move(services)),
        view_(std::make_unique<CameraView>(std::move(environment))),
        header_(*this) {
    set_name("camera-screen");
    const auto& skin = services_.skins->current();
    const auto& colors = skin.colors;
    stack_.set_vexpand(true);
    append(stack_);
    pushed_.stack = &stack_;
    auto* screen = Gtk::make_managed<library::gtk::DesignScreenWidget>(
        library::DesignScreen{settings::SceneRole::camera}, *services_.skins, services_.mainActor,
        services_.reduceMotion);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
    column->set_margin_start(32);
    column->set_margin_end(32);
    column->set_vexpand(true);
    auto* top = Gtk::make_managed<Gtk::Box>();
    top->set_vexpand(true);
    column->append(*top);
    column->append(*label(CameraView::kLead,
                          "font-size: 13pt; font-weight: 600; color: " + css(ColorRole::Name::inkMuted, colors) + ";"));
    // The model asks for the camera once, when it is made, so the choice between button and notice
    // can be fixed here.
    if (view_->cameraAvailable()) {
      auto* scan =
          Gtk::make_managed<library::gtk::PillButton>(library::PillButtonStyle{library::PillKind::accent, true},
                                                      CameraView::kScanPages, skin, std::string("doc.viewfinder"));
      scan->signal_clicked().connect([this] { view_->openCamera(); });
      column->append(*scan);
      first_ = scan;
    } else {
      column->append(*label(CameraView::kCameraUnavailable,
                            "font-size: 14pt; font-weight: 600; color: " + css(ColorRole::Name::gray, colors) + ";"));
    }
    auto* photoRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    photoRow->set_halign(Gtk::Align::CENTER);
    auto* photoIcon = Gtk::make_managed<Gtk::Image>();
    photoIcon->set_from_icon_name(iconName("photo.on.rectangle"));
    photoRow->append(*photoIcon);
    photoRow->append(photoText_);
    photos_.set_child(*photoRow);
    styleWidget(photos_, "button { font-size: 16pt; font-weight: bold; color: " + css(ColorRole::Name::ink, colors) +
                             "; padding: 15px 0; border-radius: 999px; background: rgba(255,255,255,0.42); border: "
                             "1px solid " +
                             css(ColorRole::Name::line, colors) + "; }");
    photos_.signal_clicked().connect([this] { view_->choosePhotos(); });
    column->append(photos_);
    // The widget to focus first: the scan button where there is a camera, else the photo button.
    if (!first_) first_ = &photos_;
    column->append(*label(CameraView::kFooter, "font-family: serif; font-size: 18pt; font-style: italic; color: " +
                                                   css(ColorRole::Name::gray, colors) + ";"));
    auto* bottom = Gtk::make_managed<Gtk::Box>();
    bottom->set_vexpand(true);
    column->append(*bottom);
    screen->setContent(*column);
    stack_.add(*screen, "root");

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
          // While the pages show, Escape belongs to the new-piece view, whose own handler cancels;
          // closing here as well would take the whole screen away.
          if (key != GDK_KEY_Escape || view_->showingPages()) return false;
          view_->close();
          return true;
        },
        false);
    add_controller(keys);
    // Focus is taken when the screen appears, as the button is not in a window while the
    // constructor runs.
    signal_map().connect([this] {
      if (first_) first_->grab_focus();
    });
    watch_ = view_->onChange([this] { refresh(); });
    refresh();
  }

 private:
  void refresh() {
    photoText_.set_text(view_->photoButtonTitle());
    photos_.set_sensitive(!view_->loadingPhotos());
    pushed_.show(view_->showingPages(), [this] {
      // The setup is fetched when the view is built, so it carries the current title. The lines
      // below add what the model leaves to its caller: the main actor, the background runner and
      // the thumbnailer.
      auto e = view_->newPieceSetup();
      e.mainActor = services_.mainActor;
      e.background = services_.background;
      e.thumbnail = pageThumbnailer(services_);
      return makeNewPieceView(std::make_unique<NewPieceView>(std::move(e)), services_);
    });
    if (view_->showingPages())
      header_.set(
          CameraView::kPiecesTitle, NewPieceView::kCancel, [this] { view_->discardPages(); }, "", nullptr);
    else
      header_.set(CameraView::kTitle, "", nullptr, CameraView::kDone, [this] { view_->close(); });
    // refresh() can run many times while the failure stands; a held alert_ stops it from showing
    // the same alert again.
    if (view_->failure() && !alert_) {
      alert_ = showFailure(services_, CameraView::kFailureTitle, *view_->failure(), [this] {
        // Both must be undone: a kept alert_ would hide the next failure, and a kept failure would
        // bring this alert back at the next refresh.
        alert_.reset();
        view_->clearFailure();
      });
    }
  }

  ScreenServices services_;
  std::unique_ptr<CameraView> view_;
  SheetHeader header_;
  Gtk::Stack stack_;
  // Declared after stack_, so its `alive` flag expires before the stack is destroyed, and a queued
  // removal never reaches a dead stack.
  Pushed pushed_;
  Gtk::Button photos_;
  Gtk::Label photoText_;
  Gtk::Widget* first_ = nullptr;
  std::shared_ptr<platform::Presentation> alert_;
  platform::Subscription watch_;
};

// A list of scans with tick marks beside them. Activating a row toggles its scan in the model, and
// the ticks, the join button and the pushed view follow from refresh().
class JoinScreen : public Gtk::Box {
 public:
  JoinScreen(JoinScansView::Environment environment, ScreenServices services)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
        services_(std::move(services)),
        store_(environment.store),
        view_(std::make_unique<JoinScansView>(std::move(environment))),
        header_(*this) {
    set_name("join-screen");
    const auto& skin = services_.skins->current();
    stack_.set_vexpand(true);
    append(stack_);
    pushed_.stack = &stack_;
    auto* screen = Gtk::make_managed<library::gtk::DesignScreenWidget>(
        library::DesignScreen{settings::SceneRole::library}, *services_.skins, services_.mainActor,
        services_.reduceMotion);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->set_vexpand(true);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_vexpand(true);
    scroll->set_child(list_);
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    styleWidget(list_, "list { background: none; } row { border-bottom: 1px solid " +
                           css(ColorRole::Name::line, skin.colors) + "; padding: 4px 12px; }");
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
      // The list reports a row, not a scan, so rowIds_ translates; a row it does not know is
      // ignored.
      auto it = rowIds_.find(row);
      if (it != rowIds_.end()) view_->toggle(it->second);
    });
    column->append(*scroll);
    join_ = Gtk::make_managed<library::gtk::PillButton>(library::PillButtonStyle{library::PillKind::accent, true},
                                                        JoinScansView::kJoinButton, skin);
    join_->set_margin_start(20);
    join_->set_margin_end(20);
    join_->set_margin_top(12);
    join_->set_margin_bottom(12);
    join_->signal_clicked().connect([this] { view_->collectPages(); });
    column->append(*join_);
    screen->setContent(*column);
    stack_.add(*screen, "root");

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
          // This handler runs in the capture phase on the outer widget, ahead of the new-piece
          // view inside it. It must let every key through while the pages show, or that view would
          // lose Escape and Ctrl+Enter.
          if (view_->showingPages()) return false;
          if (key == GDK_KEY_Escape) return view_->close(), true;
          if (ctrl(state) && (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter)) {
            // The key does not pass through the button, so its disabled state has to be checked
            // here. The key is used up either way and does not reach the focused row.
            if (view_->joinEnabled()) view_->collectPages();
            return true;
          }
          return false;
        },
        false);
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    add_controller(keys);
    signal_map().connect([this] {
      if (auto* row = list_.get_row_at_index(0)) row->grab_focus();
    });
    // Done before the subscriptions, so the choice is drawn by the one refresh() at the end.
    view_->selectStartingScan();
    watch_ = view_->onChange([this] { refresh(); });
    // The catalogue can change without any action on this screen, so its item changes redraw the
    // list too.
    items_ = store_->onItemsChange([this] { refresh(); });
    refresh();
  }

 private:
  void refresh() {
    const auto& colors = services_.skins->current().colors;
    auto items = view_->items();
    std::vector<Uuid> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // The rows are rebuilt only when the ids or their order differ: A, B turning into B, A counts
    // as a change. A mere toggle leaves the rows, their focus and their previews alone and goes on
    // to the ticks.
    if (ids != listed_) {
      listed_ = ids;
      // Both maps hold plain pointers into the rows, so they are emptied together with the list.
      rowIds_.clear();
      ticks_.clear();
      while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
      for (const auto& item : items) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        auto* tick = Gtk::make_managed<Gtk::Image>();
        tick->set_pixel_size(22);
        tick->set_valign(Gtk::Align::CENTER);
        box->append(*tick);
        library::ScoreRow model{item, view_->previewURL(item), std::nullopt, 0};
        // Stays empty when the item has no preview, there is no image service or the picture
        // yields no thumbnail; the row is made all the same.
        Glib::RefPtr<Gdk::Texture> preview;
        if (model.previewURL && services_.images)
          if (auto picture = ScanPage::imageThumbnail(*model.previewURL, 120, *services_.images))
            preview = textureOf(*picture);
        auto* rowWidget = library::gtk::makeScoreRow(model, colors, services_.reduceMotion, preview, false);
        rowWidget->set_hexpand(true);
        box->append(*rowWidget);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*box);
        row->set_activatable(true);
        setAccessibleLabel(*row, item.title);
        list_.append(*row);
        rowIds_[row] = item.id;
        ticks_[item.id] = tick;
      }
    }
    // Runs on every pass, also right after a rebuild, since a new tick has neither an icon nor a
    // colour yet.
    for (auto& [id, tick] : ticks_) {
      bool on = view_->isSelected(id);
      tick->set_from_icon_name(iconName(view_->tickSymbol(id)));
      styleWidget(*tick, "image { color: " + css(on ? ColorRole::Name::accent : ColorRole::Name::gray, colors) + "; }");
    }
    join_->set_sensitive(view_->joinEnabled());
    pushed_.show(view_->showingPages(), [this] {
      auto e = view_->newPieceSetup();
      e.mainActor = services_.mainActor;
      e.background = services_.background;
      e.thumbnail = pageThumbnailer(services_);
      // Kept because the header is set on every refresh, while the setup exists only when the view
      // is built. show() fills it in before the header below reads it.
      piecesTitle_ = e.navigationTitle;
      return makeNewPieceView(std::make_unique<NewPieceView>(std::move(e)), services_);
    });
    if (view_->showingPages())
      header_.set(
          piecesTitle_, NewPieceView::kCancel, [this] { view_->hidePages(); }, "", nullptr);
    else
      header_.set(
          view_->navigationTitle(), JoinScansView::kCancel, [this] { view_->close(); }, "", nullptr);
    if (view_->failure() && !alert_) {
      alert_ = showFailure(services_, JoinScansView::kFailureTitle, JoinScansView::kFailureMessage, [this] {
        alert_.reset();
        view_->clearFailure();
      });
    }
  }

  ScreenServices services_;
  // Declared before view_, so it is copied from the environment before view_'s initialiser moves
  // that away.
  catalogue::CatalogStore* store_;
  std::unique_ptr<JoinScansView> view_;
  SheetHeader header_;
  Gtk::Stack stack_;
  Pushed pushed_;
  Gtk::ListBox list_;
  library::gtk::PillButton* join_ = nullptr;
  std::vector<Uuid> listed_;
  std::map<Gtk::ListBoxRow*, Uuid> rowIds_;
  std::map<Uuid, Gtk::Image*> ticks_;
  std::string piecesTitle_;
  std::shared_ptr<platform::Presentation> alert_;
  platform::Subscription watch_, items_;
};

}  // namespace

// The function holds copies of the two services and not the screen, so it can run in the
// background and outlive the widget. If either service is missing it gives no picture.
NewPieceView::Thumbnailer pageThumbnailer(const ScreenServices& services) {
  return [images = services.images, pdf = services.pdf](const ScanPage& page) -> std::optional<platform::Image> {
    if (!images || !pdf) return std::nullopt;
    return page.thumbnail(NewPieceView::kThumbnailPixels, *images, *pdf);
  };
}

// The widget is managed: the container it is put into owns it, and the caller must not delete it.
Gtk::Widget* makeNewPieceView(std::unique_ptr<NewPieceView> view, const ScreenServices& services) {
  return Gtk::make_managed<NewPieceWidget>(std::move(view), services);
}

// services.skins must be set, as the constructor reads the current skin from it; the shell and the
// sheet may be empty.
Gtk::Widget* makeCameraScreen(CameraView::Environment environment, ScreenServices services) {
  return Gtk::make_managed<CameraScreen>(std::move(environment), std::move(services));
}

// Besides the skins, environment.store must be set: the constructor subscribes to it without a
// test.
Gtk::Widget* makeJoinScreen(JoinScansView::Environment environment, ScreenServices services) {
  return Gtk::make_managed<JoinScreen>(std::move(environment), std::move(services));
}

}  // namespace chorvale::capture::gtk
