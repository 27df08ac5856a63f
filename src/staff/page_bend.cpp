/*
 * Measures how far the centre line of each five-line staff strays from a straight fit, in staff
 * units, and calls the page bent when the upper median stray exceeds bend_units.
 */
#include "staff/page_bend.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/line_fit.hpp"
#include "staff/domain.hpp"

namespace kyv::staff {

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
    // Pushed together with its curve, so bends[i] belongs to curves[i].
    out.bends.push_back(static_cast<float>(geometry::max_line_fit_residual(curve.xs, curve.ys) / s.unit));
    out.curves.push_back(std::move(curve));
  }
  if (!out.bends.empty()) {
    std::vector<float> sorted = out.bends;
    std::sort(sorted.begin(), sorted.end());
    // Of four bends, index 2 is the third smallest, so two bowed staves are enough.
    out.bent = sorted[sorted.size() / 2] > page_flatten_consts().bend_units;
  }
  return out;
}

}  // namespace kyv::staff
