/*
 * Measures a system of staves at a given column, from the sampled line positions of its staves and
 * the pixels of the page. staff_bands_at turns the samples nearest to x into bands; band_cover
 * weighs vertical intervals against a band, and band_ink_shares counts the dark rows in one.
 * gap_ink_shares joins the two steps for the spaces between bands, and paper_and_line_luminance
 * reads the greys of the whole system. The functions keep no state, so they can be called in any
 * order.
 */
#include "staff/barlines/barline_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/median.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"
#include "staff/base/units.hpp"

namespace kyv::staff {
namespace detail {

bool barline_ink(const Array3<std::uint8_t>& page, long long row, long long col) {
  return luminance_or_paper(page, row, col) < 128.0f;
}

long long nearest_row(float v) {
  // Converting NaN or an infinity to an integer is undefined in C++, so such values become 0.
  // Columns are rounded with this function too.
  if (!std::isfinite(v)) return 0;
  return static_cast<long long>(std::round(static_cast<double>(v)));
}

}  // namespace detail

namespace {

const StaffPoint* nearest_sample(const Staff& s, float x) {
  const StaffPoint* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (const StaffPoint& p : s.samples) {
    const float d = std::fabs(p.x - x);
    // The strict comparison keeps the earlier of two equally near samples. The result points into
    // s.samples and is null when there are none.
    if (!best || d < best_d) {
      best = &p;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

float system_unit(const MultiStaff& system) { return system_x_range_and_unit(system).unit; }

SystemFrame system_frame(const MultiStaff& system) {
  SystemFrame f;
  f.unit = system_unit(system);
  // Without staves the extremes below would keep their starting values, so the frame returns early
  // with valid still false.
  if (system.staves.empty()) return f;
  f.valid = true;
  float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
  f.top = std::numeric_limits<float>::max();
  f.bottom = std::numeric_limits<float>::lowest();
  for (const Staff& s : system.staves) {
    left = std::min(left, s.min_x);
    right = std::max(right, s.max_x);
    f.top = std::min(f.top, s.min_y);
    f.bottom = std::max(f.bottom, s.max_y);
  }
  // The floor of 1 lets a caller divide by the height even for a flat system.
  f.height = std::max(f.bottom - f.top, 1.0f);
  const float edge = printed_barline_consts().edge_units;
  f.left_inner = left + edge * f.unit;
  f.right_inner = right - edge * f.unit;
  return f;
}

std::vector<Span> staff_bands_at(const MultiStaff& system, float x) {
  std::vector<Span> bands;
  for (const Staff& s : system.staves) {
    if (s.kind == StaffKind::one_line) continue;
    const StaffPoint* p = nearest_sample(s, x);
    if (!p) continue;
    // Lines left over after the last full block of five are ignored: 12 values give the blocks 0
    // to 4 and 5 to 9. The bands come in staff order and are not sorted by height on the page.
    for (std::size_t i = 0; i + 4 < p->ys.size(); i += 5)
      if (p->ys[i + 4] > p->ys[i]) bands.push_back({p->ys[i], p->ys[i + 4]});
  }
  return bands;
}

float covered_length(const std::vector<Span>& intervals, float a, float b) {
  std::vector<Span> clipped;
  for (const Span& s : intervals) {
    const Span c{std::max(s.top, a), std::min(s.bottom, b)};
    if (c.bottom > c.top) clipped.push_back(c);
  }
  // The merge below looks just at the next interval, so it needs them ordered by top. Clipped to
  // [0, 10], the intervals [0, 4], [2, 6] and [8, 9] merge into runs of 6 and 1, a total of 7,
  // with the overlap counted once.
  std::stable_sort(clipped.begin(), clipped.end(), [](const Span& l, const Span& r) { return l.top < r.top; });
  float total = 0.0f;
  for (std::size_t i = 0; i < clipped.size();) {
    Span run = clipped[i++];
    while (i < clipped.size() && clipped[i].top <= run.bottom) run.bottom = std::max(run.bottom, clipped[i++].bottom);
    total += run.bottom - run.top;
  }
  return total;
}

float band_cover(const std::vector<Span>& intervals, const Span& band) {
  const float h = band.bottom - band.top;
  // Written as a negation so that a NaN height also gives 0, like an empty or inverted band.
  if (!(h > 0.0f)) return 0.0f;
  return covered_length(intervals, band.top, band.bottom) / h;
}

std::vector<float> band_ink_shares(const Array3<std::uint8_t>& page, long long column, const std::vector<Span>& bands) {
  std::vector<float> shares;
  shares.reserve(bands.size());
  const bool inside = detail::colour_page(page) && column >= 0 && column < static_cast<long long>(page.cols);
  for (const Span& b : bands) {
    // Leaves out the rows of the bounding lines themselves: a band from 10 to 20 is read in rows
    // 11 to 19, nine in all.
    const long long r0 = detail::nearest_row(b.top) + 1, r1 = detail::nearest_row(b.bottom) - 1;
    if (!inside || r1 < r0) {
      // A column off the page, a page that colour_page refuses or a band without inner rows still
      // gets an entry, so shares stay aligned with bands by index.
      shares.push_back(0.0f);
      continue;
    }
    std::size_t ink = 0;
    for (long long r = r0; r <= r1; ++r) ink += detail::barline_ink(page, r, column) ? 1 : 0;
    shares.push_back(static_cast<float>(ink) / static_cast<float>(r1 - r0 + 1));
  }
  return shares;
}

std::vector<float> gap_ink_shares(const MultiStaff& system, const Array3<std::uint8_t>& page, float x) {
  const std::vector<Span> bands = staff_bands_at(system, x);
  if (bands.size() < 2) return {};
  std::vector<Span> gaps;
  // Bands that touch or overlap make a gap with no inner rows, which band_ink_shares scores as 0.
  for (std::size_t i = 0; i + 1 < bands.size(); ++i) gaps.push_back({bands[i].bottom, bands[i + 1].top});
  const long long c = detail::nearest_row(x);
  std::vector<float> best(gaps.size(), 0.0f);
  // Looking one column to each side allows for a stroke that is a pixel off x. The best is kept
  // per gap, so different gaps may take theirs from different columns.
  for (long long col = c - 1; col <= c + 1; ++col) {
    const std::vector<float> shares = band_ink_shares(page, col, gaps);
    for (std::size_t g = 0; g < gaps.size(); ++g) best[g] = std::max(best[g], shares[g]);
  }
  return best;
}

std::optional<std::pair<float, float>> paper_and_line_luminance(const MultiStaff& system,
                                                                const Array3<std::uint8_t>& page) {
  if (!detail::colour_page(page)) return std::nullopt;
  std::vector<float> paper, line;
  for (const Staff& s : system.staves)
    for (const StaffPoint& p : s.samples) {
      const long long c = detail::nearest_row(p.x);
      if (c < 0 || c >= static_cast<long long>(page.cols) || p.ys.size() < 5) continue;
      for (std::size_t i = 0; i + 4 < p.ys.size(); i += 5) {
        for (std::size_t k = i; k < i + 5; ++k) {
          const long long r = detail::nearest_row(p.ys[k]);
          // Takes the darkest of three rows, so a line position that is one pixel off still reads
          // the line and not the paper beside it.
          float darkest = 255.0f;
          for (long long rr = r - 1; rr <= r + 1; ++rr)
            darkest = std::min(darkest, detail::luminance_or_paper(page, rr, c));
          line.push_back(darkest);
        }
        // Paper is read halfway between neighbouring lines, four readings per block: lines at 10
        // and 20 are read at row 15.
        for (std::size_t k = i; k + 1 < i + 5; ++k)
          paper.push_back(detail::luminance_or_paper(page, detail::nearest_row((p.ys[k] + p.ys[k + 1]) / 2.0f), c));
      }
    }
  // This test has to come first, as both medians are dereferenced below without a check of their
  // own.
  if (paper.empty() || line.empty()) return std::nullopt;
  return std::make_pair(*upper_median(std::move(paper)), *upper_median(std::move(line)));
}

}  // namespace kyv::staff
