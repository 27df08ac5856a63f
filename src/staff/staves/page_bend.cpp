#include "staff/staves/page_bend.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "geometry/line_fit.hpp"
#include "image/flatten.hpp"
#include "staff/barlines/barline_columns.hpp"
#include "staff/base/domain.hpp"

namespace kyv::staff {

PageBend flattening_curves(const std::vector<Staff>& staves, double page_width) {
  PageBend out;
  std::vector<double> slopes, units;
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
    out.bends.push_back(static_cast<float>(geometry::max_line_fit_residual(curve.xs, curve.ys) / s.unit));
    slopes.push_back(image::flatten::chord_of({curve.xs, curve.ys}).second);
    units.push_back(s.unit);
    out.curves.push_back(std::move(curve));
  }
  if (out.bends.empty()) return out;
  out.bent = *upper_median(out.bends) > page_flatten_consts().bend_units;
  if (!(page_width > 0.0)) return out;

  // A page turned as a whole: every staff climbs alike, so the median slope
  // holds for staves that Step 7 found only in part.
  const double slope = *kyv::upper_median(slopes);
  out.tilt = static_cast<float>(std::fabs(slope) * page_width / *kyv::upper_median(units));
  out.tilted = out.tilt > page_flatten_consts().tilt_units;
  // Shifting columns alone would level the staff lines but leave bar lines,
  // stems and brackets leaning by the page's angle: a tilted page is turned.
  if (!out.bent && out.tilted) out.slope = slope;
  return out;
}

}  // namespace kyv::staff
