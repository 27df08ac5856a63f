// A multi-staff page part as one-staff parts.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

Element shell_of(const Element& e) {
  Element shell;
  shell.name = e.name;
  shell.attributes = e.attributes;
  return shell;
}

void append(Element& to, Element element) { to.children.push_back(Node::of_element(std::move(element))); }

// The staff (from 0) a <clef> or <staff-details> of an <attributes> goes to:
// its "number", staff 1 without one that reads; none for a number that names
// no staff.
std::optional<std::size_t> attribute_staff(const Element& child, std::size_t n) {
  const std::string* number = xml::attribute(child, "number");
  if (number == nullptr) return 0;
  const std::optional<std::int64_t> v = parse_integer(*number);
  // A number that does not read as an integer falls back to the first staff, while one that reads
  // but is out of range gives none: with two staves, "2" gives index 1 and "3" gives nothing.
  if (!v) return 0;
  if (*v < 1 || static_cast<std::uint64_t>(*v) > n) return std::nullopt;
  return static_cast<std::size_t>(*v - 1);
}

// Builds one <attributes> per staff. Clefs and staff details go to their own staff only, while
// children such as key, time and divisions are repeated for each.
void split_attributes(const Element& attributes, std::vector<Element>& measures) {
  const std::size_t n = measures.size();
  for (std::size_t k = 0; k < n; ++k) {
    Element mine = shell_of(attributes);
    for (const Node& child : attributes.children) {
      if (child.is_text()) {
        mine.children.push_back(child);
        continue;
      }
      const Element& e = child.element;
      // Each resulting part has one staff, so the page's count would be wrong in it.
      if (e.name == "staves") continue;
      if (e.name == "clef" || e.name == "staff-details") {
        // An empty optional equals no index, so a clef for a staff that does not exist is copied
        // nowhere.
        if (attribute_staff(e, n) != k) continue;
        Element copy = e;
        if (xml::attribute(copy, "number") != nullptr) xml::set_attribute(copy, "number", "1");
        append(mine, std::move(copy));
      } else {
        mine.children.push_back(child);
      }
    }
    if (!mine.children.empty()) append(measures[k], std::move(mine));
  }
}

// Time is kept twice because the page measure moves between staves with backup and forward, while
// each split measure has its own position that may lag behind the cursor or run ahead of it.
struct MeasureState {
  std::vector<std::int64_t> pos;  // where each staff has got to
  std::int64_t cursor = 0;        // where the page measure has got to
  std::int64_t last_duration = 0;
  bool placed_note = false;
  std::size_t last_staff = 0;
};

// A chord note stays a chord only if the note just placed went to the same staff. On another staff
// it has no note to join, so it loses its <chord> and is placed at the time the chord began. After
// a note of 4 on the first staff the cursor is 4; a chord note on the second starts at 4 - 4 = 0,
// and the cursor stays at 4.
void place_note(const Element& note, std::vector<Element>& measures, MeasureState& s) {
  const std::size_t k = staff_index(note, measures.size());
  // A note without a readable duration takes no time.
  const std::int64_t d = duration_of(note).value_or(0);
  const bool chord = xml::first_child(note, "chord") != nullptr;
  if (s.placed_note && chord && k == s.last_staff) {
    append(measures[k], to_first_staff(note));
  } else {
    const std::int64_t back = chord ? s.last_duration : 0;
    // A backup may have taken the cursor below zero, but a note never starts before its measure.
    const std::int64_t start = std::max<std::int64_t>(0, saturating_sub(s.cursor, back));
    advance_to(measures[k], s.pos[k], start);
    Element copy = to_first_staff(note);
    if (chord) std::erase_if(copy.children, [](const Node& c) { return c.is_element() && c.element.name == "chord"; });
    append(measures[k], std::move(copy));
    s.pos[k] = saturating_add(start, d);
    // Chord notes share the time of the note before them, so they move neither the cursor nor the
    // duration that later chord notes step back by.
    if (!chord) {
      s.last_duration = d;
      s.cursor = saturating_add(s.cursor, d);
    }
  }
  s.placed_note = true;
  s.last_staff = k;
}

// The page's backup and forward elements are not copied. They only move the cursor, and place_note
// brings a staff to the right time when its next note comes.
std::vector<Element> split_measure(const Element& measure, std::size_t n) {
  std::vector<Element> measures(n, shell_of(measure));
  MeasureState s;
  s.pos.assign(n, 0);
  for (const Node& child : measure.children) {
    if (child.is_text()) continue;
    const Element& e = child.element;
    if (e.name == "backup") {
      if (const auto d = duration_of(e)) s.cursor = saturating_sub(s.cursor, *d);
    } else if (e.name == "forward") {
      if (const auto d = duration_of(e)) s.cursor = saturating_add(s.cursor, *d);
    } else if (e.name == "attributes") {
      split_attributes(e, measures);
    } else if (e.name == "note") {
      place_note(e, measures, s);
    } else if (e.name == "print" || e.name == "sound" || e.name == "barline") {
      // These concern the measure as a whole, so each staff's part needs its own copy.
      for (Element& m : measures) append(m, e);
    } else {
      append(measures[staff_index(e, n)], to_first_staff(e));
    }
  }
  return measures;
}

// The first <voice> child of an element, or null.
Element* voice_of(Element& e) { return xml::first_child(e, "voice"); }

// Gives an empty span for text and for children other than measures, so callers can loop without
// testing. The span points into the node and holds only while its list of children is not resized.
std::span<Node> measure_children(Node& node) {
  if (!node.is_element() || node.element.name != "measure") return {};
  return node.element.children;
}

// Voices numbered 1, 2, ... in the order they first appear in the part.
void renumber_voices(Element& part) {
  // The position in this list becomes the new number: if a staff's notes first use voice 6 and
  // then voice 5, 6 becomes 1 and 5 becomes 2.
  std::vector<std::string> seen;
  for (Node& m : part.children)
    for (Node& child : measure_children(m)) {
      if (!child.is_element() || child.element.children.empty()) continue;
      const Element* voice = voice_of(child.element);
      const std::string* text = voice == nullptr ? nullptr : xml::first_text(*voice);
      if (text != nullptr && std::find(seen.begin(), seen.end(), *text) == seen.end()) seen.push_back(*text);
    }
  if (seen.empty()) return;
  for (Node& m : part.children)
    for (Node& child : measure_children(m)) {
      if (!child.is_element()) continue;
      Element* voice = voice_of(child.element);
      if (voice == nullptr) continue;
      std::string joined;
      for (const Node& t : voice->children)
        if (t.is_text()) joined += t.text;
      const auto at = std::find(seen.begin(), seen.end(), joined);
      if (at == seen.end()) continue;
      voice->children.clear();
      voice->children.push_back(Node::of_text(std::to_string(at - seen.begin() + 1)));
    }
}

}  // namespace

std::size_t staff_index(const Element& element, std::size_t n) {
  const Element* staff = xml::first_child(element, "staff");
  const std::string* text = staff == nullptr ? nullptr : xml::first_text(*staff);
  const std::optional<std::int64_t> v = text == nullptr ? std::nullopt : parse_integer(*text);
  // Unlike attribute_staff, this always yields an index: with two staves, staff 5 is clamped to 1,
  // and a missing, unreadable or non-positive staff gives 0. The test for n == 0 also keeps n - 1
  // from wrapping.
  if (!v || *v < 1 || n == 0) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(*v) - 1, n - 1));
}

// Works on its own copy, so the page's element keeps its staff. An element without a <staff> does
// not gain one.
Element to_first_staff(Element element) {
  for (Node& child : element.children)
    if (child.is_element() && child.element.name == "staff") {
      child.element.children.clear();
      child.element.children.push_back(Node::of_text("1"));
    }
  return element;
}

std::vector<Element> split_staff_parts(const Element& part, std::size_t n) {
  // Checked before the vector below is built, so an excessive count throws without allocating that
  // many parts.
  if (n > kMaxStavesPerPart)
    throw std::logic_error("split_staff_parts: " + std::to_string(n) + " staves is more than the " +
                           std::to_string(kMaxStavesPerPart) + " a part is split into");
  // Each new part starts with the page part's attributes, so an id on it is repeated in all of
  // them.
  std::vector<Element> parts(n, shell_of(part));
  if (n == 0) return parts;
  for (const Node& child : part.children) {
    if (child.is_text()) continue;
    if (child.element.name != "measure") {
      for (Element& p : parts) append(p, child.element);
      continue;
    }
    std::vector<Element> measures = split_measure(child.element, n);
    for (std::size_t k = 0; k < n; ++k) append(parts[k], std::move(measures[k]));
  }
  // Has to wait until all measures are in place, because the numbering follows first appearance
  // over the whole part.
  for (Element& p : parts) renumber_voices(p);
  return parts;
}

}  // namespace kyv::musicxml::merge
