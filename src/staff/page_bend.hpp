#pragma once
// Whether a page's staves bow, as on a page photographed lying in an open
// book, and the centre-line curves that lay such a page flat.
#include <vector>

#include "staff/records.hpp"

namespace kyv::staff {

// One staff's centre line: its sample xs and the mean of its five lines at each.
struct StaffCurve {
  std::vector<double> xs;
  std::vector<double> ys;
};

struct PageBend {
  std::vector<StaffCurve> curves;  // one per measured staff, in staff order
  std::vector<float> bends;        // each measured staff's worst stray from its chord, in units
  bool bent = false;               // the upper median bend exceeds bend_units
};

// Five-line staves of more than two samples and a positive unit are measured.
PageBend flattening_curves(const std::vector<Staff>& staves);

}  // namespace kyv::staff
