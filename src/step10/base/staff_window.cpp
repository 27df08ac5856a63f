/*
 * Moves one stretch of a staff next to the staff's head and widens it, in the pixels and in the
 * staff's sample points alike. bar_window picks the stretch for a bar, and widen_staff_region then
 * redraws the page and rebuilds the samples with the same mapping, x0 + (x - from) * widen. The
 * two halves must keep using that one mapping, or the staff lines would no longer lie on the ink.
 */
#include "step10/base/staff_window.hpp"

#include <algorithm>
#include <cmath>

#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

float window_unit(const staff::Staff& staff) {
  if (staff.samples.empty()) return staff.unit;
  const staff::StaffPoint& middle = staff.samples[staff.samples.size() / 2];
  if (middle.ys.size() < 2) return staff.unit;
  return middle.ys[1] - middle.ys[0];
}

WidenedStaff widen_staff_region(const Array3<std::uint8_t>& page, const staff::Staff& staff,
                                const StaffWindow& window) {
  // Pixels are read from page and written to out.page, so a column already overwritten is not
  // sampled again when source and target overlap.
  WidenedStaff out{page, staff};
  const double a = window_unit(staff);
  const double x0 = window.x0, from = window.from, widen = window.widen;
  // In the window's own precision: a bar of 100 pixels set 1.6 times wide ends 160 pixels on.
  const float end = window.x0 + (window.to - window.from) * window.widen;
  const auto rows = static_cast<std::int64_t>(page.rows), cols = static_cast<std::int64_t>(page.cols);
  const std::int64_t r0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(staff.min_y - 8.0 * a)));
  const std::int64_t r1 = std::min<std::int64_t>(rows, static_cast<std::int64_t>(std::ceil(staff.max_y + 8.0 * a)));
  const auto e = static_cast<std::int64_t>(std::ceil(end));
  const std::int64_t c0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(x0)));
  // Reaches four units past the staff's right end, or to the window's end if that is farther, so
  // the old ink after the window is blanked too.
  const std::int64_t c1 =
      std::min<std::int64_t>(cols, std::max(static_cast<std::int64_t>(std::ceil(staff.max_x + 4.0 * a)), e));
  // A widen of 0 would divide by zero below; the pixels then stay as they were.
  if (r0 < r1 && c0 < c1 && page.channels > 0 && widen != 0.0) {
    const std::size_t ch = page.channels;
    for (std::int64_t r = r0; r < r1; ++r) {
      const std::uint8_t* src = page.row(static_cast<std::size_t>(r));
      std::uint8_t* dst = out.page.row(static_cast<std::size_t>(r));
      for (std::int64_t i = c0; i < c1; ++i) {
        std::uint8_t* px = dst + static_cast<std::size_t>(i) * ch;
        if (i >= e) {
          std::fill(px, px + ch, std::uint8_t{255});
          continue;
        }
        // Maps a target column back to its source: with x0 100, from 300 and widen 2, column 111
        // reads x 305.5, an even blend of columns 305 and 306.
        const double x = from + (static_cast<double>(i) - x0) / widen;
        const double base = std::floor(x);
        const double t = x - base;
        // At the page's edge the outermost column is repeated.
        const auto clamp = [&](double c) {
          return static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(c), 0, cols - 1));
        };
        const std::uint8_t* p0 = src + clamp(base) * ch;
        const std::uint8_t* p1 = src + clamp(base + 1.0) * ch;
        for (std::size_t k = 0; k < ch; ++k)
          px[k] = static_cast<std::uint8_t>(std::lround(p0[k] * (1.0 - t) + p1[k] * t));
      }
    }
  }

  std::vector<staff::StaffPoint> samples;
  std::vector<const staff::StaffPoint*> inside;
  for (const staff::StaffPoint& p : staff.samples) {
    // A sample may pass both tests: it then keeps its old place and also appears again at its
    // moved one.
    if (p.x <= window.x0) samples.push_back(p);
    if (p.x >= window.from && p.x <= window.to) inside.push_back(&p);
  }
  const auto add_at = [&](const staff::StaffPoint& p, float x) {
    samples.push_back(p);
    samples.back().x = x;
  };
  if (!inside.empty()) {
    const bool at_x0 = std::any_of(samples.begin(), samples.end(), [&](const auto& p) { return p.x == window.x0; });
    // Starts the moved stretch with the first inside sample's line heights, half a pixel on, so x
    // still rises after a kept sample left of x0.
    if (!at_x0) add_at(*inside.front(), window.x0 + 0.5f);
    for (const staff::StaffPoint* p : inside) {
      const float x = window.x0 + (p->x - window.from) * window.widen;
      // Keeps x strictly rising; a moved sample that does not pass the last one is dropped.
      if (samples.empty() || x > samples.back().x) add_at(*p, x);
    }
    const float last = window.x0 + (window.to - window.from) * window.widen;
    // samples cannot be empty here: either one stood at x0 or the line above added one. This
    // carries the geometry to the window's end.
    if (last > samples.back().x) add_at(*inside.back(), last);
  }
  if (samples.size() >= 2) {
    // Only the samples and the horizontal extent are taken over; the other fields keep the values
    // of the original staff.
    const staff::Staff made(samples);
    out.staff.samples = made.samples;
    out.staff.min_x = made.min_x;
    out.staff.max_x = made.max_x;
  }
  // The old line positions do not fit the moved page, so the list is present but empty.
  out.staff.printed_barlines = std::vector<float>{};
  return out;
}

}  // namespace kyv::step10

namespace kyv::step10::bar_reread {

StaffWindow bar_window(const staff::Staff& staff, const std::vector<float>& head_xs, std::size_t k) {
  const float a = window_unit(staff);
  const std::vector<float> none;
  const std::vector<float>& lines = staff.printed_barlines ? *staff.printed_barlines : none;
  StaffWindow w;
  w.x0 = staff.min_x;
  // Starts one unit left of the leftmost head, but not before the staff itself.
  if (!head_xs.empty()) w.x0 = std::max(staff.min_x, *std::min_element(head_xs.begin(), head_xs.end()) - a);
  // With a unit of 10 and lines at 200 and 300, bar 1 runs from 203 to 305: just past its opening
  // line, and through its closing one. Without enough lines the bar starts at x0.
  w.from = k == 0 ? w.x0 : std::max(w.x0, lines.size() >= k ? lines[k - 1] + 0.3f * a : w.x0);
  // The bar after the last printed line has no closing line and runs half a unit past the staff's
  // end.
  w.to = k < lines.size() ? lines[k] + 0.5f * a : staff.max_x + 0.5f * a;
  w.widen = bar_reread_thresholds().widen;
  return w;
}

}  // namespace kyv::step10::bar_reread
