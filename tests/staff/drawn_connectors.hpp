#pragma once
// Connectors drawn on a white colour page for the connector-reading tests:
// staves with their records, straight bars, brackets with hooks, braces
// (whole or broken at the cusp) and the hairline frame, and the candidate box
// round each.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drawn_page.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff::testing {

struct ConnectorPage {
  DrawnPage drawn;
  std::vector<DrawnStaff> drawn_staves;

  ConnectorPage(std::size_t rows, std::size_t cols) : drawn(rows, cols) {}

  const Array3<std::uint8_t>& page() const { return drawn.page; }

  // Ink on [x0, x1) × [y0, y1) of the page only.
  void ink(long x0, long y0, long x1, long y1) {
    for (long r = y0; r < y1; ++r)
      for (long c = x0; c < x1; ++c) drawn.ink_pixel(r, c, false);
  }

  // A staff of unit 12 from column x0 to 350, top line at row `top`.
  const DrawnStaff& add_staff(float top, int x0 = 100) {
    DrawnStaff s;
    s.x0 = x0;
    s.x1 = 350;
    s.top = top;
    drawn.draw(s);
    drawn_staves.push_back(s);
    return drawn_staves.back();
  }

  // The staff records of the drawn staves, sampled every 25 px from `first`
  // px right of where their lines begin.
  std::vector<Staff> staves(int first = 0) const {
    std::vector<Staff> out;
    for (const DrawnStaff& s : drawn_staves) {
      std::vector<StaffPoint> points;
      for (int x = s.x0 + first; x <= s.x1; x += 25) {
        std::vector<float> ys;
        for (int k = 0; k < s.lines; ++k) ys.push_back(DrawnPage::line_y(s, k, static_cast<float>(x)));
        points.push_back(*StaffPoint::create(static_cast<float>(x), ys, 0.0f));
      }
      out.emplace_back(std::move(points));
    }
    return out;
  }

  // A hook at the end row of a bar curling right by `reach` px, 3 px thick.
  void hook(long bar_x1, long row, bool top, long reach) {
    const long r0 = top ? row : row - 2;
    ink(bar_x1, r0, bar_x1 + reach, r0 + 3);
  }

  // A bracket: a bar [x0, x0 + width) over rows [y0, y1) with a hook at each
  // end reaching `top_hook` and `bottom_hook` px right of the bar.
  void bracket(long x0, long width, long y0, long y1, long top_hook, long bottom_hook) {
    ink(x0, y0, x0 + width, y1);
    if (top_hook > 0) hook(x0 + width, y0, true, top_hook);
    if (bottom_hook > 0) hook(x0 + width, y1 - 1, false, bottom_hook);
  }

  // A brace over rows [y0, y1): its left edge stands `depth` px right of its
  // cusp column `x` at both tips and comes back to x at the middle row; the
  // stroke is `thick` px wide. Rows in [gap0, gap1) are left blank (a brace
  // broken at its cusp).
  void brace(float x, float depth, long y0, long y1, long thick, long gap0 = 0, long gap1 = 0) {
    const float mid = (static_cast<float>(y0) + static_cast<float>(y1 - 1)) / 2.0f;
    const float half = static_cast<float>(y1 - 1 - y0) / 2.0f;
    for (long r = y0; r < y1; ++r) {
      if (r >= gap0 && r < gap1) continue;
      const float t = std::fabs(static_cast<float>(r) - mid) / half;
      const long left = std::lround(x + depth * t);
      ink(left, r, left + thick, r + 1);
    }
  }
};

// The upright box of [x0, x1) × [y0, y1).
inline RotatedBoundingBox box_of(float x0, float y0, float x1, float y1) {
  return RotatedBoundingBox::create(Point{(x0 + x1) / 2.0f, (y0 + y1) / 2.0f}, {x1 - x0, y1 - y0}, 0.0f);
}

// The kinds the staves of a group read.
inline std::vector<ConnectorKind> kinds_of(const MultiStaff& group) {
  std::vector<ConnectorKind> out;
  for (const Staff& s : group.staves) out.push_back(s.connector_kind);
  return out;
}

}  // namespace kyv::staff::testing
