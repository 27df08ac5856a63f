#pragma once
// Straight-line fits of point series.
#include <vector>

namespace kyv::geometry {

// The largest absolute residual of the least-squares line y = a + b x through
// the paired points (slope 0 when the xs do not vary); 0 for no points.
double max_line_fit_residual(const std::vector<double>& xs, const std::vector<double>& ys);

}  // namespace kyv::geometry
