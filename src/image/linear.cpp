#include "image/linear.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/in_place.hpp"
#include "image/isa.hpp"
#ifdef KYV_AVX2_LOOPS
#include <immintrin.h>
#endif
#include "image/support.hpp"

namespace kyv::image {
namespace {

constexpr int kOne = 2048;  // 11-bit fixed point

struct Tap {
  std::int32_t index = 0;  // source index: clamped for columns, raw for rows
  std::int32_t w0 = kOne;  // weight of index; w1 = 2048 - w0 of the next one
};

std::int32_t weight(float from, float f) {
  const double product = static_cast<double>(from - f + 1.0f) * kOne;
  if (!std::isfinite(product)) return 0;
  const double r = std::nearbyint(product);
  return static_cast<std::int32_t>(std::clamp(r, -32768.0, 32767.0));
}

// One dimension of the table: source position (dst + 0.5) * src / dst - 0.5.
std::vector<Tap> taps(std::size_t src, std::size_t dst, bool columns) {
  std::vector<Tap> t(dst);
  const double scale = static_cast<double>(src) / static_cast<double>(dst);
  const auto last = static_cast<std::int32_t>(src) - 1;
  for (std::size_t i = 0; i < dst; ++i) {
    const float f = static_cast<float>(scale * (static_cast<double>(i) + 0.5) - 0.5);
    const std::int32_t s = support::floor_i32(f);
    if (columns) {
      t[i].index = std::clamp(s, 0, last);
      t[i].w0 = (s >= 0 && s < last) ? weight(static_cast<float>(s), f) : kOne;
    } else {
      t[i].index = s;
      t[i].w0 = weight(static_cast<float>(s), f);
    }
  }
  return t;
}

void require_same_size(const Gray& a, const Gray& b) {
  if (a.rows != b.rows || a.cols != b.cols)
    support::bad_input("divide_u8 needs images of one size, got " + std::to_string(a.rows) + " x " +
                       std::to_string(a.cols) + " and " + std::to_string(b.rows) + " x " + std::to_string(b.cols) +
                       ".");
}

std::uint8_t quotient(double scale, std::uint8_t a, std::uint8_t b) {
  if (b == 0) return 0;
  const double q = (scale * a) / b;
  if (!std::isfinite(q)) return 0;
  return support::round_even_u8(q);
}

}  // namespace

namespace {

constexpr std::size_t kResizeBand = 64;  // output rows a lane makes in one go

struct ColumnTap {
  std::int32_t c0 = 0, c1 = 0;  // the two source columns, the second clamped
  std::int16_t a0 = kOne, a1 = 0;
};

// One source row resampled across: (a0 s[c0] + a1 s[c1]) >> 4, which fits
// 16 bits for weights in 0..2048.
void resample_row_plain(const std::uint8_t* s, const ColumnTap* t, std::size_t cols, std::int16_t* out) {
  for (std::size_t x = 0; x < cols; ++x)
    out[x] = static_cast<std::int16_t>((t[x].a0 * s[t[x].c0] + t[x].a1 * s[t[x].c1]) >> 4);
}

// The column taps as the gather reads them: the first source column, and the
// weight pair as two 16-bit halves (a0 low, a1 high). Where c1 is not c0 + 1
// the weight a1 is 0 (the edge rule), so the byte after c0 may stand in for it.
//
// Where four neighbouring columns read within 16 bytes of the row (any scale
// below about 3.7), a byte shuffle takes their pairs from one load instead:
// per group of four columns the load's start and the shuffle's pattern.
struct GatherTaps {
  std::vector<std::int32_t> first;
  std::vector<std::int32_t> weights;
  std::size_t count = 0;  // the columns whose four bytes from c0 lie inside the row
  std::vector<std::int32_t> group_start;
  std::vector<std::uint8_t> group_pattern;  // 16 bytes per group
  std::size_t shuffled = 0;                 // the leading columns, in sixteens, whose groups fit a load
};

GatherTaps gather_taps(const std::vector<ColumnTap>& ct, std::size_t W) {
  GatherTaps g;
  g.first.resize(ct.size());
  g.weights.resize(ct.size());
  for (std::size_t x = 0; x < ct.size(); ++x) {
    g.first[x] = ct[x].c0;
    g.weights[x] = static_cast<std::int32_t>(static_cast<std::uint16_t>(ct[x].a0) |
                                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(ct[x].a1)) << 16));
    if (static_cast<std::size_t>(ct[x].c0) + 4 <= W) g.count = x + 1;
  }
  const std::size_t groups = ct.size() / 4;
  g.group_start.resize(groups);
  g.group_pattern.resize(16 * groups);
  std::size_t fitting = 0;
  for (std::size_t k = 0; k < groups; ++k) {
    const std::int32_t start = ct[4 * k].c0;
    bool fits = static_cast<std::size_t>(start) + 16 <= W;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::int32_t o = ct[4 * k + i].c0 - start;
      fits = fits && o + 1 <= 15;
      std::uint8_t* m = &g.group_pattern[16 * k + 4 * i];
      m[0] = static_cast<std::uint8_t>(o);
      m[1] = 0x80;  // a zero high byte
      m[2] = static_cast<std::uint8_t>(o + 1);
      m[3] = 0x80;
    }
    g.group_start[k] = start;
    if (!fits) break;
    fitting = k + 1;
  }
  g.shuffled = (4 * fitting) / 16 * 16;
  return g;
}

#ifdef KYV_AVX2_LOOPS
// Sixteen columns at a time: each lane gathers the four bytes from c0, keeps
// the first two as 16-bit halves and multiplies them with the weight pair,
// adding the two products (the same sum as the plain loop).
__attribute__((target("avx2"))) inline __m256i eight_taps(const std::uint8_t* s, const GatherTaps& g, std::size_t x) {
  const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.first.data() + x));
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.weights.data() + x));
  const __m256i q = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, 1);
  const __m256i pair = _mm256_or_si256(_mm256_and_si256(q, _mm256_set1_epi32(0xFF)),
                                       _mm256_slli_epi32(_mm256_and_si256(q, _mm256_set1_epi32(0xFF00)), 8));
  return _mm256_srai_epi32(_mm256_madd_epi16(pair, w), 4);
}

// Eight columns from two loads of 16 bytes, one per group of four.
__attribute__((target("avx2"))) inline __m256i eight_shuffled(const std::uint8_t* s, const GatherTaps& g,
                                                              std::size_t x) {
  const std::size_t k = x / 4;
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.group_start[k]));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + g.group_start[k + 1]));
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i pattern = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.group_pattern.data() + 16 * k));
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.weights.data() + x));
  return _mm256_srai_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pattern), w), 4);
}

__attribute__((target("avx2"))) void resample_row_avx2(const std::uint8_t* s, const GatherTaps& g, const ColumnTap* t,
                                                       std::size_t cols, std::int16_t* out) {
  std::size_t x = 0;
  for (; x + 16 <= g.shuffled; x += 16) {
    const __m256i packed = _mm256_packs_epi32(eight_shuffled(s, g, x), eight_shuffled(s, g, x + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; x + 16 <= g.count; x += 16) {
    const __m256i packed = _mm256_packs_epi32(eight_taps(s, g, x), eight_taps(s, g, x + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  resample_row_plain(s, t + x, cols - x, out + x);
}

#endif

void resample_row(const std::uint8_t* s, const GatherTaps& g, const ColumnTap* t, std::size_t cols, std::int16_t* out) {
#ifdef KYV_AVX2_LOOPS
  if (support::has_avx2()) return resample_row_avx2(s, g, t, cols, out);
#endif
  (void)g;
  resample_row_plain(s, t, cols, out);
}

// The blend of two resampled rows with 16-bit products: (b h) >> 16 is the
// high half of the 32-bit product.
KYV_ISA_CLONES void blend_rows(const std::int16_t* __restrict h0, const std::int16_t* __restrict h1, std::int16_t b0,
                               std::int16_t b1, std::size_t cols, std::uint8_t* __restrict d) {
  for (std::size_t x = 0; x < cols; ++x) {
    const auto p0 = static_cast<std::int16_t>((std::int32_t{b0} * h0[x]) >> 16);
    const auto p1 = static_cast<std::int16_t>((std::int32_t{b1} * h1[x]) >> 16);
    const std::int32_t v = (p0 + p1 + 2) >> 2;
    d[x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

}  // namespace

// Each lane takes bands of output rows and keeps the two source rows it last
// resampled across, so a source row is resampled once for every output row
// that reads it in a band rather than once for each of its pixels.
Gray resize_u8_linear_scalar(const Gray& source, std::size_t rows, std::size_t cols) {
  const std::size_t H = source.rows, W = source.cols;
  if (rows == 0 || cols == 0 || H == 0 || W == 0) return Gray(rows, cols);
  Gray out(rows, cols, kUninitialised);
  const std::vector<Tap> xt = taps(W, cols, true);
  const std::vector<Tap> yt = taps(H, rows, false);
  std::vector<ColumnTap> ct(cols);
  for (std::size_t x = 0; x < cols; ++x) {
    const auto c0 = static_cast<std::size_t>(xt[x].index);
    ct[x].c0 = xt[x].index;
    ct[x].c1 = static_cast<std::int32_t>(c0 + 1 < W ? c0 + 1 : c0);
    ct[x].a0 = static_cast<std::int16_t>(xt[x].w0);
    ct[x].a1 = static_cast<std::int16_t>(kOne - xt[x].w0);
  }
  const GatherTaps gt = gather_taps(ct, W);
  const auto last_row = static_cast<std::int32_t>(H) - 1;
  const std::size_t bands = (rows + kResizeBand - 1) / kResizeBand;
  support::for_each_row(bands, [&, rows, cols](std::size_t band) {
    thread_local std::vector<std::int16_t> resampled;
    if (resampled.size() < 2 * cols) resampled.resize(2 * cols);
    std::int16_t* slot[2] = {resampled.data(), resampled.data() + cols};
    std::int32_t held[2] = {-1, -1};  // the source row in each slot
    auto row_of = [&](std::int32_t r) -> const std::int16_t* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == r) return slot[k];
      return nullptr;
    };
    const std::size_t y1 = std::min(rows, (band + 1) * kResizeBand);
    for (std::size_t y = band * kResizeBand; y < y1; ++y) {
      const std::int32_t sy = yt[y].index;
      std::int32_t r0 = 0, r1 = 0;
      if (sy >= 0) {
        r0 = std::min(sy, last_row);
        r1 = sy + 1 < static_cast<std::int32_t>(H) ? sy + 1 : last_row;
      }
      const std::int16_t* h0 = row_of(r0);
      const std::int16_t* h1 = row_of(r1);
      // Fill the slot the other row does not use.
      if (h0 == nullptr) {
        const int k = (h1 == slot[0]) ? 1 : 0;
        resample_row(source.row(static_cast<std::size_t>(r0)), gt, ct.data(), cols, slot[k]);
        held[k] = r0;
        h0 = slot[k];
        if (r1 == r0) h1 = h0;
      }
      if (h1 == nullptr) {
        const int k = (h0 == slot[0]) ? 1 : 0;
        resample_row(source.row(static_cast<std::size_t>(r1)), gt, ct.data(), cols, slot[k]);
        held[k] = r1;
        h1 = slot[k];
      }
      const std::int32_t b0 = yt[y].w0;
      blend_rows(h0, h1, static_cast<std::int16_t>(b0), static_cast<std::int16_t>(kOne - b0), cols, out.row(y));
    }
  });
  return out;
}

// Two source rows resampled across, then blended, with the plain loops'
// arithmetic: (a0 s[c0] + a1 s[c1]) >> 4 per row, then
// ((b0 top) >> 16 + (b1 bottom) >> 16 + 2) >> 2.
Color resize_u8_linear_channels(const Color& source, std::size_t rows, std::size_t cols) {
  const std::size_t H = source.rows, W = source.cols, K = source.channels;
  Color out(rows, cols, K);
  if (rows == 0 || cols == 0 || H == 0 || W == 0 || K == 0) return out;
  const std::vector<Tap> xt = taps(W, cols, true);
  const std::vector<Tap> yt = taps(H, rows, false);
  const auto last_row = static_cast<std::int32_t>(H) - 1;
  std::vector<std::int32_t> top(cols * K), bottom(cols * K);
  const auto across = [&](std::int32_t r, std::vector<std::int32_t>& into) {
    const std::uint8_t* s = source.row(static_cast<std::size_t>(r));
    for (std::size_t x = 0; x < cols; ++x) {
      const auto c0 = static_cast<std::size_t>(xt[x].index);
      const std::size_t c1 = c0 + 1 < W ? c0 + 1 : c0;
      const std::int32_t a0 = xt[x].w0, a1 = kOne - xt[x].w0;
      for (std::size_t k = 0; k < K; ++k) into[x * K + k] = (a0 * s[c0 * K + k] + a1 * s[c1 * K + k]) >> 4;
    }
  };
  // A row resampled across stays for the next output rows that read it
  // (an enlargement reads each source row for several).
  std::int32_t held_top = -1, held_bottom = -1;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::int32_t sy = yt[y].index;
    const std::int32_t r0 = std::clamp(sy, 0, last_row);
    const std::int32_t r1 = std::clamp(sy + 1, 0, last_row);
    if (r0 != held_top && r0 == held_bottom) {
      std::swap(top, bottom);
      std::swap(held_top, held_bottom);
    }
    if (r0 != held_top) {
      across(r0, top);
      held_top = r0;
    }
    if (r1 != held_bottom) {
      across(r1, bottom);
      held_bottom = r1;
    }
    const std::int32_t b0 = yt[y].w0, b1 = kOne - yt[y].w0;
    std::uint8_t* d = out.row(y);
    for (std::size_t i = 0; i < cols * K; ++i) {
      const std::int32_t v = (((b0 * top[i]) >> 16) + ((b1 * bottom[i]) >> 16) + 2) >> 2;
      d[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  return out;
}

namespace {

// out may be the numerator itself: each pixel is read before it is written.
void divide_into(const Gray& numerator, const Gray& divisor, double scale, Gray& out) {
  require_same_size(numerator, divisor);
  if (out.data.empty()) return;
  // On a page the 65536 possible quotients are fewer than the pixels: a table
  // gives the same bytes as dividing each pixel.
  const bool table = out.data.size() >= 65536;
  std::vector<std::uint8_t> q;
  if (table) {
    q.resize(65536);
    for (unsigned a = 0; a < 256; ++a)
      for (unsigned b = 0; b < 256; ++b)
        q[a * 256 + b] = quotient(scale, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
  }
  support::for_each_row(out.rows, [&, cols = out.cols](std::size_t y) {
    const std::size_t w = cols;  // a local: byte stores could alias the closure
    const std::uint8_t* a = numerator.row(y);
    const std::uint8_t* b = divisor.row(y);
    std::uint8_t* d = out.row(y);
    if (table) {
      const std::uint8_t* t = q.data();
      for (std::size_t x = 0; x < w; ++x) d[x] = t[a[x] * 256u + b[x]];
    } else {
      for (std::size_t x = 0; x < w; ++x) d[x] = quotient(scale, a[x], b[x]);
    }
  });
}

}  // namespace

Gray divide_u8_scalar(const Gray& numerator, const Gray& divisor, double scale) {
  require_same_size(numerator, divisor);
  Gray out(numerator.rows, numerator.cols, kUninitialised);
  divide_into(numerator, divisor, scale, out);
  return out;
}

void in_place::divide(Gray& numerator, const Gray& divisor, double scale) {
  divide_into(numerator, divisor, scale, numerator);
}

namespace detail {
Gray resize_u8_linear(const Gray& source, std::size_t rows, std::size_t cols) {
  return resize_u8_linear_scalar(source, rows, cols);
}
Gray divide_u8(const Gray& numerator, const Gray& divisor, double scale) {
  return divide_u8_scalar(numerator, divisor, scale);
}
}  // namespace detail

}  // namespace kyv::image
