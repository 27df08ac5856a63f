#pragma once
// A staff line chained from line fragments.
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

struct StaffLineSegment {
  std::size_t index = 0;                      // position in the list it was built in
  std::vector<RotatedBoundingBox> fragments;  // by centre x
  // Upright extent of the fragments, their angles ignored.
  float min_x = std::numeric_limits<float>::max();
  float max_x = -std::numeric_limits<float>::max();
  float min_y = std::numeric_limits<float>::max();
  float max_y = -std::numeric_limits<float>::max();

  StaffLineSegment() = default;
  StaffLineSegment(std::size_t index, std::vector<RotatedBoundingBox> fragments);

  // The first fragment whose x range, widened by
  // staff_line_segment_x_tolerance on both sides, holds x; null when none does.
  const RotatedBoundingBox* get_at(double x) const;
  // This segment's fragments, then those of other not already present (same
  // centre within 0.001 px); this segment's index.
  StaffLineSegment merge(const StaffLineSegment& other) const;
  // Whether some fragment of this segment overlaps some fragment of other.
  bool is_overlapping(const StaffLineSegment& other) const;

  // The line's y at x, along the fragment that covers x (within
  // staff_line_segment_x_tolerance) or else the one centred nearest; none
  // without fragments.
  std::optional<float> get_center_extrapolated(float x) const;
};

}  // namespace kyv::staff
