#pragma once
// The settings kit on GTK 4: the three text styles of the cards, the card,
// the segmented choice, the compact button style, the check mark and the
// listen button. Each view is drawn in the palette its maker is given (the
// worn skin's) and keeps no state: a host that wears another skin builds it
// again. Lengths are logical pixels; corners are plain CSS radii.

#include <gtkmm.h>

#include <functional>
#include <string>

#include "settings/settings_kit.hpp"
#include "settings/skin.hpp"

namespace chorvale::settings::gtk {

// The text styles, on a label: the title (18, bold, serif, ink), the
// caption (12.5, inkMuted, wrapping onto as many lines as it needs) and the
// label (14, semibold, ink).
void cardTitle(Gtk::Label& label, const SkinColors& colors);
void cardCaption(Gtk::Label& label, const SkinColors& colors);
void cardLabel(Gtk::Label& label, const SkinColors& colors);
// New managed labels in those styles, left-aligned.
Gtk::Label* makeCardTitle(const std::string& text, const SkinColors& colors);
Gtk::Label* makeCardCaption(const std::string& text, const SkinColors& colors);
Gtk::Label* makeCardLabel(const std::string& text, const SkinColors& colors);

// The card that frames a section: its content stacked `spacing` apart and
// aligned to the leading edge (a child that expands across keeps the width),
// inset by `padding`, on paper with a hairline border and a faint shadow. It
// takes the whole width offered, and the whole height when `fill`.
class SettingsCard : public Gtk::Box {
 public:
  SettingsCard(double padding, double spacing, bool fill, const SkinColors& colors);
  void add(Gtk::Widget& child);

 private:
  Glib::RefPtr<Gtk::CssProvider> css_;
};

// The segmented choice: a sand track holding one plain button per segment;
// the selected one sits on a paper pill. A tap calls `pick` with the
// segment's position.
Gtk::Widget* makeSegmentedChoice(const std::vector<Segment>& segments, bool small,
                                 std::function<void(std::size_t)> pick, const SkinColors& colors);
template <class Value>
Gtk::Widget* makeSegmentedChoice(const SegmentedChoice<Value>& choice, const SkinColors& colors) {
  return makeSegmentedChoice(
      choice.segments(), choice.small, [choice](std::size_t i) { choice.pickAt(i); }, colors);
}

// The compact button style, on a button: a capsule filled with accent, or
// paper with a line border; both the same size; 0.8 opaque while pressed.
void compactButtonStyle(Gtk::Button& button, bool filled, const SkinColors& colors);

// A check mark half as tall as `size` on an accent circle `size` wide,
// hidden from accessibility (its owner states the selection).
Gtk::Widget* makeCheckDot(double size, const SkinColors& colors);

// A 32-pixel play circle, with the text "Listen" beside it when `caption`;
// announced as "Listen" either way.
Gtk::Button* makeListenButton(bool caption, std::function<void()> action, const SkinColors& colors);

// A plain button: no look of its own beyond what `css` gives it, a focus
// ring from the palette, the whole rectangle answering clicks.
Gtk::Button* makePlainButton(const std::string& css, const SkinColors& colors);

// The CSS declarations `css` for this widget alone (its own style provider).
void styleWidget(Gtk::Widget& widget, const std::string& css);

}  // namespace chorvale::settings::gtk
