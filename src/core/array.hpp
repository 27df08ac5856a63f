#pragma once
// Images shared by every engine module: one channel (masks, grey pages) and
// several interleaved channels (colour pages).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {

template <class T = std::uint8_t>
struct Array2 {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<T> data;  // row-major: pixel (r, c) at r * cols + c

  Array2() = default;
  Array2(std::size_t r, std::size_t c, T fill = T{}) : rows(r), cols(c), data(r * c, fill) {}

  bool empty() const { return rows == 0 || cols == 0; }
  T& at(std::size_t r, std::size_t c) { return data[r * cols + c]; }
  const T& at(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
  T* row(std::size_t r) { return data.data() + r * cols; }
  const T* row(std::size_t r) const { return data.data() + r * cols; }
  bool operator==(const Array2&) const = default;
};

template <class T = std::uint8_t>
struct Array3 {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::size_t channels = 0;
  std::vector<T> data;  // row-major, channels interleaved: (r, c, k) at (r * cols + c) * channels + k

  Array3() = default;
  Array3(std::size_t r, std::size_t c, std::size_t ch, T fill = T{})
      : rows(r), cols(c), channels(ch), data(r * c * ch, fill) {}

  bool empty() const { return rows == 0 || cols == 0 || channels == 0; }
  T& at(std::size_t r, std::size_t c, std::size_t k) { return data[(r * cols + c) * channels + k]; }
  const T& at(std::size_t r, std::size_t c, std::size_t k) const { return data[(r * cols + c) * channels + k]; }
  T* row(std::size_t r) { return data.data() + r * cols * channels; }
  const T* row(std::size_t r) const { return data.data() + r * cols * channels; }
  bool operator==(const Array3&) const = default;
};

}  // namespace kyv
