/*
 * Builds the widgets of the settings cards and gives them their look as CSS text put together from
 * the palette passed in. All styling ends in styleWidget, which attaches a provider to one widget,
 * so the rules can use the * selector without matching its children; inherited properties such as
 * colour and font still pass down. The makers return managed widgets, which belong to the
 * container they are put into. Clicks only call the function they were given and change no looks
 * here.
 */
#include "settings/gtk/settings_kit_gtk.hpp"

#include <cmath>
#include <cstdio>

#include "platform/symbols.hpp"

namespace chorvale::settings::gtk {

namespace {

std::string kitLength(double value) {
  char buf[32];
  // %g drops needless zeros and keeps six significant digits: 12.0 gives 12px and 12.5 gives
  // 12.5px.
  std::snprintf(buf, sizeof buf, "%gpx", value);
  return buf;
}

// Nothing of the theme's button look is kept; the focus ring stays, in accent.
std::string plainButtonRules(const SkinColors& colors) {
  return "* { all: unset; }\n*:focus-visible { outline: 2px solid " + cssRgba(colors.accent, 1) +
         "; outline-offset: 2px; }\n";
}

void setText(Gtk::Label& label, const std::string& css) {
  label.set_xalign(0);
  styleWidget(label, "* { " + css + " }");
}

Gtk::Image* symbol(std::string_view name, double size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  // A name without a desktop icon leaves the image empty, but it still gets its pixel size.
  if (auto icon = platform::desktopIconName(name)) image->set_from_icon_name(std::string(*icon));
  image->set_pixel_size(static_cast<int>(std::lround(size)));
  return image;
}

}  // namespace

void styleWidget(Gtk::Widget& widget, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  // One step above the application priority, so these rules win over application-wide sheets and
  // the theme. Another call adds a second provider beside the first; it does not replace it.
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

void cardTitle(Gtk::Label& label, const SkinColors& colors) {
  setText(label, "font-family: serif; font-size: 18px; font-weight: bold; color: " + cssRgba(colors.ink, 1) + ";");
}

void cardCaption(Gtk::Label& label, const SkinColors& colors) {
  setText(label, "font-size: 12.5px; font-weight: normal; color: " + cssRgba(colors.inkMuted, 1) + ";");
  // As tall as its lines need at the width it is given; never cut short.
  label.set_wrap(true);
  // Breaks between words where it can, and inside a word only when the word alone is too wide.
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // The natural width is that of the unwrapped text, so the label asks for its full line and wraps
  // only when it is given less.
  label.set_natural_wrap_mode(Gtk::NaturalWrapMode::NONE);
}

void cardLabel(Gtk::Label& label, const SkinColors& colors) {
  setText(label, "font-size: 14px; font-weight: 600; color: " + cssRgba(colors.ink, 1) + ";");
}

Gtk::Label* makeCardTitle(const std::string& text, const SkinColors& colors) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  cardTitle(*label, colors);
  return label;
}

Gtk::Label* makeCardCaption(const std::string& text, const SkinColors& colors) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  cardCaption(*label, colors);
  return label;
}

Gtk::Label* makeCardLabel(const std::string& text, const SkinColors& colors) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  cardLabel(*label, colors);
  return label;
}

SettingsCard::SettingsCard(double padding, double spacing, bool fill, const SkinColors& colors)
    : Gtk::Box(Gtk::Orientation::VERTICAL, static_cast<int>(std::lround(spacing))) {
  // A fixed radius of 16, whatever the skin's card radius.
  styleWidget(*this, "* { color: " + cssRgba(colors.ink, 1) +
                         "; background-color: " + cssRgba(colors.paper, colors.paper.opacity) + "; border: 1px solid " +
                         cssRgba(colors.line, 0.7) + "; border-radius: 16px; padding: " + kitLength(padding) +
                         "; box-shadow: 0 3px 6px " + cssRgba(colors.shadow, 0.04) + "; }");
  set_hexpand(true);
  set_halign(Gtk::Align::FILL);
  // Without fill the card keeps the height of its content and stays at the top of its space.
  set_vexpand(fill);
  set_valign(fill ? Gtk::Align::FILL : Gtk::Align::START);
}

// Children should come in through here: a plain append leaves a child with the default FILL
// alignment stretched across the card. An alignment other than FILL is respected, and
// compute_expand also notices a wish to expand that comes from deeper inside the child.
void SettingsCard::add(Gtk::Widget& child) {
  // Leading alignment: only what asks to stretch across takes the width.
  if (!child.compute_expand(Gtk::Orientation::HORIZONTAL) && child.get_halign() == Gtk::Align::FILL)
    child.set_halign(Gtk::Align::START);
  append(child);
}

Gtk::Widget* makeSegmentedChoice(const std::vector<Segment>& segments, bool small,
                                 std::function<void(std::size_t)> pick, const SkinColors& colors) {
  auto* track = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  styleWidget(*track, "* { background-color: " + cssRgba(colors.sand, colors.sand.opacity) +
                          "; border-radius: 11px; padding: 3px; }");
  track->set_valign(Gtk::Align::CENTER);
  const std::string font = small ? "13px" : "14px";
  const std::string inset = small ? "5px 11px" : "8px 15px";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    std::string css = "font-size: " + font + "; padding: " + inset + "; ";
    if (segment.selected)
      css += "font-weight: 600; color: " + cssRgba(colors.accentDeep, 1) +
             "; background-color: " + cssRgba(colors.paper, colors.paper.opacity) +
             "; border-radius: 8px; box-shadow: 0 1px 2px " + cssRgba(colors.shadow, 0.12) + ";";
    else
      css += "font-weight: 500; color: " + cssRgba(colors.ink, 0.78) + ";";
    // The font and colour are set on the button and reach the label by inheritance, so the label
    // needs no style of its own.
    auto* button = makePlainButton("* { " + css + " }", colors);
    auto* label = Gtk::make_managed<Gtk::Label>(segment.label);
    // One line, never cut: the texts beside the choice give way instead.
    label->set_single_line_mode(true);
    button->set_child(*label);
    button->set_valign(Gtk::Align::CENTER);
    if (segment.selected)
      gtk_accessible_update_state(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, TRUE, -1);
    // Every button keeps its own copy of pick and its index. The pill does not move on a click: it
    // follows the selected flags at the next build.
    button->signal_clicked().connect([pick, i] {
      if (pick) pick(i);
    });
    track->append(*button);
  }
  return track;
}

void compactButtonStyle(Gtk::Button& button, bool filled, const SkinColors& colors) {
  // The plain rules come first because they unset everything. The filled form keeps a transparent
  // border of one pixel so that it measures the same as the bordered one, and the oversized radius
  // is cut down to a capsule at whatever height the text gives.
  styleWidget(button, plainButtonRules(colors) +
                          "* { font-size: 14px; font-weight: 600; padding: 8px 16px; border-radius: 999px; "
                          "border: 1px solid " +
                          (filled ? std::string("transparent") : cssRgba(colors.line, 1)) +
                          "; color: " + cssRgba(filled ? colors.onAccent : colors.ink, 1) + "; background-color: " +
                          cssRgba(filled ? colors.accent : colors.paper, 1) + "; }\n*:active { opacity: 0.8; }\n");
}

Gtk::Widget* makeCheckDot(double size, const SkinColors& colors) {
  // The image centres its symbol in the circle it is drawn on.
  auto* dot = symbol("checkmark", size * 0.5);
  // A size of 21 gives a 21-pixel side, a symbol of lround(10.5) = 11 and a radius of 10.5px. The
  // centred alignment below keeps a larger space from stretching the circle.
  const int side = static_cast<int>(std::lround(size));
  dot->set_size_request(side, side);
  dot->set_halign(Gtk::Align::CENTER);
  dot->set_valign(Gtk::Align::CENTER);
  styleWidget(*dot, "* { color: " + cssRgba(colors.onAccent, 1) + "; background-color: " + cssRgba(colors.accent, 1) +
                        "; border-radius: " + kitLength(size / 2) + "; }");
  gtk_accessible_update_state(GTK_ACCESSIBLE(dot->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  return dot;
}

Gtk::Button* makeListenButton(bool caption, std::function<void()> action, const SkinColors& colors) {
  auto* button = makePlainButton("", colors);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  // A 32-pixel circle of paper with its line, the symbol in its middle.
  auto* play = symbol("play.fill", 11);
  play->set_size_request(32, 32);
  play->set_valign(Gtk::Align::CENTER);
  styleWidget(*play, "* { color: " + cssRgba(colors.accent, 1) + "; background-color: " + cssRgba(colors.paper, 1) +
                         "; border: 1px solid " + cssRgba(colors.line, 1) + "; border-radius: 16px; }");
  row->append(*play);
  if (caption) {
    auto* text = Gtk::make_managed<Gtk::Label>("Listen");
    styleWidget(*text, "* { font-size: 13px; color: " + cssRgba(colors.inkMuted, 1) + "; }");
    text->set_valign(Gtk::Align::CENTER);
    row->append(*text);
  }
  button->set_child(*row);
  // Set in both forms, since without the caption the button holds only an icon and no text to
  // announce.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Listen", -1);
  button->signal_clicked().connect([action = std::move(action)] {
    if (action) action();
  });
  return button;
}

Gtk::Button* makePlainButton(const std::string& css, const SkinColors& colors) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  // Both parts use the * selector, so for equal weight the later rule wins: css has to follow the
  // plain rules, or the unset would wipe it out.
  styleWidget(*button, plainButtonRules(colors) + css);
  gtk_widget_set_cursor_from_name(GTK_WIDGET(button->gobj()), "pointer");
  return button;
}

}  // namespace chorvale::settings::gtk
