#pragma once
// Small images for the kernel tests: literal pixels, a reproducible busy
// page, and runs of a kernel at a chosen lane count.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace kyv::image::testing {

using Gray = kyv::Array2<std::uint8_t>;
using Color = kyv::Array3<std::uint8_t>;

inline Gray gray(std::size_t rows, std::size_t cols, std::initializer_list<int> pixels) {
  Gray g(rows, cols);
  std::size_t i = 0;
  for (int v : pixels) g.data.at(i++) = static_cast<std::uint8_t>(v);
  return g;
}

// One colour pixel repeated over the image.
inline Color color(std::size_t rows, std::size_t cols, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
  Color c(rows, cols, 3);
  for (std::size_t i = 0; i < rows * cols; ++i) {
    c.data[3 * i] = c0;
    c.data[3 * i + 1] = c1;
    c.data[3 * i + 2] = c2;
  }
  return c;
}

// Reproducible pseudo-random bytes, biased towards paper so that the
// background band and the contrast tables see realistic histograms.
inline std::uint8_t busy_byte(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  const std::uint32_t v = state >> 24;
  return static_cast<std::uint8_t>(v < 200 ? 150 + (v % 100) : v);
}

inline Gray busy_gray(std::size_t rows, std::size_t cols, std::uint32_t seed = 7) {
  Gray g(rows, cols);
  for (auto& v : g.data) v = busy_byte(seed);
  return g;
}

inline Color busy_color(std::size_t rows, std::size_t cols, std::size_t channels = 3, std::uint32_t seed = 11) {
  Color c(rows, cols, channels);
  for (auto& v : c.data) v = busy_byte(seed);
  return c;
}

// Runs f with the engine's thread count set through KYV_THREADS.
template <class F>
auto with_lanes(int lanes, F&& f) {
  ::setenv("KYV_THREADS", std::to_string(lanes).c_str(), 1);
  auto result = f();
  ::unsetenv("KYV_THREADS");
  return result;
}

}  // namespace kyv::image::testing
