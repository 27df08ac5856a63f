/*
 * Draws the settings screen as one scrolled column of cards, discarded and built anew when the
 * model, the cloud, the fast models, the skin or the narrow layout changes. Controls write to the
 * model, whose change notice comes back through rebuildSoon; that folds several notices into one
 * rebuild on an idle turn, so a widget is not destroyed inside its own signal. The host box has a
 * custom layout whose allocation reports the width, and crossing the narrow limit asks for a
 * rebuild the same way. What must survive a rebuild has to live in the model or the screen, not in
 * the widgets.
 */
#include "library/gtk/settings_screen_gtk.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "library/design/gtk/design_widgets.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/symbols.hpp"
#include "player/gtk/my_voice_card_widget.hpp"
#include "settings/gtk/scenery_widget.hpp"
#include "settings/gtk/settings_kit_gtk.hpp"
#include "library/gtk/theme_tile_widget.hpp"

namespace chorvale::settings::gtk {

namespace {

// The name under which the host box carries its ColumnOwner. The two layout callbacks are plain C
// functions that receive just the GtkWidget, so this is how they find the screen.
constexpr const char* kScreenKey = "chorvale-settings-screen";

// The css is put inside one "* { }" block, so it must be bare declarations without a selector or
// braces. makePlainButton, by contrast, is handed whole rules.
Gtk::Label* text(const std::string& words, const std::string& css) {
  auto* label = Gtk::make_managed<Gtk::Label>(words);
  label->set_xalign(0);
  styleWidget(*label, "* { " + css + " }");
  return label;
}

Gtk::Button* linkButton(const std::string& title, const SkinColors& c) {
  // The second rule dims the link while it is insensitive, which the account card uses while a
  // sign-in is running.
  auto* button = makePlainButton("* { font-size: 14px; font-weight: 600; color: " + cssRgba(c.accentDeep, 1) +
                                     "; padding-left: 6px; }\n*:disabled { opacity: 0.6; }",
                                 c);
  button->set_child(*Gtk::make_managed<Gtk::Label>(title));
  return button;
}

Gtk::Button* smallKeyButton(const std::string& title, const SkinColors& c) {
  auto* button =
      makePlainButton("* { font-size: 13px; font-weight: bold; color: " + cssRgba(c.ink, 1) +
                          "; padding: 6px 10px; border-radius: 8px; background-color: " + cssRgba(c.line, 0.6) + "; }",
                      c);
  button->set_child(*Gtk::make_managed<Gtk::Label>(title));
  return button;
}

// At the leading edge, as wide as it asks to be.
Gtk::Widget* leading(Gtk::Widget* widget) {
  widget->set_halign(Gtk::Align::START);
  return widget;
}

Gtk::Image* symbol(std::string_view name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  // A name without a desktop icon leaves the image without a picture; callers get a usable widget
  // either way and need no check.
  if (auto icon = platform::desktopIconName(name)) image->set_from_icon_name(std::string(*icon));
  image->set_pixel_size(size);
  return image;
}

// The screen a column belongs to, for as long as it lives.
struct ColumnOwner {
  // Borrowed: the host box can outlive the screen's own part during teardown, so look at alive
  // before following this pointer.
  SettingsScreenWidget* screen;
  // Two things have to hold: the flag still exists and it is true. Expiry alone does not tell,
  // because an idle callback posted by rebuildSoon holds a strong copy and can keep the flag in
  // existence after the destructor has set it to false.
  std::weak_ptr<bool> alive;
};

// The column: centred, at most 1040 wide, inset 16 or 22; its width decides
// the narrow layout. The child never gets less than it needs.
void measureColumn(GtkWidget* w, GtkOrientation orientation, int forSize, int* least, int* natural, int* leastBaseline,
                   int* naturalBaseline) {
  *leastBaseline = *naturalBaseline = -1;
  *least = *natural = 0;
  // The host holds at most one child, the current column. Between the removal of the old one and
  // the arrival of the new one it has none and asks for no room.
  GtkWidget* child = gtk_widget_get_first_child(w);
  if (!child) return;
  if (orientation == GTK_ORIENTATION_HORIZONTAL) {
    gtk_widget_measure(child, orientation, -1, least, natural, nullptr, nullptr);
    // The wide layout turns narrow in less room than it needs: it never
    // holds the window wider than that.
    auto* owner = static_cast<ColumnOwner*>(g_object_get_data(G_OBJECT(w), kScreenKey));
    // The scroller never scrolls sideways, so the minimum reported here reaches the window. Zero
    // in the wide layout lets the window shrink far enough for allocateColumn to notice the
    // crossing; the narrow layout keeps its real minimum.
    if (owner && !owner->alive.expired() && *owner->alive.lock() && !owner->screen->narrow()) *least = 0;
    return;
  }
  // A width of -1 means no constraint: without a given width the child reports the height it would
  // like at its own natural width.
  int width = -1;
  if (forSize >= 0) {
    int childLeast = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &childLeast, nullptr, nullptr, nullptr);
    // The same floor as in allocateColumn, so the height is measured for the width the child will
    // get. If column() gives 700 and the child needs 740, the height is that for 740; measured at
    // 700, wrapped text could come out with another number of lines.
    width = std::max(childLeast, static_cast<int>(PlayerSettingsView::column(forSize).width));
  }
  gtk_widget_measure(child, orientation, width, least, natural, nullptr, nullptr);
}

void allocateColumn(GtkWidget* w, int width, int height, int) {
  GtkWidget* child = gtk_widget_get_first_child(w);
  auto* owner = static_cast<ColumnOwner*>(g_object_get_data(G_OBJECT(w), kScreenKey));
  if (!child) return;
  int childLeast = 0;
  // GTK expects a widget to be measured before it is allocated, and the minimum found here is also
  // the floor for the width below.
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &childLeast, nullptr, nullptr, nullptr);
  const auto column = PlayerSettingsView::column(width);
  // Centres the column in the width. With 1400 available, a column of 1040 and a child minimum of
  // 600, the column is 1040 wide and starts at 180. With 300 available and a minimum of 340, it
  // starts at 0 and the child still gets 340, running past the right edge until the narrow layout
  // replaces it.
  const int columnWidth = std::min(width, std::max(childLeast, static_cast<int>(column.width)));
  const int x = std::max(0, (width - columnWidth) / 2);
  GtkAllocation a{x, 0, std::max(childLeast, columnWidth), height};
  gtk_widget_size_allocate(child, &a, -1);
  // Reports the full width of the host, not that of the column, since isNarrow judges the room
  // available. This runs inside an allocation, so the screen may just note the change and post the
  // rebuild.
  if (owner && !owner->alive.expired() && *owner->alive.lock()) owner->screen->rebuildIfWidthCrossed(width);
}

}  // namespace

// Has three faces: an empty box without a cloud, the masked key with a Remove button when one is
// stored, and otherwise the entry with Paste and Save. The handlers keep a reference to the model,
// so it must outlive the returned section.
Gtk::Widget* makeKeySection(PlayerSettingsView& model, const SkinColors& c) {
  auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  if (!model.hasCloud()) return section;
  section->append(*text(std::string(PlayerSettingsView::kKeyHeading),
                        "font-size: 14px; font-weight: 600; color: " + cssRgba(c.ink, 1) + ";"));
  // A stored key is shown in its masked form and can just be removed; to enter another one the
  // user removes it first, which brings back the entry.
  if (auto masked = model.maskedKey()) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    styleWidget(*box, "* { padding: 8px 12px; border-radius: 12px; border: 1.5px solid " + cssRgba(c.line, 1) + "; }");
    box->set_halign(Gtk::Align::START);
    auto* shown =
        text(*masked, "font-family: monospace; font-size: 14px; font-weight: 600; color: " + cssRgba(c.ink, 1) + ";");
    shown->set_hexpand(true);
    box->append(*shown);
    auto* remove = smallKeyButton("Remove", c);
    remove->signal_clicked().connect([&model] { model.removeKey(); });
    box->append(*remove);
    section->append(*leading(library::gtk::capWidth(*box, 560)));
    return section;
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* field = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  field->set_hexpand(true);
  styleWidget(*field,
              "* { padding: 6px 6px 6px 12px; border-radius: 12px; background-color: " + cssRgba(c.surface, 0.42) +
                  "; border: 1.5px solid " + (model.keyRefused ? std::string("#ff3b30") : cssRgba(c.line, 1)) + "; }");
  auto* entry = Gtk::make_managed<Gtk::PasswordEntry>();
  entry->set_hexpand(true);
  // Puts back what was typed before the rebuild. It happens before the changed handler is
  // connected, so filling the entry does not write to the model.
  entry->set_text(model.keyText);
  entry->property_placeholder_text() = model.keyPlaceholder();
  styleWidget(*entry, "* { font-family: monospace; font-size: 14px; }");
  // The entry has no visible label of its own, so assistive technology is given the section's
  // heading. GTK reads the value as a C string, so the characters of kKeyHeading must end in a
  // zero; the -1 closes the argument list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 PlayerSettingsView::kKeyHeading.data(), -1);
  field->append(*entry);
  auto* paste = smallKeyButton("Paste", c);
  // The handler touches the model and not the entry; the entry takes its text from the model when
  // the section is next built.
  paste->signal_clicked().connect([&model] { model.pasteKey(); });
  field->append(*paste);
  row->append(*field);
  auto* save = Gtk::make_managed<Gtk::Button>("Save");
  compactButtonStyle(*save, true, c);
  save->set_sensitive(model.canSave());
  save->set_valign(Gtk::Align::CENTER);
  save->signal_clicked().connect([&model] { model.saveKey(); });
  row->append(*save);
  // Typing goes into the model at once, so a rebuild keeps it; only the
  // Save button follows it here.
  entry->signal_changed().connect([&model, entry, save] {
    model.keyText = entry->get_text();
    save->set_sensitive(model.canSave());
  });
  // Return saves, also in an empty field (which clears a refusal).
  g_signal_connect(
      entry->gobj(), "activate",
      G_CALLBACK(+[](GtkPasswordEntry*, gpointer data) { static_cast<PlayerSettingsView*>(data)->saveKey(); }), &model);
  section->append(*leading(library::gtk::capWidth(*row, 560)));
  if (model.keyRefused) section->append(*text(model.refusalLine(), "font-size: 12px; color: #ff3b30;"));
  return section;
}

// Sets up what stays for the life of the screen: the scene, the scroller, the host box and the
// subscriptions. The cards come from rebuild, called last because it needs host_ and reads setup_.
// The setup's model and skins are required, while cloud, fastModels and modules may be absent.
SettingsScreenWidget::SettingsScreenWidget(SettingsScreenSetup setup)
    : Gtk::Box(Gtk::Orientation::VERTICAL), setup_(std::move(setup)) {
  set_hexpand(true);
  set_vexpand(true);
  auto* screen = Gtk::make_managed<library::gtk::DesignScreenWidget>(
      library::DesignScreen{SceneRole::settings}, *setup_.skins, setup_.mainActor, setup_.reduceMotion);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without sideways scrolling the content's minimum width becomes the scroller's own, which is
  // why measureColumn treats that minimum with care.
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  host_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  // The host owns the ColumnOwner: the function given here deletes it when the host is finalized
  // or the key is set again.
  g_object_set_data_full(
      G_OBJECT(host_->gobj()), kScreenKey, new ColumnOwner{this, alive_},
      +[](gpointer owner) { delete static_cast<ColumnOwner*>(owner); });
  gtk_widget_set_layout_manager(GTK_WIDGET(host_->gobj()),
                                gtk_custom_layout_new(nullptr, measureColumn, allocateColumn));
  scroller->set_child(*host_);
  screen->setContent(*scroller);
  append(*screen);
  // The scene, the keys and the models' state redraw the whole column.
  auto redraw = [this] { rebuildSoon(); };
  // The handles are kept in watches_, as the callbacks refer to the screen. They post a rebuild
  // rather than doing it, because a notice may arrive while a button of the present column is
  // still handling its click.
  watches_.push_back(setup_.model->onChange(redraw));
  if (setup_.cloud) watches_.push_back(setup_.cloud->onChange(redraw));
  if (setup_.fastModels) watches_.push_back(setup_.fastModels->onChange(redraw));
  watches_.push_back(setup_.skins->observe([this](const Skin&) { rebuildSoon(); }));
  // Mapping can happen many times in the life of one widget, so the model hears appeared and
  // disappeared for each showing, not just at construction and destruction.
  signal_map().connect([this] { setup_.model->appeared(); });
  signal_unmap().connect([this] { setup_.model->disappeared(); });
  // The width is not known yet, so this build uses the initial narrow_. The first allocation
  // compares it with the real width and posts a second build if they differ.
  rebuild();
}

// Clearing the flag first turns idle callbacks already posted, and the layout callbacks of a host
// that is still around, into no-ops. The clock has to stop too, since its callback holds a plain
// pointer to a progress bar inside the column.
SettingsScreenWidget::~SettingsScreenWidget() {
  *alive_ = false;
  progressClock_.disconnect();
}

void SettingsScreenWidget::rebuildIfWidthCrossed(int width) {
  const bool narrow = PlayerSettingsView::isNarrow(width);
  if (narrow == narrow_) return;
  // Stored at once, not in the rebuild: further allocations before the idle turn then find nothing
  // changed and return above.
  narrow_ = narrow;
  // Not during the allocation: on the next turn of the main loop.
  rebuildSoon();
}

// Any number of calls before the idle turn gives one rebuild: if the model, the cloud and the skin
// all report in the same turn, the first call posts and the other two return.
void SettingsScreenWidget::rebuildSoon() {
  if (rebuildPosted_) return;
  rebuildPosted_ = true;
  // The callback holds its own copy of the flag, so it can still read it after the screen is gone;
  // this is followed only when the flag is true.
  Glib::signal_idle().connect_once([this, alive = alive_] {
    if (!*alive) return;
    // Cleared before rebuilding, so a change reported during the rebuild posts another one instead
    // of being lost.
    rebuildPosted_ = false;
    rebuild();
  });
}

// Replaces the whole column. The order matters: the clock stops and the pointers into the old
// column are cleared before it is removed, because removing it drops the managed widgets they
// refer to. The remaining member pointers are set again on the way.
void SettingsScreenWidget::rebuild() {
  const SkinColors& c = setup_.skins->current().colors;
  progressClock_.disconnect();
  syncCard_ = nullptr;
  chevron_ = version_ = nullptr;
  // On the first build there is nothing to remove.
  if (column_) host_->remove(*column_);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  column->set_margin_bottom(24);
  // The header and the account card share one overlay, so the decoration
  // hanging below the header stays above the card.
  auto* top = Gtk::make_managed<Gtk::Overlay>();
  auto* topColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  header_ = makeHeader(c);
  topColumn->append(*header_);
  account_ = makeAccountCard(c);
  topColumn->append(*account_);
  top->set_child(*topColumn);
  decor_ = nullptr;
  if (setup_.skins->current().scene(SceneRole::settings).titleDecor()) {
    auto* decor = Gtk::make_managed<TitleDecorWidget>(setup_.skins->current().scene(SceneRole::settings));
    decor->setReduceMotion(setup_.reduceMotion);
    decor->set_halign(Gtk::Align::END);
    decor->set_valign(Gtk::Align::START);
    decor->set_margin_end(20);
    top->add_overlay(*decor);
    decor_ = decor;
  }
  column->append(*top);
  // The card gets a function rather than the colours, so that it reads the current skin whenever
  // it asks.
  if (setup_.modules)
    column->append(*Gtk::make_managed<player::gtk::MyVoiceCardWidget>(
        *setup_.modules, narrow_, [skins = setup_.skins] { return skins->current().colors; }));
  auto* soundCard = Gtk::make_managed<SettingsCard>(22, 14, !narrow_, c);
  auto* soundContent = makeSoundCard(c);
  soundCard->add(*soundContent);
  sound_ = soundCard;
  auto* appearanceCard = Gtk::make_managed<SettingsCard>(22, 14, !narrow_, c);
  appearanceCard->add(*makeAppearanceCard(c));
  // In the narrow layout this is the card itself; in the wide one it is replaced below by the
  // capped widget that actually sits in the pair.
  appearance_ = appearanceCard;
  if (narrow_) {
    column->append(*soundCard);
    column->append(*appearanceCard);
  } else {
    auto* pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    pair->set_homogeneous(false);
    // At its own height: the cards in it match the taller, not the window.
    pair->set_vexpand(false);
    soundCard->set_hexpand(true);
    pair->append(*soundCard);
    auto* capped = library::gtk::capWidth(*appearanceCard, 480);
    capped->set_hexpand(true);
    appearance_ = capped;
    pair->append(*capped);
    column->append(*pair);
  }
  auto* recognitionCard = Gtk::make_managed<SettingsCard>(22, 14, false, c);
  recognitionCard->add(*makeRecognitionCard(c));
  recognition_ = recognitionCard;
  column->append(*recognitionCard);
  auto* advancedCard = Gtk::make_managed<SettingsCard>(0, 0, false, c);
  advancedCard->add(*makeAdvancedCard(c));
  advanced_ = advancedCard;
  column->append(*advancedCard);
  host_->append(*column);
  column_ = column;
  // The decoration hangs 15 below the header: placed once the header is measured.
  if (decor_) {
    int least = 0, natural = 0;
    gtk_widget_measure(GTK_WIDGET(header_->gobj()), GTK_ORIENTATION_VERTICAL, -1, &least, &natural, nullptr, nullptr);
    auto* decor = static_cast<TitleDecorWidget*>(decor_);
    const int h = static_cast<int>(decor->model().size().height);
    decor_->set_margin_top(std::max(0, natural + 15 - h));
  }
}

Gtk::Widget* SettingsScreenWidget::makeHeader(const SkinColors& c) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  header->set_margin_top(10);
  header->set_margin_bottom(6);
  header->set_hexpand(true);
  auto* title = library::gtk::makeSkinTitle(std::string(PlayerSettingsView::kTitle), 30, c);
  title->set_xalign(0);
  title->set_halign(Gtk::Align::START);
  header->append(*title);
  header->append(
      *text(std::string(PlayerSettingsView::kHeaderLine), "font-size: 14px; color: " + cssRgba(c.inkMuted, 1) + ";"));
  return header;
}

// Without a cloud the card is one explanatory line. Otherwise it is a row that offers either
// signing out or signing in, with the failure line under it while signInFailed is set.
Gtk::Widget* SettingsScreenWidget::makeAccountCard(const SkinColors& c) {
  auto& model = *setup_.model;
  auto* card = Gtk::make_managed<SettingsCard>(22, 14, false, c);
  const std::string muted = "font-size: 14px; color: " + cssRgba(c.inkMuted, 1) + ";";
  if (!model.hasCloud()) {
    auto* line = text(std::string(PlayerSettingsView::kNoCloud), muted);
    line->set_wrap(true);
    card->add(*line);
    return card;
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_halign(narrow_ ? Gtk::Align::START : Gtk::Align::END);
  row->set_hexpand(true);
  if (model.signedIn()) {
    auto* person = symbol("person", 13);
    styleWidget(*person, "* { color: " + cssRgba(c.green, 1) + "; }");
    row->append(*person);
    Gtk::Label* who = nullptr;
    if (auto email = model.signedInEmail()) {
      who = Gtk::make_managed<Gtk::Label>();
      // The name is inserted into markup, so it has to be escaped: an unescaped ampersand or angle
      // bracket would make Pango reject the whole string.
      who->set_markup("Signed in as <span weight=\"600\" foreground=\"" + cssHex(c.ink) + "\">" +
                      Glib::Markup::escape_text(*email) + "</span>");
      styleWidget(*who, "* { " + muted + " }");
      // A long address loses its middle and keeps both ends, so it stays recognisable and the Sign
      // out button keeps its place.
      who->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
      who->set_single_line_mode(true);
      who->set_hexpand(true);
      who->set_xalign(0);
    } else {
      who = text(model.signedInToSite(), muted);
    }
    row->append(*who);
    auto* out = linkButton("Sign out", c);
    out->signal_clicked().connect([&model] { model.signOut(); });
    row->append(*out);
  } else {
    row->append(*text(model.accountQuestion(), muted));
    auto* in = linkButton(model.signInTitle(), c);
    // Insensitive while a sign-in is running, so a second one cannot be started from here.
    in->set_sensitive(!model.signingIn);
    in->signal_clicked().connect([&model] { model.startSignIn(); });
    row->append(*in);
  }
  card->add(*row);
  if (model.signInFailed)
    card->add(*text(std::string(PlayerSettingsView::kSignInFailed), "font-size: 12.5px; color: #ff3b30;"));
  return card;
}

// Each choice is asked from the model by its flag, and the dependent ones appear only when the
// choice they refine is on: the layers with the recorded piano, the vowel with the voice.
// Switching one therefore changes which rows exist, which the next rebuild takes care of.
Gtk::Widget* SettingsScreenWidget::makeSoundCard(const SkinColors& c) {
  auto& model = *setup_.model;
  using F = PlayerSettingsView::SoundFlag;
  const bool narrow = narrow_;
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  content->append(*makeCardTitle("Sound", c));
  auto* accompaniment = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  accompaniment->append(*makeCardLabel("Accompaniment", c));
  auto* pianoRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  pianoRow->append(*makeSegmentedChoice(model.soundChoice(F::recorded, narrow), c));
  auto* pianoListen = makeListenButton(
      !narrow, [&model] { model.playPianoPreview(); }, c);
  // The piano preview is available for the recorded sound alone. The button stays in place, faded
  // to 0.4, so the row does not shift when the choice changes.
  pianoListen->set_sensitive(model.sound.recorded);
  pianoListen->set_opacity(model.sound.recorded ? 1 : 0.4);
  pianoRow->append(*pianoListen);
  accompaniment->append(*pianoRow);
  auto* layers = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  // Without the recorded piano the caption stands alone in this row.
  if (model.sound.recorded) layers->append(*makeSegmentedChoice(model.soundChoice(F::light, narrow), c));
  auto* pianoDetail = makeCardCaption(PlayerSettingsView::pianoDetail(model.sound, narrow), c);
  pianoDetail->set_hexpand(true);
  pianoDetail->set_valign(Gtk::Align::CENTER);
  layers->append(*pianoDetail);
  accompaniment->append(*layers);
  content->append(*accompaniment);
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
  styleWidget(*divider, "* { background-color: " + cssRgba(c.line, 1) + "; min-height: 1px; }");
  divider->set_hexpand(true);
  content->append(*divider);
  auto* voices = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  voices->append(*makeCardLabel("Voice playback", c));
  auto* voiceRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  voiceRow->append(*makeSegmentedChoice(model.soundChoice(F::vocal, narrow), c));
  voiceRow->append(*makeListenButton(
      !narrow, [&model] { model.playVoicePreview(); }, c));
  voices->append(*voiceRow);
  if (model.sound.vocal) {
    auto* vowelRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    // The narrow layout drops the label to leave its room to the choice.
    if (!narrow) {
      auto* label = text("Singing vowel", "font-size: 13px; color: " + cssRgba(c.inkMuted, 1) + ";");
      label->set_valign(Gtk::Align::CENTER);
      vowelRow->append(*label);
    }
    vowelRow->append(*makeSegmentedChoice(model.soundChoice(F::ah, narrow), c));
    voices->append(*vowelRow);
  }
  auto* voiceDetail = makeCardCaption(PlayerSettingsView::voiceDetail(model.sound), c);
  voiceDetail->set_hexpand(true);
  voices->append(*voiceDetail);
  content->append(*voices);
  content->set_hexpand(true);
  return content;
}

Gtk::Widget* SettingsScreenWidget::makeAppearanceCard(const SkinColors& c) {
  auto& model = *setup_.model;
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  content->append(*makeCardTitle("Appearance", c));
  auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  tiles->set_halign(Gtk::Align::CENTER);
  for (const auto& tile : model.appearanceTiles(narrow_)) tiles->append(*makeThemeTile(tile, c));
  content->append(*tiles);
  content->append(*makeCardCaption(std::string(PlayerSettingsView::kAppearanceCaption), c));
  content->set_hexpand(true);
  return content;
}

namespace {

Gtk::Widget* divider(const SkinColors& c) {
  auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
  styleWidget(*line, "* { background-color: " + cssRgba(c.line, 1) + "; min-height: 1px; }");
  line->set_hexpand(true);
  return line;
}

// A switch tinted accent beside its title and caption, the whole row wide.
Gtk::Widget* switchRow(Gtk::Widget& label, bool on, std::function<void(bool)> changed, const SkinColors& c) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
  label.set_hexpand(true);
  row->append(label);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  // Set before the handler is connected, so showing the present state does not count as a change
  // by the user.
  toggle->set_active(on);
  toggle->set_valign(Gtk::Align::CENTER);
  styleWidget(*toggle, "*:checked { background-color: " + cssRgba(c.accent, 1) + "; }");
  // The value is read now and the function copied into the idle callback, which must not touch the
  // toggle: by then a rebuild may have destroyed it.
  toggle->property_active().signal_changed().connect([toggle, changed = std::move(changed)] {
    const bool value = toggle->get_active();
    // After the change: the answer rebuilds the screen, this switch with it.
    Glib::signal_idle().connect_once([changed, value] { changed(value); });
  });
  row->append(*toggle);
  return row;
}

// A label that takes more lines rather than more width.
Gtk::Label* wrapping(Gtk::Label* label) {
  label->set_wrap(true);
  // Breaks between words where it can and inside a word when that alone is wider than the line.
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  return label;
}

// Takes the title as a widget, not as words, so the cloud switch can pass a row that also holds
// its badge.
Gtk::Box* titled(Gtk::Widget& title, const std::string& caption, const SkinColors& c) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  box->append(title);
  box->append(*makeCardCaption(caption, c));
  return box;
}

}  // namespace

// Takes one snapshot of the card's state from the model and lays it out: the cloud part, the
// engine and at most one row on the neural models. Handlers hold the model weakly and do nothing
// once it is gone.
Gtk::Widget* SettingsScreenWidget::makeRecognitionCard(const SkinColors& c) {
  using Row = PlayerSettingsView::RecognitionCard::NeuralRow;
  auto& model = *setup_.model;
  const auto card = model.recognitionCard(narrow_);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  content->append(*makeCardTitle("Recognition", c));
  // Stays null when the model gives neither a switch nor a line, and the layouts below then leave
  // out its place, including the divider.
  Gtk::Widget* cloudPart = nullptr;
  if (card.cloudSwitch) {
    auto* title = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    title->append(*wrapping(makeCardLabel(card.cloudSwitch->title, c)));
    auto* badge = Gtk::make_managed<Gtk::Label>("BETA");
    badge->set_valign(Gtk::Align::CENTER);
    styleWidget(*badge,
                "* { font-size: 10px; font-weight: bold; letter-spacing: 0.8px; color: " + cssRgba(c.accentDeep, 1) +
                    "; padding: 1px 6px; border-radius: 5px; background-color: " + cssRgba(c.accentSoft, 1) + "; }");
    title->append(*badge);
    auto* label = titled(*title, card.cloudSwitch->explanation, c);
    auto weak = std::weak_ptr<PlayerSettingsView>(setup_.model);
    cloudPart = switchRow(
        *label, card.cloudSwitch->on,
        [weak](bool on) {
          if (auto m = weak.lock()) m->setCloudAlways(on);
        },
        c);
  } else if (card.noCloudLine) {
    cloudPart = makeCardCaption(*card.noCloudLine, c);
  }
  // The engine: its label and line, and the choice where there is one.
  auto* engine = Gtk::make_managed<Gtk::Box>(narrow_ ? Gtk::Orientation::VERTICAL : Gtk::Orientation::HORIZONTAL,
                                             narrow_ ? 10 : 14);
  auto* engineLabel = titled(*wrapping(makeCardLabel(card.engineLabel, c)), card.engineDescription, c);
  engineLabel->set_hexpand(true);
  engine->append(*engineLabel);
  if (card.engineChoice) {
    auto* choice = makeSegmentedChoice(*card.engineChoice, c);
    choice->set_halign(narrow_ ? Gtk::Align::START : Gtk::Align::END);
    choice->set_valign(Gtk::Align::CENTER);
    engine->append(*choice);
  }
  engine->set_opacity(card.engineOpacity);
  if (narrow_) {
    if (cloudPart) {
      content->append(*cloudPart);
      content->append(*divider(c));
    }
    content->append(*engine);
  } else {
    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 36);
    // Both parts get equal halves; without a cloud part the engine has the full width.
    columns->set_homogeneous(true);
    if (cloudPart) {
      cloudPart->set_valign(Gtk::Align::START);
      columns->append(*cloudPart);
    }
    engine->set_valign(Gtk::Align::START);
    columns->append(*engine);
    content->append(*columns);
  }
  auto weak = std::weak_ptr<PlayerSettingsView>(setup_.model);
  // Shared by the Prepare and Try Again buttons. The work starts on an idle turn, after the click
  // has finished with its button.
  auto prepare = [weak] {
    Glib::signal_idle().connect_once([weak] {
      if (auto m = weak.lock()) m->prepareFastModels();
    });
  };
  switch (card.neuralRow) {
    case Row::none:
      break;
    case Row::prepare: {
      auto* button = Gtk::make_managed<Gtk::Button>("Prepare Neural Engine");
      compactButtonStyle(*button, false, c);
      button->set_halign(Gtk::Align::START);
      button->signal_clicked().connect(prepare);
      content->append(*button);
      break;
    }
    case Row::waiting: {
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->start();
      spinner->set_halign(Gtk::Align::START);
      styleWidget(*spinner, "* { color: " + cssRgba(c.accent, 1) + "; }");
      content->append(*spinner);
      content->append(*makeCardCaption(card.neuralText, c));
      break;
    }
    case Row::progress: {
      auto* bar = Gtk::make_managed<Gtk::ProgressBar>();
      styleWidget(*bar, "progress { background-color: " + cssRgba(c.accent, 1) + "; }");
      // This row relies on the card carrying a start time. The start and the expected length are
      // copied because the card is a local that is gone when the clock ticks.
      auto since = *card.preparingSince;
      auto expected = card.preparingExpected;
      auto fill = [bar, since, expected] {
        bar->set_fraction(PlayerSettingsView::preparationProgress(since, expected, std::chrono::system_clock::now()));
      };
      // Filled once right away; otherwise the bar would stand empty for the first half second
      // after each rebuild.
      fill();
      // Ticks each 500 milliseconds until disconnected, as the callback always returns true. The
      // connection must be kept in progressClock_: rebuild and the destructor use it to stop the
      // clock before the bar goes.
      progressClock_ = Glib::signal_timeout().connect(
          [fill] {
            fill();
            return true;
          },
          500);
      content->append(*bar);
      content->append(*makeCardCaption(card.neuralText, c));
      break;
    }
    case Row::failed: {
      content->append(*makeCardCaption(card.neuralText, c));
      auto* button = Gtk::make_managed<Gtk::Button>("Try Again");
      compactButtonStyle(*button, false, c);
      button->set_halign(Gtk::Align::START);
      button->signal_clicked().connect(prepare);
      content->append(*button);
      break;
    }
  }
  content->set_hexpand(true);
  return content;
}

// The header is always there and toggles the section; the body is built only while the model says
// it is open. The open state lives in the model, so it survives the rebuild that shows it.
Gtk::Widget* SettingsScreenWidget::makeAdvancedCard(const SkinColors& c) {
  auto& model = *setup_.model;
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  content->set_hexpand(true);
  auto* header = makePlainButton("* { padding: 16px 22px; }", c);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* chevron = symbol("chevron.right", 12);
  // A quarter turn clockwise while open.
  styleWidget(*chevron, std::string("* { color: ") + cssRgba(c.ink, 1) + "; -gtk-icon-transform: rotate(" +
                            (model.advancedOpen ? "90" : "0") + "deg); }");
  chevron_ = chevron;
  row->append(*chevron);
  row->append(*text("Advanced", "font-size: 15px; font-weight: 600; color: " + cssRgba(c.ink, 1) + ";"));
  auto* summary = makeCardCaption(model.advancedSummary(narrow_), c);
  summary->set_hexpand(true);
  summary->set_margin_end(8);
  row->append(*summary);
  if (!narrow_) {
    auto* version = makeCardCaption(model.versionText(), c);
    version->set_wrap(false);
    // The version sits in the header in the wide layout and at the end of the open body in the
    // narrow one, and version_ follows it.
    version_ = version;
    row->append(*version);
  }
  header->set_child(*row);
  if (model.advancedOpen)
    gtk_accessible_update_state(GTK_ACCESSIBLE(header->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
  auto weak = std::weak_ptr<PlayerSettingsView>(setup_.model);
  header->signal_clicked().connect([weak] {
    Glib::signal_idle().connect_once([weak] {
      if (auto m = weak.lock()) m->toggleAdvanced();
    });
  });
  content->append(*header);
  // While closed, syncCard_ stays null, and in the narrow layout version_ does too, as rebuild
  // left them. Users of these pointers must check for that.
  if (!model.advancedOpen) return content;
  auto* open = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  open->set_margin_start(22);
  open->set_margin_end(22);
  open->set_margin_bottom(20);
  open->append(*divider(c));
  // A build without a cloud address has no key to enter.
  if (model.hasCloud()) {
    auto* keys = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    keys->append(*makeKeySection(model, c));
    open->append(*keys);
    open->append(*divider(c));
  }
  auto* usage = titled(*wrapping(makeCardLabel(std::string(PlayerSettingsView::kUsageTitle), c)),
                       std::string(PlayerSettingsView::kUsageCaption), c);
  open->append(*switchRow(
      *usage, model.shareUsage,
      [weak](bool share) {
        if (auto m = weak.lock()) m->setShareUsage(share);
      },
      c));
  // Only when the model has a sync card is there a divider and a widget for it; the widget looks
  // up the skin's colours through the function it is given.
  if (const auto& sync = model.syncCard()) {
    open->append(*divider(c));
    auto* card = Gtk::make_managed<SyncCardWidget>(sync, [skins = setup_.skins] { return skins->current().colors; });
    syncCard_ = card;
    open->append(*card);
  }
  if (narrow_) {
    auto* version = makeCardCaption(model.versionText(), c);
    version_ = version;
    open->append(*version);
  }
  content->append(*open);
  return content;
}

// The optional second argument receives a borrowed pointer to the screen, for callers that need
// more than the view; pass null to do without. It must not be deleted or used after the widget is
// gone.
std::shared_ptr<platform::View> makeSettingsScreen(SettingsScreenSetup setup, SettingsScreenWidget** widget) {
  auto* screen = Gtk::make_managed<SettingsScreenWidget>(std::move(setup));
  if (widget) *widget = screen;
  return std::make_shared<platform::GtkView>(GTK_WIDGET(screen->gobj()));
}

}  // namespace chorvale::settings::gtk
