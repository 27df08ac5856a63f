/*
 * Judges at a given x whether short dark dashes bridge the white space between staves.
 * dash_gaps_at settles on one pixel column, then cuts each gap between neighbouring bands into
 * dark and white runs, and dashed_enough counts the gaps that pass. is_dashed_barline_at chains
 * the two and supplies the bands, which must come top to bottom.
 */
#include "staff/barlines/dashed_barline.hpp"

#include <algorithm>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

using detail::barline_ink;
using detail::nearest_row;

// The column of the seven around x with the most ink over the bands' rows;
// the leftmost of equals.
long long dash_column(const Array3<std::uint8_t>& page, const std::vector<Span>& bands, float x) {
  const long long c = nearest_row(x);
  const long long r0 = nearest_row(bands.front().top), r1 = nearest_row(bands.back().bottom);
  long long best = c - 3;
  std::size_t most = 0;
  for (long long col = c - 3; col <= c + 3 && r0 <= r1; ++col) {
    std::size_t n = 0;
    for (long long r = r0; r <= r1; ++r) n += barline_ink(page, r, col) ? 1 : 0;
    // A strictly larger count is needed to move best, so a window without ink stays at c - 3.
    if (n > most) {
      most = n;
      best = col;
    }
  }
  return best;
}

}  // namespace

std::vector<DashGap> dash_gaps_at(const Array3<std::uint8_t>& page, const std::vector<Span>& bands, float x,
                                  float unit) {
  if (!(unit > 0.0f) || bands.size() < 2) return {};
  const DashedBarlineThresholds& k = dashed_barline_consts();
  const long long col = dash_column(page, bands, x);
  auto dark = [&](long long r) {
    return barline_ink(page, r, col - 1) || barline_ink(page, r, col) || barline_ink(page, r, col + 1);
  };
  std::vector<DashGap> gaps;
  for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
    DashGap g;
    // The bands' own edge rows are left out. When two bands touch or overlap, r0 exceeds r1 and
    // the gap is recorded with no dashes and no white.
    const long long r0 = nearest_row(bands[i].bottom) + 1, r1 = nearest_row(bands[i + 1].top) - 1;
    for (long long r = r0; r <= r1;) {
      const bool d = dark(r);
      long long end = r;
      while (end <= r1 && dark(end) == d) ++end;
      const float length = static_cast<float>(end - r) / unit;
      // A dark run outside the dash lengths counts as neither dash nor white. With a unit of 10, a
      // run of 12 rows measures 1.2 units.
      if (!d)
        g.longest_white = std::max(g.longest_white, length);
      else if (length >= k.dash_min_units && length <= k.dash_max_units)
        ++g.dashes;
      r = end;
    }
    gaps.push_back(g);
  }
  return gaps;
}

bool dashed_enough(const std::vector<DashGap>& gaps) {
  const DashedBarlineThresholds& k = dashed_barline_consts();
  std::uint64_t dashed = 0;
  for (const DashGap& g : gaps)
    if (g.dashes >= k.dashes_per_gap && g.longest_white <= k.dash_gap_max_units) ++dashed;
  return dashed >= k.dashed_gaps;
}

bool is_dashed_barline_at(const MultiStaff& system, const Array3<std::uint8_t>* page, bool dashed_switch, float unit,
                          float x) {
  if (!page || !dashed_switch) return false;
  return dashed_enough(dash_gaps_at(*page, staff_bands_at(system, x), x, unit));
}

}  // namespace kyv::staff
