#pragma once

namespace kyv {

// Image coordinates: x to the right, y downward, in single precision.
struct Point {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Point&) const = default;
};

}  // namespace kyv
