/*
 * Builds a row of the library with its page strip and context menu. The row is put together from
 * the leading edge on: thumbnail, texts, result badges, then one trailing mark chosen by the row's
 * model. The menu has two halves that must agree: a Gio model whose items carry ids, and widgets
 * added to the popover under the same ids, both tied to the action "row.bars-off". The page strip
 * works out its size when it is made and draws with the same constants later.
 */
#include "library/gtk/score_row_widget.hpp"

#include <cmath>
#include <map>
#include <set>

#include "library/design/gtk/design_widgets.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"

namespace chorvale::library::gtk {

namespace {

// The strip's constructor and its draw() both use these measures; a cell and its gap advance by
// 12, an ellipsis and its gap by 13.
constexpr double kCellWidth = 9, kCellHeight = 12, kCellGap = 3, kCellRadius = 2.5, kEllipsisWidth = 10;
constexpr int kThumbnail = 58;
// Links the header item of the menu model to the label that makeRowContextMenu() adds, so both
// sides must use this same id.
constexpr const char* kHeaderId = "bars-off-header";

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const settings::SkinColor& c) {
  cr->set_source_rgba(c.red, c.green, c.blue, c.opacity);
}

Gtk::Image* symbolImage(std::string_view symbol, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  // A symbol unknown to the desktop leaves an empty image of the same size, so the layout around
  // it does not shift.
  if (auto icon = platform::desktopIconName(symbol)) image->set_from_icon_name(std::string(*icon));
  image->set_pixel_size(size);
  return image;
}

Gtk::Widget* badge(const Badge& b) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->add_css_class("cv-badge");
  // The colours come from style classes named after the colour role; the second argument tells a
  // background class from a foreground one.
  box->add_css_class(cssClass(b.foreground, false));
  box->add_css_class(cssClass(b.background, true));
  box->set_valign(Gtk::Align::CENTER);
  if (b.symbol) box->append(*symbolImage(*b.symbol, 9));
  auto* label = Gtk::make_managed<Gtk::Label>(b.text);
  box->append(*label);
  return box;
}

// Reads and decodes on the calling thread. A file that is missing or cannot be decoded gives an
// empty texture instead of an exception, and the thumbnail is then chosen as if there were no
// preview.
Glib::RefPtr<Gdk::Texture> readPreview(const std::filesystem::path& file) {
  try {
    return Gdk::Texture::create_from_filename(file.string());
  } catch (const Glib::Error&) {
    return {};
  }
}

// The square before the title: the folder tile, the preview, or the cover's place.
Gtk::Widget* thumbnail(const ScoreRow& row, Glib::RefPtr<Gdk::Texture> texture) {
  // A texture handed in by the caller comes first; the file is read only without one.
  if (!texture && row.previewURL) texture = readPreview(*row.previewURL);
  // Asked after the loading, because the choice depends on whether a texture is really there and
  // not on whether the row names a file.
  auto kind = row.thumbnail(static_cast<bool>(texture));
  auto* frame = Gtk::make_managed<Gtk::Overlay>();
  frame->set_size_request(kThumbnail, kThumbnail);
  frame->set_valign(Gtk::Align::CENTER);
  // Cuts the picture, the veil and the cover to the frame's own shape, including corners rounded
  // by its style.
  frame->set_overflow(Gtk::Overflow::HIDDEN);
  frame->add_css_class("cv-thumbnail");
  switch (kind) {
    case ScoreRow::Thumbnail::folderTile: {
      frame->add_css_class(cssClass(row.kindColor(), true));
      auto* folder = symbolImage("folder.fill", 20);
      folder->add_css_class("cv-fg-white-100");
      folder->set_halign(Gtk::Align::CENTER);
      folder->set_valign(Gtk::Align::CENTER);
      frame->set_child(*folder);
      break;
    }
    case ScoreRow::Thumbnail::preview: {
      auto* picture = Gtk::make_managed<Gtk::Picture>(texture);
      // Fills the whole square and crops what is left over, keeping the picture's proportion.
      picture->set_content_fit(Gtk::ContentFit::COVER);
      picture->set_size_request(kThumbnail, kThumbnail);
      frame->set_child(*picture);
      if (row.veiled()) {
        // The veil has no size of its own; as an overlay child it is stretched over the whole
        // preview.
        auto* veil = Gtk::make_managed<Gtk::Box>();
        veil->add_css_class(cssClass({ColorRole::Name::background, 0.6}, true));
        frame->add_overlay(*veil);
      }
      break;
    }
    case ScoreRow::Thumbnail::cover: {
      auto* cover = makeCoverWidget(row.item.title, 12);
      cover->set_content_width(kThumbnail);
      cover->set_content_height(kThumbnail);
      // A cover is dimmed by its own opacity, so it needs no veil on top.
      cover->set_opacity(row.veiled() ? 0.5 : 1);
      frame->set_child(*cover);
      break;
    }
  }
  return frame;
}

// Opens the menu at the point pressed. The menu is made on the first
// press and leaves with the row, which unparents its children.
void attachContextMenu(Gtk::Widget& row, const ScoreRow& model) {
  // The prefix "row" is what makes "row.bars-off" resolve. The popover finds the group because it
  // is a child of this row.
  row.insert_action_group("row", rowMenuActions());
  // Both gestures hold a copy of this function but share one pointer, so whichever comes first
  // makes the menu and the other opens the same one. The model is copied because the menu may be
  // made long after the caller's row is gone.
  auto open = [&row, model, popover = std::make_shared<Gtk::PopoverMenu*>(nullptr)](double x, double y) {
    if (!*popover) {
      *popover = makeRowContextMenu(model);
      (*popover)->set_parent(row);
      (*popover)->set_has_arrow(false);
      (*popover)->set_halign(Gtk::Align::START);
    }
    (*popover)->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    (*popover)->popup();
  };
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_SECONDARY);
  click->signal_pressed().connect([open](int, double x, double y) { open(x, y); });
  row.add_controller(click);
  // A long press opens the same menu where there is no secondary button, as on a touch screen.
  auto hold = Gtk::GestureLongPress::create();
  hold->signal_pressed().connect([open](double x, double y) { open(x, y); });
  row.add_controller(hold);
}

}  // namespace

Glib::RefPtr<Gio::Menu> barNumbersOffMenu(const BarNumbersOffMenuSection& section) {
  // An empty result tells rowContextMenu() to leave the section out altogether.
  if (!section.present()) return {};
  auto menu = Gio::Menu::create();
  // GTK shows a section's own label only below another section: the header
  // is an item of its own, drawn by a widget of ours.
  auto header = Gio::MenuItem::create(section.header(), "");
  // An item with a "custom" attribute is only a slot in the popover; it is filled by the widget
  // added under the same id.
  header->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(kHeaderId));
  menu->append_item(header);
  // The entry's text serves as its label, its action target and its slot's id at once. The texts
  // must therefore differ from one another and from the header's id.
  for (const auto& entry : section.entries()) {
    auto item = Gio::MenuItem::create(entry.text, "");
    item->set_action_and_target("row.bars-off", Glib::Variant<Glib::ustring>::create(entry.text));
    if (auto icon = platform::desktopIconName(entry.symbol))
      item->set_icon(Gio::ThemedIcon::create(std::string(*icon)));
    // Drawn by a widget of ours: a menu's own items show no symbol beside their text.
    item->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(entry.text));
    menu->append_item(item);
  }
  return menu;
}

Glib::RefPtr<Gio::SimpleActionGroup> rowMenuActions() {
  auto group = Gio::SimpleActionGroup::create();
  // The action takes a string, matching the targets set on the menu items and buttons. It is
  // disabled, so the entries can be read but not chosen.
  auto barsOff = Gio::SimpleAction::create("bars-off", Glib::VARIANT_TYPE_STRING);
  barsOff->set_enabled(false);
  group->add_action(barsOff);
  return group;
}

Glib::RefPtr<Gio::Menu> rowContextMenu(const ScoreRow& row) {
  auto menu = Gio::Menu::create();
  if (auto section = barNumbersOffMenu({row.item})) menu->append_section(section);
  return menu;
}

// Makes the model first and then fills its slots. Both halves ask a section built from the same
// item, which is how the ids come to match.
Gtk::PopoverMenu* makeRowContextMenu(const ScoreRow& row) {
  auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(rowContextMenu(row));
  BarNumbersOffMenuSection barsOff{row.item};
  const auto entries = barsOff.entries();
  // Without entries there are no slots to fill, so the popover is returned with its model alone.
  if (entries.empty()) return popover;
  auto* header = Gtk::make_managed<Gtk::Label>(barsOff.header());
  header->set_xalign(0);
  header->add_css_class("cv-menu-header");
  header->add_css_class("dim-label");
  popover->add_child(*header, kHeaderId);
  for (const auto& entry : entries) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    content->append(*symbolImage(entry.symbol, 16));
    content->append(*Gtk::make_managed<Gtk::Label>(entry.text));
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(*content);
    button->add_css_class("flat");
    button->add_css_class("cv-menu-entry");
    // The disabled action leaves the button insensitive.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button->gobj()), "row.bars-off");
    // The new variant is floating and the button takes it over, so it is not released here. Its
    // type must be the action's string type, or the two do not match.
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(button->gobj()), g_variant_new_string(entry.text.c_str()));
    popover->add_child(*button, entry.text);
  }
  return popover;
}

// The strip never changes after this: new progress needs a new widget. That is why the size and
// the need for a tick can be settled here once.
PageStripWidget::PageStripWidget(PageStrip strip, const settings::SkinColors& colors, bool reduceMotion)
    : strip_(std::move(strip)), colors_(colors), reduceMotion_(reduceMotion) {
  auto cells = strip_.cells();
  // The last cell has no gap after it. Five cells give 5 × 12 - 3 = 57, and a trailing ellipsis
  // adds 13 for a width of 70; draw() then places that ellipsis at 60, and it ends at 70.
  double width = static_cast<double>(cells.size()) * (kCellWidth + kCellGap) - (cells.empty() ? 0 : kCellGap);
  if (strip_.leadingEllipsis()) width += kEllipsisWidth + kCellGap;
  if (strip_.trailingEllipsis()) width += kEllipsisWidth + kCellGap;
  set_content_width(static_cast<int>(std::ceil(width)));
  set_content_height(cells.empty() ? 0 : static_cast<int>(kCellHeight));
  set_halign(Gtk::Align::START);
  set_draw_func(sigc::mem_fun(*this, &PageStripWidget::draw));
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 strip_.accessibilityLabel().c_str(), -1);
  bool sweeping = false;
  // One sweeping cell is enough to need the tick; without any, the strip asks for no frames.
  for (const auto& c : cells) sweeping = sweeping || c.sweeps(reduceMotion_);
  if (sweeping)
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      // Uses the frame clock's own time and not the time since the strip was made, so a strip that
      // replaces another in the same window goes on at the same phase instead of starting over.
      double t = static_cast<double>(clock->get_frame_time()) / 1e6;
      double phase = std::fmod(t, 2 * kSweepSeconds) / kSweepSeconds;  // 0..2
      // Folds the phase into a way out and a way back: 0.25 and 1.75 both give x = 0.25 and an
      // eased value of 0.125, while 0.75 gives 0.875. The value stays between 0 and 1, and both
      // halves of the curve meet at 0.5.
      double x = phase <= 1 ? phase : 2 - phase;
      sweep_ = x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;  // ease in and out
      queue_draw();
      return true;
    });
}

PageStripWidget::~PageStripWidget() {
  // The id is still 0 when no cell swept, and then there is nothing to remove.
  if (tick_) remove_tick_callback(tick_);
}

void PageStripWidget::draw(const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
  double x = 0;
  // Draws at the running x, captured by reference, and moves it on, so the leading ellipsis shifts
  // the cells that follow.
  auto ellipsis = [&] {
    auto layout = create_pango_layout("…");
    Pango::FontDescription font("Sans Bold 7.5");
    layout->set_font_description(font);
    setSource(cr, resolve({ColorRole::Name::gray}, colors_));
    cr->move_to(x, -2);
    layout->show_in_cairo_context(cr);
    x += kEllipsisWidth + kCellGap;
  };
  if (strip_.leadingEllipsis()) ellipsis();
  for (const auto& cell : strip_.cells()) {
    // A clip can only be narrowed, so each cell sets its own within a save and a restore; without
    // them the second cell would be clipped away by the first.
    cr->save();
    roundedRect(cr, {x, 0, kCellWidth, kCellHeight}, kCellRadius);
    cr->clip_preserve();
    setSource(cr, resolve(cell.fill(), colors_));
    cr->fill_preserve();
    if (cell.state == recognition::RecognitionProgress::PageState::reading) {
      setSource(cr, resolve({ColorRole::Name::accent}, colors_));
      double offset = cell.sweeps(reduceMotion_) ? sweep_ * kSweepDistance : 0;
      cr->rectangle(x, offset, kCellWidth, 2);
      cr->fill();
      roundedRect(cr, {x, 0, kCellWidth, kCellHeight}, kCellRadius);
    }
    // A border drawn inside the shape: twice as wide, clipped to it.
    setSource(cr, resolve(cell.stroke(), colors_));
    // Only the inner half of the line survives the clip, a border of 1.2.
    cr->set_line_width(2.4);
    cr->stroke();
    cr->restore();
    x += kCellWidth + kCellGap;
  }
  if (strip_.trailingEllipsis()) ellipsis();
}

Gtk::Widget* makeScoreRow(const ScoreRow& row, const settings::SkinColors& colors, bool reduceMotion,
                          const Glib::RefPtr<Gdk::Texture>& preview, bool barsOffMenu) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  box->add_css_class("cv-row");
  box->append(*thumbnail(row, preview));

  // The texts take the width the row leaves; the status line wraps only
  // when that is too narrow for it on one line.
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  text->set_valign(Gtk::Align::CENTER);
  text->set_hexpand(true);
  auto* title = Gtk::make_managed<Gtk::Label>(row.item.title);
  title->add_css_class("cv-row-title");
  title->add_css_class("cv-fg-ink-100");
  title->set_xalign(0);
  title->set_wrap(true);
  // Takes effect only along with the wrapping and the ellipsis set beside it.
  title->set_lines(2);
  title->set_ellipsize(Pango::EllipsizeMode::END);
  text->append(*title);
  auto* subtitle = Gtk::make_managed<Gtk::Label>(row.subtitle());
  subtitle->add_css_class("cv-row-subtitle");
  subtitle->add_css_class("cv-fg-inkMuted-100");
  subtitle->set_xalign(0);
  subtitle->set_wrap(true);
  gtk_label_set_natural_wrap_mode(GTK_LABEL(subtitle->gobj()), GTK_NATURAL_WRAP_NONE);
  text->append(*subtitle);
  // The progress is read without a check, so showsPageStrip() may be true only for a row that has
  // one.
  if (row.showsPageStrip()) {
    auto* strip = Gtk::make_managed<PageStripWidget>(PageStrip{*row.progress}, colors, reduceMotion);
    strip->set_margin_top(3);
    text->append(*strip);
  }
  box->append(*text);

  auto* space = Gtk::make_managed<Gtk::Box>();
  // Keeps at least 8 between the texts and the badges, on top of the box's own spacing.
  space->set_size_request(8, -1);
  box->append(*space);
  for (const auto& b : row.resultBadges()) box->append(*badge(b));

  switch (row.trailing()) {
    case ScoreRow::Trailing::nothing:
      break;
    case ScoreRow::Trailing::chevron: {
      auto* chevron = symbolImage("chevron.right", 12);
      chevron->add_css_class("cv-fg-gray-100");
      box->append(*chevron);
      break;
    }
    case ScoreRow::Trailing::cloudSymbol: {
      auto* cloud = symbolImage("icloud", 13);
      cloud->add_css_class("cv-fg-inkMuted-100");
      box->append(*cloud);
      break;
    }
    case ScoreRow::Trailing::badge: {
      // This case relies on trailingBadge() holding a value. The tooltip carries the message of a
      // failed recognition, for which the badge has no room of its own.
      auto* shown = badge(*row.trailingBadge());
      if (row.item.recognition.state == catalogue::RecognitionState::Case::failed)
        shown->set_tooltip_text(row.item.recognition.message);
      box->append(*shown);
      break;
    }
    case ScoreRow::Trailing::activity: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_size_request(16, 16);
      spinner->set_valign(Gtk::Align::CENTER);
      spinner->start();
      box->append(*spinner);
      break;
    }
  }
  // The gestures are added only when the caller wants the menu and the section has something to
  // show, so a press never opens an empty menu.
  if (barsOffMenu && BarNumbersOffMenuSection{row.item}.present()) attachContextMenu(*box, row);
  return box;
}

}  // namespace chorvale::library::gtk
