/*
 * Works out element widths and element counts.
 */
#include "ml/tensor.hpp"

namespace kyv::ml {

std::size_t element_size(DType dtype) {
  switch (dtype) {
    case DType::f32:
      return 4;
    case DType::i64:
      return 8;
    case DType::u8:
      return 1;
  }
  return 0;
}

std::optional<std::uint64_t> element_count(std::span<const std::int64_t> shape) {
  // Zeros are found before multiplying, so {2^40, 2^40, 0} counts 0 instead of overflowing, while
  // {0, -1} still gives none.
  bool empty = false;
  for (std::int64_t d : shape) {
    if (d < 0) return std::nullopt;
    empty = empty || d == 0;
  }
  if (empty) return 0;
  std::uint64_t n = 1;
  for (std::int64_t d : shape)
    if (__builtin_mul_overflow(n, static_cast<std::uint64_t>(d), &n)) return std::nullopt;
  return n;
}

}  // namespace kyv::ml
