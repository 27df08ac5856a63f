#pragma once
// 256-bin counting of image windows, shared by the kernels that histogram them.
#include <array>
#include <cstddef>
#include <cstdint>

#include "image/simd.hpp"

namespace kyv::image::support {

using Counts = std::array<std::uint64_t, 256>;

// Adds the window of `rows` runs of `cols` bytes, `stride` bytes apart, to h.
// The vector level counts four interleaved columns into four partial
// histograms and adds them at the end; the counts are the same.
inline void count_window(const std::uint8_t* p, std::size_t stride, std::size_t rows, std::size_t cols, Counts& h,
                         simd::Level level) {
  if (level == simd::Level::plain) {
    for (std::size_t y = 0; y < rows; ++y, p += stride)
      for (std::size_t i = 0; i < cols; ++i) ++h[p[i]];
    return;
  }
  std::array<std::array<std::uint64_t, 256>, 4> part{};
  for (std::size_t y = 0; y < rows; ++y, p += stride) {
    std::size_t i = 0;
    for (; i + 4 <= cols; i += 4) {
      ++part[0][p[i]];
      ++part[1][p[i + 1]];
      ++part[2][p[i + 2]];
      ++part[3][p[i + 3]];
    }
    for (; i < cols; ++i) ++part[0][p[i]];
  }
  for (std::size_t v = 0; v < 256; ++v) h[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

}  // namespace kyv::image::support
