/*
 * Fits a least-squares line by centring both series on their means, then rescans the points for
 * the largest absolute error; the longer series is cut to the shorter.
 */
#include "geometry/line_fit.hpp"

#include <algorithm>
#include <cmath>

namespace kyv::geometry {

double max_line_fit_residual(const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return 0.0;
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += (xs[i] - mx) * (xs[i] - mx);
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  // Equal xs leave sxx at 0, so the line becomes flat through my.
  const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(ys[i] - (my + slope * (xs[i] - mx))));
  return worst;
}

}  // namespace kyv::geometry
