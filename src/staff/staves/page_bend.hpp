#pragma once
// Whether a page's staves bow, as on a page photographed lying in an open
// book, or all climb or fall together, as on a page scanned or photographed
// askew, and the guides that lay a bent page flat or the slope that turns a
// tilted one level.
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// One staff's centre line: its sample xs and the mean of its five lines at each.
struct StaffCurve {
  std::vector<double> xs;
  std::vector<double> ys;
};

struct PageBend {
  // The guides for flattening a bent page: each measured staff's centre line.
  std::vector<StaffCurve> curves;
  std::vector<float> bends;  // each measured staff's worst stray from its chord, in units
  bool bent = false;         // the upper median bend exceeds bend_units
  float tilt = 0;            // how far the median slope climbs or falls across the page, in units
  bool tilted = false;       // that exceeds tilt_units
  // The staves' median slope (rows a column) that a page tilted but not bent
  // is turned back by as a whole (image::flatten::level); 0 otherwise.
  double slope = 0;
};

// Five-line staves of more than two samples and a positive unit are measured.
// The tilt is measured across `page_width` columns (none when 0).
PageBend flattening_curves(const std::vector<Staff>& staves, double page_width = 0);

}  // namespace kyv::staff
