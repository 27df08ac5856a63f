#include "image/clahe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/histogram.hpp"
#include "image/in_place.hpp"
#include "image/support.hpp"

namespace kyv::image {
namespace {

using Lut = std::array<std::uint8_t, 256>;

// A tile's histogram. Tiles that reach past the image's last row or column
// read the mirrored pixels (the border extension) in place, without an
// extended copy of the page.
Lut tile_lut(const Gray& image, std::size_t top, std::size_t left, std::size_t th, std::size_t tw, std::int64_t clip,
             float lut_scale, simd::Level level) {
  const std::size_t H = image.rows, W = image.cols;
  const std::size_t rows_inside = top < H ? std::min(H, top + th) - top : 0;
  const std::size_t cols_inside = left < W ? std::min(W, left + tw) - left : 0;
  support::Counts h{};
  // Four partial histograms at either level: the counts are the same, and
  // one histogram stalls on runs of equal bytes.
  if (rows_inside > 0 && cols_inside > 0)
    support::count_window(image.row(top) + left, W, rows_inside, cols_inside, h, simd::Level::vector);
  for (std::size_t y = top; y < top + th; ++y) {
    const std::uint8_t* row = image.row(support::reflect101(static_cast<std::ptrdiff_t>(y), H));
    if (y >= top + rows_inside && cols_inside > 0) support::count_window(row + left, 0, 1, cols_inside, h, level);
    for (std::size_t x = left + cols_inside; x < left + tw; ++x)
      ++h[row[support::reflect101(static_cast<std::ptrdiff_t>(x), W)]];
  }
  if (clip > 0) {
    const auto limit = static_cast<std::uint64_t>(clip);
    std::uint64_t excess = 0;
    for (auto& c : h)
      if (c > limit) {
        excess += c - limit;
        c = limit;
      }
    const std::uint64_t each = excess / 256;
    for (auto& c : h) c += each;
    std::uint64_t residual = excess - 256 * each;
    if (residual > 0) {
      const std::uint64_t step = std::max<std::uint64_t>(256 / residual, 1);
      for (std::uint64_t i = 0; i < 256 && residual > 0; i += step, --residual) ++h[i];
    }
  }
  Lut lut{};
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    sum += h[i];
    lut[i] = support::round_even_u8(static_cast<double>(static_cast<float>(sum) * lut_scale));
  }
  return lut;
}

// Halves to even for the values 0 to 255 and a little beyond that the blend
// gives: adding 2^23 leaves no fraction bits, so the addition rounds (in the
// default rounding mode) as nearbyint would, without a library call.
inline std::uint8_t round_even_blend(float v) {
  constexpr float kShift = 8388608.0f;
  if (!(v >= 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>((v + kShift) - kShift);
}

struct Neighbours {
  std::size_t t1 = 0, t2 = 0;  // the two tiles along one direction
  float a = 0.0f;              // weight of t2; t1 takes 1 - a
};

Neighbours neighbours(std::size_t i, std::size_t tile_size, std::size_t tiles) {
  const float inv = 1.0f / static_cast<float>(tile_size);
  const float f = inv * static_cast<float>(i) - 0.5f;
  const std::int32_t i1 = support::floor_i32(f);
  const auto last = static_cast<std::int32_t>(tiles) - 1;
  Neighbours n;
  n.a = f - static_cast<float>(i1);
  n.t1 = static_cast<std::size_t>(std::clamp(i1, 0, last));
  n.t2 = static_cast<std::size_t>(std::clamp(i1 + 1, 0, last));
  return n;
}

// out may be the image itself: the tables are made before any pixel is
// written, and each pixel is read before it is written.
void clahe_into(const Gray& image, float clip_limit, std::pair<std::size_t, std::size_t> tiles, simd::Level level,
                Gray& out) {
  const std::size_t tr = tiles.first, tc = tiles.second;
  if (tr == 0 || tc == 0) support::bad_input("apply_clahe needs at least one tile in each direction.");
  const std::size_t H = image.rows, W = image.cols;
  if (H == 0 || W == 0) return;

  // Unless the tiles divide the image exactly, both dimensions grow to whole
  // tiles (one already whole by one more tile), mirrored at the far edges.
  const bool whole = H % tr == 0 && W % tc == 0;
  const std::size_t ext_rows = whole ? H : H + tr - H % tr;
  const std::size_t ext_cols = whole ? W : W + tc - W % tc;
  const std::size_t th = ext_rows / tr, tw = ext_cols / tc;
  const std::size_t area = th * tw;

  std::int64_t clip = 0;
  if (clip_limit > 0.0f) {
    const double u = std::max(static_cast<double>(clip_limit) * static_cast<double>(area) / 256.0, 1.0);
    clip = static_cast<std::int64_t>(u);
  }
  const float lut_scale = 255.0f / static_cast<float>(area);

  std::vector<Lut> luts(tr * tc);
  support::for_each_row(tr * tc, [&](std::size_t t) {
    luts[t] = tile_lut(image, (t / tc) * th, (t % tc) * tw, th, tw, clip, lut_scale, level);
  });

  std::vector<Neighbours> across(W);
  for (std::size_t x = 0; x < W; ++x) across[x] = neighbours(x, tw, tc);

  support::for_each_row(H, [&, W](std::size_t y) {
    const std::size_t cols = W;  // a local: byte stores could alias the closure
    const Neighbours down = neighbours(y, th, tr);
    const float ya = down.a, ya1 = 1.0f - ya;
    const Lut* top = &luts[down.t1 * tc];
    const Lut* bottom = &luts[down.t2 * tc];
    const std::uint8_t* s = image.row(y);
    std::uint8_t* d = out.row(y);
    const Neighbours* across_row = across.data();
    for (std::size_t x = 0; x < cols; ++x) {
      const Neighbours& n = across_row[x];
      const float xa = n.a, xa1 = 1.0f - xa;
      const std::uint8_t v = s[x];
      const float upper = xa1 * static_cast<float>(top[n.t1][v]) + xa * static_cast<float>(top[n.t2][v]);
      const float lower = xa1 * static_cast<float>(bottom[n.t1][v]) + xa * static_cast<float>(bottom[n.t2][v]);
      d[x] = round_even_blend(ya1 * upper + ya * lower);
    }
  });
}

}  // namespace

namespace detail {

Gray apply_clahe_with_params(const Gray& image, float clip_limit, std::pair<std::size_t, std::size_t> tiles,
                             simd::Level level) {
  Gray out(image.rows, image.cols, kUninitialised);
  clahe_into(image, clip_limit, tiles, level, out);
  return out;
}

}  // namespace detail

void in_place::clahe(Gray& image, float clip_limit, std::pair<std::size_t, std::size_t> tiles, simd::Level level) {
  clahe_into(image, clip_limit, tiles, level, image);
}

Gray apply_clahe(const Gray& image) { return detail::apply_clahe_with_params(image, 2.0f, {8, 8}, simd::Level::plain); }

Gray apply_clahe(const Gray& image, std::size_t tile_rows, std::size_t tile_cols, float clip_limit) {
  return detail::apply_clahe_with_params(image, clip_limit, {tile_rows, tile_cols}, simd::Level::plain);
}

}  // namespace kyv::image
