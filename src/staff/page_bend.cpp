#include "staff/page_bend.hpp"

#include <algorithm>
#include <cmath>

#include "staff/domain.hpp"

namespace kyv::staff {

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
  const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(ys[i] - (my + slope * (xs[i] - mx))));
  return worst;
}

PageBend flattening_curves(const std::vector<Staff>& staves) {
  PageBend out;
  for (const Staff& s : staves) {
    if (s.kind != StaffKind::five_line || s.samples.size() <= 2 || !(s.unit > 0.0f)) continue;
    StaffCurve curve;
    for (const StaffPoint& p : s.samples) {
      if (p.ys.size() != 5) continue;
      double sum = 0.0;
      for (float y : p.ys) sum += y;
      curve.xs.push_back(p.x);
      curve.ys.push_back(sum / 5.0);
    }
    if (curve.xs.size() < 3) continue;
    out.bends.push_back(static_cast<float>(max_line_fit_residual(curve.xs, curve.ys) / s.unit));
    out.curves.push_back(std::move(curve));
  }
  if (!out.bends.empty()) {
    std::vector<float> sorted = out.bends;
    std::sort(sorted.begin(), sorted.end());
    out.bent = sorted[sorted.size() / 2] > page_flatten_consts().bend_units;
  }
  return out;
}

}  // namespace kyv::staff
