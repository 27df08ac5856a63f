#pragma once
// Internal: the ink pieces of a small page window, 8-connected and numbered
// in raster order, and their stitching into strokes across short gaps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "staff/connectors/stroke_records.hpp"

namespace kyv::staff::detail {

inline constexpr std::int32_t kUnlabelled = -1;

struct Component {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // ends exclusive
};

// 8-connected components of the window's ink, numbered in the order a
// row-by-row scan meets them; labels gets each pixel's number (-1 for paper).
// Throws std::length_error past what 32-bit labels number.
std::vector<Component> label_components(const InkWindow& w, std::vector<std::int32_t>& labels);

std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t x);

// Unites every two components (l, m), l < m, taken in ascending order, that
// share at least half the narrower one's columns and lie at most max_gap
// rows apart: m's root becomes the parent of l's. Returns the parent list.
std::vector<std::int32_t> stitch(const std::vector<Component>& comps, std::size_t rows, float max_gap);

// Per component, the bounding box of the stitched group it is the root of;
// none for a component that is no root.
std::vector<std::optional<Component>> group_boxes(const std::vector<Component>& comps,
                                                  std::vector<std::int32_t>& parent);

}  // namespace kyv::staff::detail
