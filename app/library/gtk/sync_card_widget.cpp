/*
 * Draws a sync model as two blocks, a status that is built anew on each draw and a form that is
 * built anew only when its shape changes. The constructor lays out empty boxes, subscribes to the
 * model and ties a repeating clock to the card being mapped. A change notice from the model, or
 * the card being mapped, leads to a draw. Clicks go the other way: they queue an action on the
 * model for the main loop's next idle moment. Text typed into the form is written straight into
 * the model's strings, so a rebuilt form starts from what was typed.
 */
#include "library/gtk/sync_card_widget.hpp"

#include <utility>

#include "settings/gtk/settings_kit_gtk.hpp"

namespace chorvale::settings::gtk {

namespace {

using sync::SyncCalm;

// A wrapped, left-aligned label; `css` is a run of declarations without braces. WORD_CHAR lets a
// word longer than the line, such as a server address, break inside the word rather than widen the
// card.
Gtk::Label* line(const std::string& words, const std::string& css) {
  auto* label = Gtk::make_managed<Gtk::Label>(words);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  styleWidget(*label, "* { " + css + " }");
  return label;
}

// The 4px radius is half of the 8px side, which makes the box a circle. Centring it keeps the row
// from stretching it into a bar.
Gtk::Widget* dot(const SkinColor& colour, double opacity) {
  auto* d = Gtk::make_managed<Gtk::Box>();
  d->set_size_request(8, 8);
  d->set_valign(Gtk::Align::CENTER);
  styleWidget(*d, "* { min-width: 8px; min-height: 8px; border-radius: 4px; background-color: " +
                      cssRgba(colour, opacity) + "; }");
  return d;
}

// Binds an entry to a string by reference, so `value` must outlive the entry; here it is a member
// of the model that the card holds. The text is set before the handler is connected, so filling
// the entry does not write back.
Gtk::Entry* field(std::string& value, const std::string& placeholder) {
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_text(value);
  entry->set_placeholder_text(placeholder);
  entry->set_hexpand(true);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, placeholder.c_str(), -1);
  entry->signal_changed().connect([&value, entry] { value = entry->get_text(); });
  return entry;
}

}  // namespace

// The colours come as a function because each draw asks for them again. The heading is the
// exception: it is coloured once, here.
SyncCardWidget::SyncCardWidget(std::shared_ptr<SyncCardModel> model, std::function<SkinColors()> colors)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), model_(std::move(model)), colors_(std::move(colors)) {
  set_hexpand(true);
  const auto c = colors_();
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
  heading->append(*makeCardLabel(std::string(SyncCardModel::kTitle), c));
  heading->append(*makeCardCaption(std::string(SyncCardModel::kCaption), c));
  append(*heading);
  status_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  append(*status_);
  form_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  append(*form_);
  watch_ = model_->onChange([this] { draw(); });
  // The clock runs while the card is on screen and stops with it.
  signal_map().connect([this] {
    model_->begin();
    draw();
    // Dropping an earlier connection first keeps a second map from leaving two timers running, of
    // which only the newer could be stopped.
    clock_.disconnect();
    // The timeout counts in whole milliseconds: a quarter of a second becomes 0.25 * 1000 = 250.
    clock_ = Glib::signal_timeout().connect(
        [this] {
          model_->tick();  // a stored change draws through onChange
          // True keeps the timeout repeating; false would end it after one tick.
          return true;
        },
        static_cast<unsigned>(SyncCardModel::kClockSeconds * 1000));
  });
  signal_unmap().connect([this] { clock_.disconnect(); });
  // Gives the card its content, and so its size, before it is first mapped.
  draw();
}

// The timer's callback holds a bare `this`, so it must not outlast the widget.
SyncCardWidget::~SyncCardWidget() { clock_.disconnect(); }

// The idle callback holds the model weakly and the card not at all. The card may therefore be gone
// by the time it runs, and if the model is gone too the action is dropped.
void SyncCardWidget::later(void (SyncCardModel::*action)()) {
  Glib::signal_idle().connect_once([weak = std::weak_ptr<SyncCardModel>(model_), action] {
    if (auto model = weak.lock()) ((*model).*action)();
  });
}

// `formShape_` starts empty, so the first call draws the form whatever the model says. Later a
// moving status leaves the entries, their focus and their cursor alone, while `connecting` turning
// true rebuilds the form with its Connect button greyed out. A form that is not rebuilt also keeps
// the colours it was drawn with.
void SyncCardWidget::draw() {
  ++drawings_;
  const auto c = colors_();
  drawStatus(c);
  FormShape shape{model_->formOpen, model_->connecting, model_->hasServer(), model_->formAnswer};
  if (formShape_ != shape) {
    formShape_ = shape;
    drawForm(c);
  }
}

// The children are managed, so taking them out of the box also frees them; no pointer to one may
// be kept between draws.
void SyncCardWidget::drawStatus(const SkinColors& c) {
  while (auto* child = status_->get_first_child()) status_->remove(*child);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  const auto shown = model_->shownStatus();
  if (shown == SyncCalm::Shown::syncing) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(16, 16);
    spinner->start();
    styleWidget(*spinner, "* { color: " + cssRgba(c.accent, 1) + "; }");
    row->append(*spinner);
  } else if (shown == SyncCalm::Shown::upToDate) {
    row->append(*dot(c.green, 1));
  } else {
    row->append(*dot(c.inkMuted, 0.5));
  }
  auto* words = line(model_->statusText(), "font-size: 14px; font-weight: 600; color: " + cssRgba(c.ink, 1) + ";");
  words->set_hexpand(true);
  words->set_valign(Gtk::Align::CENTER);
  row->append(*words);
  // An open form has its own Cancel, so the button that opens it is shown only while the form is
  // closed.
  if (!model_->formOpen) {
    auto* setUp = Gtk::make_managed<Gtk::Button>(model_->formButtonTitle());
    compactButtonStyle(*setUp, false, c);
    setUp->set_valign(Gtk::Align::CENTER);
    setUp->signal_clicked().connect([this] { later(&SyncCardModel::openForm); });
    row->append(*setUp);
  }
  auto* now = Gtk::make_managed<Gtk::Button>("Sync Now");
  compactButtonStyle(*now, false, c);
  now->set_valign(Gtk::Align::CENTER);
  now->signal_clicked().connect([this] { later(&SyncCardModel::syncNow); });
  row->append(*now);
  status_->append(*row);
  const std::string muted = "font-size: 12px; font-feature-settings: \"tnum\"; color: " + cssRgba(c.inkMuted, 1) + ";";
  status_->append(*line(model_->detailLine(), muted));
  status_->append(*line(model_->accountLine(), muted));
  if (auto outbox = model_->outboxLine(); !outbox.empty()) status_->append(*line(outbox, muted));
  if (auto problem = model_->problem()) status_->append(*line(*problem, muted));
}

// Runs only from draw(), on a change of shape. Whatever this reads from the model to decide the
// layout has to be part of FormShape too, or a change of it would not show.
void SyncCardWidget::drawForm(const SkinColors& c) {
  while (auto* child = form_->get_first_child()) form_->remove(*child);
  form_->set_visible(model_->formOpen);
  // A closed form stays empty and hidden, so its entries exist only while it is open.
  if (!model_->formOpen) return;
  styleWidget(*form_, "* { padding: 12px; border-radius: 12px; border: 1px solid " + cssRgba(c.line, 1) + "; }");
  form_->append(*field(model_->address, "Server address (https://\u2026)"));
  form_->append(*field(model_->user, "User name"));
  // GTK's password entry is not a Gtk::Entry, so field() cannot build it; the same steps are
  // repeated by hand, again with the text set before the handler is connected.
  auto* password = Gtk::make_managed<Gtk::PasswordEntry>();
  password->set_text(model_->password);
  password->set_show_peek_icon(true);
  password->property_placeholder_text() = "App password";
  gtk_accessible_update_property(GTK_ACCESSIBLE(password->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "App password", -1);
  password->set_hexpand(true);
  password->signal_changed().connect([this, password] { model_->password = password->get_text(); });
  form_->append(*password);
  if (model_->formAnswer) form_->append(*line(*model_->formAnswer, "font-size: 12px; color: #ff3b30;"));
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* connect = Gtk::make_managed<Gtk::Button>("Connect");
  compactButtonStyle(*connect, true, c);
  connect->set_sensitive(!model_->connecting);
  // Actions run after the click, since they draw the form anew.
  connect->signal_clicked().connect([this] { later(&SyncCardModel::connect); });
  buttons->append(*connect);
  auto* cancel = Gtk::make_managed<Gtk::Button>("Cancel");
  compactButtonStyle(*cancel, false, c);
  cancel->signal_clicked().connect([this] { later(&SyncCardModel::cancelForm); });
  buttons->append(*cancel);
  if (model_->hasServer()) {
    auto* disconnect = Gtk::make_managed<Gtk::Button>("Disconnect");
    compactButtonStyle(*disconnect, false, c);
    disconnect->signal_clicked().connect([this] { later(&SyncCardModel::disconnect); });
    buttons->append(*disconnect);
  }
  form_->append(*buttons);
}

}  // namespace chorvale::settings::gtk
