/*
 * Turns float score tensors into the index of their largest score, one tensor at a time and in
 * input order. The public entry point picks one of two reducers, and each checks shape, type and
 * byte count before it reads a score. Results go into new buffers, so they outlive the input
 * views. A bad tensor throws, which drops the results already built for earlier ones.
 */
#include "ml/reduce.hpp"

#include <cstring>
#include <stdexcept>

namespace kyv::ml {
namespace {

// The text in rest starts with the backtick that closes the quoted tensor name.
[[noreturn]] void fail(const Tensor& t, const char* rest) { throw std::runtime_error("tensor `" + t.name + rest); }

// The content may be a view with any alignment, so elements are read by memcpy.
float load_f32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// A negative dimension counts as 0, which makes the element product 0, so only empty content can
// match it.
std::uint64_t non_negative(std::int64_t d) { return d < 0 ? 0 : static_cast<std::uint64_t>(d); }

Tensor class_argmax(const Tensor& t) {
  if (t.shape.size() != 4) fail(t, "` is not the [N, C, H, W] a class argmax reduces");
  const std::int64_t classes = t.shape[1];
  if (classes < 1) fail(t, "` has no classes");
  if (classes > 256) fail(t, "` has more classes than a byte index holds");
  if (t.dtype != DType::f32) fail(t, "` is not f32");
  const std::uint64_t n = non_negative(t.shape[0]), h = non_negative(t.shape[2]), w = non_negative(t.shape[3]);
  const std::uint64_t c = static_cast<std::uint64_t>(classes);
  const auto content = t.content();
  std::uint64_t total = 0;
  // Each product is checked for overflow, so a wrapped count cannot pass as the real one and let
  // the loops below read past the content.
  if (__builtin_mul_overflow(n, c, &total) || __builtin_mul_overflow(total, h, &total) ||
      __builtin_mul_overflow(total, w, &total) || total != content.size() / 4)
    fail(t, "` does not fill [N, C, H, W]");

  const std::size_t plane = static_cast<std::size_t>(h * w);
  Tensor out;
  out.name = t.name + ".class";
  out.shape = {static_cast<std::int64_t>(n), static_cast<std::int64_t>(h), static_cast<std::int64_t>(w)};
  out.dtype = DType::u8;
  // The zero fill is already the label of class 0, which is why the class loop starts at 1.
  out.bytes.assign(static_cast<std::size_t>(n) * plane, 0);
  std::vector<float> best(plane);
  for (std::size_t img = 0; img < n; ++img) {
    const std::uint8_t* base = content.data() + img * c * plane * 4;
    std::memcpy(best.data(), base, plane * 4);
    std::uint8_t* map = out.bytes.data() + img * plane;
    for (std::size_t k = 1; k < c; ++k) {
      const std::uint8_t* scores = base + k * plane * 4;
      const auto label = static_cast<std::uint8_t>(k);
      for (std::size_t p = 0; p < plane; ++p) {
        const float s = load_f32(scores + p * 4);
        // The strict comparison keeps the lowest class on a tie: scores 0.2, 0.7, 0.7 give label
        // 1. A NaN never replaces a score, and a NaN in class 0 is never replaced.
        if (s > best[p]) {
          best[p] = s;
          map[p] = label;
        }
      }
    }
  }
  return out;
}

void last_axis_argmax(const Tensor& t, std::vector<Tensor>& out) {
  if (t.shape.empty()) fail(t, "` has no axis to reduce");
  const std::int64_t last = t.shape.back();
  if (last < 1) fail(t, "` has a zero last axis, so it has no maximum");
  if (t.dtype != DType::f32) fail(t, "` is not f32, so it has no maximum");
  const auto content = t.content();
  const std::size_t elements = content.size() / 4;
  const std::size_t len = static_cast<std::size_t>(last);
  if (elements % len != 0) fail(t, "` is not a multiple of its last axis");
  // Rows come from the content, not the leading dimensions: 24 bytes with a last axis of 3 are 6
  // floats, so 2 rows.
  const std::size_t rows = elements / len;

  std::vector<std::int64_t> shape(t.shape.begin(), t.shape.end() - 1);
  Tensor idx{t.name + ".argmax", shape, DType::i64, std::vector<std::uint8_t>(rows * 8), {}, nullptr, 0};
  // idx copied the shape above, so it can be moved here; swapping the two would leave idx without
  // one.
  Tensor max{t.name + ".max", std::move(shape), DType::f32, std::vector<std::uint8_t>(rows * 4), {}, nullptr, 0};
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = content.data() + r * len * 4;
    float best = load_f32(row);
    std::int64_t at = 0;
    for (std::size_t j = 1; j < len; ++j) {
      const float v = load_f32(row + j * 4);
      if (best < v) {
        best = v;
        at = static_cast<std::int64_t>(j);
      }
    }
    std::memcpy(idx.bytes.data() + r * 8, &at, 8);
    std::memcpy(max.bytes.data() + r * 4, &best, 4);
  }
  out.push_back(std::move(idx));
  out.push_back(std::move(max));
}

}  // namespace

std::vector<Tensor> reduce_outputs(Reduction reduction, std::vector<Tensor> tensors) {
  if (reduction == Reduction::none) return tensors;
  std::vector<Tensor> out;
  if (reduction == Reduction::class_argmax) {
    out.reserve(tensors.size());
    for (const Tensor& t : tensors) out.push_back(class_argmax(t));
  } else {
    out.reserve(tensors.size() * 2);
    for (const Tensor& t : tensors) last_axis_argmax(t, out);
  }
  return out;
}

// Suffixes and order must match what the reducers push: a, b become a.argmax, a.max, b.argmax,
// b.max.
std::vector<std::string> reduced_names(Reduction reduction, const std::vector<std::string>& names) {
  if (reduction == Reduction::none) return names;
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (reduction == Reduction::class_argmax) {
      out.push_back(n + ".class");
    } else {
      out.push_back(n + ".argmax");
      out.push_back(n + ".max");
    }
  }
  return out;
}

}  // namespace kyv::ml
