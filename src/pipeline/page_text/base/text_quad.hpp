#pragma once
// A detected text box: four corners in pixels of the image the detector was
// given, x along the columns, y along the rows.
#include <array>

namespace kyv::pipeline::page_text {

struct QuadPoint {
  double x = 0.0, y = 0.0;
  bool operator==(const QuadPoint&) const = default;
};

// Corners top-left, top-right, bottom-right, bottom-left.
struct TextQuad {
  std::array<QuadPoint, 4> corners;
  bool operator==(const TextQuad&) const = default;
};

}  // namespace kyv::pipeline::page_text
