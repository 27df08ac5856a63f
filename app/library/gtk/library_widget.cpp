/*
 * Shows the library as a stack: one page with the searchable list, and one further page for each
 * collection on the model's path. A change of the catalogue's items, the search text or the sort
 * order goes through rebuild(), which makes the list and the contents of the open pages anew,
 * while recognition progress redraws only the rows it touches. Row handlers keep a piece's id and
 * look the piece up again when used, so a row never acts on an outdated copy. Work that could
 * destroy the widget whose signal is running is put off with soon(), mostly guarded by a weak
 * pointer to alive_.
 */
#include "library/gtk/library_widget.hpp"

#include <gtkmm.h>

#include <map>
#include <set>

#include "library/design/gtk/design_widgets.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"

namespace chorvale::library::gtk {

namespace {

using catalogue::ScoreItem;
using N = ColorRole::Name;

// The style sheet in circleIcon repeats this size as text, along with its half, 15, as the corner
// radius; change them together.
constexpr int kCircle = 30;

Gtk::Image* symbol(std::string_view name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  // A symbol without a desktop icon name leaves the image empty, but it still gets its pixel size.
  if (auto icon = platform::desktopIconName(name)) image->set_from_icon_name(std::string(*icon));
  image->set_pixel_size(size);
  return image;
}

// An icon alone says nothing to a screen reader, so the same text serves as tooltip and as
// accessible label.
void label(Gtk::Widget& w, const std::string& text) {
  w.set_tooltip_text(text);
  setAccessibleLabel(w, text);
}

Gtk::Button* iconButton(std::string_view name, const std::string& text, int size = 18) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(*symbol(name, size));
  button->add_css_class("flat");
  button->set_valign(Gtk::Align::CENTER);
  label(*button, text);
  return button;
}

// A symbol at 13 points in its colour, centred on a 30-point circle of
// the colour at 12 %. The circle lies on the skin's background colour: the
// scenery's decorations pass behind the rows, and one showing through the
// circle would hide the symbol.
Gtk::Button* circleIcon(const CircleIcon& icon, const settings::SkinColors& c) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  auto* image = symbol(icon.symbol, 13);
  button->set_child(*image);
  button->set_size_request(kCircle, kCircle);
  button->set_valign(Gtk::Align::CENTER);
  button->set_halign(Gtk::Align::CENTER);
  auto tint = icon.color;
  // Scales the opacity the colour already has: an icon colour at 0.5 gets a circle at 0.06.
  tint.opacity *= 0.12;
  // CSS paints a background image over the background colour. The gradient between two equal
  // colours is therefore an even translucent layer, and the opaque skin colour stays beneath it.
  styleWidget(*button, "button { background-color: " + cssColour({N::background}, c) +
                           "; background-image: linear-gradient(" + cssColour(tint, c) + ", " + cssColour(tint, c) +
                           "); color: " + cssColour(icon.color, c) +
                           "; border: none; box-shadow: none; border-radius: 15px; padding: 0; min-width: 30px;"
                           " min-height: 30px; }");
  label(*button, icon.label);
  return button;
}

// A centred symbol of 48 pixels, a bold label and the description.
Gtk::Widget* unavailable(const CatalogView::EmptyState& state, const settings::SkinColors& c) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  box->set_valign(Gtk::Align::CENTER);
  box->set_halign(Gtk::Align::CENTER);
  box->set_vexpand(true);
  box->set_margin_start(24);
  box->set_margin_end(24);
  auto* image = symbol(state.symbol, 48);
  styleWidget(*image, "image { color: " + cssColour({N::gray}, c) + "; }");
  box->append(*image);
  auto* title = Gtk::make_managed<Gtk::Label>(state.label);
  styleWidget(*title, "label { font-weight: bold; font-size: 20px; color: " + cssColour({N::ink}, c) + "; }");
  box->append(*title);
  auto* text = Gtk::make_managed<Gtk::Label>(state.description);
  text->set_wrap(true);
  text->set_justify(Gtk::Justification::CENTER);
  styleWidget(*text, "label { color: " + cssColour({N::inkMuted}, c) + "; }");
  box->append(*text);
  return box;
}

// A row's menu: the "Bar numbers" section, then the entries, each drawn
// with its symbol; choosing one closes the menu first.
Gtk::PopoverMenu* pieceMenu(const ScoreItem& item, const std::vector<MenuEntry>& entries,
                            std::function<void(MenuEntry::Action)> chosen) {
  // The menu model only reserves places. Each item carries a "custom" name, and the popover puts
  // the widget added under that same name there, which is how the entries get their symbols.
  auto model = Gio::Menu::create();
  if (auto bars = barNumbersOffMenu({item})) model->append_section(bars);
  auto section = Gio::Menu::create();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto entry = Gio::MenuItem::create(entries[i].title, "");
    // Names run entry-0, entry-1 and so on; the second loop over the entries has to build the same
    // names, or its widgets find no place.
    entry->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create("entry-" + std::to_string(i)));
    section->append_item(entry);
  }
  model->append_section(section);
  auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(model);
  // Supplies the widgets for the section appended above. Their ids, the header's and each entry's
  // text, have to match the custom names in that section's model.
  BarNumbersOffMenuSection barsOff{item};
  if (barsOff.present()) {
    auto* header = Gtk::make_managed<Gtk::Label>(barsOff.header());
    header->set_xalign(0);
    header->add_css_class("cv-menu-header");
    header->add_css_class("dim-label");
    popover->add_child(*header, "bars-off-header");
    for (const auto& e : barsOff.entries()) {
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      content->append(*symbol(e.symbol, 16));
      content->append(*Gtk::make_managed<Gtk::Label>(e.text));
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_child(*content);
      button->add_css_class("flat");
      button->add_css_class("cv-menu-entry");
      // These entries only inform, so they cannot be pressed.
      button->set_sensitive(false);
      popover->add_child(*button, e.text);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    content->append(*symbol(entries[i].symbol, 16));
    content->append(*Gtk::make_managed<Gtk::Label>(entries[i].title));
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(*content);
    button->add_css_class("flat");
    button->add_css_class("cv-menu-entry");
    if (entries[i].destructive) button->add_css_class("destructive-action");
    // Copied, because the handler outlives the caller's list of entries.
    auto action = entries[i].action;
    // The popover is captured as a plain pointer; the button sits inside it, so a click implies
    // that it still exists. The deferred call takes copies of the callback and the action only and
    // does not depend on the popover.
    button->signal_clicked().connect([popover, chosen, action] {
      popover->popdown();
      // After the menu has gone: the action may show an alert or go.
      soon([chosen, action] { chosen(action); });
    });
    popover->add_child(*button, "entry-" + std::to_string(i));
  }
  return popover;
}

// The menu on a secondary click, a long press, the Menu key or Shift+F10;
// made afresh each time, so that it says what holds now.
void attachMenu(Gtk::Widget& row, std::function<Gtk::PopoverMenu*()> make) {
  // The three controllers each hold a copy of `open`, and the shared pointer makes them agree on
  // which popover is the current one.
  auto shown = std::make_shared<Gtk::PopoverMenu*>(nullptr);
  auto open = [&row, make, shown](double x, double y) {
    // A popover set on a row with set_parent is not removed by any container, so the previous one
    // has to be unparented by hand before the next is attached.
    if (*shown) (*shown)->unparent();
    auto* popover = make();
    *shown = popover;
    // A popover needs its parent before it can be pointed at a place or popped up.
    popover->set_parent(row);
    popover->set_has_arrow(false);
    popover->set_halign(Gtk::Align::START);
    // A rectangle of one point at the click, in the row's own coordinates.
    popover->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    popover->popup();
  };
  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_SECONDARY);
  click->signal_pressed().connect([open](int, double x, double y) { open(x, y); });
  row.add_controller(click);
  auto hold = Gtk::GestureLongPress::create();
  hold->signal_pressed().connect([open](double x, double y) { open(x, y); });
  row.add_controller(hold);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [open, &row](guint key, guint, Gdk::ModifierType state) {
        // Masked, so that other modifiers held at the same time do not matter.
        bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        if (key == GDK_KEY_Menu || (key == GDK_KEY_F10 && shift)) {
          // The keyboard gives no position, so the menu opens 24 points in and halfway down: at y
          // = 29 for a row 58 high.
          open(24, row.get_height() / 2.0);
          return true;
        }
        // Not handled, so the key goes on to the other controllers and to the list.
        return false;
      },
      false);
  row.add_controller(keys);
  // The menu goes with the row.
  row.signal_destroy().connect([shown] {
    if (*shown) (*shown)->unparent();
    *shown = nullptr;
  });
}

// Keys on a focused row; each takes the row's piece from the catalogue
// when pressed.
struct RowKeys {
  // A function left empty leaves its key unhandled.
  std::function<void()> rename, remove, exportFile, play;
};
// Adds one controller that maps F2, Delete, Ctrl+E and Ctrl+P to the row's functions. It returns
// true, which stops the key, only when the function for it is set.
void attachKeys(Gtk::Widget& row, RowKeys keys) {
  auto controller = Gtk::EventControllerKey::create();
  controller->signal_key_pressed().connect(
      [keys](guint key, guint, Gdk::ModifierType state) {
        bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
        auto run = [](const std::function<void()>& f) {
          if (!f) return false;
          f();
          return true;
        };
        if (key == GDK_KEY_F2) return run(keys.rename);
        if (key == GDK_KEY_Delete || key == GDK_KEY_KP_Delete) return run(keys.remove);
        // Shift or Caps Lock turns the key value into the capital letter, so both forms are
        // tested.
        if (control && (key == GDK_KEY_e || key == GDK_KEY_E)) return run(keys.exportFile);
        if (control && (key == GDK_KEY_p || key == GDK_KEY_P)) return run(keys.play);
        return false;
      },
      false);
  row.add_controller(controller);
}

// Gives an empty pointer for a file that cannot be read as an image, so callers need no error
// handling of their own.
Glib::RefPtr<Gdk::Texture> readPicture(const std::filesystem::path& file) {
  try {
    return Gdk::Texture::create_from_filename(file.string());
  } catch (const Glib::Error&) {
    return {};
  }
}

// Makes the shortcut once for the widget.
void shortcut(const Glib::RefPtr<Gtk::ShortcutController>& controller, const char* trigger, std::function<bool()> f) {
  // The result of `f` tells GTK whether the key was used; with false it is passed on.
  auto action = Gtk::CallbackAction::create([f](Gtk::Widget&, const Glib::VariantBase&) { return f(); });
  controller->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger), action));
}

// The screen behind makeLibraryScreen. Widgets are held as plain pointers, because their GTK
// parents own them; the object itself owns the model, the pages' views, the row tables and the
// subscriptions.
class LibraryScreen : public platform::GtkView {
 public:
  // The store, the actions and the skins are dereferenced here and kept by reference, so they must
  // be set and must outlive the screen. The root page is made before the first rebuild(), which
  // fills the listArea_ created there.
  explicit LibraryScreen(LibraryScreenSetup setup)
      : GtkView(gtk_stack_new()),
        store_(*setup.model.store),
        actions_(*setup.model.actions),
        model_(setup.model),
        skins_(*setup.skins),
        mainActor_(setup.mainActor),
        reduceMotion_(setup.reduceMotion),
        usageScreen_(std::move(setup.usageScreen)) {
    stack_ = Glib::wrap(GTK_STACK(widget()));
    stack_->set_transition_type(Gtk::StackTransitionType::NONE);
    stack_->set_hexpand(true);
    stack_->set_vexpand(true);
    // The name "list" is how the root page is found again when the path is empty or the search is
    // called up.
    stack_->add(*makeRoot(), "list");
    model_.onPathChange = [this] { showPath(); };
    keys();
    rebuild();
    // The cached previews go first, since rebuild() asks for them while it makes the rows and
    // would otherwise show the old pictures.
    items_ = store_.onItemsChange([this] {
      previews_.clear();
      rebuild();
    });
    progress_ = store_.onRecognitionProgressChange([this] { redrawProgress(); });
    // Imported music arrives in the list, so the model is sent back there.
    imports_ = store_.onInboundImportsChange([this] { model_.returnToList(); });
    g_signal_connect(widget(), "map",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<LibraryScreen*>(self)->appeared(); }),
                     this);
  }

  ~LibraryScreen() override {
    // The callback holds `this`; it is taken off the model before any member is destroyed.
    model_.onPathChange = nullptr;
    g_signal_handlers_disconnect_by_data(widget(), this);
  }

 private:
  // What preview() found for one item. A file without a texture means that a preview is named but
  // could not be read; both are empty for a collection.
  struct Preview {
    std::optional<std::filesystem::path> file;
    Glib::RefPtr<Gdk::Texture> texture;
  };
  // One pushed collection. The view belongs to the page, while the widgets belong to the stack.
  struct Page {
    // Held by pointer, so that its address stays the same while pages move about; the row handlers
    // keep that address.
    std::unique_ptr<CollectionView> view;
    Gtk::Widget* page = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Box* body = nullptr;
    // Null while the page shows its placeholder.
    Gtk::ListBox* list = nullptr;
  };

  // Read from the skin store at each call, so widgets made later take the skin worn at that time.
  const settings::SkinColors& colors() const { return skins_.current().colors; }

  // Makes the first page and sets search_, sort_, sortMenu_ and listArea_ on the way. The list
  // area is left empty for rebuild().
  Gtk::Widget* makeRoot() {
    auto* screen = Gtk::make_managed<DesignScreenWidget>(DesignScreen{settings::SceneRole::library}, skins_, mainActor_,
                                                         reduceMotion_);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // The title and the buttons, and the search field on a line of its own
    // below them: on one line the three asked for all of a narrow window, and
    // a wider title font pushed the last button out of it.
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    bar->set_margin_start(16);
    bar->set_margin_end(10);
    bar->set_margin_top(10);
    auto* title = makeSkinTitle(CatalogView::kTitle, 30, colors());
    title->set_margin_end(10);
    title->set_hexpand(true);
    title->set_xalign(0);
    bar->append(*title);
    search_ = Gtk::make_managed<Gtk::SearchEntry>();
    g_object_set(G_OBJECT(search_->gobj()), "placeholder-text", "Search", nullptr);
    search_->set_hexpand(true);
    // Asks for only six characters of width, so the field can shrink with a narrow window.
    gtk_editable_set_width_chars(GTK_EDITABLE(search_->gobj()), 6);
    search_->set_margin_start(16);
    search_->set_margin_end(16);
    search_->set_margin_top(4);
    search_->set_margin_bottom(8);
    setAccessibleLabel(*search_, "Search");
    // GTK holds this signal back briefly while typing goes on, so a fast run of letters causes one
    // rebuild and not one for each key.
    search_->signal_search_changed().connect([this] {
      model_.query = search_->get_text();
      rebuild();
    });
    search_->signal_activate().connect([this] { focusFirstRow(); });
    // Sent when Escape is pressed in the field. Clearing the text leads to a search change, which
    // brings the full list back.
    search_->signal_stop_search().connect([this] {
      if (!search_->get_text().empty()) search_->set_text("");
    });
    auto down = Gtk::EventControllerKey::create();
    down->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
          // Only Down leaves the field for the list; other keys remain with the text entry.
          if (key != GDK_KEY_Down) return false;
          focusFirstRow();
          return true;
        },
        false);
    search_->add_controller(down);
    sort_ = Gtk::make_managed<Gtk::MenuButton>();
    sort_->set_child(*symbol("arrow.up.arrow.down", 18));
    sort_->set_has_frame(false);
    sort_->set_valign(Gtk::Align::CENTER);
    label(*sort_, "Sort");
    sortMenu_ = Gtk::make_managed<Gtk::Popover>();
    // Filled each time it is shown, so the ticked order and the join entry fit the present state.
    sortMenu_->signal_show().connect([this] { fillSortMenu(); });
    sort_->set_popover(*sortMenu_);
    bar->append(*sort_);
    auto* camera = iconButton("camera", "Scan pages");
    camera->signal_clicked().connect([this] { model_.camera(); });
    bar->append(*camera);
    auto* add = iconButton("plus", "Add music");
    styleWidget(*add, "image { -gtk-icon-style: symbolic; font-weight: bold; }");
    add->signal_clicked().connect([this] { model_.addMusic(); });
    bar->append(*add);
    column->append(*bar);
    column->append(*search_);
    listArea_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    listArea_->set_vexpand(true);
    column->append(*listArea_);
    screen->setContent(*column);
    return screen;
  }

  void fillSortMenu() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* header = Gtk::make_managed<Gtk::Label>("Sort");
    header->set_xalign(0);
    header->add_css_class("cv-menu-header");
    header->add_css_class("dim-label");
    box->append(*header);
    // The first check button leads the group and the later ones join it, which makes GTK draw and
    // treat them as radio buttons.
    Gtk::CheckButton* group = nullptr;
    for (const auto& entry : CatalogView::sortEntries()) {
      auto* check = Gtk::make_managed<Gtk::CheckButton>();
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      content->append(*symbol(entry.symbol, 16));
      content->append(*Gtk::make_managed<Gtk::Label>(entry.title));
      check->set_child(*content);
      if (group)
        check->set_group(*group);
      else
        group = check;
      // Set before the handler is connected, so filling the menu does not count as a choice.
      check->set_active(model_.sort == entry.sort);
      auto sort = entry.sort;
      check->signal_toggled().connect([this, check, sort] {
        // A choice toggles two buttons, the old one off and the new one on. Only the one switched
        // on goes further, and only if the order really differs.
        if (!check->get_active() || model_.sort == sort) return;
        model_.sort = sort;
        soon([this, alive = std::weak_ptr<bool>(alive_)] {
          if (alive.lock()) rebuild();
        });
      });
      box->append(*check);
    }
    if (model_.joinOffered()) {
      box->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
      auto* join = Gtk::make_managed<Gtk::Button>();
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      content->append(*symbol("rectangle.stack.badge.plus", 16));
      content->append(*Gtk::make_managed<Gtk::Label>("Join pages…"));
      join->set_child(*content);
      join->add_css_class("flat");
      join->signal_clicked().connect([this] {
        sortMenu_->popdown();
        model_.joinPages();
      });
      box->append(*join);
    }
    // Replaces the box of the last showing together with its buttons and their handlers.
    sortMenu_->set_child(*box);
  }

  // Sets the shortcuts of the whole screen. The controller sits on the stack, so they work on the
  // list and on collection pages alike while the focus is inside.
  void keys() {
    auto controller = Gtk::ShortcutController::create();
    shortcut(controller, "<Control>f", [this] {
      stack_->set_visible_child("list");
      search_->grab_focus();
      return true;
    });
    shortcut(controller, "<Control>n", [this] {
      model_.camera();
      return true;
    });
    shortcut(controller, "<Control>j", [this] {
      // Where joining is not offered, the key counts as unused and is passed on.
      if (!model_.joinOffered()) return false;
      model_.joinPages();
      return true;
    });
    // Shared by three keys; it reports false at the root, where there is nothing to go back to.
    auto back = [this] {
      if (model_.path().empty()) return false;
      model_.back();
      return true;
    };
    shortcut(controller, "<Alt>Left", back);
    shortcut(controller, "BackSpace", back);
    // Takes one step at a time: first back from a collection, then clearing the search text, and
    // with neither to do the key passes on.
    shortcut(controller, "Escape", [this, back] {
      if (back()) return true;
      if (search_->get_text().empty()) return false;
      search_->set_text("");
      return true;
    });
    Glib::wrap(widget())->add_controller(controller);
  }

  // May render a PDF page: once per item until the list changes.
  const Preview& preview(const ScoreItem& item) {
    // try_emplace adds an entry only when the id is new. A failed attempt is remembered as well,
    // so an unreadable preview is not tried again at every redraw.
    auto [it, fresh] = previews_.try_emplace(item.id);
    if (fresh && item.kind != catalogue::ScoreKind::collection)
      if (auto name = store_.previewFileName(item)) {
        // The file is noted before it is read and stays set even if no texture comes of it.
        it->second.file = store_.disk().catalogFolder() / *name;
        it->second.texture = readPicture(*it->second.file);
      }
    // Adding to a std::map leaves references to other entries valid, so this one holds until
    // previews_ is cleared.
    return it->second;
  }

  // The row's contents: its ScoreRow, then its circle icons.
  Gtk::Widget* rowContent(const ScoreItem& item) {
    // Asks the model anew each time, which is how a redraw picks up the current progress.
    auto r = model_.row(item);
    const auto& p = preview(item);
    // The row gets the path and, further down, the texture already loaded for it.
    r.row.previewURL = p.file;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* shown = makeScoreRow(r.row, colors(), reduceMotion_, p.texture, false);
    shown->set_hexpand(true);
    // The icons follow closely: the row's own padding stays at the start.
    styleWidget(*shown, "box { padding-right: 6px; }");
    box->append(*shown);
    box->set_margin_end(4);
    for (const auto& icon : r.icons()) {
      auto* button = circleIcon(icon, colors());
      auto action = icon.action;
      auto id = item.id;
      button->signal_clicked().connect([this, id, action] {
        // The piece may have changed or gone since the row was drawn; when it is gone, the click
        // does nothing.
        if (auto now = actions_.current(id)) model_.icon(*now, action);
      });
      box->append(*button);
    }
    return box;
  }

  Gtk::ListBox* makeList() {
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    // Rows are activated but never stay selected.
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->add_css_class("cv-library");
    styleWidget(*list,
                "list { background: none; } row { border-bottom: 1px solid " + cssColour({N::line}, colors()) + "; }");
    return list;
  }

  // Wraps the content in a row with accessible texts, a menu and keys, and appends it to the list.
  // `menu` is called at the moment of use, `act` carries out the chosen entry, and `open` is
  // stored for activate().
  Gtk::ListBoxRow* addRow(Gtk::ListBox& list, const ScoreItem& item, Gtk::Widget& content,
                          std::function<std::vector<MenuEntry>()> menu, std::function<void(MenuEntry::Action)> act,
                          std::function<void()> open) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_child(content);
    // A ScoreRow made only to get the spoken texts. The number of members matters for a
    // collection; other pieces pass 0.
    ScoreRow shown;
    shown.item = item;
    shown.numberCount =
        item.kind == catalogue::ScoreKind::collection ? static_cast<int>(store_.members(item.id).size()) : 0;
    setAccessibleLabel(*row, accessibleRowLabel(shown));
    if (auto description = accessibleRowDescription(shown)) {
      // The argument list of this C call has to end with -1.
      gtk_accessible_update_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                     description->c_str(), -1);
      row->set_tooltip_text(*description);
    }
    auto id = item.id;
    // If the piece has gone while its row still shows, the menu is made for a blank item and has
    // no entries.
    attachMenu(*row, [this, id, menu, act]() -> Gtk::PopoverMenu* {
      auto now = actions_.current(id);
      return pieceMenu(now.value_or(ScoreItem{}), now ? menu() : std::vector<MenuEntry>{}, act);
    });
    // Builds the menu's entries just to see whether an action is offered now, so keys and menu
    // agree.
    auto has = [menu](MenuEntry::Action a) {
      auto entries = menu();
      return std::any_of(entries.begin(), entries.end(), [a](const MenuEntry& e) { return e.action == a; });
    };
    RowKeys keys;
    keys.rename = [act] { act(MenuEntry::Action::rename); };
    keys.remove = [act] { act(MenuEntry::Action::remove); };
    // Ctrl+E shares when sharing is offered and otherwise gives the explanation. With neither,
    // nothing happens, yet the key still counts as used.
    keys.exportFile = [act, has] {
      if (has(MenuEntry::Action::share))
        act(MenuEntry::Action::share);
      else if (has(MenuEntry::Action::explain))
        act(MenuEntry::Action::explain);
    };
    keys.play = [act, has] {
      if (has(MenuEntry::Action::play)) act(MenuEntry::Action::play);
    };
    attachKeys(*row, keys);
    // Keyed by the row's address, which activate() receives from GTK.
    opens_[row] = std::move(open);
    list.append(*row);
    return row;
  }

  // Clears the list area and the row tables, fills them from the model and then refills the open
  // pages.
  void rebuild() {
    const auto& c = colors();
    while (auto* child = listArea_->get_first_child()) listArea_->remove(*child);
    // Drops the entries of collection rows too, because the table is shared. The pages must
    // therefore be refilled at the end, or their rows would no longer open.
    opens_.clear();
    rows_.clear();
    // Stays null when the empty state is shown, which tells focusFirstRow() that there is nothing
    // to focus.
    list_ = nullptr;
    if (auto empty = model_.emptyState()) {
      listArea_->append(*unavailable(*empty, c));
    } else {
      auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
      scroller->set_vexpand(true);
      list_ = makeList();
      list_->signal_row_activated().connect([this](Gtk::ListBoxRow* row) { activate(row); });
      for (const auto& item : model_.visibleItems()) {
        auto id = item.id;
        auto menu = [this, id] {
          auto now = actions_.current(id);
          return now ? model_.contextMenu(*now) : std::vector<MenuEntry>{};
        };
        auto act = [this, id](MenuEntry::Action a) {
          if (auto now = actions_.current(id)) model_.act(*now, a);
        };
        auto open = [this, id] {
          if (auto now = actions_.current(id)) model_.open(*now);
        };
        // The item is kept beside its row, so redrawProgress() can make the contents again without
        // searching the catalogue.
        rows_[id] = {item, addRow(*list_, item, *rowContent(item), menu, act, open)};
      }
      scroller->set_child(*list_);
      listArea_->append(*scroller);
    }
    // Notes which pieces were drawn with progress, as the starting point for the next
    // redrawProgress().
    withProgress_ = ids();
    for (auto& page : pages_) fillPage(*page);
  }

  // Only the rows whose progress came, changed or went are drawn again.
  void redrawProgress() {
    auto now = ids();
    // Joins the old and the new ids. With A and B before and B and C now, all three are drawn: A
    // to lose its progress, B to update and C to gain it.
    auto touched = withProgress_;
    touched.insert(now.begin(), now.end());
    withProgress_ = std::move(now);
    for (const auto& id : touched)
      if (auto it = rows_.find(id); it != rows_.end()) it->second.row->set_child(*rowContent(it->second.item));
  }

  // The ids that have recognition progress at this moment, without the progress itself.
  std::set<platform::Uuid> ids() const {
    std::set<platform::Uuid> out;
    for (const auto& [id, p] : store_.recognitionProgress()) out.insert(id);
    return out;
  }

  void activate(Gtk::ListBoxRow* row) {
    // Rows without an entry, such as the notices on a collection page, are ignored.
    auto it = opens_.find(row);
    if (it == opens_.end()) return;
    // After the click has been handled: opening may rebuild the list.
    soon([open = it->second, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) open();
    });
  }

  // The pushed collections follow the model's path.
  void showPath() {
    const auto& path = model_.path();
    // Takes pages off the end while there are too many or while the last one shows another
    // collection. With pages A, B and path A, only B goes; with page A and path C, A goes and C is
    // made below. The size test comes first and keeps the index within the path.
    while (pages_.size() > path.size() ||
           (!pages_.empty() && pages_.back()->view->collectionID() != path[pages_.size() - 1])) {
      // The widgets leave the stack before the page is destroyed, since their handlers point to
      // the page's view.
      stack_->remove(*pages_.back()->page);
      pages_.pop_back();
    }
    while (pages_.size() < path.size()) pages_.push_back(makePage(path[pages_.size()]));
    if (pages_.empty()) {
      stack_->set_visible_child("list");
    } else {
      stack_->set_visible_child(*pages_.back()->page);
    }
    // Waits until the switch of pages is done and then moves the focus from the page left behind
    // to the one now shown.
    soon([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) focusFirstRow();
    });
  }

  // Makes the page for one collection, adds it to the stack and fills it. Showing it is left to
  // showPath().
  std::unique_ptr<Page> makePage(const platform::Uuid& id) {
    auto page = std::make_unique<Page>();
    page->view = std::make_unique<CollectionView>(CollectionView::Environment{&store_, &actions_}, id);
    auto* screen = Gtk::make_managed<DesignScreenWidget>(DesignScreen{settings::SceneRole::collection}, skins_,
                                                         mainActor_, reduceMotion_);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    bar->set_margin_start(8);
    bar->set_margin_end(16);
    bar->set_margin_top(10);
    bar->set_margin_bottom(6);
    auto* back = iconButton("chevron.left", "Back");
    back->signal_clicked().connect([this] { model_.back(); });
    bar->append(*back);
    // Empty for now; fillPage() sets the text and sets it again after each rebuild, so a renamed
    // collection shows its new name.
    page->title = makeSkinTitle("", 24, colors());
    page->title->set_ellipsize(Pango::EllipsizeMode::END);
    page->title->set_hexpand(true);
    page->title->set_xalign(0);
    bar->append(*page->title);
    column->append(*bar);
    page->body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    page->body->set_vexpand(true);
    column->append(*page->body);
    screen->setContent(*column);
    page->page = screen;
    // Optional: without a callback, nothing is reported.
    if (usageScreen_) usageScreen_(GTK_WIDGET(screen->gobj()), CollectionView::kScreenName);
    stack_->add(*screen);
    fillPage(*page);
    return page;
  }

  // Draws the title and body of one collection page from its view. It can be called again at any
  // time, because it empties the body first.
  void fillPage(Page& page) {
    const auto& c = colors();
    const auto& view = *page.view;
    page.title->set_text(view.title());
    while (auto* child = page.body->get_first_child()) page.body->remove(*child);
    // Cleared before the early return below, so the page does not keep a pointer to the removed
    // list.
    page.list = nullptr;
    auto numbers = view.numbers();
    if (numbers.empty()) {
      page.body->append(*unavailable(CollectionView::placeholder(), c));
      return;
    }
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_vexpand(true);
    auto* list = makeList();
    page.list = list;
    // Adds a plain line of notice to the list. It captures by reference and is used only within
    // this call. The row takes neither focus nor activation, so focusFirstRow() passes over it to
    // the first piece.
    auto warning = [&](const std::string& text, const char* name, N role) {
      auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
      row->set_activatable(false);
      row->set_focusable(false);
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
      box->set_margin_start(16);
      box->set_margin_top(6);
      box->set_margin_bottom(6);
      box->append(*symbol(name, 13));
      box->append(*Gtk::make_managed<Gtk::Label>(text));
      styleWidget(*box, "box { color: " + cssColour({role}, c) + "; font-weight: 600; font-size: 12px; }");
      row->set_child(*box);
      styleWidget(*row, "row { border: none; }");
      list->append(*row);
    };
    // Notices come before the pieces, the failed pages first.
    if (auto failed = view.failedPagesRow()) warning(*failed, "exclamationmark.circle", N::orange);
    for (const auto& line : view.barsOffRows()) warning(line, "number.circle", N::sky);
    // A plain pointer for the handlers; the page owns the view and outlives the rows that use it.
    auto* v = page.view.get();
    for (const auto& number : numbers) {
      auto id = number.id;
      auto menu = [this, id, v] {
        auto now = actions_.current(id);
        return now ? v->contextMenu(*now) : std::vector<MenuEntry>{};
      };
      auto act = [this, id, v](MenuEntry::Action a) {
        if (auto now = actions_.current(id)) v->act(*now, a);
      };
      auto open = [this, id, v] {
        if (auto now = actions_.current(id)) v->open(*now);
      };
      auto row = v->row(number);
      const auto& p = preview(number);
      row.previewURL = p.file;
      // Uses the score row alone, without the circle icons that rowContent() adds in the main
      // list.
      auto* content = makeScoreRow(row, c, reduceMotion_, p.texture, false);
      content->set_margin_end(4);
      addRow(*list, number, *content, menu, act, open);
    }
    list->signal_row_activated().connect([this](Gtk::ListBoxRow* row) { activate(row); });
    scroller->set_child(*list);
    page.body->append(*scroller);
  }

  // The list of the topmost page; null when that page shows its placeholder or the main list its
  // empty state.
  Gtk::ListBox* visibleList() const { return pages_.empty() ? list_ : pages_.back()->list; }

  void focusFirstRow() {
    auto* list = visibleList();
    if (!list) return;
    for (int i = 0;; ++i) {
      auto* row = list->get_row_at_index(i);
      // Past the last row GTK returns null, which ends the loop.
      if (!row) return;
      if (row->get_focusable()) {
        row->grab_focus();
        return;
      }
    }
  }

  // Comes into view: the first piece may open by itself, and with nothing
  // focused the first row takes the focus.
  void appeared() {
    // May push a collection or open a piece, so the focus is looked at only on a later turn, when
    // that has taken effect.
    model_.openFirstIfAsked();
    soon([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock()) return;
      auto* root = gtk_widget_get_root(widget());
      // A widget that is not in a window has no root and therefore no focus.
      GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
      // Focus held elsewhere in the window counts as none; focus already inside the screen is left
      // alone.
      if (!focus || !gtk_widget_is_ancestor(focus, widget())) focusFirstRow();
    });
  }

  // A row of the main list and the item it was drawn from.
  struct Shown {
    ScoreItem item;
    Gtk::ListBoxRow* row = nullptr;
  };

  catalogue::CatalogStore& store_;
  PieceActions& actions_;
  CatalogView model_;
  settings::SkinStore& skins_;
  std::shared_ptr<platform::Executor> mainActor_;
  bool reduceMotion_;
  std::function<void(GtkWidget*, const std::string&)> usageScreen_;
  Gtk::Stack* stack_ = nullptr;
  Gtk::SearchEntry* search_ = nullptr;
  Gtk::MenuButton* sort_ = nullptr;
  Gtk::Popover* sortMenu_ = nullptr;
  Gtk::Box* listArea_ = nullptr;
  Gtk::ListBox* list_ = nullptr;
  // In the order of the model's path, with the visible page last.
  std::vector<std::unique_ptr<Page>> pages_;
  // Emptied when the catalogue's items change but kept through searching and sorting, which
  // therefore load no picture twice.
  std::map<platform::Uuid, Preview> previews_;
  std::map<platform::Uuid, Shown> rows_;
  std::map<Gtk::ListBoxRow*, std::function<void()>> opens_;
  // The ids drawn with progress last time, compared with the present ones by redrawProgress().
  std::set<platform::Uuid> withProgress_;
  // Only its lifetime counts: weak pointers to it expire with the screen, and deferred calls then
  // do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last in the class, so they are destroyed before the maps, the model and the other members that
  // their callbacks use.
  platform::Subscription items_, progress_, imports_;
};

}  // namespace

std::shared_ptr<platform::View> makeLibraryScreen(LibraryScreenSetup setup) {
  return std::make_shared<LibraryScreen>(std::move(setup));
}

}  // namespace chorvale::library::gtk
