/*
 * Turns a page's <part> elements into a flat list of staves, and holds the tests and costs by
 * which those staves are compared. summarize_page_parts drives the reading: it asks
 * declared_staves and has_staff_elements whether a part must be split, then has summarize_staff
 * collect the first clef and the pitches of each resulting staff. That leaves name, name_source,
 * group_symbol and group empty, and the kind tests further down read those fields, so they tell
 * something only once a caller has filled them in. Information that is absent is treated as
 * unknown: a missing clef or an empty pitch list adds no cost.
 */
#include "musicxml/merge/merge_staves.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/part_names.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// The first text of an element's first child of that name, trimmed; null when
// there is no such child or it has no text.
std::optional<std::string_view> child_text(const Element& e, std::string_view name) {
  // The returned view points into the element's own text, so it is valid only as long as the tree
  // is alive and that text is unchanged.
  const Element* child = xml::first_child(e, name);
  if (child == nullptr) return std::nullopt;
  const std::string* text = xml::first_text(*child);
  if (text == nullptr) return std::nullopt;
  return xml::trim(*text);
}

// Calls visit(attributes) for every <attributes> of every <measure> of the
// part, in document order, until it returns true.
template <class Visit>
void each_attributes(const Element& part, Visit visit) {
  for (const Node& m : part.children) {
    if (!m.is_element() || m.element.name != "measure") continue;
    for (const Node& a : m.element.children)
      if (a.is_element() && a.element.name == "attributes" && visit(a.element)) return;
  }
}

// A <clef> without a readable sign or line still counts as present, with empty strings there; an
// octave change that is absent or not an integer becomes 0.
ClefInfo clef_of(const Element& clef) {
  ClefInfo info;
  info.present = true;
  info.sign = std::string(child_text(clef, "sign").value_or(""));
  info.line = std::string(child_text(clef, "line").value_or(""));
  if (const auto change = child_text(clef, "clef-octave-change"))
    info.octave_change = parse_integer(*change).value_or(0);
  return info;
}

// Gives nothing for a rest, an unpitched note, or a pitch whose step or octave does not read, so
// such notes never reach the median. A B flat in octave 3 gives 11 - 1 + 36 = 46.
std::optional<std::int64_t> pitch_number(const Element& note) {
  const Element* pitch = xml::first_child(note, "pitch");
  if (pitch == nullptr) return std::nullopt;
  const auto step = child_text(*pitch, "step");
  if (!step || step->size() != 1) return std::nullopt;
  const std::optional<std::int32_t> semitone = choir::step_semitone(*step);
  if (!semitone) return std::nullopt;
  const Element* octave_element = xml::first_child(*pitch, "octave");
  const std::string* octave_text = octave_element == nullptr ? nullptr : xml::first_text(*octave_element);
  const std::optional<std::int64_t> octave = octave_text == nullptr ? std::nullopt : parse_integer(*octave_text);
  if (!octave) return std::nullopt;
  // Unlike step and octave, the alteration is optional: a missing or unreadable one leaves the
  // natural pitch.
  std::int64_t alter = 0;
  double v = 0;
  if (const auto text = child_text(*pitch, "alter"); text && parse_number(*text, v)) alter = trunc_to<std::int64_t>(v);
  // The octave comes from the file and may be huge, so the sum is formed in Wide and clamped only
  // at the end.
  return clamp_wide(Wide(*semitone) + alter + Wide(12) * *octave);
}

}  // namespace

// With an even count this is the upper of the two middle values: 48, 52, 55, 60 gives 55.
std::optional<std::int64_t> median_pitch(const StaffSummary& staff) { return upper_median(staff.pitches); }

std::vector<PageStaff> summarize_page_parts(const Element& root) {
  std::vector<PageStaff> out;
  std::size_t index = 0;
  for (const Node& node : root.children) {
    if (!node.is_element() || node.element.name != "part") continue;
    const Element& part = node.element;
    const std::int64_t n = declared_staves(part);
    // Both conditions are needed: a part that declares two staves but assigns nothing to them by
    // <staff> stays whole and yields one record.
    if (n >= 2 && has_staff_elements(part)) {
      std::vector<Element> staves = split_staff_parts(part, static_cast<std::size_t>(n));
      for (std::size_t j = 0; j < staves.size(); ++j) {
        PageStaff staff;
        // The summary has to be read before the next line moves the staff's element away.
        staff.summary = summarize_staff(staves[j]);
        staff.part = std::move(staves[j]);
        // Staves split from one part share this index, since it counts <part> elements and not
        // records.
        staff.page_part_index = index;
        staff.staff_number = j + 1;
        staff.staff_count = staves.size();
        out.push_back(std::move(staff));
      }
    } else {
      // The number and count keep their defaults of 1 here, which is how staff_label_text
      // recognises an unsplit part.
      PageStaff staff;
      staff.part = part;
      staff.summary = summarize_staff(part);
      staff.page_part_index = index;
      out.push_back(std::move(staff));
    }
    ++index;
  }
  return out;
}

StaffSummary summarize_staff(const Element& part) {
  StaffSummary summary;
  for (const Node& m : part.children) {
    if (!m.is_element() || m.element.name != "measure") continue;
    for (const Node& child : m.element.children) {
      if (!child.is_element()) continue;
      // Once a clef is known, later <attributes> fail this test and also the one for notes, so
      // clef changes within the part are ignored.
      if (!summary.clef.present && child.element.name == "attributes") {
        if (const Element* clef = xml::first_child(child.element, "clef")) summary.clef = clef_of(*clef);
      } else if (child.element.name == "note") {
        // Repeated pitches are all kept, so the median weighs each pitch by how many notes have
        // it, not by how long they last.
        if (const auto p = pitch_number(child.element)) summary.pitches.push_back(*p);
      }
    }
  }
  return summary;
}

std::int64_t declared_staves(const Element& part) {
  std::optional<std::int64_t> found;
  each_attributes(part, [&](const Element& attributes) {
    // Text that is not an integer leaves the result unset, and the search goes on to the next
    // <attributes>.
    if (const auto text = child_text(attributes, "staves")) found = parse_integer(*text);
    return found.has_value();
  });
  return found.value_or(1);
}

bool has_staff_elements(const Element& part) {
  for (const Node& m : part.children) {
    if (!m.is_element() || m.element.name != "measure") continue;
    // Any element of the measure counts, not just notes, so a <direction> with a <staff> child is
    // enough.
    for (const Node& child : m.element.children)
      if (child.is_element() && xml::first_child(child.element, "staff") != nullptr) return true;
  }
  return false;
}

std::map<std::string, std::string> read_part_basis(const Element& root) {
  std::map<std::string, std::string> basis;
  for (const auto& identification : xml::children_named(root, "identification"))
    for (const auto& misc : xml::children_named(identification.get(), "miscellaneous"))
      for (const auto& field : xml::children_named(misc.get(), "miscellaneous-field")) {
        const std::string* name = xml::attribute(field.get(), "name");
        if (name == nullptr || !name->starts_with(kPartBasisPrefix)) continue;
        // All text nodes are joined before trimming, so a value interrupted by a comment or
        // another child element is still read in full.
        std::string text;
        for (const Node& n : field.get().children)
          if (n.is_text()) text += n.text;
        // A field named "kyv:part-basis:P2" is stored under "P2".
        basis[name->substr(kPartBasisPrefix.size())] = std::string(xml::trim(text));
      }
  return basis;
}

std::string read_part_symbols(const Element& part) {
  std::string found;
  each_attributes(part, [&](const Element& attributes) {
    for (const auto& symbol : xml::children_named(attributes, "part-symbol")) {
      // The text is held in a named string because the trimmed view below points into it.
      const std::string text = xml::text_of(symbol.get());
      const std::string_view word = xml::trim(text);
      if (word == "brace" || word == "bracket") {
        found = std::string(word);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<std::string> most_common_text(const std::vector<std::string>& texts) {
  // The keys are views into the caller's strings; only the winner is copied, on return.
  std::vector<std::pair<std::string_view, std::size_t>> counts;  // in order of first appearance
  for (const std::string& t : texts) {
    const std::string_view trimmed = xml::trim(t);
    if (trimmed.empty()) continue;
    const auto known = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == trimmed; });
    if (known != counts.end())
      ++known->second;
    else
      counts.emplace_back(trimmed, 1);
  }
  if (counts.empty()) return std::nullopt;
  // max_element returns the first of equal maxima, and the counts are in order of appearance, so
  // Alto, Tenor, Tenor, Alto gives Alto.
  const auto best =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return std::string(best->first);
}

// Each half applies only when both sides know the value. With equal clefs and medians of 48 and 60
// the cost is 12; a staff with neither clef nor notes costs 0 against everything.
std::int64_t staff_match_cost(const StaffSummary& a, const StaffSummary& b) {
  std::int64_t cost = 0;
  if (a.clef.present && b.clef.present &&
      (a.clef.sign != b.clef.sign || a.clef.line != b.clef.line || a.clef.octave_change != b.clef.octave_change))
    cost = merge_thresholds().clef_mismatch_cost;
  if (!a.pitches.empty() && !b.pitches.empty()) {
    // Both pitch lists are non-empty here, so both medians exist and can be dereferenced. Wide
    // keeps the difference of two extreme values from overflowing.
    const Wide gap = Wide(*median_pitch(a)) - *median_pitch(b);
    cost = saturating_add(cost, clamp_wide(gap < 0 ? -gap : gap));
  }
  return cost;
}

bool is_choir_staff(const StaffSummary& staff) { return staff.group_symbol == 2 || is_voice_name(staff.name); }

bool is_keyboard_staff(const StaffSummary& staff, const std::vector<StaffSummary>& page) {
  return is_keyboard_staff(staff, page_names_keyboard(page));
}

bool is_keyboard_staff(const StaffSummary& staff, bool page_names_keyboard) {
  // Name and brace are tested first, so a braced staff counts as a keyboard even under some other
  // name.
  if (is_keyboard_name(staff.name) || staff.group_symbol == 1) return true;
  // The clef is a hint for unnamed staves only; a printed name that is no keyboard name settles
  // the matter.
  if (!xml::is_blank(staff.name)) return false;
  return staff.clef.present && staff.clef.sign == "F" && page_names_keyboard;
}

bool page_names_keyboard(const std::vector<StaffSummary>& page) {
  return std::any_of(page.begin(), page.end(), [](const StaffSummary& s) { return is_keyboard_name(s.name); });
}

bool has_distinct_part_name(const StaffSummary& staff) {
  const std::string_view source = xml::trim(staff.name_source);
  if (source != "role" && source != "label") return false;
  const std::string_view name = bare_part_name(staff.name);
  if (name.empty() || is_voice_name(name)) return false;
  // A keyboard name is accepted from a role but not from a label.
  return source == "role" || !is_keyboard_name(name);
}

bool has_sounding_note(const Element& measure) {
  for (const auto& note : xml::children_named(measure, "note"))
    if (xml::first_child(note.get(), "pitch") != nullptr || xml::first_child(note.get(), "unpitched") != nullptr)
      return true;
  return false;
}

std::string staff_label_text(const PageStaff& staff) {
  const std::string bare(bare_part_name(staff.summary.name));
  // A name whose source ranks below 2 gives no key, so callers must take the empty string as "no
  // key" and not as a key shared by such staves.
  if (name_source_rank(staff.summary.name_source) < 2 || bare.empty()) return {};
  if (staff.staff_count < 2) return bare;
  // Staff 2 of a two-staff Piano becomes "Piano", the byte 0x01, then "2/2". XML 1.0 text cannot
  // contain that byte, so a name read from a page cannot imitate the suffix.
  return bare + '\x01' + std::to_string(staff.staff_number) + "/" + std::to_string(staff.staff_count);
}

}  // namespace kyv::musicxml::merge
