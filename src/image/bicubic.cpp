/*
 * Resizes colour images with a separable cubic filter, first across and then down.
 * bicubic_coefficients gives each output position a range of source pixels and normalised weights;
 * both passes turn these into 22-bit fixed point and process the output row by row. The across
 * pass has a plain loop and an AVX2 loop that must agree bit for bit. On top of this, a page whose
 * pixel count falls outside fixed limits is scaled to a size between them, and the factors
 * actually used are returned with it.
 */
#include "image/bicubic.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/isa.hpp"
#include "image/support.hpp"
#ifdef KYV_AVX2_LOOPS
#include <immintrin.h>
#endif

namespace kyv::image {
namespace {

constexpr double kFixedOne = 4194304.0;  // 2^22
// Half of the fixed-point one, the starting value of each sum, so that the shift by 22 rounds to
// nearest: a sum worth 200.5 becomes 201. The 32-bit sum holds levels from -512 to just under 512,
// which leaves room for the overshoot that negative weights cause.
constexpr std::int32_t kHalf = 1 << 21;

// Cubic kernel that is 1 at 0 and 0 at 1, 2 and beyond, with a negative lobe between 1 and 2.
// Midway between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to
// 1.
double cubic(double x) {
  const double t = std::fabs(x);
  if (t < 1.0) return t * (t * (t * 1.5 - 2.5)) + 1.0;
  if (t < 2.0) return (t * (t * (t - 5.0) + 8.0) - 4.0) * -0.5;
  return 0.0;
}

// Rounds to nearest with halves away from zero, since the truncation drops the fraction towards
// zero; a weight and its negative thus stay exact opposites.
std::int32_t to_fixed(double w) {
  const double v = w * kFixedOne;
  return support::trunc_i32(v >= 0.0 ? v + 0.5 : v - 0.5);
}

std::vector<std::int32_t> fixed_weights(const std::vector<double>& weights) {
  std::vector<std::int32_t> out(weights.size());
  std::transform(weights.begin(), weights.end(), out.begin(), to_fixed);
  return out;
}

// The row loops index the source and the weights without checks, so each range has to be proved
// here first. The sum is taken in 64 bits, where two 32-bit values cannot overflow.
void require_table(std::size_t n_out, std::size_t ksize, const std::vector<std::int32_t>& bounds,
                   const std::vector<double>& weights, std::size_t n_in) {
  if (bounds.size() < 2 * n_out || weights.size() < ksize * n_out)
    support::bad_input("Resampling tables are shorter than the output size.");
  for (std::size_t i = 0; i < n_out; ++i) {
    const std::int64_t first = bounds[2 * i], taps = bounds[2 * i + 1];
    if (taps < 0 || first < 0 || static_cast<std::size_t>(taps) > ksize ||
        (taps > 0 && static_cast<std::size_t>(first + taps) > n_in))
      support::bad_input("Resampling bounds reach outside the input at output index " + std::to_string(i) + ".");
  }
}

std::uint8_t from_accumulator(std::int32_t acc) { return support::clamp_u8(acc >> 22); }

// One output row across, three channels taken from pixels `stride` bytes apart.
// Where a fourth byte follows each tap's pixel in the row (all but the last
// pixel of a three-channel row), the three sums run as four lanes of one
// vector, the fourth unused; unsigned lanes wrap where signed ones would
// overflow, and give the same low 32 bits.
template <std::size_t kStride>
KYV_ISA_CLONES void horizontal_row(const std::uint8_t* __restrict s, std::size_t stride_bytes, std::size_t in_cols,
                                   std::size_t cols, std::size_t ksize, const std::int32_t* bounds,
                                   const std::int32_t* fw, std::uint8_t* __restrict d) {
  const std::size_t stride = kStride != 0 ? kStride : stride_bytes;
  for (std::size_t x = 0; x < cols; ++x, d += 3) {
    const std::int32_t first = bounds[2 * x], taps = bounds[2 * x + 1];
    const std::int32_t* w = fw + x * ksize;
    const std::uint8_t* p = s + static_cast<std::size_t>(first) * stride;
    // The last tap reads one byte past its own pixel, so another pixel must follow in the row.
    // With 10 columns, first 5 and 4 taps end at pixel 8 and qualify; first 6 ends at pixel 9 and
    // takes the loop below.
    if (kStride == 3 && taps > 0 && static_cast<std::size_t>(first) + static_cast<std::size_t>(taps) < in_cols) {
      std::uint32_t a[4] = {kHalf, kHalf, kHalf, kHalf};
      for (std::int32_t k = 0; k < taps; ++k, p += 3) {
        const auto wk = static_cast<std::uint32_t>(w[k]);
        for (std::size_t c = 0; c < 4; ++c) a[c] += wk * p[c];
      }
      for (std::size_t c = 0; c < 3; ++c) d[c] = from_accumulator(static_cast<std::int32_t>(a[c]));
      continue;
    }
    std::int32_t a0 = kHalf, a1 = kHalf, a2 = kHalf;
    for (std::int32_t k = 0; k < taps; ++k, p += stride) {
      a0 += w[k] * p[0];
      a1 += w[k] * p[1];
      a2 += w[k] * p[2];
    }
    if (taps == 0) {
      d[0] = d[1] = d[2] = 0;
    } else {
      d[0] = from_accumulator(a0);
      d[1] = from_accumulator(a1);
      d[2] = from_accumulator(a2);
    }
  }
}

#ifdef KYV_AVX2_LOOPS
// The same sums for a three-channel row, one output pixel per vector: each
// tap's pixel read as four bytes (the fourth unused) and widened to four
// 32-bit lanes, multiplied by the tap's weight and added, wrapping as the
// plain loop's unsigned lanes do; the shift and the two saturating packs
// clamp to 0..255. The last pixel of the row, which has no fourth byte after
// it, and pixels without taps go through the plain loop.
__attribute__((target("avx2"))) void horizontal_row3_avx2(const std::uint8_t* s, std::size_t in_cols, std::size_t cols,
                                                          std::size_t ksize, const std::int32_t* bounds,
                                                          const std::int32_t* fw, std::uint8_t* d) {
  const __m128i half = _mm_set1_epi32(kHalf);
  for (std::size_t x = 0; x < cols; ++x, d += 3) {
    const std::int32_t first = bounds[2 * x], taps = bounds[2 * x + 1];
    if (taps == 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(taps) >= in_cols) {
      // Handles a single output pixel: the tables are advanced to entry x because the callee
      // counts from 0, while s stays at the row start because bounds hold absolute columns.
      horizontal_row<3>(s, 3, in_cols, 1, ksize, bounds + 2 * x, fw + x * ksize, d);
      continue;
    }
    const std::int32_t* w = fw + x * ksize;
    const std::uint8_t* p = s + static_cast<std::size_t>(first) * 3;
    __m128i acc = half;
    for (std::int32_t k = 0; k < taps; ++k, p += 3) {
      std::int32_t quad;
      std::memcpy(&quad, p, 4);
      const __m128i px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(quad));
      acc = _mm_add_epi32(acc, _mm_mullo_epi32(px, _mm_set1_epi32(w[k])));
    }
    const __m128i v = _mm_srai_epi32(acc, 22);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
    const auto out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    if (x + 1 < cols) {
      std::memcpy(d, &out, 4);  // the fourth byte is the next pixel's, written next
    } else {
      // A fourth byte here would fall into the next row or past the end of the buffer.
      std::memcpy(d, &out, 3);
    }
  }
}
#endif

// Adds whole source rows into a, one tap at a time, so memory is read in order instead of column
// by column. a needs room for count sums and is reset here, so its old contents do not matter.
KYV_ISA_CLONES void vertical_row(const Color& image, std::size_t first, std::size_t taps, const std::int32_t* w,
                                 std::size_t count, std::int32_t* __restrict a, std::uint8_t* __restrict d) {
  std::fill(a, a + count, kHalf);
  for (std::size_t k = 0; k < taps; ++k) {
    const std::uint8_t* __restrict s = image.row(first + k);
    const std::int32_t wk = w[k];
    for (std::size_t i = 0; i < count; ++i) a[i] += wk * s[i];
  }
  for (std::size_t i = 0; i < count; ++i) d[i] = from_accumulator(a[i]);
}

// Rounds halves up, so 2.5 gives 3. Zero, negative values and not-a-number give 0, and large
// values stop at the 32-bit maximum, which keeps the cast defined.
std::uint32_t round_size(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::floor(v + 0.5));
}

}  // namespace

// Entry i holds its first source pixel and tap count in bounds, and its weights from i * ksize on,
// with unused places left at 0. Going from 4 pixels to 2, scale is 2, the reach 4 and ksize 9;
// output 0 has its centre at 1, and its range -2 to 5 is cut to pixels 0 to 3.
ResampleCoefficients bicubic_coefficients(std::size_t n_in, std::size_t n_out) {
  ResampleCoefficients c;
  const double scale = n_out == 0 ? 0.0 : static_cast<double>(n_in) / static_cast<double>(n_out);
  // Shrinking widens the kernel by the scale so that all source pixels contribute; enlarging keeps
  // it at its natural reach of 2 pixels on each side.
  const double f = std::max(scale, 1.0);
  const double support_px = 2.0 * f;
  c.ksize = static_cast<std::size_t>(std::ceil(support_px)) * 2 + 1;
  c.bounds.assign(2 * n_out, 0);
  c.weights.assign(c.ksize * n_out, 0.0);
  const double inv_f = 1.0 / f;
  const auto in = static_cast<std::int32_t>(std::min<std::size_t>(n_in, std::numeric_limits<std::int32_t>::max()));
  for (std::size_t i = 0; i < n_out; ++i) {
    const double centre = scale * (static_cast<double>(i) + 0.5);
    const std::int32_t first = std::max(support::trunc_i32(centre - support_px + 0.5), 0);
    const std::int32_t last = std::min(support::trunc_i32(centre + support_px + 0.5), in);
    const std::int32_t taps = std::clamp(last - first, 0, static_cast<std::int32_t>(c.ksize));
    c.bounds[2 * i] = first;
    c.bounds[2 * i + 1] = taps;
    double* w = &c.weights[i * c.ksize];
    double total = 0.0;
    for (std::int32_t k = 0; k < taps; ++k) {
      w[k] = cubic((static_cast<double>(first + k) - centre + 0.5) * inv_f);
      total += w[k];
    }
    // Ranges cut at the border lose part of the kernel; dividing by the total keeps flat areas at
    // their level there. The test covers entries without taps.
    if (total != 0.0)
      for (std::int32_t k = 0; k < taps; ++k) w[k] /= total;
  }
  return c;
}

Color resample_horizontal(const Color& image, std::size_t width, std::size_t ksize,
                          const std::vector<std::int32_t>& bounds, const std::vector<double>& weights) {
  // The buffer starts uninitialised, so the row functions must write every pixel, including those
  // without taps. Channels beyond the third are dropped.
  Color out(image.rows, width, 3, kUninitialised);
  if (out.data.empty()) return out;
  if (image.channels < 3) support::bad_input("resample_horizontal needs at least 3 channels.");
  require_table(width, ksize, bounds, weights, image.cols);
  const std::vector<std::int32_t> fw = fixed_weights(weights);
  const std::size_t ch = image.channels;
  support::for_each_row(image.rows, [&, width, ch](std::size_t r) {
    if (ch == 3) {
#ifdef KYV_AVX2_LOOPS
      if (support::has_avx2())
        return horizontal_row3_avx2(image.row(r), image.cols, width, ksize, bounds.data(), fw.data(), out.row(r));
#endif
      horizontal_row<3>(image.row(r), 3, image.cols, width, ksize, bounds.data(), fw.data(), out.row(r));
    } else {
      horizontal_row<0>(image.row(r), ch, image.cols, width, ksize, bounds.data(), fw.data(), out.row(r));
    }
  });
  return out;
}

Color resample_vertical(const Color& image, std::size_t height, std::size_t ksize,
                        const std::vector<std::int32_t>& bounds, const std::vector<double>& weights) {
  Color out(height, image.cols, 3, kUninitialised);
  if (out.data.empty()) return out;
  if (image.channels != 3) support::bad_input("resample_vertical needs 3 channels.");
  require_table(height, ksize, bounds, weights, image.rows);
  const std::vector<std::int32_t> fw = fixed_weights(weights);
  const std::size_t n = image.cols * 3;
  support::for_each_row(height, [&, n](std::size_t y) {
    const std::int32_t first = bounds[2 * y], taps = bounds[2 * y + 1];
    if (taps == 0) {  // no source row reaches it
      std::fill(out.row(y), out.row(y) + n, std::uint8_t{0});
      return;
    }
    thread_local std::vector<std::int32_t> acc;  // kept per lane, so no row allocates
    // The buffer only grows, so it may be longer than n; vertical_row touches just the first n
    // sums.
    if (acc.size() < n) acc.resize(n);
    vertical_row(image, static_cast<std::size_t>(first), static_cast<std::size_t>(taps), &fw[y * ksize], n, acc.data(),
                 out.row(y));
  });
  return out;
}

Color resize_bicubic(const Color& image, std::size_t width, std::size_t height) {
  if (image.rows * image.cols > 0 && image.channels < 3)
    support::bad_input("resize_bicubic needs at least 3 channels.");
  const ResampleCoefficients h = bicubic_coefficients(image.cols, width);
  // Across comes first because its output has exactly three channels, which the vertical pass
  // demands, while the input may have more.
  const Color across = resample_horizontal(image, width, h.ksize, h.bounds, h.weights);
  const ResampleCoefficients v = bicubic_coefficients(image.rows, height);
  return resample_vertical(across, height, v.ksize, v.bounds, v.weights);
}

std::pair<std::uint32_t, std::uint32_t> calc_target_image_size(std::uint32_t width, std::uint32_t height) {
  const double area = static_cast<double>(height) * static_cast<double>(width);
  // Nothing to fit without pixels (the factor would divide by zero).
  if (area == 0.0 || (area >= kMinPagePixels && area <= kMaxPagePixels)) return {width, height};
  // Averages the area factors that would reach the lower and the upper limit, so area * s * s is
  // the midpoint of the two. The root turns the area factor into one for each side.
  const double s = std::sqrt((kMinPagePixels / area + kMaxPagePixels / area) * 0.5);
  return {round_size(s * width), round_size(s * height)};
}

ScaledImage resize_image_with_scale(const Color& image) {
  const auto W =
      static_cast<std::uint32_t>(std::min<std::size_t>(image.cols, std::numeric_limits<std::uint32_t>::max()));
  const auto H =
      static_cast<std::uint32_t>(std::min<std::size_t>(image.rows, std::numeric_limits<std::uint32_t>::max()));
  const auto [tw, th] = calc_target_image_size(W, H);
  ScaledImage out;
  // Taken from the rounded size, so the two factors can differ slightly; multiplying a source
  // coordinate by them gives the place in the resized image.
  out.scale_x = W == 0 ? 1.0 : static_cast<double>(tw) / W;
  out.scale_y = H == 0 ? 1.0 : static_cast<double>(th) / H;
  out.image = (tw == W && th == H) ? image : resize_bicubic(image, tw, th);
  return out;
}

Color resize_image(const Color& image) { return resize_image_with_scale(image).image; }

}  // namespace kyv::image
