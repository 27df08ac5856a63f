#include "image/morphology.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image/isa.hpp"
#include "image/support.hpp"

namespace kyv::image {
namespace {

constexpr std::size_t kBlock = 64;  // bytes a row loop takes at once

// kBlock bytes as one value, which the compiler maps onto the widest vector
// registers of the instruction set it compiles for: one to four of them.
using Block = std::uint8_t __attribute__((vector_size(kBlock)));

// One byte, or a block byte by byte (r may be a).
struct Min {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a < b ? a : b; }
  static void of(const Block& a, const Block& b, Block& r) { r = a < b ? a : b; }
};
struct Max {
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return a > b ? a : b; }
  static void of(const Block& a, const Block& b, Block& r) { r = a > b ? a : b; }
};

// The rectangle 2 rh + 1 high and 2 rw + 1 wide, cut at the border. Two
// passes of one kind in a row are one pass with the radii added: the cut
// windows of the second cover exactly the cut window of the sum.
struct Pass {
  bool max = false;
  std::size_t rh = 0;
  std::size_t rw = 0;
};

// The cut window of one pixel, for the few pixels near the row's ends.
template <class Op>
std::uint8_t window_at(const std::uint8_t* s, std::size_t w, std::size_t radius, std::size_t x) {
  const Op op;
  const std::size_t lo = x >= radius ? x - radius : 0, hi = std::min(w, x + radius + 1);
  std::uint8_t v = s[lo];
  for (std::size_t i = lo + 1; i < hi; ++i) v = op(v, s[i]);
  return v;
}

// d = op(a, b) over a row, a block at a time. A row's last bytes are a block
// that overlaps the one before, which a minimum or maximum may count twice
// (d may be a), so no byte is left to a loop of single bytes.
template <class Op>
[[gnu::always_inline]] inline void combine_block(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d) {
  Block x, y;
  std::memcpy(&x, a, kBlock);
  std::memcpy(&y, b, kBlock);
  Op::of(x, y, x);
  std::memcpy(d, &x, kBlock);
}

template <class Op>
[[gnu::always_inline]] inline void combine(const std::uint8_t* a, const std::uint8_t* b, std::size_t w,
                                           std::uint8_t* d) {
  if (w < kBlock) {
    const Op op;
    for (std::size_t x = 0; x < w; ++x) d[x] = op(a[x], b[x]);
    return;
  }
  std::size_t x = 0;
  for (; x + kBlock <= w; x += kBlock) combine_block<Op>(a + x, b + x, d + x);
  if (x < w) combine_block<Op>(a + w - kBlock, b + w - kBlock, d + w - kBlock);
}

// The windows of radius R at p .. p + kBlock - 1, straight from the pixels.
template <class Op, std::size_t R>
[[gnu::always_inline]] inline void direct_at(const std::uint8_t* s, std::size_t p, Block& v) {
  Block t;
  std::memcpy(&v, s + p - R, kBlock);
  for (std::size_t j = 1; j <= 2 * R; ++j) {
    std::memcpy(&t, s + p - R + j, kBlock);
    Op::of(v, t, v);
  }
}

// The windows the row's ends do not cut, R to w - R - 1; w >= 2 R + kBlock.
template <class Op, std::size_t R>
[[gnu::always_inline]] inline void direct_row(const std::uint8_t* s, std::size_t w, std::uint8_t* d) {
  const std::size_t end = w - R - kBlock;  // the last block's start
  Block v;
  std::size_t p = R;
  for (; p < end; p += kBlock) {
    direct_at<Op, R>(s, p, v);
    std::memcpy(d + p, &v, kBlock);
  }
  direct_at<Op, R>(s, end, v);
  std::memcpy(d + end, &v, kBlock);
}

constexpr std::size_t kDirect = 3;  // the widest radius done straight; wider ones by doubling

// Wider windows by doubling: spans of 2, 4, 8, ... each from two of the span
// before, then each window from two overlapping spans. scratch holds 2 w bytes.
template <class Op>
[[gnu::always_inline]] inline void doubled_row(const std::uint8_t* s, std::size_t w, std::size_t radius,
                                               std::uint8_t* d, std::uint8_t* scratch) {
  const std::size_t window = 2 * radius + 1;
  std::uint8_t* a = scratch;
  std::uint8_t* b = scratch + w;
  const std::uint8_t* span = s;  // span[x] covers x .. x + len - 1, for x + len <= w
  std::size_t len = 1;
  while (2 * len <= window) {
    combine<Op>(span, span + len, w - 2 * len + 1, a);
    span = a;
    std::swap(a, b);
    len *= 2;
  }
  // Window of x: the spans at x - r and x + r + 1 - len.
  combine<Op>(span, span + (window - len), w - window + 1, d + radius);
}

// A row's windows of 2 r + 1 pixels; those the row's ends cut are done one by
// one.
template <class Op>
[[gnu::always_inline]] inline void horizontal_into(const std::uint8_t* s, std::size_t w, std::size_t radius,
                                                   std::uint8_t* d, std::uint8_t* scratch) {
  if (radius == 0) {
    std::memcpy(d, s, w);
    return;
  }
  if (w < 2 * radius + 1) {
    for (std::size_t x = 0; x < w; ++x) d[x] = window_at<Op>(s, w, radius, x);
    return;
  }
  if (radius <= kDirect && w >= 2 * radius + kBlock) {
    if (radius == 1) direct_row<Op, 1>(s, w, d);
    if (radius == 2) direct_row<Op, 2>(s, w, d);
    if (radius == 3) direct_row<Op, 3>(s, w, d);
  } else {
    doubled_row<Op>(s, w, radius, d, scratch);
  }
  for (std::size_t x = 0; x < radius; ++x) {
    d[x] = window_at<Op>(s, w, radius, x);
    d[w - 1 - x] = window_at<Op>(s, w, radius, w - 1 - x);
  }
}

KYV_ISA_CLONES void horizontal_row(bool max, const std::uint8_t* s, std::size_t w, std::size_t radius, std::uint8_t* d,
                                   std::uint8_t* scratch) {
  if (max)
    horizontal_into<Max>(s, w, radius, d, scratch);
  else
    horizontal_into<Min>(s, w, radius, d, scratch);
}

// One step up the span levels of a vertical pass: the level's new row is op of
// its older row and the new row of the level below. The output row is the
// last link: op of the top level's row at its window's start and its new row.
struct Link {
  const std::uint8_t* older;
  std::uint8_t* newer;
};

// The links of a row, up to kHeld of them in the loops' registers: a store
// through a byte pointer might change a link read from memory, which the loop
// would then load again for every block.
constexpr std::size_t kHeld = 6;  // covers windows up to 63 rows high
struct Links {
  const std::uint8_t* older[kHeld];
  std::uint8_t* newer[kHeld];
  std::size_t n;
};

template <class Op>
[[gnu::always_inline]] inline void climb_one(Block& v, const std::uint8_t* older, std::uint8_t* newer, std::size_t p) {
  Block o;
  std::memcpy(&o, older + p, kBlock);
  Op::of(v, o, v);
  std::memcpy(newer + p, &v, kBlock);
}

// v, the new horizontal row's block at p, up the links.
template <class Op, std::size_t... I>
[[gnu::always_inline]] inline void climb(Block& v, const Links& l, std::size_t p, std::index_sequence<I...>) {
  ((I < l.n ? climb_one<Op>(v, l.older[I], l.newer[I], p) : void()), ...);
}

template <class Op>
[[gnu::always_inline]] inline void climb(Block& v, const Links& l, std::size_t p) {
  climb<Op>(v, l, p, std::make_index_sequence<kHeld>{});
}

// A new input row through a vertical pass, a block at a time so that each
// block goes up every level in registers. With R > 0 the horizontal row h is
// made from s on the way, and w >= 3 kBlock so that the blocks between the
// two end blocks read only within the row; with R = 0, h holds it already and
// w >= kBlock.
template <class Op, std::size_t R>
[[gnu::always_inline]] inline void climb_row(const std::uint8_t* s, std::uint8_t* h, const Link* links, std::size_t n,
                                             std::size_t w) {
  Links l;
  l.n = n;
  for (std::size_t i = 0; i < n; ++i) {
    l.older[i] = links[i].older;
    l.newer[i] = links[i].newer;
  }
  Block v;
  if constexpr (R > 0) {
    // The row's two end blocks take the pixels whose windows are cut; they
    // climb once h is whole there.
    for (std::size_t x = 0; x < R; ++x) {
      h[x] = window_at<Op>(s, w, R, x);
      h[w - 1 - x] = window_at<Op>(s, w, R, w - 1 - x);
    }
    direct_at<Op, R>(s, R, v);
    std::memcpy(h + R, &v, kBlock);
    direct_at<Op, R>(s, w - R - kBlock, v);
    std::memcpy(h + w - R - kBlock, &v, kBlock);
    const std::size_t end = w - kBlock;
    auto middle = [&](std::size_t p) {
      direct_at<Op, R>(s, p, v);
      std::memcpy(h + p, &v, kBlock);
      climb<Op>(v, l, p);
    };
    std::size_t p = kBlock;
    for (; p + kBlock <= end; p += kBlock) middle(p);
    if (p < end) middle(end - kBlock);
    for (const std::size_t q : {std::size_t{0}, end}) {
      std::memcpy(&v, h + q, kBlock);
      climb<Op>(v, l, q);
    }
  } else {
    auto block = [&](std::size_t p) {
      std::memcpy(&v, h + p, kBlock);
      climb<Op>(v, l, p);
    };
    std::size_t p = 0;
    for (; p + kBlock <= w; p += kBlock) block(p);
    if (p < w) block(w - kBlock);
  }
}

// Input row t of a vertical pass: its horizontal windows into h (from s,
// unless s is null and h holds them), then up the links.
template <class Op>
[[gnu::always_inline]] inline void vertical_step_of(const std::uint8_t* s, std::size_t radius, std::uint8_t* h,
                                                    const Link* links, std::size_t n, std::size_t w,
                                                    std::uint8_t* scratch) {
  if (s != nullptr && radius >= 1 && radius <= kDirect && w >= 3 * kBlock && n <= kHeld) {
    if (radius == 1) climb_row<Op, 1>(s, h, links, n, w);
    if (radius == 2) climb_row<Op, 2>(s, h, links, n, w);
    if (radius == 3) climb_row<Op, 3>(s, h, links, n, w);
    return;
  }
  if (s != nullptr) horizontal_into<Op>(s, w, radius, h, scratch);
  if (w >= kBlock && n <= kHeld) {
    climb_row<Op, 0>(nullptr, h, links, n, w);
    return;
  }
  const std::uint8_t* below = h;
  for (std::size_t i = 0; i < n; ++i) {
    combine<Op>(links[i].older, below, w, links[i].newer);
    below = links[i].newer;
  }
}

KYV_ISA_CLONES void vertical_step(bool max, const std::uint8_t* s, std::size_t radius, std::uint8_t* h,
                                  const Link* links, std::size_t n, std::size_t w, std::uint8_t* scratch) {
  if (max)
    vertical_step_of<Max>(s, radius, h, links, n, w, scratch);
  else
    vertical_step_of<Min>(s, radius, h, links, n, w, scratch);
}

// d = op over count rows, for the rows whose window the image border cuts.
template <class Op>
[[gnu::always_inline]] inline void fold_rows_of(const std::uint8_t* const* rows, std::size_t count, std::size_t w,
                                                std::uint8_t* d) {
  if (count == 1) {
    std::memcpy(d, rows[0], w);
    return;
  }
  combine<Op>(rows[0], rows[1], w, d);
  for (std::size_t i = 2; i < count; ++i) combine<Op>(d, rows[i], w, d);
}

KYV_ISA_CLONES void fold_rows(bool max, const std::uint8_t* const* rows, std::size_t count, std::size_t w,
                              std::uint8_t* d) {
  if (max)
    fold_rows_of<Max>(rows, count, w, d);
  else
    fold_rows_of<Min>(rows, count, w, d);
}

constexpr std::size_t kMaxLevels = 64;

// One pass of a chain on a lane: it takes the rows [ys, ye) of its input in
// order and gives its output rows [c0, c1) in order. Each input row's
// horizontal windows go to a ring of rows; spans of 2, 4, ... rows are kept
// in rings of their own, each row of a span level made once from two of the
// level before, and an output row whose window the border does not cut is
// two overlapping spans of the top level. The rows near the image's top and
// bottom are folded from the horizontal rows one by one.
struct Stage {
  Pass pass;
  std::size_t ys = 0, ye = 0, c0 = 0, c1 = 0;
  std::size_t levels = 0;  // the top span is 2^levels rows
  std::uint8_t* ring[kMaxLevels] = {};
  std::size_t size[kMaxLevels] = {};  // rows in each ring
  std::uint8_t* spare = nullptr;      // one output row when the next stage reads it through its own pass

  std::uint8_t* at(std::size_t level, std::size_t y, std::size_t w) const {
    return ring[level] + (y % size[level]) * w;
  }
};

// The passes over the rows [first, end) of the output, on one lane.
class Lane {
 public:
  Lane(const Gray& in, Gray& out, const std::vector<Pass>& passes, std::size_t first, std::size_t end)
      : in_(in), out_(out), n_(passes.size()), w_(in.cols) {
    thread_local std::vector<Stage> stages;
    thread_local std::vector<std::uint8_t> bytes;
    thread_local std::vector<const std::uint8_t*> rows;
    stages.assign(n_, Stage{});
    const std::size_t H = in.rows;
    std::size_t c0 = first, c1 = end, total_rows = 0;
    for (std::size_t s = n_; s-- > 0;) {
      Stage& st = stages[s];
      st.pass = passes[s];
      const std::size_t rh = st.pass.rh;
      st.c0 = c0;
      st.c1 = c1;
      st.ys = c0 >= rh ? c0 - rh : 0;
      st.ye = std::min(H, c1 + rh);
      const std::size_t count = st.ye - st.ys;
      const std::size_t k = 2 * rh + 1;
      if (rh > 0 && H >= k)
        while ((std::size_t{2} << st.levels) <= k) ++st.levels;
      // Rows of each level still to be read when a new input row comes.
      for (std::size_t j = 0; j <= st.levels && rh > 0; ++j) {
        std::size_t need = j == 0 ? k : (j < st.levels ? (std::size_t{1} << j) + 1 : k + 1 - (std::size_t{1} << j));
        st.size[j] = std::min(need, count);
        total_rows += st.size[j];
      }
      total_rows += 1;  // the spare row
      c0 = st.ys;
      c1 = st.ye;
    }
    if (bytes.size() < (total_rows + 2) * w_) bytes.resize((total_rows + 2) * w_);
    std::uint8_t* p = bytes.data();
    scratch_ = p;
    p += 2 * w_;
    for (std::size_t s = 0; s < n_; ++s) {
      Stage& st = stages[s];
      for (std::size_t j = 0; j <= st.levels && st.pass.rh > 0; ++j) {
        st.ring[j] = p;
        p += st.size[j] * w_;
      }
      st.spare = p;
      p += w_;
    }
    stages_ = stages.data();
    rows_ = &rows;
  }

  void run() {
    const Stage& first = stages_[0];
    for (std::size_t t = first.ys; t < first.ye; ++t) feed(0, t, in_.row(t));
    for (std::size_t s = 0; s < n_; ++s) finish(s);
  }

 private:
  // Where stage s puts its output row y.
  std::uint8_t* target(std::size_t s, std::size_t y) const {
    if (s + 1 == n_) return out_.row(y);
    const Stage& next = stages_[s + 1];
    if (next.pass.rw == 0 && next.pass.rh > 0) return next.at(0, y, w_);
    return stages_[s].spare;
  }

  void feed(std::size_t s, std::size_t t, const std::uint8_t* row) {
    Stage& st = stages_[s];
    const bool max = st.pass.max;
    const std::size_t rh = st.pass.rh, rw = st.pass.rw;
    if (rh == 0) {
      std::uint8_t* d = target(s, t);
      horizontal_row(max, row, w_, rw, d, scratch_);
      give(s, t, d);
      return;
    }
    std::uint8_t* h = st.at(0, t, w_);
    Link links[kMaxLevels + 1];
    std::size_t n = 0;
    for (std::size_t j = 1; j <= st.levels; ++j) {
      const std::size_t len = std::size_t{1} << j;
      if (t + 1 < st.ys + len) break;
      links[n++] = {st.at(j - 1, t + 1 - len, w_), st.at(j, t + 1 - len, w_)};
    }
    std::uint8_t* d = nullptr;
    const std::size_t y = t - rh;  // the output row whose window ends at t
    const bool gives = t >= rh && y >= st.c0 && y < st.c1;
    if (gives && y >= rh) {
      d = target(s, y);
      links[n++] = {st.at(st.levels, y - rh, w_), d};
    }
    const std::uint8_t* from = row != h ? row : nullptr;
    vertical_step(max, from, rw, h, links, n, w_, scratch_);
    if (!gives) return;
    if (d == nullptr) d = fold(s, 0, t, target(s, y));
    give(s, y, d);
  }

  // The output rows left once the input has ended: their windows reach the
  // image's last row.
  void finish(std::size_t s) {
    const Stage& st = stages_[s];
    const std::size_t rh = st.pass.rh;
    if (rh == 0) return;
    for (std::size_t y = std::max(st.c0, st.ye >= rh ? st.ye - rh : 0); y < st.c1; ++y)
      give(s, y, fold(s, y >= rh ? y - rh : 0, st.ye - 1, target(s, y)));
  }

  // op over the horizontal rows a .. b of stage s into d.
  std::uint8_t* fold(std::size_t s, std::size_t a, std::size_t b, std::uint8_t* d) {
    const Stage& st = stages_[s];
    rows_->resize(b - a + 1);
    for (std::size_t y = a; y <= b; ++y) (*rows_)[y - a] = st.at(0, y, w_);
    fold_rows(st.pass.max, rows_->data(), rows_->size(), w_, d);
    return d;
  }

  // Stage s's output row y, in d, to the next stage.
  void give(std::size_t s, std::size_t y, const std::uint8_t* d) {
    if (s + 1 < n_) feed(s + 1, y, d);
  }

  const Gray& in_;
  Gray& out_;
  std::size_t n_, w_;
  Stage* stages_ = nullptr;
  std::vector<const std::uint8_t*>* rows_ = nullptr;
  std::uint8_t* scratch_ = nullptr;
};

// All passes in one sweep: each lane takes a block of output rows and streams
// the input rows it needs through every pass in turn, so the passes share the
// cache and no page-sized intermediate is made. A block's rows do not depend
// on how the image is cut into blocks.
Gray run_passes(const Gray& image, const std::vector<Pass>& passes) {
  Gray out(image.rows, image.cols, kUninitialised);
  const std::size_t H = image.rows;
  std::size_t reach = 0;  // input rows beyond a block that its passes read
  for (const Pass& p : passes) reach += p.rh;
  const auto lanes = static_cast<std::size_t>(kyv::par::kyv_threads());
  std::size_t blocks = 1;
  if (lanes > 1) blocks = std::max<std::size_t>(1, std::min(2 * lanes, H / std::max<std::size_t>(64, 8 * reach)));
  support::for_each_row(blocks, [&](std::size_t b) {
    Lane lane(image, out, passes, H * b / blocks, H * (b + 1) / blocks);
    lane.run();
  });
  return out;
}

// The passes of the steps, with the empty ones left out and the neighbours of
// one kind joined.
std::vector<Pass> passes_of(std::initializer_list<detail::MorphologyStep> steps) {
  std::vector<Pass> passes;
  auto add = [&passes](bool max, std::size_t height, std::size_t width) {
    const std::size_t rh = height / 2, rw = width / 2;
    if (rh == 0 && rw == 0) return;
    if (!passes.empty() && passes.back().max == max) {
      passes.back().rh += rh;
      passes.back().rw += rw;
      return;
    }
    passes.push_back({max, rh, rw});
  };
  for (const detail::MorphologyStep& s : steps) {
    switch (s.operation) {
      case 0:
        add(false, s.height, s.width);
        break;
      case 1:
        add(true, s.height, s.width);
        break;
      case 2:
        add(false, s.height, s.width);
        add(true, s.height, s.width);
        break;
      default:
        add(true, s.height, s.width);
        add(false, s.height, s.width);
        break;
    }
  }
  return passes;
}

Gray single_pass(const Gray& image, bool max, bool horizontal, std::size_t k) {
  if (image.empty() || k / 2 == 0) return image;
  return run_passes(image, {Pass{max, horizontal ? 0 : k / 2, horizontal ? k / 2 : 0}});
}

}  // namespace

Gray erode_horizontal_scalar(const Gray& image, std::size_t k) { return single_pass(image, false, true, k); }
Gray erode_vertical_scalar(const Gray& image, std::size_t k) { return single_pass(image, false, false, k); }
Gray dilate_horizontal_scalar(const Gray& image, std::size_t k) { return single_pass(image, true, true, k); }
Gray dilate_vertical_scalar(const Gray& image, std::size_t k) { return single_pass(image, true, false, k); }

Gray erode(const Gray& image, std::size_t height, std::size_t width) { return morphology_ex(image, 0, height, width); }
Gray dilate(const Gray& image, std::size_t height, std::size_t width) { return morphology_ex(image, 1, height, width); }

Gray morphology_ex(const Gray& image, int operation, std::size_t height, std::size_t width) {
  const std::vector<Pass> passes = passes_of({{operation, height, width}});
  if (image.empty() || passes.empty()) return image;
  return run_passes(image, passes);
}

namespace detail {

Gray morphology_sequence(Gray image, std::initializer_list<MorphologyStep> steps) {
  const std::vector<Pass> passes = passes_of(steps);
  if (image.empty() || passes.empty()) return image;
  return run_passes(image, passes);
}

}  // namespace detail

Gray make_lines_stronger(const Gray& image, std::size_t height, std::size_t width) {
  return morphology_ex(image, 3, height, width);
}

}  // namespace kyv::image
