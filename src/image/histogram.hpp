#pragma once
// 256-bin counting of image windows, shared by the kernels that histogram them.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/simd.hpp"

namespace kyv::image::support {

using Counts = std::array<std::uint64_t, 256>;

constexpr std::size_t kRun = 64;     // bytes the vector level looks at together
constexpr std::size_t kMostly = 48;  // of them equal to the first: counted as a run and the rest
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// The counts of a run of kRun bytes that mostly hold its first byte's value,
// as paper gives: that value with one addition, the others one by one. False,
// counting nothing, when its first eight bytes differ (the quick test that
// keeps busy pixels from paying for the rest) or fewer than kMostly bytes
// hold the value.
inline bool count_mostly_one(const std::uint8_t* q, std::array<std::array<std::uint64_t, 256>, 4>& part) {
  const std::uint8_t first = q[0];
  const std::uint64_t pattern = std::uint64_t{first} * 0x0101010101010101u;
  std::uint64_t differ[kRun / 8];
  for (std::size_t k = 0; k < kRun / 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, q + 8 * k, 8);
    differ[k] = w ^ pattern;
  }
  if (differ[0] != 0) return false;
  std::uint64_t any = 0;
  for (std::size_t k = 1; k < kRun / 8; ++k) any |= differ[k];
  if (any == 0) {
    part[0][first] += kRun;
    return true;
  }
  std::uint64_t other[kRun / 8];  // the top bit of each byte that differs from the first
  std::size_t others = 0;
  for (std::size_t k = 1; k < kRun / 8; ++k) {
    other[k] = (((differ[k] & kLow7) + kLow7) | differ[k]) & ~kLow7;
    others += static_cast<std::size_t>(((other[k] >> 7) * 0x0101010101010101u) >> 56);
  }
  if (others > kRun - kMostly) return false;
  part[0][first] += kRun - others;
  std::size_t t = 1;
  for (std::size_t k = 1; k < kRun / 8; ++k)
    for (std::uint64_t m = other[k]; m != 0; m &= m - 1) {
      const int shift = std::countr_zero(m) - 7;
      ++part[t++ & 3][static_cast<std::uint8_t>(differ[k] >> shift) ^ first];
    }
  return true;
}

// Adds the window of `rows` runs of `cols` bytes, `stride` bytes apart, to h.
// The vector level counts four interleaved columns into four partial
// histograms and adds them at the end, and takes runs that mostly hold one
// value with one addition for it; the counts are the same.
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
    for (; i + kRun <= cols; i += kRun) {
      const std::uint8_t* q = p + i;
      if (count_mostly_one(q, part)) continue;
      for (std::size_t j = 0; j < kRun; j += 4) {
        ++part[0][q[j]];
        ++part[1][q[j + 1]];
        ++part[2][q[j + 2]];
        ++part[3][q[j + 3]];
      }
    }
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
