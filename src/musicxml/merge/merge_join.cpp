/*
 * Builds one part by writing, bar by bar, the attributes of all staves first and then each staff's
 * music in turn, returning to the start of the bar between staves. The top staff speaks for the
 * whole part: its measure attributes, keys, times, divisions, barlines, prints and sounds are kept
 * and those of the lower staves dropped. Lower staves add their clefs, staff details and music,
 * marked with their staff number. All of this works on copies, whose voices are shifted first.
 */
#include "musicxml/merge/merge_join.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "musicxml/merge/merge_numbers.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

Element numbered(const Element& element, std::size_t staff) {
  Element copy = element;
  xml::set_attribute(copy, "number", std::to_string(staff));
  return copy;
}

// These two elements belong to a single staff, so they are kept from every staff and numbered;
// other attributes are shared by the part.
bool is_staff_sign(const Element& e) { return e.name == "clef" || e.name == "staff-details"; }

// The element as staff `staff` (from 1) holds it. MusicXML places <staff>
// before a note's beams, notations, lyrics and playback, before a
// direction's sound and listening, and gives a figured bass none.
Element on_staff(const Element& element, std::size_t staff) {
  Element copy = element;
  const Node text = Node::of_text(std::to_string(staff));
  if (Element* existing = xml::first_child(copy, "staff")) {
    // A staff number from the one-staff part is replaced, since it would name the wrong staff
    // after the join.
    existing->children = {text};
    return copy;
  }
  static const std::vector<std::string> kNoteAfter = {"beam", "notations", "lyric", "play", "listen"};
  static const std::vector<std::string> kDirectionAfter = {"sound", "listening"};
  const std::vector<std::string>* after = nullptr;
  if (copy.name == "note")
    after = &kNoteAfter;
  else if (copy.name == "direction")
    after = &kDirectionAfter;
  else if (copy.name != "forward" && copy.name != "harmony")
    return copy;
  // The insertion point is the first child that must follow <staff>, or the end. A note with
  // pitch, duration, voice, type and beam gets it between type and beam; forward and harmony have
  // no such list and get it last.
  std::size_t at = copy.children.size();
  if (after != nullptr)
    for (std::size_t i = 0; i < copy.children.size(); ++i)
      if (copy.children[i].is_element() && std::ranges::find(*after, copy.children[i].element.name) != after->end()) {
        at = i;
        break;
      }
  copy.children.insert(copy.children.begin() + static_cast<std::ptrdiff_t>(at),
                       Node::of_element(Element{"staff", {}, {text}}));
  return copy;
}

}  // namespace

Element join_staff_parts(const std::vector<Element>& parts) {
  Element out{"part", {}, {}};
  if (parts.empty()) return out;
  out.attributes = parts.front().attributes;
  const std::size_t n = parts.size();

  std::vector<Element> copies = parts;
  std::int64_t offset = 0;
  // Each call returns the offset the next part starts from, so the voices of different staves do
  // not share numbers.
  for (Element& copy : copies) offset = shift_voices(copy.children, offset);
  // The rows point into copies, which must not grow or be reordered from here on.
  std::vector<std::vector<const Element*>> measures;
  std::size_t m = 0;
  for (const Element& copy : copies) {
    std::vector<const Element*>& row = measures.emplace_back();
    for (const Element& measure : xml::children_named(copy, "measure")) row.push_back(&measure);
    m = std::max(m, measures.back().size());
  }
  // Stands in for the bars a shorter part lacks: it has no children, so that staff adds nothing to
  // the bar.
  const Element empty{"measure", {}, {}};

  for (std::size_t i = 0; i < m; ++i) {
    std::vector<const Element*> s(n);
    for (std::size_t k = 0; k < n; ++k) s[k] = i < measures[k].size() ? measures[k][i] : &empty;
    std::vector<std::size_t> leading(n);
    // Counts the attributes elements that open the bar. They are merged into the head below, and
    // the same count later tells the music loop how many to pass over.
    for (std::size_t k = 0; k < n; ++k) leading[k] = leading_attributes_count(s[k]->children);

    Element measure{"measure", s[0]->attributes, {}};
    std::vector<Element> head;
    for (const Node& c : s[0]->children)
      if (head.size() < leading[0] && xml::named(c, "attributes")) head.push_back(c.element);
    if (head.empty()) head.push_back(Element{"attributes", {}, {}});

    // <staves> goes right after the last divisions, key or time. With divisions, key, time, clef
    // the index is 3, ahead of the clef; with none of the three it is 0.
    std::size_t staves_at = 0;
    for (std::size_t j = 0; j < head[0].children.size(); ++j) {
      const Node& c = head[0].children[j];
      if (xml::named(c, "key") || xml::named(c, "time") || xml::named(c, "divisions")) staves_at = j + 1;
    }
    head[0].children.insert(head[0].children.begin() + static_cast<std::ptrdiff_t>(staves_at),
                            Node::of_element(Element{"staves", {}, {Node::of_text(std::to_string(n))}}));

    // The lower staves' signs join the last head element that holds a clef, or the first element
    // when none does.
    std::size_t f = 0;
    for (std::size_t h = 0; h < head.size(); ++h)
      if (xml::first_child(head[h], "clef") != nullptr) f = h;
    for (std::size_t k = 1; k < n; ++k) {
      std::size_t seen = 0;
      for (const Node& c : s[k]->children) {
        if (seen == leading[k]) break;
        if (!xml::named(c, "attributes")) continue;
        ++seen;
        for (const Node& sign : c.element.children)
          if (sign.is_element() && is_staff_sign(sign.element))
            head[f].children.push_back(Node::of_element(numbered(sign.element, k + 1)));
      }
    }
    for (Element& h : head)
      if (!h.children.empty()) measure.children.push_back(Node::of_element(std::move(h)));

    std::int64_t position = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // `position` is where the previous staff's music ended. Without the step back to 0, this
      // staff would sound after the one above instead of together with it.
      if (k > 0) advance_to(measure, position, 0);
      std::size_t skipped = 0;
      for (const Node& c : s[k]->children) {
        if (!c.is_element()) continue;
        const Element& e = c.element;
        if (e.name == "attributes") {
          // These opening attributes are already in the head; writing them again would repeat
          // clefs and keys.
          if (skipped < leading[k]) {
            ++skipped;
            continue;
          }
          Element later{"attributes", e.attributes, {}};
          for (const Node& child : e.children) {
            // The staff count is declared once in the head, so a mid-bar one is left out. From a
            // lower staff only the signs pass, and an element left with no children is not
            // written.
            if (!child.is_element() || child.element.name == "staves") continue;
            if (is_staff_sign(child.element))
              later.children.push_back(Node::of_element(numbered(child.element, k + 1)));
            else if (k == 0)
              later.children.push_back(child);
          }
          if (!later.children.empty()) measure.children.push_back(Node::of_element(std::move(later)));
        } else if (e.name == "barline" || e.name == "print" || e.name == "sound") {
          // These hold for the whole part, so only the top staff's are taken; otherwise each staff
          // would repeat them.
          if (k == 0) measure.children.push_back(c);
        } else {
          measure.children.push_back(Node::of_element(on_staff(e, k + 1)));
        }
      }
      position = summed_duration(s[k]->children);
    }
    out.children.push_back(Node::of_element(std::move(measure)));
  }
  // Other children of the first part are kept, but placed after all measures.
  for (const Node& c : parts.front().children)
    if (c.is_element() && c.element.name != "measure") out.children.push_back(c);
  return out;
}

}  // namespace kyv::musicxml::merge
