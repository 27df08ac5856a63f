/*
 * Keeps the merge running on neutral answers: two calls leave their arguments alone, one numbers
 * each page's parts in order, and one declines the rows it is offered.
 */
#include "musicxml/merge_seams.hpp"

namespace kyv::musicxml::merge {

void align_page_staves(const std::vector<std::vector<PageStaff>>&, CanonicalMap&, std::vector<StaffSummary>&) {}

void fold_parts_by_name(const std::vector<std::vector<PageStaff>>&, CanonicalMap&, std::vector<StaffSummary>&) {}

CanonicalMap insert_unpitched_parts(std::vector<xml::Element>& pages, std::vector<std::string>&) {
  CanonicalMap positions;
  positions.reserve(pages.size());
  for (const xml::Element& page : pages) {
    std::vector<std::uint64_t>& row = positions.emplace_back();
    // The size before the push is the next position, so a page with three part children yields 0,
    // 1, 2.
    for (const xml::Node& n : page.children)
      if (n.is_element() && n.element.name == "part") row.push_back(row.size());
  }
  return positions;
}

bool apply_document_tracks(std::vector<xml::Element>&,
                           const std::optional<std::vector<std::vector<std::uint64_t>>>& rows,
                           std::vector<std::string>& messages, CanonicalMap&) {
  if (!rows) return false;
  // An offer that is present but holds no rows still leaves its line, with a count of 0.
  messages.push_back("document tracks: " + std::to_string(rows->size()) +
                     " page row(s) offered, refused; the merge reads the pages' own structure (ADR 0159)");
  return false;
}

}  // namespace kyv::musicxml::merge
