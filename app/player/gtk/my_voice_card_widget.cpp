/*
 * Lays out the voice card from a MyVoiceCard model, which supplies the texts, the selection and
 * the proposal. Each rebuild throws away the whole widget tree and makes it again from the model,
 * so no pointer to a child is kept. Clicks pass through act, which changes the model at once and
 * rebuilds a little later. The full and compact forms share the same building methods and differ
 * in arrangement. makeVoiceCardPage wraps the full form in a scrolling page.
 */
#include "player/gtk/my_voice_card_widget.hpp"

#include "platform/linux/gtk_view.hpp"
#include "settings/gtk/settings_kit_gtk.hpp"

namespace chorvale::player::gtk {

namespace kit = settings::gtk;
using settings::SkinColors;

MyVoiceCardWidget::MyVoiceCardWidget(HostStateStore& modules, bool compact, std::function<SkinColors()> colors)
    : Gtk::Box(Gtk::Orientation::VERTICAL), card_(modules, compact), colors_(std::move(colors)) {
  set_hexpand(true);
  // Read afresh each time the card is shown: a voice test may have run in between.
  signal_map().connect([this] { refresh(); });
  // Fills the widget before it is first shown, so it can be measured; showing it then refreshes it
  // again.
  refresh();
}

void MyVoiceCardWidget::refresh() {
  card_.refresh();
  rebuild();
}

void MyVoiceCardWidget::act(std::function<void(MyVoiceCard&)> action) {
  action(card_);
  // The rebuild must wait: it removes the very button whose click handler is still running. The
  // idle callback is not tied to the widget's life, so it checks the weak pointer before it
  // touches `this`.
  Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) rebuild();
  });
}

void MyVoiceCardWidget::rebuild() {
  while (auto* child = get_first_child()) remove(*child);
  // Asked for anew at each rebuild, so changed colours appear with the next rebuild and not
  // before.
  const SkinColors colors = colors_();
  const bool compact = card_.compact;
  // Managed widgets belong to the parent they are added to, so removing the frame at the next
  // rebuild releases everything under it.
  auto* frame = Gtk::make_managed<kit::SettingsCard>(22, 14, false, colors);

  // The header: the title over the subtitle, and in the full form the proposal at the end.
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  header->set_hexpand(true);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  // The titles and the proposal both ask for the baseline, so their text lines up rather than
  // their edges.
  titles->set_valign(Gtk::Align::BASELINE);
  titles->set_hexpand(true);
  titles->append(*kit::makeCardTitle(std::string(MyVoiceCard::kTitle), colors));
  titles->append(*kit::makeCardCaption(card_.subtitle(), colors));
  header->append(*titles);
  if (!compact) {
    if (auto* proposal = proposalLine(colors)) {
      proposal->set_valign(Gtk::Align::BASELINE);
      header->append(*proposal);
    }
  }
  frame->add(*header);

  // The four lines: one row, or two rows of two.
  if (compact) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    // Equal columns keep the buttons the same width however long their names are.
    grid->set_column_homogeneous(true);
    grid->set_hexpand(true);
    // Fills row by row: index 2 goes to column 0 of row 1.
    for (std::size_t i = 0; i < MyVoiceCard::kLines.size(); ++i)
      grid->attach(*lineButton(MyVoiceCard::kLines[i], colors), static_cast<int>(i % 2), static_cast<int>(i / 2));
    frame->add(*grid);
  } else {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_homogeneous(true);
    row->set_hexpand(true);
    for (auto letter : MyVoiceCard::kLines) row->append(*lineButton(letter, colors));
    frame->add(*row);
  }

  // Where a piece divides the line.
  if (!card_.selectedLine()) {
    // Without a selected line there is nothing to divide, so the hint stands in for the choice.
    auto* hint = kit::makeCardCaption(std::string(MyVoiceCard::kHint), colors);
    hint->set_hexpand(true);
    frame->add(*hint);
  } else if (compact) {
    frame->add(*divisiChoice(colors));
  } else {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    row->set_hexpand(true);
    auto* label = kit::makeCardLabel(card_.dividesLabel(), colors);
    label->set_valign(Gtk::Align::CENTER);
    row->append(*label);
    row->append(*divisiChoice(colors));
    auto* note = kit::makeCardCaption(card_.singleLineNote(), colors);
    note->set_valign(Gtk::Align::CENTER);
    note->set_hexpand(true);
    row->append(*note);
    frame->add(*row);
  }

  if (compact) {
    // The compact form shows the proposal here as its last row instead of in the header.
    if (auto* proposal = proposalLine(colors)) frame->add(*proposal);
  }
  append(*frame);
}

Gtk::Widget* MyVoiceCardWidget::lineButton(std::string_view letter, const SkinColors& colors) {
  const bool selected = card_.isSelected(letter);
  const bool compact = card_.compact;
  const auto& text = selected ? colors.accentDeep : colors.ink;
  auto* button =
      kit::makePlainButton("* { color: " + settings::cssRgba(text, 1) + "; padding: 13px " +
                               (compact ? "12px" : "16px") + "; border-radius: 14px; background-color: " +
                               settings::cssRgba(selected ? colors.accentSoft : colors.surface, 1) + "; border: " +
                               (selected ? "1.5px solid " + settings::cssRgba(colors.accent, 1)
                                         : "1px solid " + settings::cssRgba(colors.line, 1)) +
                               "; }",
                           colors);
  button->set_hexpand(true);

  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, compact ? 10 : 14);
  auto* glyph = Gtk::make_managed<Gtk::Label>(std::string(letter));
  kit::styleWidget(*glyph, "* { font-family: serif; font-size: 26px; font-weight: 600; }");
  // A common minimum width makes the names start at the same place whatever the letter's width; -1
  // leaves the height to the font.
  glyph->set_size_request(26, -1);
  glyph->set_valign(Gtk::Align::CENTER);
  label->append(*glyph);
  auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
  words->set_valign(Gtk::Align::CENTER);
  auto* name = Gtk::make_managed<Gtk::Label>(MyVoiceCard::name(letter));
  kit::styleWidget(*name, "* { font-size: 14px; font-weight: 600; }");
  name->set_xalign(0);
  name->set_single_line_mode(true);
  // Lets the label shrink below its natural width, so a long name is cut short instead of widening
  // the card.
  name->set_ellipsize(Pango::EllipsizeMode::END);
  words->append(*name);
  auto* range = Gtk::make_managed<Gtk::Label>(MyVoiceCard::range(letter));
  kit::styleWidget(*range, "* { font-size: 12.5px; color: " + settings::cssRgba(colors.inkMuted, 1) + "; }");
  range->set_xalign(0);
  words->append(*range);
  label->append(*words);
  // An empty box that takes the spare width and so pushes the check dot to the far end.
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  label->append(*space);
  if (selected) label->append(*kit::makeCheckDot(20, colors));
  button->set_child(*label);

  const std::string spoken = MyVoiceCard::name(letter);
  // The button holds a box of several labels, so it is given the line's name as the one thing a
  // screen reader announces. The -1 ends the argument list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, spoken.c_str(), -1);
  // Nothing has to clear this state when the selection moves, because a rebuild makes new buttons.
  if (selected) gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
  // The handler runs long after this call has returned, so it keeps its own copy of the letter
  // rather than the view.
  button->signal_clicked().connect(
      [this, line = std::string(letter)] { act([line](MyVoiceCard& card) { card.pickLine(line); }); });
  return button;
}

// Gives null when the model has no proposal text, so callers check before adding it. The button is
// optional even when there is a text.
Gtk::Widget* MyVoiceCardWidget::proposalLine(const SkinColors& colors) {
  auto text = card_.proposalText();
  if (!text) return nullptr;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto* heard = kit::makeCardCaption(*text, colors);
  heard->set_valign(Gtk::Align::CENTER);
  row->append(*heard);
  if (auto use = card_.useProposalButton()) {
    auto* button = kit::makePlainButton(
        "* { font-size: 13px; font-weight: 600; color: " + settings::cssRgba(colors.accentDeep, 1) + "; }", colors);
    button->set_label(*use);
    button->set_valign(Gtk::Align::CENTER);
    button->signal_clicked().connect([this] { act([](MyVoiceCard& card) { card.useProposal(); }); });
    row->append(*button);
  }
  return row;
}

Gtk::Widget* MyVoiceCardWidget::divisiChoice(const SkinColors& colors) {
  settings::SegmentedChoice<MyVoiceCard::Divisi> choice;
  for (auto divisi : HostState::Account::Profile::kAllDivisi)
    choice.options.emplace_back(divisi, card_.divisiOption(divisi));
  // Account and profile must both be present here; rebuild calls this method only when a line is
  // selected.
  choice.selection = card_.account->profile->divisi;
  // Goes through act like the buttons, so the control is not replaced while it is still reporting
  // the pick.
  choice.pick = [this](const MyVoiceCard::Divisi& divisi) {
    act([divisi](MyVoiceCard& card) { card.pickDivisi(divisi); });
  };
  return kit::makeSegmentedChoice(choice, colors);
}

std::shared_ptr<platform::View> makeVoiceCardPage(HostStateStore& modules, std::function<SkinColors()> colors) {
  auto* page = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no horizontal scrolling the page asks for at least its content's width; only the height
  // may overflow and scroll.
  page->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  column->set_margin(20);
  column->append(*Gtk::make_managed<MyVoiceCardWidget>(modules, false, std::move(colors)));
  page->set_child(*column);
  return std::make_shared<platform::GtkView>(GTK_WIDGET(page->gobj()));
}

}  // namespace chorvale::player::gtk
