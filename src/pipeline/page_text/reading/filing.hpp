#pragma once
// Which staff each text box of a page is printed for: the nearest staff above
// it within reach; rows that hang over the first staff of a system move down
// to it; and on the final filing the verses of a staff that run on below the
// ordinary reach are followed as a ladder of evenly spaced rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"
#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::pipeline::page_text {

// An unfiled box's staff is 0 and means nothing.
struct Filing {
  std::uint64_t staff = 0;
  bool filed = false;
  bool operator==(const Filing&) const = default;
};

// Mode 0 files by reach and moves rows over a system's first staff; mode 1
// also follows row ladders. Empty flags move no row.
std::vector<Filing> file_boxes_under_staves(const std::vector<TextQuad>& boxes, const std::vector<StaffGeom>& staves,
                                            int mode, const std::vector<std::uint8_t>& system_starts);

// One flag per staff, set at the first staff of each system; empty when the
// counts do not add up to the staves.
std::vector<std::uint8_t> system_start_flags(const std::vector<std::uint64_t>& staffs_per_system, std::size_t staves);

// The first staff from index 1 that starts a system and over whose top line a
// line at (x, y) hangs as a row printed for it.
std::optional<std::size_t> over_staff_of(const std::vector<std::uint8_t>& system_starts,
                                         const std::vector<StaffGeom>& staves, double y, double x);

struct RowEntry {
  std::size_t box = 0;
  double y = 0.0;  // centre
  double min_x = 0.0, max_x = 0.0;
};
struct TextRow {
  double y = 0.0;                                    // mean of its boxes' centre y
  std::vector<std::pair<double, double>> intervals;  // sorted and merged
  std::vector<std::size_t> boxes;
};
// Boxes whose centres follow within split.row_chain_row_gap_units staff units
// in sorted y stand in one row; rows in order of y.
std::vector<TextRow> group_rows(double unit, std::vector<RowEntry> entries);
double row_width(const TextRow& row);
double row_overlap(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b);

// No ASCII digit, and two ASCII letters or more, or one that is a vowel.
bool reads_as_letter_label(std::string_view text);
// A page line at the centre of the box's rectangle, role unknown.
OtherLine make_other_line(const TextQuad& box, std::string text, double conf);

}  // namespace kyv::pipeline::page_text
