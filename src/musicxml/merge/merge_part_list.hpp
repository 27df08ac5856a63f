#pragma once
// A page's part structure as the page merge reads and rewrites it: its
// unpitched parts, the part groups of its <part-list> as spans of score-part
// indices, the part list rebuilt around inserted score-parts, and the ids of
// parts, score-parts and their instruments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

struct PartGroupSpan {
  std::uint64_t first = 0;  // score-parts before the start element
  std::uint64_t last = 0;   // score-parts before the stop element, less one
  xml::Element start;       // the <part-group type="start">
  xml::Element stop;        // its <part-group type="stop">

  friend bool operator==(const PartGroupSpan&, const PartGroupSpan&) = default;
};

// The part's first clef (of the first <attributes> holding one) has the sign
// "percussion"; later clefs are not consulted.
bool is_percussion_part(const xml::Element& part);

// The indices, among the root's <part> children, of its unpitched parts.
std::vector<std::size_t> percussion_part_indices(const xml::Element& root);

// The groups that enclose at least one score-part, in the order their start
// elements stand; a group without "number" counts as number "1", a stop
// closes the latest open start of its number, and unclosed starts are dropped.
std::vector<PartGroupSpan> read_part_list(const xml::Element& part_list);

// A score-part inserted into a page, at its position in the reference page.
using InsertedScorePart = std::pair<std::uint64_t, xml::Element>;

// Rewrites the part list with a copy of each inserted score-part at its
// reference position (ascending), the page's groups split around them, the
// reference groups whose ends are inserted or kept positions added, and the
// groups renumbered 1, 2, ... in the order of their starts. A caller without
// reference groups passes empty lists.
void rebuild_part_list(xml::Element& part_list, const std::vector<InsertedScorePart>& inserted,
                       const std::vector<PartGroupSpan>& reference_groups, const std::vector<std::uint64_t>& kept);

// Gives the score-part's instruments the ids `part_id` + "-I1", "-I2", ... in
// order and rewrites the references to them through the same map, in the
// score-part (<midi-instrument>, <midi-device>, ...) and, when a part is
// given, in its notes' <instrument> and its sounds; a reference that names no
// instrument of the score-part names the first. Other ids (a <player>'s) are
// left alone. Every copy of a score-part under a new id goes through here.
void renumber_instruments(xml::Element& score_part, const std::string& part_id, xml::Element* part);

// The parts "P1", "P2", ... in document order, the score-parts of the first
// part list likewise (each with its instruments, see renumber_instruments).
void renumber_parts(xml::Element& root);

// Inserts an empty <part> before the root's part at `index`, or after the last
// part's place (the root's end) when it has no such part; the part position
// the new one took.
std::size_t insert_empty_part(xml::Element& root, std::size_t index);

// "brace" or "bracket" for a <part-symbol> that reads so, trimmed; else empty.
std::string note_part_symbol(const xml::Element* part_symbol);

}  // namespace kyv::musicxml::merge
