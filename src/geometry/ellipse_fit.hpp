#pragma once
// Ellipses fitted to point lists and ellipse outlines drawn from whole-number
// parameters.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/point.hpp"
#include "geometry/min_area_box.hpp"

namespace kyv::geometry {

// Full axis lengths as width <= height, angle in degrees. Five points use the
// direct fit with the ellipse constraint, six or more a general conic fit;
// fewer, or any failure of the fit, give ok = false.
BoxFit estimate_ellipse(const std::vector<kyv::Point>& points);

// Polygon of the arc from min(start, end) to max(start, end) degrees; steps
// below 2 draw every degree; repeated consecutive points appear once.
std::vector<kyv::Point> integer_ellipse_polygon(int cx, int cy, int half_a, int half_b, int rotation, int arc_start,
                                                int arc_end, int step);

// Minimum-norm least-squares solution of the rows x cols system (row-major)
// through the eigenvectors of the normal matrix; empty for no columns, or
// when the matrix holds fewer than rows x cols values or rhs fewer than rows.
std::vector<double> solve_least_squares(const std::vector<double>& matrix, std::size_t rows, std::size_t cols,
                                        const std::vector<double>& rhs);

}  // namespace kyv::geometry
