#pragma once
// Pages drawn for the Step 7 tests: five-line and one-line staves in a staff
// mask and on a white colour page, with the clef and bar-line boxes Step 6
// would give, and the staff fragments Step 7 reads.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/array.hpp"
#include "staff/base/contours.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"
#include "staff/step7.hpp"
#include "staff/step7_core.hpp"

namespace kyv::staff::testing {

struct DrawnStaff {
  int x0 = 100, x1 = 900;  // first and last column of the lines
  float top = 100.0f;      // top line's centre row at x0
  float unit = 12.0f;      // distance between lines
  int thickness = 2;
  int lines = 5;
  float bend = 0.0f;   // rows the lines bow down at the middle
  float slope = 0.0f;  // rows per column
};

struct DrawnPage {
  Array2<std::uint8_t> mask;
  Array3<std::uint8_t> page;
  std::vector<RotatedBoundingBox> clefs;
  std::vector<RotatedBoundingBox> bar_lines;

  DrawnPage(std::size_t rows, std::size_t cols) : mask(rows, cols, 0), page(rows, cols, 3, 255) {}

  // The centre row of line k of s at column x.
  static float line_y(const DrawnStaff& s, int k, float x) {
    const float t = static_cast<float>(x - s.x0) / static_cast<float>(s.x1 - s.x0);
    return s.top + s.unit * k + s.bend * std::sin(std::numbers::pi_v<float> * t) + s.slope * (x - s.x0);
  }

  void ink_pixel(long r, long c, bool in_mask = true) {
    if (r < 0 || c < 0 || r >= static_cast<long>(mask.rows) || c >= static_cast<long>(mask.cols)) return;
    if (in_mask) mask.at(r, c) = 255;
    for (std::size_t k = 0; k < 3; ++k) page.at(r, c, k) = 0;
  }

  // The staff's lines in the mask and on the page; columns in [gap_x0, gap_x1) stay blank.
  void draw(const DrawnStaff& s, int gap_x0 = 0, int gap_x1 = 0) {
    for (int k = 0; k < s.lines; ++k)
      for (int x = s.x0; x <= s.x1; ++x) {
        if (x >= gap_x0 && x < gap_x1) continue;
        const long first = std::lround(line_y(s, k, static_cast<float>(x)) - (s.thickness - 1) / 2.0f);
        for (int t = 0; t < s.thickness; ++t) ink_pixel(first + t, x);
      }
  }

  // A clef box at the staff's start, rising 1.5 units over the top line and
  // reaching 1.5 units under the bottom line, with its outline on the page.
  void add_clef(const DrawnStaff& s, int offset = 10) {
    const float x = static_cast<float>(s.x0 + offset);
    const float cy = (line_y(s, 0, x) + line_y(s, s.lines - 1, x)) / 2.0f;
    const float h = s.unit * static_cast<float>(s.lines - 1) + 3.0f * s.unit;
    const float w = 2.0f * s.unit;
    clefs.push_back(RotatedBoundingBox::create(Point{x + w / 2.0f, cy}, {w, h}, 0.0f));
    for (long r = std::lround(cy - h / 2); r <= std::lround(cy + h / 2); ++r)
      for (long c : {std::lround(x + w / 2 - 1), std::lround(x + w / 2)}) ink_pixel(r, c, false);
  }

  // A bar line across the staff at column x: its box, and its ink on the page.
  void add_bar_line(const DrawnStaff& s, float x) {
    const float y0 = line_y(s, 0, x), y1 = line_y(s, s.lines - 1, x);
    bar_lines.push_back(RotatedBoundingBox::create(Point{x, (y0 + y1) / 2.0f}, {3.0f, y1 - y0 + 6.0f}, 0.0f));
    for (long r = std::lround(y0); r <= std::lround(y1); ++r)
      for (long c = std::lround(x) - 1; c <= std::lround(x) + 1; ++c) ink_pixel(r, c, false);
  }

  // The staff mask's fragments as Step 6 boxes them, wide ones broken.
  std::vector<RotatedBoundingBox> fragments() const {
    return break_wide_fragments(staff_fragment_boxes(mask, ContourFilterNumbers::product()),
                                static_cast<std::size_t>(StaffDetectionNumbers::product().break_wide_limit));
  }

  DetectedStaffs detect(const StaffSwitches& switches = {}, bool with_page = true) const {
    return detect_staff(mask, fragments(), clefs, bar_lines, with_page ? &page : nullptr, switches);
  }
};

}  // namespace kyv::staff::testing
