#pragma once
// Box filters over the candidate boxes of bar lines and connectors.
#include <cstdint>
#include <vector>

#include "staff/records.hpp"

namespace kyv::staff {

struct BoxesInBand {
  std::vector<RotatedBoundingBox> kept;  // in input order
  std::vector<std::int32_t> verdicts;    // one per input box: 1 kept, 0 refused
};

// Keeps each box at most max_width × unit wide and at least min_height × unit
// tall; a width or height that is not a number refuses the box. Step 7 passes
// the median note-head height as unit to keep bar-line candidates.
BoxesInBand boxes_in_band(const std::vector<RotatedBoundingBox>& boxes, float unit, float min_height,
                          float max_width);

}  // namespace kyv::staff
