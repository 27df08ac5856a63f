#pragma once
// Flattening of a bowed page: every column is moved up or down so that the
// centre line of each staff lies level, rows between staves by the blend of
// the two staves' shifts.
#include <cstddef>
#include <utility>
#include <vector>

#include "image/convert.hpp"

namespace kyv::image::flatten {

// The centre line of one five-line staff: sample positions along it
// (ascending) and the mean line position at each. Only the first
// min(xs, ys) entries count.
struct Guide {
  std::vector<double> xs;
  std::vector<double> ys;
};

// (intercept a, slope b) of the least-squares line y = a + b x; (0, 0) without points.
std::pair<double, double> chord_of(const Guide& curve);
// Largest distance of a point from that line; 0 without points.
double bend_of(const Guide& curve);
// The curve's y at x by linear interpolation, held at both ends.
double y_at(const Guide& curve, double x);

// Curves whose reference row is not a number are passed over.
Color flatten(const Color& image, const std::vector<Guide>& curves);

// A turn about the centre ((cols - 1) / 2, (rows - 1) / 2) of an image cols
// by rows, so that lines climbing `slope` rows a column lie level. A slope
// of 0 (or not a number) is no turn.
struct Turn {
  Turn(double slope, std::size_t cols, std::size_t rows);
  bool none() const { return none_; }
  // The point of the unturned image that (x, y) of the turned one comes from;
  // (x, y) itself for no turn.
  std::pair<double, double> source(double x, double y) const;
  std::pair<double, double> centre() const { return {cx_, cy_}; }

 private:
  bool none_;
  double c_ = 1.0, s_ = 0.0, cx_, cy_;
};

// The page turned about its centre so that lines climbing `slope` rows a
// column lie level: a page scanned or photographed askew is turned back as a
// whole, so that its bar lines, stems and brackets stand upright again, which
// shifting the columns alone leaves leaning. Bilinear; what comes from beyond
// the page is white. A slope of 0 (or not a number) leaves the page alone.
Color level(const Color& image, double slope);

}  // namespace kyv::image::flatten
