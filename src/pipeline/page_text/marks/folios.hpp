#pragma once
// Page folios: the page number printed in a corner of the margin, and
// whether the folios of a document's sheets run in step with their order.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// The value of the one line of 1 to 3 digits (at least 1) that stands in the
// margin, at least page_number.outside_min_units staff units above or below
// the staff block and within page_number.edge_max_units of its left or right
// edge; none when no such line or several stand there. With
// page_numbers_debug on, one "page-numbers: " line goes to standard error.
std::optional<std::int64_t> page_folio(const config::PageTextDiagnostics& diagnostics, const PageTextResult& result,
                                       const std::vector<StaffGeom>& staves);

// (sheet position, printed folio) of the sheets that have one, in sheet order.
using FolioPair = std::pair<std::uint64_t, std::uint64_t>;

// folio - position, when at least page_number.min_sheets sheets carry a
// folio, the first position is not 0, the positions rise and every pair
// gives the same difference; none otherwise.
std::optional<std::int64_t> folio_chain_offset(const std::vector<FolioPair>& pairs);

bool page_numbers_debug(const config::PageTextDiagnostics& diagnostics);

}  // namespace kyv::pipeline::page_text
