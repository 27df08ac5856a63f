#include "image/morphology.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/isa.hpp"
#include "image/support.hpp"

namespace kyv::image {
namespace {

struct Min {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a < b ? a : b; }
};
struct Max {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a > b ? a : b; }
};

constexpr std::size_t kBand = 32;  // output rows a lane makes from one set of horizontal rows

// The cut window of one pixel, for the few pixels near the row's ends.
template <class Op>
std::uint8_t window_at(const std::uint8_t* s, std::size_t w, std::size_t radius, std::size_t x) {
  const Op op;
  const std::size_t lo = x >= radius ? x - radius : 0, hi = std::min(w, x + radius + 1);
  std::uint8_t v = s[lo];
  for (std::size_t i = lo + 1; i < hi; ++i) v = op(v, s[i]);
  return v;
}

// A row's windows of 2 r + 1 pixels by doubling: spans of 2, 4, 8, ... each
// from two of the span before, then each window from two overlapping spans
// (a minimum or maximum does not mind counting a pixel twice). Pixels whose
// window the row's ends cut are done one by one.
template <class Op>
KYV_ISA_CLONES void horizontal_row(const std::uint8_t* __restrict s, std::size_t w, std::size_t radius,
                                   std::uint8_t* __restrict d) {
  const Op op;
  const std::size_t window = 2 * radius + 1;
  if (radius == 0 || w < window) {
    for (std::size_t x = 0; x < w; ++x) d[x] = window_at<Op>(s, w, radius, x);
    return;
  }
  thread_local std::vector<std::uint8_t> spans;
  if (spans.size() < 2 * w) spans.resize(2 * w);
  std::uint8_t* a = spans.data();
  std::uint8_t* b = spans.data() + w;
  const std::uint8_t* span = s;  // span[x] covers x .. x + len - 1, for x + len <= w
  std::size_t len = 1;
  while (2 * len <= window) {
    const std::size_t n = w - 2 * len + 1;
    for (std::size_t x = 0; x < n; ++x) a[x] = op(span[x], span[x + len]);
    span = a;
    std::swap(a, b);
    len *= 2;
  }
  // Window of x: the spans at x - r and x + r + 1 - len.
  const std::size_t shift = window - len;
  const std::size_t n = w - window + 1;
  for (std::size_t i = 0; i < n; ++i) d[i + radius] = op(span[i], span[i + shift]);
  for (std::size_t x = 0; x < radius; ++x) {
    d[x] = window_at<Op>(s, w, radius, x);
    d[w - 1 - x] = window_at<Op>(s, w, radius, w - 1 - x);
  }
}

// d = op(a, b) and d = op(d, b) over a row; functions of their own so that the
// vectoriser sees pointers that cannot alias.
template <class Op>
[[gnu::always_inline]] inline void combine(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                           std::size_t w, std::uint8_t* __restrict d) {
  const Op op;
  for (std::size_t x = 0; x < w; ++x) d[x] = op(a[x], b[x]);
}

template <class Op>
[[gnu::always_inline]] inline void combine_into(std::uint8_t* __restrict d, const std::uint8_t* __restrict b,
                                                std::size_t w) {
  const Op op;
  for (std::size_t x = 0; x < w; ++x) d[x] = op(d[x], b[x]);
}

template <class Op>
KYV_ISA_CLONES void vertical_row(const std::uint8_t* const* rows, std::size_t count, std::size_t w,
                                 std::uint8_t* __restrict d) {
  if (count == 1) {
    std::copy(rows[0], rows[0] + w, d);
    return;
  }
  combine<Op>(rows[0], rows[1], w, d);
  for (std::size_t i = 2; i < count; ++i) combine_into<Op>(d, rows[i], w);
}

// Two output rows whose windows share all but their first and last rows:
// rows[0 .. count] (count + 1 rows), the first window rows[0 .. count - 1],
// the second rows[1 .. count]. The shared rows are combined once.
template <class Op>
KYV_ISA_CLONES void vertical_pair(const std::uint8_t* const* rows, std::size_t count, std::size_t w,
                                  std::uint8_t* __restrict d0, std::uint8_t* __restrict d1) {
  vertical_row<Op>(rows + 1, count - 1, w, d0);
  combine<Op>(d0, rows[count], w, d1);
  combine_into<Op>(d0, rows[0], w);
}

// The rectangle 2 rh + 1 high and 2 rw + 1 wide in one pass over the image:
// each lane takes bands of output rows and keeps the horizontal results of
// the rows a band reads in a scratch of its own, so no page-sized
// intermediate is made. Both windows are cut at the border as in two
// separate passes, which give the same bytes.
template <class Op>
void rectangle_into(const Gray& image, std::size_t rh, std::size_t rw, Gray& out) {
  out.rows = image.rows;
  out.cols = image.cols;
  out.data.resize(image.data.size());
  const std::size_t H = image.rows, W = image.cols;
  const std::size_t bands = (H + kBand - 1) / kBand;
  support::for_each_row(bands, [&image, &out, rh, rw, H, W](std::size_t band) {
    const std::size_t y0 = band * kBand, y1 = std::min(H, y0 + kBand);
    if (rh == 0) {
      for (std::size_t y = y0; y < y1; ++y) horizontal_row<Op>(image.row(y), W, rw, out.row(y));
      return;
    }
    const std::size_t first = y0 >= rh ? y0 - rh : 0, end = std::min(H, y1 + rh);
    thread_local std::vector<std::uint8_t> scratch;
    thread_local std::vector<const std::uint8_t*> rows;
    rows.resize(end - first);
    if (rw == 0) {
      for (std::size_t y = first; y < end; ++y) rows[y - first] = image.row(y);
    } else {
      if (scratch.size() < (end - first) * W) scratch.resize((end - first) * W);
      for (std::size_t y = first; y < end; ++y) {
        std::uint8_t* d = scratch.data() + (y - first) * W;
        horizontal_row<Op>(image.row(y), W, rw, d);
        rows[y - first] = d;
      }
    }
    for (std::size_t y = y0; y < y1; ++y) {
      const std::size_t top = y >= rh ? y - rh : 0, bottom = std::min(H, y + rh + 1);
      if (y + 1 < y1 && y >= rh && y + rh + 2 <= H) {  // both windows whole
        vertical_pair<Op>(rows.data() + (top - first), bottom - top, W, out.row(y), out.row(y + 1));
        ++y;
        continue;
      }
      vertical_row<Op>(rows.data() + (top - first), bottom - top, W, out.row(y));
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
  void both(std::size_t height, std::size_t width) {
    const std::size_t rh = height / 2, rw = width / 2;
    if ((rh == 0 && rw == 0) || source->empty()) return;
    rectangle_into<Op>(*source, rh, rw, spare);
    std::swap(result, spare);
    source = &result;
  }

  Gray take() && { return source == &result ? std::move(result) : *source; }
};

template <class Op>
Gray single_pass(const Gray& image, bool horizontal, std::size_t k) {
  Chain c(image);
  if (horizontal)
    c.both<Op>(0, k);
  else
    c.both<Op>(k, 0);
  return std::move(c).take();
}

template <class Input>
Gray run_steps(Input&& image, std::initializer_list<detail::MorphologyStep> steps) {
  Chain c(std::forward<Input>(image));
  for (const detail::MorphologyStep& s : steps) {
    switch (s.operation) {
      case 0:
        c.both<Min>(s.height, s.width);
        break;
      case 1:
        c.both<Max>(s.height, s.width);
        break;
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
