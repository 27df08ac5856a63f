#pragma once
// Small operations with which the page merge finishes the merged score: the
// clefs and keys that only restate what is in force, a part's staff hidden or
// shown from a measure on, the divisions and time signature a measure
// declares, where the next time signature shows and how many measures fit
// one, single-rest measures, and the score's header elements.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// One <clef> or <key> of a part.
struct ClefKeyEntry {
  std::int32_t kind = 0;  // 0 a clef, anything else a key
  std::string number;     // the staff; "1" for a clef without one, "" (all staves) for such a key
  std::string markup;     // append_element of the element

  friend bool operator==(const ClefKeyEntry&, const ClefKeyEntry&) = default;
};

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// The signs in force: (number, markup) in the order the numbers were met.
struct ClefKeyState {
  NamedValues clefs;
  NamedValues keys;
};

// The entry of a <clef> or <key> element.
ClefKeyEntry clef_key_entry(const xml::Element& element);

// True for each entry that restates the clef or key in force for its staff.
std::vector<bool> restated_clef_key_flags(const std::vector<ClefKeyEntry>& entries);

// A staff's own key ends the key of all staves, which ends every staff's own.
ClefKeyState advance_clef_key_state(ClefKeyState state, const ClefKeyEntry& entry);

// The first pair of that name gets the value; else the pair is appended.
void assign_pair(NamedValues& pairs, std::string_view name, std::string value);

// The staff details of the measure's first <attributes> get print-object =
// value; an <attributes> and a <staff-details> are made where missing, each
// at its place in the schema's order.
void set_staff_print_object(xml::Element& measure, std::string_view value);

// The <time> elements of the measure's <attributes>, in document order.
std::vector<std::reference_wrapper<const xml::Element>> time_elements(std::span<const xml::Node> measure);

// The first measure position after `a` at which some part shows a time
// signature (print-object other than "no"); `count` when there is none.
std::size_t next_time_signature(const std::vector<std::reference_wrapper<const xml::Element>>& parts, std::size_t a,
                                std::size_t count);

// The measures at positions from..to-1, over all parts, that hold a sounding
// note and whose length L in the divisions d in force fits the time:
// L x beat type = 4 x d x beats, compared exactly.
std::size_t count_fitting_measures(const std::vector<std::reference_wrapper<const xml::Element>>& parts,
                                   const xml::Element& time, std::size_t from, std::size_t to);

struct DivisionsAndTime {
  std::int64_t divisions = 0;
  std::int64_t beats = 0;
  std::int64_t beat_type = 0;
};

// Overwrites the fields the measure's <attributes> declare with values of at
// least 1; beats and beat type only together.
void read_divisions_and_time(DivisionsAndTime& record, std::span<const xml::Node> measure);

// Exactly one note, a rest that is neither grace nor chord, and no backup or
// forward; other elements pass.
bool is_single_rest(std::span<const xml::Node> nodes);

// The root's first child of that name takes the element's name, attributes
// and children; without one, a copy goes before the first "defaults",
// "credit", "part-list" or "part", or at the end. Nothing for no element.
void insert_header_element(xml::Element& root, std::string_view name, const std::optional<xml::Element>& element);

}  // namespace kyv::musicxml::merge
