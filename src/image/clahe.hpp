#pragma once
// Contrast-limited adaptive histogram equalisation on a grid of tiles: each
// tile gets a clipped, redistributed histogram and a lookup table, and every
// pixel is mapped through its four nearest tiles with bilinear weights.
#include <cstddef>
#include <utility>

#include "image/convert.hpp"
#include "image/simd.hpp"

namespace kyv::image {

// 8 x 8 tiles, clip limit 2.0.
Gray apply_clahe(const Gray& image);
Gray apply_clahe(const Gray& image, std::size_t tile_rows, std::size_t tile_cols, float clip_limit);

namespace detail {
// tiles: (tiles along the rows, tiles along the columns), both at least 1.
// A clip limit of 0 or below turns clipping off.
Gray apply_clahe_with_params(const Gray& image, float clip_limit, std::pair<std::size_t, std::size_t> tiles,
                             simd::Level level);
}  // namespace detail

}  // namespace kyv::image
