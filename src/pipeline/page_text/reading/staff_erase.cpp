/*
 * Works out the band rows of each staff, clears the mask outside them, then walks the mask row by
 * row and repaints the long horizontal runs that are left. Each pixel of such a run is decided
 * alone by line_fill, which tests for ink first and looks for paper only after that, from the
 * nearest rows outwards. Decisions read the untouched input page and the mask, while colours go to
 * a copy, so no fill depends on an earlier one. Page and mask must have the same size, and
 * repaint_masked_runs checks that before it indexes either.
 */
#include "pipeline/page_text/reading/staff_erase.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// A plain mean of the first three channels, so the result is the same in either channel order.
int luminance(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c) {
  const std::uint8_t* p = &page.data[(r * page.cols + c) * page.channels];
  return (p[0] + p[1] + p[2]) / 3;
}

Fill colour_at(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c) {
  const std::uint8_t* p = &page.data[(r * page.cols + c) * page.channels];
  return {{p[0], p[1], p[2]}};
}

// The vertical run through (row, col) of pixels that `in` accepts.
template <class In>
std::size_t vertical_run(std::size_t rows, std::size_t row, In in) {
  // The start pixel must pass itself; otherwise a run beside it would be counted as going through
  // it.
  if (!in(row)) return 0;
  std::size_t n = 1;
  for (std::size_t r = row; r > 0 && in(r - 1); --r) ++n;
  for (std::size_t r = row + 1; r < rows && in(r); ++r) ++n;
  return n;
}

}  // namespace

StaffBand staff_band_rows(const config::PageTextOptions& options, double top, double bottom) {
  return {trunc_i32(std::ceil(top) + options.nostaff_top_inset),
          trunc_i32(std::floor(bottom) - options.nostaff_bot_inset)};
}

Array2<std::uint8_t> band_rows_mask(const Array2<std::uint8_t>& mask, const std::vector<StaffBand>& bands) {
  Array2<std::uint8_t> out(mask.rows, mask.cols, 0);
  for (const auto& [first, last] : bands) {
    // Signed 64-bit bounds let a negative first row clamp to 0, and a mask without rows gives to =
    // -1, so nothing is copied.
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(last, static_cast<std::int64_t>(mask.rows) - 1);
    for (std::int64_t r = from; r <= to; ++r)
      std::copy_n(mask.row(static_cast<std::size_t>(r)), mask.cols, out.row(static_cast<std::size_t>(r)));
  }
  return out;
}

std::size_t dark_run(const Array3<std::uint8_t>& page, std::size_t row, std::size_t col) {
  const int dark = nostaff_thresholds().dark_lum;
  return vertical_run(page.rows, row, [&](std::size_t r) { return luminance(page, r, col) < dark; });
}

Fill line_fill(const Array3<std::uint8_t>& page, const Array2<std::uint8_t>& mask, std::size_t r, std::size_t c) {
  const NostaffThresholds& t = nostaff_thresholds();
  const Fill own = colour_at(page, r, c);
  // A dark run taller than a line means that a stroke passes through here. The run is measured on
  // the page, so it also counts dark pixels the mask leaves out.
  if (dark_run(page, r, c) > t.max_line_thickness) return own;
  const auto masked = [&](std::size_t rr, std::size_t cc) { return mask.at(rr, cc) != 0; };
  // The same limit on the mask itself: a masked blob thicker than a line is not treated as one.
  if (vertical_run(mask.rows, r, [&](std::size_t rr) { return masked(rr, c); }) > t.max_line_thickness) return own;

  // A masked neighbour counts as neither ink nor paper, since it may be part of the same line. In
  // a line two pixels thick, the upper pixel can only use the row above.
  const bool has_above = r > 0 && !masked(r - 1, c);
  const bool has_below = r + 1 < page.rows && !masked(r + 1, c);
  if ((has_above && luminance(page, r - 1, c) < t.dark_lum) || (has_below && luminance(page, r + 1, c) < t.dark_lum))
    return own;
  const auto paper = [&](std::size_t rr, std::size_t cc) { return luminance(page, rr, cc) >= t.paper_lum; };
  const bool above = has_above && paper(r - 1, c), below = has_below && paper(r + 1, c);
  if (above && below) {
    const Fill a = colour_at(page, r - 1, c), b = colour_at(page, r + 1, c);
    Fill f{};
    // The sum is taken as int, so it cannot overflow a byte: 250 and 241 give 245.
    for (int k = 0; k < 3; ++k) f.c[k] = static_cast<std::uint8_t>((a.c[k] + b.c[k]) / 2);
    return f;
  }
  if (above) return colour_at(page, r - 1, c);
  if (below) return colour_at(page, r + 1, c);

  // Distance 1 was tested above, so the walk starts at 2. The nearest paper wins, and the upper
  // row wins a tie; r >= k keeps the unsigned subtraction from wrapping.
  for (std::size_t k = 2; k <= t.max_walk; ++k) {
    if (r >= k && !masked(r - k, c) && paper(r - k, c)) return colour_at(page, r - k, c);
    if (r + k < page.rows && !masked(r + k, c) && paper(r + k, c)) return colour_at(page, r + k, c);
  }

  std::vector<std::uint8_t> samples[3];
  const std::int64_t radius = t.window_radius;
  for (std::int64_t dy = -radius; dy <= radius; ++dy)
    for (std::int64_t dx = -radius; dx <= radius; ++dx) {
      const std::int64_t rr = static_cast<std::int64_t>(r) + dy, cc = static_cast<std::int64_t>(c) + dx;
      if (rr < 0 || cc < 0 || rr >= static_cast<std::int64_t>(page.rows) || cc >= static_cast<std::int64_t>(page.cols))
        continue;
      const auto ur = static_cast<std::size_t>(rr), uc = static_cast<std::size_t>(cc);
      if (masked(ur, uc) || !paper(ur, uc)) continue;
      const Fill s = colour_at(page, ur, uc);
      for (int k = 0; k < 3; ++k) samples[k].push_back(s.c[k]);
    }
  // The three lists grow together, so one test covers them all. Without any paper in the window
  // the pixel keeps its colour.
  if (samples[0].empty()) return own;
  Fill f{};
  for (int k = 0; k < 3; ++k) {
    std::vector<std::uint8_t>& v = samples[k];
    std::sort(v.begin(), v.end());
    f.c[k] = middle_median<std::uint8_t>(v);
  }
  return f;
}

Array3<std::uint8_t> repaint_masked_runs(const config::PageTextOptions& options, const Array3<std::uint8_t>& page,
                                         const Array2<std::uint8_t>& mask) {
  Array3<std::uint8_t> out = page;
  // The loops below index mask and page with the same r and c and write three channels, so they
  // rely on this check.
  if (page.rows == 0 || page.cols == 0 || page.channels < 3 || mask.rows != page.rows || mask.cols != page.cols)
    return out;
  for (std::size_t r = 0; r < page.rows; ++r) {
    const std::uint8_t* m = mask.row(r);
    for (std::size_t c = 0; c < page.cols;) {
      if (m[c] == 0) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < page.cols && m[end] != 0) ++end;
      // Length is measured along the row, up to the first unmasked pixel; shorter runs stay as
      // printed.
      if (end - c >= options.nostaff_minrun)
        for (std::size_t x = c; x < end; ++x) {
          const Fill f = line_fill(page, mask, r, x);
          std::uint8_t* p = &out.data[(r * page.cols + x) * page.channels];
          p[0] = f.c[0];
          p[1] = f.c[1];
          p[2] = f.c[2];
        }
      c = end;
    }
  }
  return out;
}

Array3<std::uint8_t> erase_staff_lines(const config::PageTextOptions& options, const Array3<std::uint8_t>& page,
                                       const Array2<std::uint8_t>& mask, const std::vector<StaffBand>& bands) {
  return repaint_masked_runs(options, page, band_rows_mask(mask, bands));
}

}  // namespace kyv::pipeline::page_text
