#include "staff/connector_boxes.hpp"

namespace kyv::staff {

BoxesInBand boxes_in_band(const std::vector<RotatedBoundingBox>& boxes, float unit, float min_height,
                          float max_width) {
  BoxesInBand out;
  out.verdicts.reserve(boxes.size());
  for (const RotatedBoundingBox& b : boxes) {
    // Comparisons with NaN are false, so a box without a size is refused.
    const bool keep = b.width <= max_width * unit && b.height >= min_height * unit;
    out.verdicts.push_back(keep ? 1 : 0);
    if (keep) out.kept.push_back(b);
  }
  return out;
}

}  // namespace kyv::staff
