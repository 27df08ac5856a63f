#pragma once
// Images shared by every engine module: one channel (masks, grey pages) and
// several interleaved channels (colour pages).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/large_blocks.hpp"

namespace kyv {

// Leaves new elements of trivial types uninitialised when no value is given,
// so a kernel that writes every pixel does not pay for a zero-fill first.
// Page-sized buffers come from and go back to the kept blocks.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  static constexpr std::size_t kLargeCount = (core::kLargeBlock + sizeof(T) - 1) / sizeof(T);

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n >= kLargeCount) return static_cast<T*>(core::LargeBlocks::instance().take(n * sizeof(T)));
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n >= kLargeCount)
      core::LargeBlocks::instance().give(p);
    else
      std::allocator<T>::deallocate(p, n);
  }

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using PixelVector = std::vector<T, DefaultInitAllocator<T>>;

// Copies of pixel vectors as one block copy: with an allocator of its own,
// the vector's copy would construct the elements one by one.
template <class T>
PixelVector<T> copy_pixels(const PixelVector<T>& from) {
  PixelVector<T> to(from.size());
  std::copy(from.begin(), from.end(), to.begin());
  return to;
}
template <class T>
void assign_pixels(PixelVector<T>& to, const PixelVector<T>& from) {
  to.clear();
  to.resize(from.size());
  std::copy(from.begin(), from.end(), to.begin());
}

// Tag for images whose every pixel the caller writes before reading.
struct Uninitialised {};
inline constexpr Uninitialised kUninitialised{};

template <class T = std::uint8_t>
struct Array2 {
  std::size_t rows = 0;
  std::size_t cols = 0;
  PixelVector<T> data;  // row-major: pixel (r, c) at r * cols + c

  Array2() = default;
  Array2(std::size_t r, std::size_t c, T fill = T{}) : rows(r), cols(c), data(r * c, fill) {}
  Array2(std::size_t r, std::size_t c, Uninitialised) : rows(r), cols(c), data(r * c) {}
  Array2(const Array2& o) : rows(o.rows), cols(o.cols), data(copy_pixels(o.data)) {}
  Array2(Array2&&) noexcept = default;
  Array2& operator=(const Array2& o) {
    if (this != &o) {
      rows = o.rows;
      cols = o.cols;
      assign_pixels(data, o.data);
    }
    return *this;
  }
  Array2& operator=(Array2&&) noexcept = default;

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
  PixelVector<T> data;  // row-major, channels interleaved: (r, c, k) at (r * cols + c) * channels + k

  Array3() = default;
  Array3(std::size_t r, std::size_t c, std::size_t ch, T fill = T{})
      : rows(r), cols(c), channels(ch), data(r * c * ch, fill) {}
  Array3(std::size_t r, std::size_t c, std::size_t ch, Uninitialised)
      : rows(r), cols(c), channels(ch), data(r * c * ch) {}
  Array3(const Array3& o) : rows(o.rows), cols(o.cols), channels(o.channels), data(copy_pixels(o.data)) {}
  Array3(Array3&&) noexcept = default;
  Array3& operator=(const Array3& o) {
    if (this != &o) {
      rows = o.rows;
      cols = o.cols;
      channels = o.channels;
      assign_pixels(data, o.data);
    }
    return *this;
  }
  Array3& operator=(Array3&&) noexcept = default;

  bool empty() const { return rows == 0 || cols == 0 || channels == 0; }
  T& at(std::size_t r, std::size_t c, std::size_t k) { return data[(r * cols + c) * channels + k]; }
  const T& at(std::size_t r, std::size_t c, std::size_t k) const { return data[(r * cols + c) * channels + k]; }
  T* row(std::size_t r) { return data.data() + r * cols * channels; }
  const T* row(std::size_t r) const { return data.data() + r * cols * channels; }
  bool operator==(const Array3&) const = default;
};

}  // namespace kyv
