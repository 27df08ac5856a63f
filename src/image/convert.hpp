#pragma once
// Conversions between grey and three-channel images, and rectangular crops.
//
// Two grey conversions exist on purpose and are not interchangeable: pages
// read from files hold red, green, blue in channels 0, 1, 2 (rgb_to_gray);
// the page crop and the staff crops read channel 0 as blue (bgr_to_gray).
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"
#include "image/simd.hpp"

namespace kyv::image {

using Gray = Array2<std::uint8_t>;
using Color = Array3<std::uint8_t>;

// Channel 0 red: (0.299 c0 + 0.587 c1) + 0.114 c2 in single precision,
// halves away from zero. Pieces of the image run on the pool.
Gray rgb_to_gray(const Color& image);
Gray rgb_to_gray_scalar(const Color& image);
// Channel 0 blue: (7471 c0 + 38470 c1 + 19595 c2 + 32768) >> 16. Three channels
// only. Pieces of the image run on the pool.
Gray bgr_to_gray(const Color& image);

// Channels 0 and 2 exchanged; an image of another channel count is copied.
Color rgb_to_bgr(const Color& image);
// The grey value in all three channels; gray_to_bgr is the same operation.
// Pieces of the image run on the pool.
Color gray_to_rgb(const Gray& image);
Color gray_to_bgr(const Gray& image);

// Crops by two corners in any order, rounded half away from zero and clamped
// to the image; the far corner's row and column are excluded. The colour crop
// keeps the first three channels.
Color crop_image(const Color& image, float x0, float y0, float x1, float y1);
Gray crop_image_gray(const Gray& image, float x0, float y0, float x1, float y1);
std::size_t limit_x(const Color& image, float x);
std::size_t limit_y(const Color& image, float y);
std::size_t limit_x_gray(const Gray& image, float x);
std::size_t limit_y_gray(const Gray& image, float y);

namespace detail {
Gray rgb_to_gray(const Color& image, simd::Level level);
Color rgb_to_bgr(const Color& image, simd::Level level);
Color gray_to_rgb(const Gray& image, simd::Level level);
}  // namespace detail

}  // namespace kyv::image
