#pragma once
// The three pixel tests of the ink re-reads, in one place.
//
// Channel order: a page read from a file holds red, green, blue in channels
// 0, 1, 2 (imageio::load_rgb), and the correction chain and the page decode
// get it in that order. The staff preparation works on a blue-green-red copy
// (rgb_to_bgr in crop_preparation.cpp); the crop limits, the ledger probe and
// the percussion crops read that copy. Both weightings below therefore mean
// 0.299 R + 0.587 G + 0.114 B. Grey heads, key ink and faint bar lines use
// the plain mean of the three channels. An image of fewer than three channels
// is read by its first byte.
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"

namespace kyv::step10::ink {

inline constexpr float kRed = 0.299f;
inline constexpr float kGreen = 0.587f;
inline constexpr float kBlue = 0.114f;

// Luminance of a pixel of the page as the chain gets it (red first).
inline float page_luma(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c) {
  const std::uint8_t* px = &page.data[(r * page.cols + c) * page.channels];
  if (page.channels < 3) return px[0];
  return kRed * px[0] + kGreen * px[1] + kBlue * px[2];
}

// Luminance of a pixel of the staff preparation's blue-first copy.
inline float copy_luma(const Array3<std::uint8_t>& copy, std::size_t r, std::size_t c) {
  const std::uint8_t* px = &copy.data[(r * copy.cols + c) * copy.channels];
  if (copy.channels < 3) return px[0];
  return kBlue * px[0] + kGreen * px[1] + kRed * px[2];
}

// The mean of the three channels, whatever their order.
inline float channel_mean(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c) {
  const std::uint8_t* px = &image.data[(r * image.cols + c) * image.channels];
  if (image.channels < 3) return px[0];
  return (static_cast<float>(px[0]) + static_cast<float>(px[1]) + static_cast<float>(px[2])) / 3.0f;
}

inline bool page_ink(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c, float below) {
  return page_luma(page, r, c) < below;
}
inline bool copy_ink(const Array3<std::uint8_t>& copy, std::size_t r, std::size_t c, float below) {
  return copy_luma(copy, r, c) < below;
}
inline bool mean_ink(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c, float below) {
  return channel_mean(image, r, c) < below;
}

}  // namespace kyv::step10::ink
