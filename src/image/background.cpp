#include "image/background.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/clahe.hpp"
#include "image/histogram.hpp"
#include "image/in_place.hpp"
#include "image/linear.hpp"
#include "image/support.hpp"

namespace kyv::image {
namespace {

constexpr std::uint8_t kPaperLow = 150;
constexpr std::uint8_t kPaperHigh = 254;
constexpr std::size_t kMinStatsBlock = 8;

// Pixels of a band and the sum of their levels.
struct BandStats {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  BandStats& operator+=(const BandStats& o) {
    count += o.count;
    sum += o.sum;
    return *this;
  }
};

std::uint8_t band_mean(const BandStats& b, std::uint8_t fallback) {
  if (b.count == 0) return fallback;
  const double q = static_cast<double>(b.sum) / static_cast<double>(b.count);
  if (!(q > 0.0)) return 0;
  if (q >= 255.0) return 255;
  return static_cast<std::uint8_t>(q);
}

BandStats band_of(const support::Counts& h, std::uint8_t low, std::uint8_t high) {
  BandStats b;
  for (unsigned v = low; v <= high; ++v) {
    b.count += h[v];
    b.sum += h[v] * v;
  }
  return b;
}

support::Counts window_counts(const Gray& g, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,
                              simd::Level level) {
  support::Counts h{};
  if (r1 > r0 && c1 > c0) support::count_window(g.row(r0) + c0, g.cols, r1 - r0, c1 - c0, h, level);
  return h;
}

// Paper-band statistics of every k x k block, each pixel read once: a node's
// window is the (up to) four blocks around its corner.
std::vector<BandStats> block_stats(const Gray& g, std::size_t k, std::size_t gr, std::size_t gc) {
  std::vector<BandStats> blocks(gr * gc);
  support::for_each_row(gr, [&, k, gc](std::size_t by) {
    const std::size_t r0 = by * k, r1 = std::min(g.rows, r0 + k), cols = g.cols;
    for (std::size_t bx = 0; bx < gc; ++bx) {
      const std::size_t c0 = bx * k, c1 = std::min(cols, c0 + k);
      BandStats b;
      for (std::size_t y = r0; y < r1; ++y) {
        const std::uint8_t* p = g.row(y);
        std::uint32_t count = 0, sum = 0;
        for (std::size_t x = c0; x < c1; ++x) {
          const std::uint32_t v = p[x];
          const std::uint32_t in = (v - kPaperLow) <= std::uint32_t{kPaperHigh - kPaperLow} ? 1u : 0u;
          count += in;
          sum += in * v;
        }
        b.count += count;
        b.sum += sum;
      }
      blocks[by * gc + bx] = b;
    }
  });
  return blocks;
}

// The background of a grey page at one level: its lifted block grid spread over the page.
Gray estimate_background(const Gray& gray, std::size_t k, simd::Level level) {
  const std::size_t H = gray.rows, W = gray.cols;
  const std::size_t gr = k == 0 ? 0 : (H + k - 1) / k;
  const std::size_t gc = k == 0 ? 0 : (W + k - 1) / k;
  if (gr == 0 || gc == 0) return Gray(H, W);

  // Block levels: the band mean of a 2k x 2k window centred on each block's
  // top-left corner, cut at the edges; the whole page's band mean g0 where a
  // window holds no paper.
  // At the plain level, blocks of at least kMinStatsBlock pixels are summed
  // once each (a table no larger than the page); smaller ones and the vector
  // level count each window.
  Gray grid(gr, gc);
  if (level == simd::Level::plain && k >= kMinStatsBlock) {
    const std::vector<BandStats> blocks = block_stats(gray, k, gr, gc);
    BandStats page;
    for (const BandStats& b : blocks) page += b;
    const std::uint8_t g0 = band_mean(page, 0);
    for (std::size_t by = 0; by < gr; ++by)
      for (std::size_t bx = 0; bx < gc; ++bx) {
        BandStats w = blocks[by * gc + bx];
        if (bx > 0) w += blocks[by * gc + bx - 1];
        if (by > 0) w += blocks[(by - 1) * gc + bx];
        if (by > 0 && bx > 0) w += blocks[(by - 1) * gc + bx - 1];
        grid.at(by, bx) = band_mean(w, g0);
      }
  } else {
    const std::uint8_t g0 = band_mean(band_of(window_counts(gray, 0, H, 0, W, level), kPaperLow, kPaperHigh), 0);
    support::for_each_row(gr * gc, [&](std::size_t node) {
      const std::size_t by = node / gc, bx = node % gc;
      const std::size_t r0 = by * k >= k ? by * k - k : 0, r1 = std::min(H, by * k + k);
      const std::size_t c0 = bx * k >= k ? bx * k - k : 0, c1 = std::min(W, bx * k + k);
      grid.data[node] = band_mean(band_of(window_counts(gray, r0, r1, c0, c1, level), kPaperLow, kPaperHigh), g0);
    });
  }

  // 3 x 3 mean over the mirrored grid, then the lift that makes the
  // brightest block below 255 reach 255.
  Gray smooth(gr, gc);
  for (std::size_t y = 0; y < gr; ++y)
    for (std::size_t x = 0; x < gc; ++x) {
      double sum = 0.0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          sum += grid.at(support::reflect101(static_cast<std::ptrdiff_t>(y) + dy, gr),
                         support::reflect101(static_cast<std::ptrdiff_t>(x) + dx, gc));
      smooth.at(y, x) = support::round_even_u8(sum / 9.0);
    }
  int brightest = -1;
  for (std::uint8_t v : smooth.data)
    if (v < 255) brightest = std::max<int>(brightest, v);
  const int lift = brightest < 0 ? 0 : 255 - brightest;
  for (std::uint8_t& v : smooth.data)
    if (v < 255) v = static_cast<std::uint8_t>(std::min(255, v + lift));
  return resize_u8_linear_scalar(smooth, H, W);
}

}  // namespace

std::uint8_t get_dominant_color_with_default(const Gray& gray, std::uint8_t low, std::uint8_t high,
                                             std::optional<std::uint8_t> fallback) {
  const support::Counts h = window_counts(gray, 0, gray.rows, 0, gray.cols, simd::Level::plain);
  return band_mean(band_of(h, low, high), fallback.value_or(0));
}

std::uint8_t get_dominant_color(const Gray& gray, std::uint8_t low, std::uint8_t high) {
  return get_dominant_color_with_default(gray, low, high, std::nullopt);
}

namespace {

// As detail::remove_background_from_channel; the grey image becomes `normalized`.
BackgroundRemoval remove_background_in_place(Gray&& gray, std::size_t block, simd::Level level) {
  BackgroundRemoval out;
  out.background = estimate_background(gray, block, level);
  out.normalized = std::move(gray);
  in_place::divide(out.normalized, out.background, 255.0);
  return out;
}

}  // namespace

namespace detail {

BackgroundRemoval remove_background_from_channel(const Gray& gray, std::size_t block, simd::Level level) {
  return remove_background_in_place(Gray(gray), block, level);
}

}  // namespace detail

BackgroundRemoval remove_background_from_channel(const Gray& gray, std::size_t block) {
  return detail::remove_background_from_channel(gray, block, simd::Level::plain);
}

EnhancedPage color_adjust(const Color& page, std::size_t block) {
  // The grey page is divided and equalised in its own buffer.
  BackgroundRemoval removal = remove_background_in_place(rgb_to_gray(page), block, simd::Level::plain);
  in_place::clahe(removal.normalized, 2.0f, {8, 8}, simd::Level::plain);
  return EnhancedPage{gray_to_rgb(removal.normalized), std::move(removal.background)};
}

}  // namespace kyv::image
