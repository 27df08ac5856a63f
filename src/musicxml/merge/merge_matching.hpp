#pragma once
// The part matching's own steps: the groups a page's staves were printed in,
// the canonical parts seeded from the pages that print the most staves, and
// every page rewritten to the canonical parts P1 to PM.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Per page, the merged part of each page part (or page staff); a page
// without a row, or an index past its row, maps to itself.
using CanonicalMap = std::vector<std::vector<std::uint64_t>>;

// Whether the pages disagree on their part structure and were rewritten to
// one-staff canonical parts; `staff_mappings` then gives each staff of each
// page, as the page prints them, its canonical part.
bool match_canonical_parts(std::vector<xml::Element>& pages, std::vector<std::string>& merge_notes,
                           CanonicalMap& staff_mappings, bool name_fold, bool by_printed_name, bool choir_voices);

// Gives the staves at `members` (in that order) one group of the symbol,
// holding their clefs and bare names, each at its place in the list.
void set_staff_group(std::vector<PageStaff>& staves, const std::vector<std::size_t>& members, std::int32_t symbol);

// The page's staves with their printed names, name sources, symbols and
// groups read from its part list and part symbols.
std::vector<PageStaff> read_page_staves(const xml::Element& page);

// At least half of all staves of all pages have a label key; false without
// staves.
bool mostly_labelled(const std::vector<std::vector<PageStaff>>& pages);

// Where each staff the page was read with stands now: a staff joined into
// another takes that one's place. One entry per staff as read.
using StaffPlaces = std::vector<std::size_t>;

// Joins the staves of one part printed in two systems of the page: same label
// key, as many measures, never sounding in the same measure.
void merge_printed_name_twins(std::vector<PageStaff>& staves, StaffPlaces& places);

// Joins a voice printed on two one-staff parts of one name ("Soprano", "Alto",
// "Tenor", "Bass") into one staff, the second one's voices raised past the
// first one's.
void merge_singer_voices(std::vector<PageStaff>& staves, StaffPlaces& places);

// N canonical parts, each absorbing position i of every page that prints
// exactly N staves; a column printed braced on one page and bracketed on
// another keeps no symbol.
std::vector<StaffSummary> absorb_columns(const std::vector<std::vector<StaffSummary>>& pages, std::size_t n);

// Rewrites every page to `part_count` one-staff parts P1 to PM, each page
// staff in the part of its canonical index, and appends the group notes.
void rewrite_to_canonical_parts(std::vector<xml::Element>& pages, const std::vector<std::vector<PageStaff>>& staves,
                                const std::vector<std::vector<std::uint64_t>>& staff_mappings, std::size_t part_count,
                                std::vector<std::string>& merge_notes);

}  // namespace kyv::musicxml::merge
