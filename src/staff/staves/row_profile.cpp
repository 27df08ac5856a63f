/*
 * Counts the inked pixels of each mask row within a column band, scales the counts to z-scores and
 * returns the rows that find_peaks picks. Height 0 therefore means the mean of the padded profile,
 * and prominence 1 means one standard deviation.
 */
#include "staff/staves/row_profile.hpp"

#include <algorithm>
#include <cmath>

#include "staff/staves/peaks.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {

std::vector<std::size_t> row_profile_peaks(const Array2<std::uint8_t>& mask, std::size_t first, std::size_t end,
                                           float u) {
  std::vector<std::size_t> rows;
  if (!(first < end) || mask.rows == 0 || first >= mask.cols) return rows;
  const std::size_t last = std::min(mask.cols, end);
  // The zero at each end lets the first and last mask rows be peaks; it shifts indices by one,
  // which the final loop takes back.
  std::vector<double> profile(mask.rows + 2, 0.0);
  for (std::size_t r = 0; r < mask.rows; ++r) {
    const std::uint8_t* row = mask.row(r);
    std::size_t n = 0;
    for (std::size_t c = first; c < last; ++c) n += row[c] != 0;
    profile[r + 1] = static_cast<double>(n);
  }
  double mean = 0.0;
  for (double v : profile) mean += v;
  mean /= static_cast<double>(profile.size());
  double var = 0.0;
  for (double v : profile) var += (v - mean) * (v - mean);
  const double sd = std::sqrt(var / static_cast<double>(profile.size()));
  // Since the padding is zero, a band without ink has no spread and must stop before the division.
  if (!(sd > 0.0) || !std::isfinite(sd)) return rows;
  for (double& v : profile) v = (v - mean) / sd;
  for (std::size_t p : find_peaks(profile, 0.0, detection_consts().line_peak_distance_units * u, 1.0))
    if (p != 0 && p - 1 < mask.rows) rows.push_back(p - 1);
  return rows;
}

}  // namespace kyv::staff
