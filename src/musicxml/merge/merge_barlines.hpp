#pragma once
// Bar lines of the merged parts: each page reaches the merge with the repeat
// signs and endings the recognizer wrote staff by staff, so one staff of a
// system may show a sign that another lacks. These operations read, find,
// build, place and order bar lines, and align_barlines makes the signs of all
// parts agree measure by measure.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Each field is absent when what it comes from is missing.
struct BarlineRecord {
  std::optional<std::string> repeat_direction;  // of the first <repeat>
  std::optional<std::string> ending_type;       // of the first <ending>
  std::optional<std::string> ending_number;     // of that same <ending>
  std::optional<std::string> bar_style;         // first text of the first <bar-style>, untrimmed

  friend bool operator==(const BarlineRecord&, const BarlineRecord&) = default;
};

// (type, number); an ending without a number counts as "1".
using EndingKey = std::pair<std::string, std::string>;

BarlineRecord read_barline(const xml::Element* barline);

// The last <barline> whose first "location" equals the location; null when
// none does. A bar line without "location" is never found.
xml::Element* find_barline(std::span<xml::Node> measure, std::string_view location);
const xml::Element* find_barline(std::span<const xml::Node> measure, std::string_view location);

// The number of the ending the left bar line starts ("1" when it has none).
std::optional<std::string> starting_ending_number(std::span<const xml::Node> measure);

// A new <barline location=...> holding the record's bar style, ending and
// repeat, in that order.
xml::Element barline_element(std::string_view location, const BarlineRecord& record);

// A left bar line goes right after the measure's leading <attributes>, any
// other before its trailing <print> elements.
void insert_barline(xml::Element& measure, xml::Element barline);

// The first <bar-style>, every other child in its order, the first <ending>,
// the first <repeat>: the schema's order.
void order_barline_children(xml::Element& barline);

// Adds the record's repeat and ending to the bar line at the location, or a
// new bar line; what the bar line already shows is kept.
void put_barline(xml::Element& measure, std::string_view location, const BarlineRecord& record);

bool has_repeat_barline(std::span<const xml::Node> measure, std::string_view location, std::string_view direction);

// The most frequent present value, when at least two show it, no other value
// (the absent one included) is as frequent, and it is not the absent one.
std::optional<std::string> majority_value(const std::vector<std::optional<std::string>>& values);

// The key every present entry equals; none when none is present or two differ.
std::optional<EndingKey> unanimous_ending(const std::vector<std::optional<EndingKey>>& values);

// Forward repeats on a right bar line move to the same measure's left one;
// then at each measure position the parts' repeats (by majority) and endings
// (when the parts showing one agree) are given to every part.
void align_barlines(std::vector<std::reference_wrapper<xml::Element>> parts);

}  // namespace kyv::musicxml::merge
