#pragma once
// A line of the one-line staff pass as traced through the staff mask.
#include <vector>

namespace kyv::staff {

// A traced line: its first and last column, and the row at each mask column (-1 where none).
struct LineTrace {
  float min_x = 0.0f;
  float max_x = 0.0f;
  std::vector<float> ys;
};

}  // namespace kyv::staff
