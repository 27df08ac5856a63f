#pragma once
// A page's printed bar numbers: read above the first staff of each system,
// they renumber the page's measures when at least two of them agree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "pipeline/page_text/base/bar_number_window.hpp"
#include "pipeline/page_text/base/numbering.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text::bar_number {

// 1 to 18 ASCII digits and nothing else.
std::optional<std::int64_t> plain_number(const std::string& text);

std::vector<Anchor> printed_bar_anchors(const PageTextResult& result, const std::vector<StaffGeom>& staffs,
                                        const std::vector<std::uint64_t>& staffs_per_system);
// The numbers of the first part's measures that open a system; empty when one is not plain.
std::vector<std::int64_t> counted_system_starts(const score::musicxml_model::Document& document);

// Where an offset starts to apply, in counted numbers.
struct OffsetEntry {
  std::int64_t counted_start = 0;
  std::int64_t offset = 0;
  bool operator==(const OffsetEntry&) const = default;
};

bool anchors_vouch(const std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted);
// Where the numbers fall as the page goes on, those that number no bar of the
// page below 0 (the others are misread, a digit lost); else all of them.
std::vector<Anchor> anchors_in_reach(const std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted);
// The one number read where every other one runs on by the count, and that
// a digit the small type is misread by (6 for 8, 3 for 8, 0 for 8, 1 for 7,
// either way) would make run on too, takes the number the count gives: the
// bars between them are trusted over the reading of one digit. A page's
// first number needs two others agreeing, as with one the two say no more
// than each other. Returns the index of the number mended, if any.
std::optional<std::size_t> mend_misread_anchor(std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted);
std::pair<bool, std::vector<OffsetEntry>> anchor_offsets(const std::vector<Anchor>& anchors,
                                                         const std::vector<std::int64_t>& counted);
std::int64_t offset_at(const std::vector<OffsetEntry>& entries, std::int64_t n);
std::string signed_number_text(std::int64_t n);

// A first measure the printed numbers put at 0 is the piece's pickup: marked
// implicit in every part, so that it is not counted as a bar of its own.
void mark_pickup(score::musicxml_model::Document& document);

void anchor_bar_numbers_page(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             score::musicxml_model::Document& document, const PageTextResult& result,
                             const std::vector<StaffGeom>& staffs,
                             const std::optional<std::vector<std::uint64_t>>& staffs_per_system, Numbering& numbering);

}  // namespace kyv::pipeline::page_text::bar_number
