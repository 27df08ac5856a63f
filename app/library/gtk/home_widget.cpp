/*
 * Builds the Home screen once and afterwards replaces only its continue card. The constructor lays
 * out the gear, greeting, card box and buttons in one scrolled column over the scenery, and the
 * buttons call straight into the model. The card is drawn again when the widget is mapped, when
 * the catalogue's items change and after the card itself is clicked. In the first two cases the
 * model reloads its record before the card is read from it.
 */
#include "library/gtk/home_widget.hpp"

#include <gtkmm.h>

#include "library/design/gtk/design_widgets.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"

namespace chorvale::library::gtk {

namespace {

constexpr int kColumnWidth = 520;
constexpr int kCardThumbnail = 58;

// The css is a list of declarations without braces; the label selector is wrapped around it here.
Gtk::Label* textLabel(const std::string& text, const std::string& css) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  styleWidget(*label, "label { " + css + " }");
  return label;
}

Gtk::Widget* thumbnail(const HomeView::ContinueCard& card) {
  if (card.preview) {
    // A preview file that is gone or unreadable throws Glib::Error, and control then falls through
    // to the drawn cover below, so the card has a picture either way.
    try {
      auto texture = Gdk::Texture::create_from_filename(card.preview->string());
      auto* picture = Gtk::make_managed<Gtk::Picture>(texture);
      picture->set_content_fit(Gtk::ContentFit::COVER);
      picture->set_size_request(kCardThumbnail, kCardThumbnail);
      // Lets the picture go below the image's natural size; otherwise a large preview would
      // stretch the card beyond 58 points.
      picture->set_can_shrink(true);
      // Clips the image to the rounded corners, which the border radius alone would not do to the
      // picture's content.
      picture->set_overflow(Gtk::Overflow::HIDDEN);
      styleWidget(*picture, "picture { border-radius: 12px; }");
      picture->set_halign(Gtk::Align::CENTER);
      picture->set_valign(Gtk::Align::CENTER);
      return picture;
    } catch (const Glib::Error&) {
      // The drawn cover stands in.
    }
  }
  auto* cover = makeCoverWidget(card.title, 12);
  cover->set_content_width(kCardThumbnail);
  cover->set_content_height(kCardThumbnail);
  cover->set_valign(Gtk::Align::CENTER);
  return cover;
}

catalogue::CatalogStore* model_store(const HomeScreenSetup& setup) { return setup.model.store; }

class HomeScreen : public platform::GtkView {
 public:
  // setup.skins is dereferenced at once and must not be null. The skin store is kept by reference
  // and has to outlive the screen. A null catalogue store is accepted and means no subscription.
  explicit HomeScreen(HomeScreenSetup setup)
      : GtkView(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
        model_(std::move(setup.model)),
        skins_(*setup.skins),
        store_(model_store(setup)) {
    const auto& skin = skins_.current();
    const auto& c = skin.colors;
    auto* screen = Gtk::make_managed<DesignScreenWidget>(DesignScreen{settings::SceneRole::home}, skins_,
                                                         setup.mainActor, setup.reduceMotion);
    gtk_box_append(GTK_BOX(widget()), GTK_WIDGET(screen->gobj()));
    gtk_widget_set_vexpand(widget(), true);

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->set_margin_start(22);
    column->set_margin_end(22);
    column->set_margin_bottom(22);

    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    top->set_margin_top(8);
    // An empty box that takes all the spare width and so pushes the gear to the end of the row.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    top->append(*space);
    auto* gear = Gtk::make_managed<RoundIconButtonWidget>(
        RoundIconButton{HomeView::kGearSymbol, HomeView::kGearLabel, PillKind::outline, 40}, c);
    gear->signal_clicked().connect([this] { model_.gear(); });
    top->append(*gear);
    column->append(*top);

    auto* greeting = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    greeting->set_margin_top(26);
    greeting->set_halign(Gtk::Align::FILL);
    auto* title = makeSkinTitle(HomeView::kGreeting, 38, c);
    title->set_justify(Gtk::Justification::CENTER);
    title->set_wrap(true);
    greeting->append(*title);
    greeting->append(*textLabel(HomeView::kTagline, "font-family: serif; font-size: 19px; color: " +
                                                        cssColour({ColorRole::Name::inkMuted}, c) + ";"));
    column->append(*greeting);

    // Stays in the column even when it is empty, so that showCard can fill or clear it without
    // disturbing the order of greeting, card and buttons.
    card_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    column->append(*card_);

    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    actions->set_margin_top(28);
    openMusic_ = Gtk::make_managed<PillButton>(PillButtonStyle{PillKind::accent, true}, HomeView::kOpenMusic, skin);
    openMusic_->signal_clicked().connect([this] { model_.openMusic(); });
    actions->append(*openMusic_);
    auto* add = Gtk::make_managed<PillButton>(PillButtonStyle{PillKind::outline, true}, HomeView::kAddMusic, skin,
                                              std::string("plus"));
    add->signal_clicked().connect([this] { model_.addMusic(); });
    actions->append(*add);
    auto* closing =
        textLabel(HomeView::kClosingLine, "font-family: serif; font-style: italic; font-size: 19px; color: " +
                                              cssColour({ColorRole::Name::gray}, c) + ";");
    closing->set_margin_top(2);
    actions->append(*closing);
    column->append(*actions);

    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No sideways scrolling: the column has to fit the width, and only its height may exceed the
    // window.
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_child(*capWidth(*column, kColumnWidth));
    screen->setContent(*scroller);

    // The raw `this` travels as the signal's user data; the destructor disconnects by that same
    // pointer.
    g_signal_connect(widget(), "map",
                     G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<HomeScreen*>(self)->appeared(); }), this);
    if (store_)
      items_ = store_->onItemsChange([this] {
        // The order matters, since showCard reads the card from the model. It passes false so that
        // a change in the catalogue does not pull the focus away from where the user is.
        model_.reloadLast();
        showCard(false);
      });
    model_.reloadLast();
    showCard(false);
  }

  // The widget is reference counted and may outlive this object; a later map signal would then
  // call into a destroyed screen.
  ~HomeScreen() override { g_signal_handlers_disconnect_by_data(widget(), this); }

 private:
  // Comes into view: the record is read again and the focus set.
  void appeared() {
    model_.reloadLast();
    showCard(true);
  }

  // Empties the card box and fills it again from the model; without a card to continue, the box
  // stays empty. With `focus` set, the focus goes to the new card or else to the open button.
  void showCard(bool focus) {
    while (auto* child = card_->get_first_child()) card_->remove(*child);
    // The old button went with the removed child, so the pointer is cleared before anything can
    // use it.
    cardButton_ = nullptr;
    auto card = model_.continueCard();
    if (card) {
      const auto& c = skins_.current().colors;
      auto* button = Gtk::make_managed<Gtk::Button>();
      button->set_margin_top(26);
      button->add_css_class("cv-continue");
      auto shadow = resolve({ColorRole::Name::ink, 0.1}, c);
      styleWidget(*button, "button { background: " + cssColour({ColorRole::Name::paper}, c) +
                               "; border: none; border-radius: 22px; padding: 12px; box-shadow: 0 10px 14px " +
                               settings::cssRgba(shadow, shadow.opacity, 3) + "; }");
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
      row->append(*thumbnail(*card));
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
      texts->set_valign(Gtk::Align::CENTER);
      auto* caption = textLabel(card->caption, "font-size: 11px; font-weight: bold; letter-spacing: 1.1px; color: " +
                                                   cssColour({ColorRole::Name::gray}, c) + ";");
      caption->set_xalign(0);
      texts->append(*caption);
      auto* name = textLabel(card->title, "font-family: serif; font-size: 21px; font-weight: bold; color: " +
                                              cssColour({ColorRole::Name::ink}, c) + ";");
      name->set_xalign(0);
      // A long title is cut with an ellipsis instead of widening the row and pushing out the play
      // disc.
      name->set_ellipsize(Pango::EllipsizeMode::END);
      name->set_single_line_mode(true);
      texts->append(*name);
      auto* opened = textLabel(
          card->opened, "font-size: 12px; font-weight: 500; color: " + cssColour({ColorRole::Name::inkMuted}, c) + ";");
      opened->set_xalign(0);
      texts->append(*opened);
      texts->set_hexpand(true);
      row->append(*texts);
      // The play disc: the symbol centred on an accent circle.
      auto* disc = Gtk::make_managed<Gtk::Image>();
      if (auto icon = platform::desktopIconName("play.fill")) disc->set_from_icon_name(std::string(*icon));
      disc->set_pixel_size(15);
      // A 40-point square with the 20-point corner radius below makes a full circle.
      disc->set_size_request(40, 40);
      disc->set_valign(Gtk::Align::CENTER);
      disc->set_margin_start(8);
      styleWidget(*disc, "image { color: white; background: " + cssColour({ColorRole::Name::accent}, c) +
                             "; border-radius: 20px; }");
      row->append(*disc);
      button->set_child(*row);
      setAccessibleLabel(*button, card->accessibleLabel);
      // A copy for the click handler, because `card` is local and gone by the time of the click.
      auto item = card->item;
      button->signal_clicked().connect([this, item] {
        model_.open(item);
        // The card follows the record at once.
        soon([this, alive = std::weak_ptr<bool>(alive_)] {
          // Redrawing removes the very button whose click is being handled, so it waits for a
          // later turn of the main loop. By then the screen may be gone, in which case the lock
          // fails and nothing is touched.
          if (alive.lock()) showCard(false);
        });
      });
      card_->append(*button);
      cardButton_ = button;
    }
    if (focus) {
      // The cast gives both branches the common widget type that the conditional needs.
      Gtk::Widget* first = cardButton_ ? static_cast<Gtk::Widget*>(cardButton_) : openMusic_;
      first->grab_focus();
    }
  }

  HomeView model_;
  settings::SkinStore& skins_;
  catalogue::CatalogStore* store_;
  // Its value is never read. Deferred calls hold a weak pointer to it, which expires together with
  // the screen.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Gtk::Box* card_ = nullptr;
  Gtk::Button* cardButton_ = nullptr;
  PillButton* openMusic_ = nullptr;
  // Declared last and so destroyed first, while the members its callback uses still exist.
  platform::Subscription items_;
};

}  // namespace

std::shared_ptr<platform::View> makeHomeScreen(HomeScreenSetup setup) {
  return std::make_shared<HomeScreen>(std::move(setup));
}

}  // namespace chorvale::library::gtk
