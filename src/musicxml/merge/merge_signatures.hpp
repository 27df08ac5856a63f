#pragma once
// The attributes of the merged parts: what each part declares at its start
// (divisions, key, time, clef, staff details and one number of staves), the
// staff hidden over runs of padding measures, and the time signatures, keys
// and clefs that only restate what the pages' own openings repeat.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Puts the child into the <attributes> element at its place in the schema's
// order of attributes children: after the last child that may stand before
// it, else first.
void insert_attribute_child(xml::Element& attributes, xml::Element child);

// A part that opens with padding gets its first divisions; a part whose first
// measure declares no key, time, clef or staff details gets copies of those
// of its first measure that holds more than a whole-measure rest.
void open_part_attributes(xml::Element& merged, const std::vector<std::optional<std::int64_t>>& first_divisions,
                          const std::vector<bool>& starts_with_padding);

// A part whose measures declare different numbers of staves declares the
// largest once, in its first <attributes>, with one report line.
void reconcile_part_staves(xml::Element& merged, std::vector<std::string>& messages);

// Each run of padding measures hides the part's staff from its first measure
// on and shows it again at the first measure after it.
void hide_padding_staves(xml::Element& merged, const std::vector<std::vector<bool>>& padding);

// Invisible time signatures after a part's first measure are removed, unless
// they follow a senza-misura time.
void drop_hidden_time_restatements(xml::Element& merged);

// Keys and clefs that restate the one in force for their staff are removed.
void drop_restated_clefs_and_keys(xml::Element& merged);

}  // namespace kyv::musicxml::merge
