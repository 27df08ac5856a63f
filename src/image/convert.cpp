#include "image/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "image/isa.hpp"
#include "image/support.hpp"

namespace kyv::image {
namespace {

void require_three_channels(const Color& image, const char* what) {
  if (image.rows * image.cols > 0 && image.channels < 3)
    support::bad_input(std::string(what) + " needs at least 3 channels, the image has " +
                       std::to_string(image.channels) + ".");
}

inline float gray_value_rgb(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
  return (static_cast<float>(c0) * 0.299f + static_cast<float>(c1) * 0.587f) + static_cast<float>(c2) * 0.114f;
}

// Halves away from zero for the values 0 to about 255 that the weights give:
// the fraction v - trunc(v) is exact there, so this is round(v) without a
// library call.
inline std::uint8_t round_gray(float v) {
  const int t = static_cast<int>(v);
  const int r = t + (v - static_cast<float>(t) >= 0.5f ? 1 : 0);
  return static_cast<std::uint8_t>(r > 255 ? 255 : r);
}

// The loops below take a run of n pixels: images have no row padding, so a
// run may span many rows and the loop's tail is paid once per run.
void gray_pixels_plain(const std::uint8_t* src, std::size_t stride, std::size_t n, std::uint8_t* out) {
  for (std::size_t x = 0; x < n; ++x, src += stride) out[x] = round_gray(gray_value_rgb(src[0], src[1], src[2]));
}

// Three interleaved channels: a constant stride lets the compiler gather the
// channels with vector shuffles.
KYV_ISA_CLONES void gray_pixels3(const std::uint8_t* __restrict src, std::size_t n, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < n; ++x) out[x] = round_gray(gray_value_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]));
}

KYV_ISA_CLONES void bgr_gray_pixels(const std::uint8_t* __restrict s, std::size_t n, std::uint8_t* __restrict d) {
  for (std::size_t i = 0; i < n; ++i)
    d[i] = static_cast<std::uint8_t>((7471u * s[3 * i] + 38470u * s[3 * i + 1] + 19595u * s[3 * i + 2] + 32768u) >> 16);
}

KYV_ISA_CLONES void three_channel_pixels(const std::uint8_t* __restrict s, std::size_t n, std::uint8_t* __restrict d) {
  for (std::size_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
}

// Blocks of eight pixels: the weights for the whole block, then the rounding.
void gray_pixels_vector(const std::uint8_t* src, std::size_t stride, std::size_t n, std::uint8_t* out) {
  if (stride == 3) return gray_pixels3(src, n, out);
  constexpr std::size_t kBlock = 8;
  std::size_t x = 0;
  for (; x + kBlock <= n; x += kBlock) {
    float v[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
      const std::uint8_t* p = src + (x + i) * stride;
      v[i] = gray_value_rgb(p[0], p[1], p[2]);
    }
    for (std::size_t i = 0; i < kBlock; ++i) out[x + i] = round_gray(v[i]);
  }
  gray_pixels_plain(src + x * stride, stride, n - x, out + x);
}

// Pieces of at least kPiece pixels, eight a lane: an A4 page at 300 dpi gives
// 64 on eight lanes, enough for the lanes to even out; an image of less than
// two pieces is converted on the calling thread.
constexpr std::size_t kPiece = std::size_t{1} << 17;

support::Pieces pieces_of(std::size_t n) { return support::pieces_of(n, kPiece, 8); }

std::size_t limit(float v, std::size_t size) {
  if (size == 0 || std::isnan(v)) return 0;
  const float r = std::clamp(std::round(v), 0.0f, static_cast<float>(size - 1));
  return static_cast<std::size_t>(r);
}

struct CropBounds {
  std::size_t left = 0, top = 0, cols = 0, rows = 0;
};

CropBounds crop_bounds(std::size_t rows, std::size_t cols, float x0, float y0, float x1, float y1) {
  const float l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
  CropBounds c;
  c.left = limit(l, cols);
  c.top = limit(t, rows);
  const std::size_t right = limit(r, cols), bottom = limit(b, rows);
  c.cols = right > c.left ? right - c.left : 0;
  c.rows = bottom > c.top ? bottom - c.top : 0;
  return c;
}

}  // namespace

namespace detail {

Gray rgb_to_gray(const Color& image, simd::Level level) {
  require_three_channels(image, "rgb_to_gray");
  Gray out(image.rows, image.cols, kUninitialised);
  if (out.data.empty()) return out;
  const auto run = level == simd::Level::plain ? gray_pixels_plain : gray_pixels_vector;
  const std::size_t stride = image.channels;
  support::for_each_piece(pieces_of(out.data.size()), [&](std::size_t a, std::size_t b) {
    run(image.data.data() + a * stride, stride, b - a, out.data.data() + a);
  });
  return out;
}

Color rgb_to_bgr(const Color& image, simd::Level level) {
  Color out = image;
  if (image.channels != 3) return out;
  const std::size_t n = image.rows * image.cols;
  std::uint8_t* d = out.data.data();
  if (level == simd::Level::plain) {
    for (std::size_t i = 0; i < n; ++i) std::swap(d[3 * i], d[3 * i + 2]);
  } else {
    const std::uint8_t* s = image.data.data();
    for (std::size_t i = 0; i < n; ++i) {
      d[3 * i] = s[3 * i + 2];
      d[3 * i + 2] = s[3 * i];
    }
  }
  return out;
}

Color gray_to_rgb(const Gray& image, simd::Level level) {
  Color out(image.rows, image.cols, 3, kUninitialised);
  if (out.data.empty()) return out;
  if (level == simd::Level::plain) {
    const std::size_t n = image.rows * image.cols;
    const std::uint8_t* s = image.data.data();
    std::uint8_t* d = out.data.data();
    for (std::size_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
  } else {
    // Row by row within each piece: into an output block that is not in
    // cache, one run a piece measured some 10 % slower on the development
    // machine, for no reason found (the grey conversions, which write a third
    // as much, are faster in one run).
    const std::size_t cols = image.cols;
    support::for_each_piece(pieces_of(image.data.size()), [&](std::size_t a, std::size_t b) {
      for (std::size_t x = a; x < b;) {
        const std::size_t end = std::min(b, (x / cols + 1) * cols);
        three_channel_pixels(image.data.data() + x, end - x, out.data.data() + 3 * x);
        x = end;
      }
    });
  }
  return out;
}

}  // namespace detail

Gray rgb_to_gray(const Color& image) { return detail::rgb_to_gray(image, simd::Level::vector); }
Gray rgb_to_gray_scalar(const Color& image) { return detail::rgb_to_gray(image, simd::Level::plain); }

Gray bgr_to_gray(const Color& image) {
  if (image.rows * image.cols > 0 && image.channels != 3)
    support::bad_input("bgr_to_gray needs exactly 3 channels, the image has " + std::to_string(image.channels) + ".");
  Gray out(image.rows, image.cols, kUninitialised);
  if (out.data.empty()) return out;
  support::for_each_piece(pieces_of(out.data.size()), [&](std::size_t a, std::size_t b) {
    bgr_gray_pixels(image.data.data() + 3 * a, b - a, out.data.data() + a);
  });
  return out;
}

Color rgb_to_bgr(const Color& image) { return detail::rgb_to_bgr(image, simd::Level::plain); }
Color gray_to_rgb(const Gray& image) { return detail::gray_to_rgb(image, simd::Level::vector); }
Color gray_to_bgr(const Gray& image) { return detail::gray_to_rgb(image, simd::Level::vector); }

std::size_t limit_x(const Color& image, float x) { return limit(x, image.cols); }
std::size_t limit_y(const Color& image, float y) { return limit(y, image.rows); }
std::size_t limit_x_gray(const Gray& image, float x) { return limit(x, image.cols); }
std::size_t limit_y_gray(const Gray& image, float y) { return limit(y, image.rows); }

Color crop_image(const Color& image, float x0, float y0, float x1, float y1) {
  const CropBounds c = crop_bounds(image.rows, image.cols, x0, y0, x1, y1);
  Color out(c.rows, c.cols, 3, kUninitialised);
  if (out.data.empty()) return out;
  require_three_channels(image, "crop_image");
  const std::size_t ch = image.channels;
  for (std::size_t y = 0; y < c.rows; ++y) {
    const std::uint8_t* s = image.row(c.top + y) + c.left * ch;
    std::uint8_t* d = out.row(y);
    if (ch == 3) {
      std::memcpy(d, s, c.cols * 3);
    } else {
      for (std::size_t x = 0; x < c.cols; ++x) std::memcpy(d + 3 * x, s + ch * x, 3);
    }
  }
  return out;
}

Gray crop_image_gray(const Gray& image, float x0, float y0, float x1, float y1) {
  const CropBounds c = crop_bounds(image.rows, image.cols, x0, y0, x1, y1);
  Gray out(c.rows, c.cols, kUninitialised);
  if (c.cols == 0) return out;  // no row has a byte to copy, and memcpy wants real pointers
  for (std::size_t y = 0; y < c.rows; ++y) std::memcpy(out.row(y), image.row(c.top + y) + c.left, c.cols);
  return out;
}

}  // namespace kyv::image
