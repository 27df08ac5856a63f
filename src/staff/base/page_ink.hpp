#pragma once
// Internal: the luminance of a page pixel as Step 7's ink tests read it, and
// the pixel bound of a coordinate.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace kyv::staff::detail {

// 0.299 red + 0.587 green + 0.114 blue of the first three channels, in float.
inline float luminance(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c) {
  const std::uint8_t* px = &page.data[(r * page.cols + c) * page.channels];
  return 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
}

// The same with a pixel outside the page counting as white paper.
inline float luminance_or_paper(const Array3<std::uint8_t>& page, long long r, long long c) {
  if (r < 0 || c < 0 || r >= static_cast<long long>(page.rows) || c >= static_cast<long long>(page.cols)) return 255.0f;
  return luminance(page, static_cast<std::size_t>(r), static_cast<std::size_t>(c));
}

inline bool colour_page(const Array3<std::uint8_t>& page) { return page.channels >= 3 && !page.empty(); }

// A coordinate turned into a pixel bound within an extent of n pixels:
// rounded, and held to 0 to n (NaN gives 0).
inline std::size_t pixel_bound(float v, std::size_t n) {
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  return r >= static_cast<double>(n) ? n : static_cast<std::size_t>(r);
}

}  // namespace kyv::staff::detail
