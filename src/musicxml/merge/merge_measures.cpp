/*
 * Reads and edits single measures and score headers for the merge, keeping no state of its own.
 * Clefs and keys are turned into entries and run through a state that holds what is in force,
 * which shows the ones that only repeat it. Time signatures are located, and tested by comparing
 * the written lengths of measures with the length they call for. The remaining functions put
 * elements in at the place the MusicXML element order asks for, or answer small questions about a
 * measure.
 */
#include "musicxml/merge/merge_measures.hpp"

#include <algorithm>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The 128-bit integer is a GCC and Clang extension; `__extension__` keeps pedantic builds from
// warning about it.
__extension__ typedef unsigned __int128 UWide;

using xml::named;

// The pointers lead into `part` and hold only while its children stay unchanged.
std::vector<const Element*> measures_of(const Element& part) {
  std::vector<const Element*> out;
  for (const Node& n : part.children)
    if (named(n, "measure")) out.push_back(&n.element);
  return out;
}

// A value element's first text read by parse_integer, when it is at least 1.
std::optional<std::int64_t> positive_value(const Element* e) {
  const std::string* text = e == nullptr ? nullptr : xml::first_text(*e);
  const std::optional<std::int64_t> v = text == nullptr ? std::nullopt : parse_integer(*text);
  if (!v || *v < 1) return std::nullopt;
  return v;
}

}  // namespace

// A clef without a number belongs to staff 1, while a key without one applies to all staves and is
// kept under the empty name. The markup is the element's written form, so two entries are equal
// only if they are written alike.
ClefKeyEntry clef_key_entry(const Element& element) {
  ClefKeyEntry entry;
  entry.kind = element.name == "clef" ? 0 : 1;
  const std::string* number = xml::attribute(element, "number");
  entry.number = number != nullptr ? *number : entry.kind == 0 ? "1" : "";
  xml::append_element(entry.markup, element);
  return entry;
}

std::vector<bool> restated_clef_key_flags(const std::vector<ClefKeyEntry>& entries) {
  std::vector<bool> flags;
  flags.reserve(entries.size());
  ClefKeyState state;
  for (const ClefKeyEntry& entry : entries) {
    const NamedValues& in_force = entry.kind == 0 ? state.clefs : state.keys;
    const auto same =
        std::find_if(in_force.begin(), in_force.end(), [&](const auto& pair) { return pair.first == entry.number; });
    // The flag is taken before the state advances, or each entry would match itself. Clefs G, G,
    // F, G on one staff give false, true, false, false: the last G is a real change back.
    flags.push_back(same != in_force.end() && same->second == entry.markup);
    state = advance_clef_key_state(std::move(state), entry);
  }
  return flags;
}

ClefKeyState advance_clef_key_state(ClefKeyState state, const ClefKeyEntry& entry) {
  if (entry.kind == 0) {
    assign_pair(state.clefs, entry.number, entry.markup);
    return state;
  }
  // A key for all staves and keys for single staves exclude each other. After an unnumbered key, a
  // key for staff 1 removes it; if the unnumbered key then returns, it counts as a change and not
  // as a repeat.
  if (entry.number.empty())
    state.keys.clear();
  else
    std::erase_if(state.keys, [](const auto& pair) { return pair.first.empty(); });
  assign_pair(state.keys, entry.number, entry.markup);
  return state;
}

// Keeps each name at most once: a known name has its value replaced in place, a new one goes to
// the end.
void assign_pair(NamedValues& pairs, std::string_view name, std::string value) {
  for (auto& [key, old] : pairs)
    if (key == name) {
      old = std::move(value);
      return;
    }
  pairs.emplace_back(std::string(name), std::move(value));
}

void set_staff_print_object(Element& measure, std::string_view value) {
  if (xml::first_child(measure, "attributes") == nullptr) {
    // New attributes go behind any leading print elements and ahead of the notes, so that they
    // hold from the start of the measure.
    std::size_t at = 0;
    while (at < measure.children.size() && named(measure.children[at], "print")) ++at;
    Element attributes;
    attributes.name = "attributes";
    xml::insert_child(measure, at, Node::of_element(std::move(attributes)));
  }
  Element& attributes = *xml::first_child(measure, "attributes");
  if (Element* details = xml::first_child(attributes, "staff-details")) {
    xml::set_attribute(*details, "print-object", std::string(value));
    return;
  }
  Element details;
  details.name = "staff-details";
  details.attributes = {{"print-object", std::string(value)}};
  // These four elements follow staff-details in the MusicXML order, so it goes before the first of
  // them, or at the end if none is there.
  std::size_t at = attributes.children.size();
  for (std::size_t i = 0; i < attributes.children.size(); ++i) {
    const Node& n = attributes.children[i];
    if (named(n, "for-part") || named(n, "transpose") || named(n, "directive") || named(n, "measure-style")) {
      at = i;
      break;
    }
  }
  xml::insert_child(attributes, at, Node::of_element(std::move(details)));
}

std::vector<std::reference_wrapper<const Element>> time_elements(std::span<const Node> measure) {
  std::vector<std::reference_wrapper<const Element>> out;
  for (const Node& n : measure)
    if (named(n, "attributes"))
      for (const auto& time : xml::children_named(n.element, "time")) out.push_back(time);
  return out;
}

std::size_t next_time_signature(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t a,
                                std::size_t count) {
  // The first test also keeps a + 1 from wrapping for the largest index. `count` as a result means
  // that no further signature was found.
  if (a >= count || a + 1 >= count || parts.empty()) return count;
  std::vector<std::vector<const Element*>> measures;
  for (const Element& part : parts) measures.push_back(measures_of(part));
  // Measures form the outer loop, so the earliest change in any part wins. With a = 2 and
  // signatures at measure 7 of one part and 5 of another, the result is 5. Hidden signatures are
  // passed over, and so is one in measure a itself.
  for (std::size_t m = a + 1; m < count; ++m)
    for (const auto& part : measures) {
      if (m >= part.size()) continue;
      for (const Element& time : time_elements(part[m]->children)) {
        const std::string* shown = xml::attribute(time, "print-object");
        if (shown == nullptr || *shown != "no") return m;
      }
    }
  return count;
}

// Counts per part, so one measure that fits in three parts adds 3. `to` is exclusive and is cut to
// the length of each part.
std::size_t count_fitting_measures(const std::vector<std::reference_wrapper<const Element>>& parts, const Element& time,
                                   std::size_t from, std::size_t to) {
  const std::optional<TimeBeats> bar = time_beats(time);
  if (!bar) return 0;
  std::size_t fitting = 0;
  for (const Element& part : parts) {
    const std::vector<const Element*> measures = measures_of(part);
    std::optional<std::int64_t> divisions;
    const std::size_t end = std::min(to, measures.size());
    // Starts at 0 and not at `from`, because the divisions in force there may have been set in an
    // earlier measure.
    for (std::size_t k = 0; k < end; ++k) {
      const Element& m = *measures[k];
      if (const auto d = divisions_of(m.children)) divisions = d;
      if (k < from || !divisions || !has_sounding_note(m)) continue;
      const std::optional<std::int64_t> length = measure_length(m.children);
      if (!length) continue;
      // All four are positive; the products of two 64-bit values and a 4
      // fit unsigned 128 bits.
      const UWide written = UWide(static_cast<std::uint64_t>(*length)) * static_cast<std::uint64_t>(bar->beat_type);
      // Multiplying out avoids fractions: length / divisions must equal beats * 4 / beat_type,
      // both in quarters. For 6/8 with 2 divisions, a length of 6 gives 6 * 8 = 48 against 2 * 6 *
      // 4 = 48 and fits.
      const UWide expected =
          UWide(static_cast<std::uint64_t>(*divisions)) * static_cast<std::uint64_t>(bar->beats) * 4u;
      if (written == expected) ++fitting;
    }
  }
  return fitting;
}

// Values that are missing or cannot be read leave the record as it was, so it carries over from
// measure to measure. If a measure states a value more than once in separate attributes, the last
// one stays.
void read_divisions_and_time(DivisionsAndTime& record, std::span<const Node> measure) {
  for (const Node& n : measure) {
    if (!named(n, "attributes")) continue;
    if (const auto d = positive_value(xml::first_child(n.element, "divisions"))) record.divisions = *d;
    if (const Element* time = xml::first_child(n.element, "time")) {
      if (const std::optional<TimeBeats> bar = time_beats(*time)) {
        record.beats = bar->beats;
        record.beat_type = bar->beat_type;
      }
    }
  }
}

bool is_single_rest(std::span<const Node> nodes) {
  std::size_t rests = 0;
  for (const Node& n : nodes) {
    if (!n.is_element()) continue;
    const Element& e = n.element;
    // Moving the time back or forward means more than one line of music, or a gap, even if only
    // one rest is written.
    if (e.name == "backup" || e.name == "forward") return false;
    if (e.name != "note") continue;
    // The count is raised last, so only true rests reach it, and the second one fails. A measure
    // without notes ends with 0 and is not a single rest either.
    if (xml::first_child(e, "grace") != nullptr || xml::first_child(e, "chord") != nullptr ||
        xml::first_child(e, "pitch") != nullptr || xml::first_child(e, "rest") == nullptr || ++rests > 1)
      return false;
  }
  return rests == 1;
}

// An existing element is overwritten where it stands. A new one goes before the first of the four
// listed elements: with the children work, part-list, part it is inserted at index 1. Without a
// value, the header is left alone.
void insert_header_element(Element& root, std::string_view name, const std::optional<Element>& element) {
  if (!element) return;
  if (Element* existing = xml::first_child(root, name)) {
    existing->name = element->name;
    existing->attributes = element->attributes;
    existing->children = element->children;
    return;
  }
  std::size_t at = root.children.size();
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    const Node& n = root.children[i];
    if (named(n, "defaults") || named(n, "credit") || named(n, "part-list") || named(n, "part")) {
      at = i;
      break;
    }
  }
  xml::insert_child(root, at, Node::of_element(*element));
}

}  // namespace kyv::musicxml::merge
