/*
 * Finds the peaks of a one-dimensional profile and thins them by height, prominence and distance,
 * in that order. Prominence is measured on the whole profile, not among the surviving peaks, and
 * the result is in rising index order.
 */
#include "staff/staves/peaks.hpp"

#include <algorithm>
#include <cmath>

namespace kyv::staff {
namespace {

// A flat top yields one peak at its middle, rounded down: in 0, 2, 2, 2, 1 the plateau spans 1 to
// 3 and gives 2. The first and last samples cannot be peaks.
std::vector<std::size_t> local_maxima(const std::vector<double>& x) {
  std::vector<std::size_t> peaks;
  const std::size_t n = x.size();
  std::size_t i = 1;
  while (i + 1 < n) {
    if (x[i - 1] < x[i]) {
      std::size_t j = i + 1;
      while (j < n && x[j] == x[i]) ++j;
      if (j == n) break;  // the plateau runs to the last sample
      if (x[j] < x[i]) peaks.push_back((i + j - 1) / 2);
      i = j;
    } else {
      ++i;
    }
  }
  return peaks;
}

// Walks out each way until something higher, and measures from the higher of the two lows. For the
// 5 in 0, 5, 3, 8 these are 0 and 3, so the result is 2.
double prominence_of(const std::vector<double>& x, std::size_t p) {
  const double top = x[p];
  double left = top;
  for (std::size_t k = p; k-- > 0;) {
    if (x[k] > top) break;
    left = std::min(left, x[k]);
  }
  double right = top;
  for (std::size_t k = p + 1; k < x.size(); ++k) {
    if (x[k] > top) break;
    right = std::min(right, x[k]);
  }
  return top - std::max(left, right);
}

}  // namespace

std::vector<std::size_t> find_peaks(const std::vector<double>& profile, std::optional<double> height,
                                    std::optional<double> distance, std::optional<double> prominence) {
  if (profile.size() < 3) return {};
  std::vector<std::size_t> peaks = local_maxima(profile);
  if (height) std::erase_if(peaks, [&](std::size_t p) { return !(*height <= profile[p]); });
  if (prominence) std::erase_if(peaks, [&](std::size_t p) { return !(prominence_of(profile, p) >= *prominence); });
  if (distance && peaks.size() > 1) {
    // Highest first (the lower index among equals), each kept unless a kept
    // peak stands strictly nearer than the distance.
    std::vector<std::size_t> order = peaks;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return profile[a] > profile[b]; });
    std::vector<std::size_t> kept;
    for (std::size_t p : order) {
      bool near = std::any_of(kept.begin(), kept.end(), [&](std::size_t k) {
        return std::fabs(static_cast<double>(k) - static_cast<double>(p)) < *distance;
      });
      if (!near) kept.push_back(p);
    }
    // kept is in order of height, so the index order has to be restored.
    std::sort(kept.begin(), kept.end());
    peaks = std::move(kept);
  }
  return peaks;
}

}  // namespace kyv::staff
