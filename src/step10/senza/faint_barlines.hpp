#pragma once
// Pages whose bar lines print too pale for the decoder. Before any staff is
// decoded, the darkest column at every bar line Step 9 found is read; when
// more than half of them are faint, each faint one is drawn black, from its
// staff's top line to its bottom line and as thick as the staff's lines,
// into a copy of the image the decoder reads. A faint column with a black
// one close beside it is that black bar line and is not drawn.
//
// A pixel's grey is the integer part of the mean of its first three
// channels, or its first channel on an image of fewer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// One bar-line position on one staff.
struct FaintGridLine {
  std::size_t staff = 0;              // page order of staves
  std::int64_t x = 0;                 // rounded
  std::vector<std::int64_t> line_ys;  // of the sample nearest x, rounded, top first
};

struct BarReading {
  std::int64_t column = 0;
  float grey = 0.0f;  // the column's mean grey from the first to the last line
};

struct DrawnBar {
  std::int64_t column = 0;
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  std::int64_t thickness = 1;
};

// The faint bar lines of `page` drawn into a copy of `draw_on` (none when
// nothing is drawn), and the rule's log line (empty when nothing was faint
// or beside).
std::pair<std::optional<Array3<std::uint8_t>>, std::string> faint_barlines(
    const Array3<std::uint8_t>& page, const Array3<std::uint8_t>& draw_on,
    const std::vector<staff::MultiStaff>& systems);

std::vector<FaintGridLine> faint_grid_lines(const std::vector<staff::MultiStaff>& systems);
// None when the line's column or rows leave the image.
std::optional<BarReading> read_bar_column(const Array3<std::uint8_t>& image, const FaintGridLine& line);
// The column of least summed grey over [first, last] x [top, bottom], the first of equals.
BarReading darkest_column(const Array3<std::uint8_t>& image, std::int64_t first, std::int64_t last, std::int64_t top,
                          std::int64_t bottom);
// The thickness of the staff's lines near the bar line, at least 1 px.
std::int64_t bar_line_thickness(const Array3<std::uint8_t>& image, const FaintGridLine& line);
// Whether each grey is drawn: the faint ones, when more than the page share are.
std::vector<bool> faint_marks(const std::vector<float>& greys);
Array3<std::uint8_t> draw_bar_lines(const Array3<std::uint8_t>& image, const std::vector<DrawnBar>& bars);
bool is_faint(float grey);

}  // namespace kyv::step10
