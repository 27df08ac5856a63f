#pragma once
// Border following on an 8-connected foreground: the outer borders of the
// regions of a mask and the borders of their holes, numbered in raster order,
// nested in a tree and returned in a depth-first order of that tree.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"

namespace kyv::geometry {

using Contour = std::vector<kyv::Point>;  // whole-number coordinates: x = column, y = row
using Contours = std::vector<Contour>;

// Which borders are kept. Any value of 2 or more keeps the nesting.
enum class RetrievalMode : int {
  kOutermost = 0,  // outer borders whose parent is the frame
  kFlat = 1,       // every border, all children of the root
  kNested = 2,     // every border with its nesting
};

// Which traced pixels are kept. Any value other than 0 keeps the turns only.
enum class ApproxMethod : int {
  kAllPixels = 0,
  kTurnsOnly = 1,
};

// Links of one contour as positions in the returned list, -1 where none.
struct ContourLinks {
  int next = -1;
  int previous = -1;
  int first_child = -1;
  int parent = -1;
  bool operator==(const ContourLinks&) const = default;
};

struct TracedContours {
  kyv::geometry::Contours contours;
  std::vector<ContourLinks> hierarchy;  // one entry per contour
};

// Every non-zero byte is foreground. An empty or all-zero image gives no contour.
Contours find_contours(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode, ApproxMethod method);
TracedContours find_contours_with_hierarchy(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode,
                                            ApproxMethod method);

}  // namespace kyv::geometry
