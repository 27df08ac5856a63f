/*
 * Applies per-pixel thresholds and derives two grey levels, the most frequent and Otsu's, from a
 * histogram. Thresholding and counting both cut the pixels into the same kind of pieces and run
 * them on the pool. Both level finders first call calc_hist and then scan its 256 bins on the
 * calling thread, so their cost beyond the count does not grow with the image.
 */
#include "image/threshold.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "image/histogram.hpp"
#include "image/in_place.hpp"
#include "image/isa.hpp"
#include "image/support.hpp"

namespace kyv::image {

namespace {

// d may be s: each pixel is read before it is written.
KYV_ISA_CLONES void threshold_into(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::uint8_t level,
                                   std::uint8_t value, int type) {
  // With level 100 and value 255, a pixel of 150 gives 255, 0, 100, 150, 0 for types 0 to 4, and a
  // pixel of 100 gives 0, 255, 100, 0, 100.
  switch (type) {
    case 0:
      for (std::size_t i = 0; i < n; ++i) d[i] = s[i] > level ? value : 0;
      break;
    case 1:
      for (std::size_t i = 0; i < n; ++i) d[i] = s[i] > level ? 0 : value;
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) d[i] = s[i] > level ? level : s[i];
      break;
    case 3:
      for (std::size_t i = 0; i < n; ++i) d[i] = s[i] > level ? s[i] : 0;
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) d[i] = s[i] > level ? 0 : s[i];
      break;
    default:
      std::fill(d, d + n, std::uint8_t{0});
      break;
  }
}

// Pieces of at least kPiece bytes, two a lane.
constexpr std::size_t kPiece = std::size_t{1} << 19;

// On four lanes, 3 MiB of pixels make min(8, 6) = 6 pieces; anything under 1 MiB stays one piece.
support::Pieces pieces_of(std::size_t n) { return support::pieces_of(n, kPiece, 2); }

void threshold_pieces(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::uint8_t level, std::uint8_t value,
                      int type) {
  support::for_each_piece(
      pieces_of(n), [&](std::size_t a, std::size_t b) { threshold_into(s + a, d + a, b - a, level, value, type); });
}

}  // namespace

Gray threshold(const Gray& image, std::uint8_t level, std::uint8_t value, int type) {
  // The pixels need no initial value, since every type, the default included, writes each of them.
  Gray out(image.rows, image.cols, kUninitialised);
  threshold_pieces(image.data.data(), out.data.data(), out.data.size(), level, value, type);
  return out;
}

void in_place::threshold(Gray& image, std::uint8_t level, std::uint8_t value, int type) {
  // Source and target may be one buffer because the pieces do not overlap and each result depends
  // on its own pixel alone.
  threshold_pieces(image.data.data(), image.data.data(), image.data.size(), level, value, type);
}

// The pieces' counts are added in any order: whole numbers, the same sum.
Histogram calc_hist(const Gray& image) {
  const support::Pieces p = pieces_of(image.rows * image.cols);
  const std::uint8_t* data = image.data.data();
  // Each piece counts into its own histogram, so the lanes need no lock or atomic counter.
  std::vector<Histogram> part(p.count, Histogram{});
  support::for_each_row(p.count, [&](std::size_t i) {
    const std::size_t a = p.start(i);
    support::count_window(data + a, 0, 1, p.start(i + 1) - a, part[i], simd::Level::vector);
  });
  Histogram h{};
  for (const Histogram& c : part)
    for (std::size_t v = 0; v < 256; ++v) h[v] += c[v];
  return h;
}

std::uint8_t find_dominant_intensity(const Gray& image) {
  const Histogram h = calc_hist(image);
  std::uint64_t best = 0;
  std::uint8_t level = 255;
  for (std::size_t v = 0; v < 256; ++v)
    if (h[v] >= best) {
      best = h[v];
      level = static_cast<std::uint8_t>(v);
    }
  return level;
}

std::uint8_t otsu_threshold(const Gray& image) {
  const Histogram h = calc_hist(image);
  const double n = static_cast<double>(image.rows * image.cols);
  if (n == 0.0) return 0;
  double total = 0.0;
  for (std::size_t v = 0; v < 256; ++v) total += static_cast<double>(v) * static_cast<double>(h[v]);
  double w0 = 0.0, s0 = 0.0, best = -1.0;
  std::uint8_t result = 0;
  for (std::size_t t = 0; t < 256; ++t) {
    w0 += static_cast<double>(h[t]);
    // Nothing lies at or below t yet, and dividing by w0 would fail; the skipped bins are empty,
    // so s0 misses nothing.
    if (w0 == 0.0) continue;
    const double w1 = n - w0;
    // No pixel lies above t, here or at any later level. A single-valued image stops here at its
    // first filled bin, with result still 0.
    if (w1 == 0.0) break;
    s0 += static_cast<double>(t) * static_cast<double>(h[t]);
    const double d = s0 / w0 - (total - s0) / w1;
    // This is the variance between the two classes times n squared, a constant factor that leaves
    // the best level unchanged. Two pixels of 10 and two of 200 score 2 * 2 * 190 * 190 = 144400
    // at every t from 10 to 199, and the strict comparison below keeps 10.
    const double between = d * ((w0 * w1) * d);
    if (between > best) {
      best = between;
      result = static_cast<std::uint8_t>(t);
    }
  }
  return result;
}

}  // namespace kyv::image
