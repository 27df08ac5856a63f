#pragma once
// The clean-up of a staff crop before it is straightened and scaled into the
// decoder canvas: 8-bit CIE L*a*b*, non-local-means denoising of the
// lightness only, back to blue, green, red, shadow removal by division with a
// 51 x 51 median background, and an unsharp mask. Images are blue, green,
// red; every filter returns a new image of its input's size.
#include <array>
#include <cstdint>
#include <optional>

#include "core/array.hpp"
#include "image/simd.hpp"

namespace kyv::step10::detail {

// The whole chain; `search_size` goes through nlmeans_search_window first.
// `parallel` lets the denoiser spread its row blocks over the engine pool.
// With a `noise_floor` the denoiser runs only when the lightness plane's
// noise_measure reaches it; without one it always runs.
Array3<std::uint8_t> clean_staff_crop(const Array3<std::uint8_t>& image, bool parallel, std::int64_t search_size,
                                      std::optional<float> noise_floor = std::nullopt);

// The grain of a plane as a standard deviation: the median magnitude of its
// second differences (the 3 x 3 kernel 1 -2 1 / -2 4 -2 / 1 -2 1) over the
// interior, divided by 6 x 0.6745, which is what Gaussian grain of that
// deviation gives. Flat paper and clean print measure 0, since ink edges
// touch fewer than half the pixels; 0 for planes under 3 x 3.
double noise_measure(const Array2<std::uint8_t>& plane);

// The denoiser's search window: the value when 3 to 21, else 11.
std::int64_t nlmeans_search_window(std::int64_t value);

// One pixel's 8-bit L*a*b* (no gamma expansion; L scaled to 0..255, a and b
// offset by 128); grey pixels come from a table built on first use.
std::array<std::uint8_t, 3> bgr_to_lab(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
std::array<std::uint8_t, 3> lab_to_bgr(std::uint8_t l, std::uint8_t a, std::uint8_t b);

struct LabPlanes {
  Array2<std::uint8_t> l, a, b;
};
// The same conversions over whole images.
LabPlanes bgr_to_lab_planes(const Array3<std::uint8_t>& image);
Array3<std::uint8_t> lab_planes_to_bgr(const LabPlanes& planes);

// Pixel-wise non-local means with patches and search window clipped to the
// image (not padded), in blocks of 32 rows. The result depends neither on
// `parallel` nor on the level.
Array2<std::uint8_t> nlmeans_gray(const Array2<std::uint8_t>& plane, float h, std::int64_t template_size,
                                  std::int64_t search_size, bool parallel, simd::Level level);

// The median of each window x window square, rows and columns beyond the
// image repeating its edge, in constant time per pixel. The window is odd
// and at most 255 (std::invalid_argument otherwise).
Array2<std::uint8_t> median_filter(const Array2<std::uint8_t>& plane, std::size_t window);

// Each channel divided by its 51 x 51 median and stretched to 0..255; a
// channel equal to an earlier one reuses its result.
Array3<std::uint8_t> remove_shadows(const Array3<std::uint8_t>& image);

// 1.5 x the image less 0.5 x its Gaussian blur (sigma 3, 19 taps, edges repeated).
Array3<std::uint8_t> unsharp_mask(const Array3<std::uint8_t>& image);

}  // namespace kyv::step10::detail
