#pragma once
// Document tracks: the track a caller's tracks ladder gave every part of every
// page, taken as the merged part of each page part when the rows fit the
// pages. Parts of one page on one track are the staves of one printed line
// and become one part; a page gets an empty part for each track it lacks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// Takes the rows (one per page, one track per page part) as the canonical
// map when they fit the pages, joining and inserting parts and noting each
// change; refuses them with one line otherwise, leaving the pages alone.
// Nothing without rows. Answers whether the rows were accepted.
bool apply_document_tracks(std::vector<xml::Element>& pages,
                           const std::optional<std::vector<std::vector<std::uint64_t>>>& rows,
                           std::vector<std::string>& messages, std::vector<std::vector<std::uint64_t>>& canonical_map);

}  // namespace kyv::musicxml::merge
