#pragma once
// The page merge's part matching across pages that disagree on their part
// structure, the placement of unpitched parts, and the document tracks a
// caller may offer. Today each gives its neutral answer: the pages are taken
// as they agree, part k of every page being merged part k.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/merge_staves.hpp"
#include "musicxml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Per page, the merged part of each page part (or page staff); a page
// without a row, or an index past its row, maps to itself.
using CanonicalMap = std::vector<std::vector<std::uint64_t>>;

// Whether the pages disagree on their part structure and were rewritten to
// one-staff canonical parts; `staff_mappings` then gives each page staff its
// canonical part. Answers false and changes nothing.
bool match_canonical_parts(std::vector<xml::Element>& pages, std::vector<std::string>& merge_notes,
                           CanonicalMap& staff_mappings, bool name_fold, bool by_printed_name, bool choir_voices);

// The mappings and canonical parts derived anew from the staves' printed
// names and places. Leaves both as continued today.
void align_page_staves(const std::vector<std::vector<PageStaff>>& page_staves, CanonicalMap& staff_mappings,
                       std::vector<StaffSummary>& canonical_parts);

// Folds a canonical part into an earlier one of the same printed name that
// no page prints beside it. Folds none today.
void fold_parts_by_name(const std::vector<std::vector<PageStaff>>& page_staves, CanonicalMap& staff_mappings,
                        std::vector<StaffSummary>& canonical_parts);

// Lines the pages' unpitched parts up with the page that prints the most,
// inserting empty parts; per page, where each of its parts stands after the
// inserts. Returns the positions 0 to n - 1 of every page.
CanonicalMap insert_unpitched_parts(std::vector<xml::Element>& pages, std::vector<std::string>& merge_notes);

// Takes offered tracks rows (one per page, one track per page part) as the
// canonical map when they fit the pages. Refuses every offer, with one line;
// nothing without rows. Answers whether the rows were accepted.
bool apply_document_tracks(std::vector<xml::Element>& pages,
                           const std::optional<std::vector<std::vector<std::uint64_t>>>& rows,
                           std::vector<std::string>& messages, CanonicalMap& canonical_map);

}  // namespace kyv::musicxml::merge
