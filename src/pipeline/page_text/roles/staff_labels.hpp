#pragma once
// Which staff a printed part label belongs to: beside its left edge, over or
// under its head, or just before the first note of a staff that enters after
// rests. Also a first naming of the page's staves from those labels, the x
// where each staff's music starts, and two small tables of the staff layout.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// The distance of y from the staff's lines in its units; 0 inside them.
double label_band_distance(const StaffGeom& staff, double y);

// The staves a label test may consider.
using StaffFilter = std::function<bool(std::size_t staff)>;
inline bool every_staff(std::size_t) { return true; }

// One optional part name per staff, from the part-label lines beside a
// staff's left edge or over its head and the abbreviation crops ("S.",
// "T.1") under it. Two singers beside one staff name it "Soprano/Alto".
std::vector<std::optional<std::string>> staff_part_names(const std::vector<OtherLine>& lines,
                                                         const std::vector<StaffGeom>& staffs,
                                                         const std::vector<StaffToken>& tokens);

// The staff's unit, 1 px for a staff without one.
inline double staff_unit_or_one(const StaffGeom& s) { return s.unit > 0.0 ? s.unit : 1.0; }
// Whether y lies between the staff's outer lines.
inline bool inside_staff_lines(const StaffGeom& s, double y) { return s.top <= y && y <= s.bottom; }

// The nearest admitted staff whose band distance from y (0 inside its
// lines, else in its units) is below parts.part_label_reach_units; the first
// of equals.
std::optional<std::size_t> nearest_staff_within_reach(const std::vector<StaffGeom>& staffs, double y,
                                                      const StaffFilter& accept);

// Whether a box ending at x1, centred at y, stands in the margin before some
// staff: level with it within 1.5 units and ending by parts.part_barline_slack
// units past its left edge.
bool in_label_margin(const std::vector<StaffGeom>& staffs, double x1, double y);

// Whether a label line is read surely enough to name a part: at
// parts.part_label_min_conf or above, or a whole vocabulary word in the
// margin before a staff, where nothing but a part's name is printed; a bare
// letter there ("B", not "B.") needs parts.bare_letter_label_min_conf.
bool label_read_surely(const OtherLine& line, const std::vector<StaffGeom>& staffs);

// The nearest admitted staff within reach whose head the box [x0, x1] at y
// labels: it starts at most parts.head_label_units right of the left edge,
// reaches past it, and stands outside the staff's lines.
std::optional<std::size_t> head_label_staff(const std::vector<StaffGeom>& staffs, const StaffFilter& accept, double x0,
                                            double x1, double y);

// The nearest admitted staff within reach that enters after rests at its
// entry x and whose entry the box stands just before; none for a y inside a
// staff's lines.
std::optional<std::size_t> entry_label_staff(const std::vector<StaffGeom>& staffs,
                                             const std::vector<std::optional<double>>& entries,
                                             const StaffFilter& accept, double x0, double x1, double y);

// Per column list, its smallest x, without a lone column near the left edge
// that opens the staff rather than holding a head.
std::vector<std::optional<double>> label_column_xs(const std::vector<std::vector<double>>& columns,
                                                   const std::vector<StaffGeom>& staffs);

// The system of each of `count` staves, from the staves per system when they
// add up to `count`; all 0 otherwise.
std::vector<std::size_t> system_of_each_staff(std::size_t count,
                                              const std::optional<std::vector<std::uint64_t>>& counts);

// Whether some system holds another number of staves than the first.
bool counts_differ(const std::optional<std::vector<std::uint64_t>>& counts);

}  // namespace kyv::pipeline::page_text
