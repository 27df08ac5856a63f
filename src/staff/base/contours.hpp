#pragma once
// Step 6: the page's segmentation masks turned into lists of boxes.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "geometry/contour_finder.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// The page's five segmentation masks (255 where the class was found), in the
// order the staff pipeline hands them on.
struct PageMasks {
  const Array2<std::uint8_t>* staff_fragments = nullptr;  // class 4
  const Array2<std::uint8_t>* noteheads = nullptr;        // class 2
  const Array2<std::uint8_t>* layer5 = nullptr;           // class 5
  const Array2<std::uint8_t>* clefs_keys = nullptr;       // class 3
  const Array2<std::uint8_t>* stems_rests = nullptr;      // class 1
};

// The smallest box a clef blob may have, in pixels.
struct ClefContourMinSize {
  float width = 0.0f;
  float height = 0.0f;
};

struct ContoursFact {
  PageMasks masks;
  ClefContourMinSize clef_min;
  ContourFilterNumbers numbers;
};

struct ContourLists {
  std::vector<RotatedBoundingBox> staff_fragments;
  std::vector<RotatedBoundingBox> clefs;
  std::vector<RotatedBoundingBox> stems;
  std::vector<BoundingEllipse> noteheads;
  std::vector<RotatedBoundingBox> bar_lines;    // candidates, sorted out by Step 7
  std::vector<BoundingEllipse> residual_heads;  // empty after Step 6; Step 8 fills it
};

// The contour finder settings of the staff-fragment mask.
geometry::ContourFinder staff_fragment_finder(const ContourFilterNumbers& numbers);

// Step 6's staff fragments of a staff mask (its first pass).
std::vector<RotatedBoundingBox> staff_fragment_boxes(const Array2<std::uint8_t>& mask,
                                                     const ContourFilterNumbers& numbers);

// Five passes of the contour finder: staff fragments, clef blobs, stem and
// rest blobs, note-head ellipses, and bar-line candidates from the stems mask
// dilated down the page. Every mask must be given; the layer-5 mask is not read.
ContourLists contours_from_masks(const ContoursFact& fact);

}  // namespace kyv::staff
