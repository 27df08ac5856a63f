#pragma once
// What the page run asks of a page's text once it is read: the lines of a
// band, the staves of a band of systems, the part names and lyric counts per
// detected staff, and the last printed bar number.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/numbering.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::staff {
struct MultiStaff;
}

namespace kyv::pipeline::page_text {

struct StaffRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::vector<std::uint64_t> counts;
  bool operator==(const StaffRange&) const = default;
};

// The staves of the flagged systems ranked first..last (ranks count flagged
// systems only); the unflagged systems between them are included.
StaffRange band_staff_range(const std::vector<std::uint64_t>& counts, const std::vector<std::uint8_t>& flags,
                            std::uint64_t first_rank, std::uint64_t last_rank);
// The tokens of staves [first, end), renumbered from 0.
std::vector<StaffToken> tokens_of_staff_range(const PageTextResult& result, std::uint64_t first, std::uint64_t end);
// The lines centred in [top, bottom).
std::vector<OtherLine> lines_in_band(const std::vector<OtherLine>& lines, double top, double bottom);
// The lines whose box overlaps (lo, hi).
std::vector<OtherLine> entries_in_band(const PageTextPage& page, float lo, float hi);

// Per detected staff, the StaffGeom within one unit of its top.
std::vector<std::optional<std::size_t>> staff_geom_indices(const std::vector<StaffGeom>& staffs,
                                                           const std::vector<staff::MultiStaff>& systems);
// Per page staff of the shape, 1 on the lower half of every braced pair read
// as one staff of ten lines: it reads the bar lines of the half above. None
// without the shape's systems.
std::vector<std::uint8_t> page_bars_from_above(const PageShape& shape);
// Per detected staff, its StaffGeom; a braced pair read as one staff of ten
// lines gives two, its upper half's then its lower half's.
std::vector<std::optional<std::size_t>> staff_geom_slots(const std::vector<StaffGeom>& staffs,
                                                         const std::vector<staff::MultiStaff>& systems);
std::vector<std::optional<std::string>> page_part_names(const PageTextPage& page,
                                                        const std::vector<staff::MultiStaff>& systems);
std::vector<std::size_t> lyric_token_counts(const PageTextPage& page, const std::vector<staff::MultiStaff>& systems);
// The label names of the page's one-line staves, in staff order.
std::vector<std::optional<std::string>> text_rows(const PageTextPage& page, bool perc_label_form);

// Whether the page has a number, and its last printed bar number.
std::pair<bool, std::int64_t> last_bar_number(const bar_number::Numbering& numbering);

}  // namespace kyv::pipeline::page_text
