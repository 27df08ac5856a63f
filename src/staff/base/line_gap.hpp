#pragma once
// The line gap of one staff measurement, below the records that store it
// (StaffPoint::unit) and the staff units that take its median.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kyv::staff {

// Mean gap between consecutive line ys; with six lines or more the largest
// gap (between the staves of a grand staff) is left out; 0 under two lines.
inline float sample_line_gap(const std::vector<double>& line_ys) {
  const std::size_t n = line_ys.size();
  if (n < 2) return 0.0f;
  double sum = 0.0;
  double largest = line_ys[1] - line_ys[0];
  for (std::size_t i = 1; i < n; ++i) {
    const double gap = line_ys[i] - line_ys[i - 1];
    sum += gap;
    largest = std::max(largest, gap);
  }
  if (n >= 6) return static_cast<float>((sum - largest) / static_cast<double>(n - 2));
  return static_cast<float>(sum / static_cast<double>(n - 1));
}

}  // namespace kyv::staff
