#pragma once
// Named tensors handed to and returned from inference sessions.
//
// A tensor holds its elements either in `bytes` or, when `owner` is set, as a
// view of `size` bytes at `data` that the owner keeps alive. Every reader goes
// through content(), which applies that rule.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kyv::ml {

enum class DType : std::int32_t { f32 = 0, i64 = 1, u8 = 2 };

// What a run does with its outputs before returning them. Passed as a small
// integer; codes other than 0 and 2 reduce like last_axis_argmax.
enum class Reduction : std::int32_t { none = 0, last_axis_argmax = 1, class_argmax = 2 };

struct Tensor {
  std::string name;
  std::vector<std::int64_t> shape;
  DType dtype = DType::f32;
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;

  std::span<const std::uint8_t> content() const {
    if (owner) return {data, size};
    return {bytes.data(), bytes.size()};
  }
};

// Bytes of one element; 0 for a value outside the enumeration.
std::size_t element_size(DType dtype);

// Product of the dimensions, 1 for rank 0; none when a dimension is negative
// or the product does not fit in 64 bits.
std::optional<std::uint64_t> element_count(std::span<const std::int64_t> shape);

// A tensor that owns a copy of the given elements.
template <class T>
Tensor make_tensor(std::string name, std::vector<std::int64_t> shape, DType dtype, std::span<const T> values) {
  Tensor t{std::move(name), std::move(shape), dtype, {}, {}, nullptr, 0};
  const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
  t.bytes.assign(p, p + values.size_bytes());
  return t;
}

inline Tensor f32_tensor(std::string name, std::vector<std::int64_t> shape, const std::vector<float>& values) {
  return make_tensor<float>(std::move(name), std::move(shape), DType::f32, values);
}
inline Tensor i64_tensor(std::string name, std::vector<std::int64_t> shape, const std::vector<std::int64_t>& values) {
  return make_tensor<std::int64_t>(std::move(name), std::move(shape), DType::i64, values);
}
inline Tensor u8_tensor(std::string name, std::vector<std::int64_t> shape, const std::vector<std::uint8_t>& values) {
  return make_tensor<std::uint8_t>(std::move(name), std::move(shape), DType::u8, values);
}

// A float32 tensor that reads the caller's values in place, for inputs too
// large to copy; the values must outlive every use of the tensor.
inline Tensor f32_view(std::string name, std::vector<std::int64_t> shape, std::span<const float> values) {
  Tensor t{std::move(name), std::move(shape), DType::f32, {}, {}, nullptr, 0};
  t.data = reinterpret_cast<const std::uint8_t*>(values.data());
  t.size = values.size_bytes();
  t.owner = std::shared_ptr<const void>(t.data, [](const void*) {});
  return t;
}

// The elements of a tensor's content, copied out (for tests and small reads).
template <class T>
std::vector<T> values_of(const Tensor& t) {
  auto c = t.content();
  std::vector<T> out(c.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), c.data(), out.size() * sizeof(T));
  return out;
}

}  // namespace kyv::ml
