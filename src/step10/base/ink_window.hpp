#pragma once
// A rectangle of the page cut from float bounds, and its ink as one bit per
// pixel. Bounds go through the saturating conversion, so NaN, negative and
// huge values land inside the image (or give an empty window), never past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "core/rounding.hpp"
#include "step10/base/ink_pixels.hpp"

namespace kyv::step10 {

// [begin, end) of pixels: each bound cut toward zero and clamped to [0, limit].
struct PixelSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

inline PixelSpan pixel_span(float from, float to, std::size_t limit) {
  const std::size_t a = static_cast<std::size_t>(std::min<std::uint64_t>(pixel_index(from), limit));
  const std::size_t b = static_cast<std::size_t>(std::min<std::uint64_t>(pixel_index(to), limit));
  return {a, std::max(a, b)};
}

struct InkMask {
  PixelSpan cols;
  PixelSpan rows;
  std::vector<std::uint8_t> bits;  // row-major, window coordinates
  std::size_t width() const { return cols.size(); }
  std::size_t height() const { return rows.size(); }
  bool at(std::size_t r, std::size_t c) const { return bits[r * cols.size() + c] != 0; }
};

// Set where the page's luminance (red first) is below the threshold.
inline InkMask luma_mask(const Array3<std::uint8_t>& page, PixelSpan cols, PixelSpan rows, float below) {
  InkMask m{cols, rows, std::vector<std::uint8_t>(cols.size() * rows.size(), 0)};
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c)
      m.bits[r * cols.size() + c] = ink::page_ink(page, rows.begin + r, cols.begin + c, below) ? 1 : 0;
  return m;
}

}  // namespace kyv::step10
