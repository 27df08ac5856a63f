#pragma once
// Bicubic resampling of three-channel images with a filter that widens with
// the reduction factor, in 22-bit fixed point, and the fit of a page into the
// pixel-count window that segmentation expects.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/convert.hpp"

namespace kyv::image {

inline constexpr double kMinPagePixels = 3'000'000.0;
inline constexpr double kMaxPagePixels = 4'350'000.0;

// One dimension, n_in to n_out: for output index i, bounds[2i] is the first
// input index and bounds[2i + 1] the number of taps, whose weights lead row i
// of `weights` (ksize slots a row, the rest 0).
struct ResampleCoefficients {
  std::size_t ksize = 0;
  std::vector<std::int32_t> bounds;
  std::vector<double> weights;
};

struct ScaledImage {
  Color image;
  double scale_x = 1.0;
  double scale_y = 1.0;
};

ResampleCoefficients bicubic_coefficients(std::size_t n_in, std::size_t n_out);
Color resample_horizontal(const Color& image, std::size_t width, std::size_t ksize,
                          const std::vector<std::int32_t>& bounds, const std::vector<double>& weights);
Color resample_vertical(const Color& image, std::size_t height, std::size_t ksize,
                        const std::vector<std::int32_t>& bounds, const std::vector<double>& weights);
// Needs at least three channels; returns height x width x 3.
Color resize_bicubic(const Color& image, std::size_t width, std::size_t height);

// (width, height) scaled by one factor towards 3,675,000 pixels unless the
// area already lies within 3,000,000 to 4,350,000.
std::pair<std::uint32_t, std::uint32_t> calc_target_image_size(std::uint32_t width, std::uint32_t height);
ScaledImage resize_image_with_scale(const Color& image);
Color resize_image(const Color& image);

}  // namespace kyv::image
