#include "image/morphology.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "image/support.hpp"

namespace kyv::image {
namespace {

struct Min {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a < b ? a : b; }
};
struct Max {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a > b ? a : b; }
};

// Each pixel against its neighbours at distance 1 to r on both sides; every
// step is a whole-row loop, which the compiler turns into vector compares.
// Passes write into a caller's buffer so that a chain of passes can reuse
// two buffers instead of allocating a page-sized image per pass.
template <class Op>
void horizontal_into(const Gray& image, std::size_t r, Gray& out) {
  out.rows = image.rows;
  out.cols = image.cols;
  out.data.resize(image.data.size());
  const std::size_t W = image.cols;
  support::for_each_row(image.rows, [&image, &out, r, W](std::size_t y) {
    // Bounds in locals: stores through byte pointers could alias the closure.
    const std::size_t w = W, radius = r;
    const Op op;
    const std::uint8_t* __restrict s = image.row(y);
    std::uint8_t* __restrict d = out.row(y);
    std::copy(s, s + w, d);
    for (std::size_t dist = 1; dist <= radius && dist < w; ++dist) {
      const std::size_t n = w - dist;
      for (std::size_t x = 0; x < n; ++x) d[x] = op(d[x], s[x + dist]);
      for (std::size_t x = 0; x < n; ++x) d[x + dist] = op(d[x + dist], s[x]);
    }
  });
}

template <class Op>
void vertical_into(const Gray& image, std::size_t r, Gray& out) {
  out.rows = image.rows;
  out.cols = image.cols;
  out.data.resize(image.data.size());
  const std::size_t H = image.rows, W = image.cols;
  support::for_each_row(H, [&image, &out, r, H, W](std::size_t y) {
    const std::size_t w = W;  // in a local: stores through byte pointers could alias the closure
    const Op op;
    const std::size_t first = y >= r ? y - r : 0;
    const std::size_t end = std::min(H, y + r + 1);
    std::uint8_t* __restrict d = out.row(y);
    const std::uint8_t* s0 = image.row(first);
    std::copy(s0, s0 + w, d);
    for (std::size_t row = first + 1; row < end; ++row) {
      const std::uint8_t* __restrict s = image.row(row);
      for (std::size_t x = 0; x < w; ++x) d[x] = op(d[x], s[x]);
    }
  });
}

// A chain of passes: each reads the latest result (at first the input) and
// writes the spare buffer, and the two trade places, so a chain allocates at
// most two page-sized buffers however long it is.
struct Chain {
  const Gray* source;  // what the next pass reads
  Gray result;         // the latest pass's output once one has run
  Gray spare;

  explicit Chain(const Gray& input) : source(&input) {}
  explicit Chain(Gray&& owned) : source(nullptr), result(std::move(owned)) { source = &result; }

  template <class Op>
  void pass(bool horizontal, std::size_t k) {
    const std::size_t r = k / 2;
    if (r == 0 || source->empty()) return;
    if (horizontal)
      horizontal_into<Op>(*source, r, spare);
    else
      vertical_into<Op>(*source, r, spare);
    std::swap(result, spare);
    source = &result;
  }

  template <class Op>
  void both(std::size_t height, std::size_t width) {
    pass<Op>(true, width);
    pass<Op>(false, height);
  }

  Gray take() && { return source == &result ? std::move(result) : *source; }
};

template <class Op>
Gray single_pass(const Gray& image, bool horizontal, std::size_t k) {
  Chain c(image);
  c.pass<Op>(horizontal, k);
  return std::move(c).take();
}

template <class Input>
Gray run_steps(Input&& image, std::initializer_list<detail::MorphologyStep> steps) {
  Chain c(std::forward<Input>(image));
  for (const detail::MorphologyStep& s : steps) {
    switch (s.operation) {
      case 0: c.both<Min>(s.height, s.width); break;
      case 1: c.both<Max>(s.height, s.width); break;
      case 2:
        c.both<Min>(s.height, s.width);
        c.both<Max>(s.height, s.width);
        break;
      default:
        c.both<Max>(s.height, s.width);
        c.both<Min>(s.height, s.width);
        break;
    }
  }
  return std::move(c).take();
}

}  // namespace

Gray erode_horizontal_scalar(const Gray& image, std::size_t k) { return single_pass<Min>(image, true, k); }
Gray erode_vertical_scalar(const Gray& image, std::size_t k) { return single_pass<Min>(image, false, k); }
Gray dilate_horizontal_scalar(const Gray& image, std::size_t k) { return single_pass<Max>(image, true, k); }
Gray dilate_vertical_scalar(const Gray& image, std::size_t k) { return single_pass<Max>(image, false, k); }

Gray erode(const Gray& image, std::size_t height, std::size_t width) { return morphology_ex(image, 0, height, width); }
Gray dilate(const Gray& image, std::size_t height, std::size_t width) { return morphology_ex(image, 1, height, width); }

Gray morphology_ex(const Gray& image, int operation, std::size_t height, std::size_t width) {
  return run_steps(image, {{operation, height, width}});
}

namespace detail {

Gray morphology_sequence(Gray image, std::initializer_list<MorphologyStep> steps) {
  return run_steps(std::move(image), steps);
}

}  // namespace detail

Gray make_lines_stronger(const Gray& image, std::size_t height, std::size_t width) {
  return morphology_ex(image, 3, height, width);
}

}  // namespace kyv::image
