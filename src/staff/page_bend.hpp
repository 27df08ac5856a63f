#pragma once
// Whether a page's staves bow, as on a page photographed lying in an open
// book, or all climb or fall together, as on a page scanned or photographed
// askew, and the guides that lay such a page flat and level.
#include <vector>

#include "staff/records.hpp"

namespace kyv::staff {

// One staff's centre line: its sample xs and the mean of its five lines at each.
struct StaffCurve {
  std::vector<double> xs;
  std::vector<double> ys;
};

struct PageBend {
  // The guides for flattening: each measured staff's centre line on a bent
  // page; on a page that is only tilted, straight lines of the staves'
  // median slope through each staff's middle, across the whole page.
  std::vector<StaffCurve> curves;
  std::vector<float> bends;  // each measured staff's worst stray from its chord, in units
  bool bent = false;         // the upper median bend exceeds bend_units
  float tilt = 0;            // how far the median slope climbs or falls across the page, in units
  bool tilted = false;       // that exceeds tilt_units
};

// Five-line staves of more than two samples and a positive unit are measured.
// The tilt is measured across `page_width` columns (none when 0).
PageBend flattening_curves(const std::vector<Staff>& staves, double page_width = 0);

}  // namespace kyv::staff
