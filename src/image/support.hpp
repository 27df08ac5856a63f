#pragma once
// Shared parts of the image kernels: the row and piece loops on the pool, the
// rounding and clamping rules, and the mirrored border index. Internal to the
// module.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/rounding.hpp"
#include "par/pool.hpp"

namespace kyv::image::support {

// One index per row on the engine pool, as many lanes as the thread count allows.
template <class F>
void for_each_row(std::size_t rows, F&& f) {
  kyv::par::for_each_index_limited(rows, static_cast<std::size_t>(kyv::par::kyv_threads()), f);
}

// A run of n pixels cut into pieces for the lanes. Up to per_lane pieces a
// lane, so that lanes which finish early take more; none under min_piece
// pixels, so that small images stay on the calling thread. Claiming pieces
// rather than rows keeps each lane streaming through memory of its own.
// Piece i is [start(i), start(i + 1)); the inner starts fall on multiples of
// 64 pixels, so on a 64-byte aligned buffer (every page-sized one is) no two
// lanes write one cache line.
struct Pieces {
  std::size_t n = 0, count = 1;
  std::size_t start(std::size_t i) const { return i >= count ? n : n * i / count / 64 * 64; }
};

inline Pieces pieces_of(std::size_t n, std::size_t min_piece, std::size_t per_lane) {
  const auto lanes = static_cast<std::size_t>(kyv::par::kyv_threads());
  return {n, lanes > 1 ? std::max<std::size_t>(1, std::min(per_lane * lanes, n / min_piece)) : 1};
}

// f(begin, end) for every piece, on the pool.
template <class F>
void for_each_piece(const Pieces& p, F&& f) {
  for_each_row(p.count, [&](std::size_t i) { f(p.start(i), p.start(i + 1)); });
}

using kyv::floor_i32;
using kyv::round_even_u8;
using kyv::trunc_i32;

inline std::uint8_t clamp_u8(std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Mirror about the edge pixel without repeating it (-1 -> 1, n -> n - 2),
// repeated for indices further out; a single pixel repeats itself.
inline std::size_t reflect101(std::ptrdiff_t i, std::size_t n) {
  if (n <= 1) return 0;
  const auto period = static_cast<std::ptrdiff_t>(2 * (n - 1));
  std::ptrdiff_t m = i % period;
  if (m < 0) m += period;
  return static_cast<std::size_t>(m < static_cast<std::ptrdiff_t>(n) ? m : period - m);
}

[[noreturn]] inline void bad_input(const std::string& text) { throw std::invalid_argument(text); }

}  // namespace kyv::image::support
