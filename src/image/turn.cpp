// The turn's own arithmetic, apart from the kernels that apply it, so that
// what only maps points (the ink map's readers and writers) needs no kernel.
#include <cmath>

#include "image/flatten.hpp"

namespace kyv::image::flatten {

Turn::Turn(double slope, std::size_t cols, std::size_t rows)
    : none_(!(std::fabs(slope) > 0.0) || !std::isfinite(slope)),
      cx_((static_cast<double>(cols) - 1.0) * 0.5),
      cy_((static_cast<double>(rows) - 1.0) * 0.5) {
  if (none_) return;
  const double angle = std::atan(slope);
  c_ = std::cos(angle);
  s_ = std::sin(angle);
}

std::pair<double, double> Turn::source(double x, double y) const {
  if (none_) return {x, y};
  const double u = x - cx_, v = y - cy_;
  return {cx_ + u * c_ - v * s_, cy_ + u * s_ + v * c_};
}

}  // namespace kyv::image::flatten
