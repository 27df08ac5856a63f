/*
 * Compares the octave readings of each part's opening treble clef across the pages and brings a
 * page that stands out into line with the majority. reconcile_clef_octaves gathers the readings
 * through reading_of, judges each dissenting one by its neighbours and by the part's Tenor flag,
 * and hands those it overrules to rewrite_part. That function changes the clefs and moves the
 * pitches by the same number of octaves, so the notes keep their places on the staff. The readings
 * of a part position are taken once, before any rewrite there, so one verdict does not influence
 * the next.
 */
#include "musicxml/merge/merge_octaves.hpp"

#include <algorithm>
#include <optional>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// Digits come out lowest first and are reversed at the end. The do-while makes zero give "0"
// rather than an empty string.
std::string decimal(WideUnsigned v) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// The text of the element's first text child, trimmed; none without one.
std::optional<std::string_view> text_of_first(const Element* e) {
  if (e == nullptr) return std::nullopt;
  const std::string* text = xml::first_text(*e);
  if (text == nullptr) return std::nullopt;
  // The view points into the tree's own string, so it must be used before that text is changed.
  return xml::trim(*text);
}

bool is_treble(const Element& clef) {
  // A missing sign or line gives no value, which compares unequal to the literals, so an
  // incomplete clef is not a treble clef.
  return text_of_first(xml::first_child(clef, "sign")) == "G" && text_of_first(xml::first_child(clef, "line")) == "2";
}

// The clef's octave change: 0 without one (or without its text), none when
// its text does not read.
std::optional<std::int64_t> octave_change_of(const Element& clef) {
  const std::optional<std::string_view> text = text_of_first(xml::first_child(clef, "clef-octave-change"));
  if (!text) return 0;
  return parse_integer(*text);
}

// The octave change of the part's first clef when that is a treble clef.
std::optional<std::int64_t> reading_of(const Element& part) {
  for (const auto& measure : xml::children_named(part, "measure"))
    for (const auto& attributes : xml::children_named(measure.get(), "attributes")) {
      // Any text in <staves>, even "1", at or before the first clef leaves the part without a
      // reading.
      if (const Element* staves = xml::first_child(attributes.get(), "staves"); staves && xml::first_text(*staves))
        return std::nullopt;
      if (const Element* clef = xml::first_child(attributes.get(), "clef"))
        return is_treble(*clef) ? octave_change_of(*clef) : std::nullopt;
    }
  return std::nullopt;
}

void set_octave_change(Element& clef, std::int64_t v) {
  // Erased before the insertion index is computed, since erasing shifts the indices. For 0 the
  // erasure is the whole job: an absent element already means no change.
  std::erase_if(clef.children, [](const Node& n) { return n.is_element() && n.element.name == "clef-octave-change"; });
  if (v == 0) return;
  std::size_t at = 0;
  // The new element goes right after <line>, where the MusicXML order of a clef's children wants
  // it; without a <line> it goes first.
  for (std::size_t i = 0; i < clef.children.size(); ++i)
    if (clef.children[i].is_element() && clef.children[i].element.name == "line") at = i + 1;
  Element change;
  change.name = "clef-octave-change";
  change.children.push_back(Node::of_text(std::to_string(v)));
  xml::insert_child(clef, at, Node::of_element(std::move(change)));
}

// Reads the part's treble clefs as `v`. A note moves by the octaves between
// `v` and the reading of the treble clef over it; notes under any other clef
// stay where they are.
void rewrite_part(Element& part, std::int64_t v) {
  // Both variables outlive the measure loop, because a clef stays in force until the next one.
  bool shifting = false;  // the clef in force is a treble clef the notes move under
  std::int64_t shift = 0;
  for (auto& measure : xml::children_named(part, "measure"))
    for (Node& child : measure.get().children) {
      if (!child.is_element()) continue;
      Element& e = child.element;
      if (e.name == "attributes") {
        for (auto& clef : xml::children_named(e, "clef")) {
          shifting = false;
          if (!is_treble(clef)) continue;
          // The clef's own reading has to be taken before set_octave_change overwrites it. With
          // own 0 and v -1 the shift is -1, and a note in octave 5 moves to 4. If the own value
          // does not parse or the difference overflows, the clef is still set to v but the notes
          // under it stay.
          if (const std::optional<std::int64_t> own = octave_change_of(clef)) {
            const std::optional<std::int64_t> d = checked_sub(v, *own);
            shifting = d.has_value();
            shift = d.value_or(0);
          }
          set_octave_change(clef, v);
        }
      } else if (e.name == "note" && shifting && shift != 0) {
        Element* pitch = xml::first_child(e, "pitch");
        const std::optional<std::string_view> octave =
            pitch == nullptr ? std::nullopt : text_of_first(xml::first_child(*pitch, "octave"));
        const std::optional<std::int64_t> n = octave ? parse_integer(*octave) : std::nullopt;
        // Rests and other notes without a readable octave are passed over.
        if (!n) continue;
        if (const std::optional<std::int64_t> moved = checked_add(*n, shift))
          xml::set_child_text(*pitch, "octave", std::to_string(*moved));
      }
    }
}

struct Reading {
  std::size_t page = 0;
  std::int64_t value = 0;
};

}  // namespace

std::string treble_clef_text(std::int64_t c) {
  if (c == 0) return "G2";
  // Negated as Wide because the lowest std::int64_t has no positive counterpart in its own type.
  // For c = -2 the magnitude is 2 and the text "G2-16".
  const WideUnsigned magnitude = c < 0 ? WideUnsigned(-(Wide(c))) : WideUnsigned(c);
  return std::string("G2") + (c < 0 ? "-" : "+") + decimal(magnitude * 8);
}

void reconcile_clef_octaves(std::vector<Element>& pages, const std::vector<bool>& tenor_named,
                            std::vector<std::string>& merge_notes) {
  std::vector<std::vector<std::reference_wrapper<Element>>> parts;
  std::size_t count = 0;
  for (Element& page : pages) {
    parts.push_back(xml::children_named(page, "part"));
    count = std::max(count, parts.back().size());
  }
  if (count == 0) return;
  const std::uint64_t edge = merge_thresholds().lone_clef_octave_edge_pages;

  for (std::size_t i = 0; i < count; ++i) {
    std::vector<Reading> readings;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      // With fewer parts than the widest page, position i may stand for a different part, so such
      // a page casts no vote.
      if (parts[p].size() != count) continue;
      if (const std::optional<std::int64_t> value = reading_of(parts[p][i])) readings.push_back({p, *value});
    }
    const std::size_t m = readings.size();
    std::optional<std::int64_t> majority;
    for (const Reading& r : readings) {
      const auto same =
          std::count_if(readings.begin(), readings.end(), [&](const Reading& o) { return o.value == r.value; });
      // A strict majority: 2 of 4 is not enough, 3 of 5 is. At most one value can reach it, so the
      // search may stop there.
      if (2 * static_cast<std::size_t>(same) > m) {
        majority = r.value;
        break;
      }
    }
    if (!majority) continue;
    const std::int64_t v = *majority;
    const auto holds = [&](std::size_t j) { return readings[j].value == v; };
    // The `edge` candidates from j + step on hold the majority.
    const auto side_agrees = [&](std::size_t j, bool after) {
      if (edge == 0) return true;
      for (std::uint64_t d = 1; d <= edge; ++d) {
        // Too few readings on that side count as disagreement. The test also keeps j - d from
        // wrapping below zero.
        if (after ? j + d >= m : d > j) return false;
        if (!holds(after ? j + d : j - d)) return false;
      }
      return true;
    };
    const bool flagged = i < tenor_named.size() && tenor_named[i];
    for (std::size_t j = 0; j < m; ++j) {
      if (holds(j)) continue;
      // Neighbours are counted among the readings, not the pages, so pages without a reading are
      // skipped over. The first and last readings have one side only and need `edge` agreeing ones
      // there; two dissenting readings next to each other are not lone.
      const bool lone = j == 0       ? side_agrees(j, true)
                        : j == m - 1 ? side_agrees(j, false)
                                     : holds(j - 1) && holds(j + 1);
      if (!lone) continue;
      const std::int64_t o = readings[j].value;
      std::string verdict;
      // The name backs the page when a Tenor part reads no higher than the majority, or another
      // part reads higher. Tenor with o = -1 and v = 0 is kept; without the name the same page is
      // rewritten to 0.
      if (flagged == (v >= o)) {
        verdict = flagged ? "kept, the pages name the part Tenor" : "kept, the pages do not name the part Tenor";
      } else {
        verdict = "read as " + treble_clef_text(v);
        rewrite_part(parts[readings[j].page][i], v);
      }
      merge_notes.push_back("page " + std::to_string(readings[j].page + 1) + ": part " + std::to_string(i + 1) +
                            " opens with " + treble_clef_text(o) + " on this page alone and with " +
                            treble_clef_text(v) + " on the pages around it; " + verdict + " (ADR 0477)");
    }
  }
}

}  // namespace kyv::musicxml::merge
