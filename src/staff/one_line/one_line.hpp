#pragma once
// One-line (percussion) staves: single printed lines about as long as the
// page's systems, hanging above a five-line staff or another one-line staff.
// A candidate stage tests the row-profile peaks of the staff mask as straight
// lines; a traced stage follows lines column by column through the mask and
// the page's ink. Each staff found carries five virtual lines one unit apart
// centred on its printed line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/one_line/line_trace.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

struct OneLineStaffs {
  std::vector<Staff> staffs;           // by min_y
  std::vector<std::string> log_lines;  // "perc: " lines by their y, only with perc_debug
};

// The whole pass. staffs: what Step 7 found so far (its five-line staves
// anchor the lines); page may be null, which skips the ink tests and the
// traced stage. perc_reach widens the reach and pairs near lines.
OneLineStaffs detect_one_line_staffs(const Array2<std::uint8_t>& mask, const std::vector<Staff>& staffs,
                                     const std::vector<RotatedBoundingBox>& fragments, const Array3<std::uint8_t>* page,
                                     bool perc_debug, bool perc_reach);

// A one-line staff on the printed line y from x0 to x1, sampled every 10 px
// from the grid column at or left of x0 to one step past x1; none when
// x0 >= x1 or the unit is not positive.
std::optional<Staff> one_line_staff_at(float y, float x0, float x1, float unit);

// 0 for no values, the middle one, or the mean of the two middle ones; sorts the list.
float median(std::vector<float>& values);

// The x span of the longest line the fragments within unit / 2 of y chain into.
std::optional<std::pair<float, float>> fragment_line_span(const std::vector<RotatedBoundingBox>& fragments, float y,
                                                          float unit);
// Pixels darker than luminance 128 within ceil(1.5 unit) rows of y from x0 to x1.
int dark_pixels_around(const Array3<std::uint8_t>& page, float y, float x0, float x1, float unit);
std::string perc_candidate_line(bool chain, const std::vector<Staff>& staffs, float y, float x0, float x1, float unit);

// The line through the mask from (row, col), followed both ways across breaks
// of up to trunc(5u) columns, keeping to the middle of the line's thickness.
std::optional<LineTrace> trace_from_seed(const Array2<std::uint8_t>& mask, std::size_t row, std::size_t col,
                                         float unit);
// The trace carried on from column start along the page's ink in direction
// step (±1), across at most max_misses columns without ink; the new end.
int follow_ink(LineTrace& trace, const Array3<std::uint8_t>& page, int start, int step, int max_misses);
// The trace's row at the column nearest x that has one; -1 for an empty trace.
float traced_y(const LineTrace& trace, float x);
// The median of nine differences, staff line minus trace, across the overlap;
// positive when the staff's line lies below. None without samples or with an
// overlap under two units.
std::optional<float> trace_gap_to_staff(const LineTrace& trace, const Staff& staff, std::size_t line, float unit);
std::optional<Staff> one_line_staff_from_trace(const LineTrace& trace, float unit);

}  // namespace kyv::staff
