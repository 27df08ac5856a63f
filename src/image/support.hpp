#pragma once
// Shared pieces of the image kernels: the row loop on the pool, the rounding
// and clamping rules, and the mirrored border index. Internal to the module.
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
