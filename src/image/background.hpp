#pragma once
// Removal of uneven lighting: paper brightness (grey levels 150 to 254) is
// measured on a coarse grid of blocks, smoothed, lifted so that the brightest
// block is 255, spread over the page and divided out. color_adjust chains
// grey conversion, this removal and equalisation, back to three channels.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/convert.hpp"
#include "image/simd.hpp"

namespace kyv::image {

struct BackgroundRemoval {
  Gray normalized;  // the input divided by the background
  Gray background;  // the background estimate
};

struct EnhancedPage {
  Color image;  // three equal channels
  Gray background;
};

BackgroundRemoval remove_background_from_channel(const Gray& gray, std::size_t block);
EnhancedPage color_adjust(const Color& page, std::size_t block);

// Truncated mean of the pixels with low <= v <= high; 0 (or the fallback)
// when there are none.
std::uint8_t get_dominant_color(const Gray& gray, std::uint8_t low, std::uint8_t high);
std::uint8_t get_dominant_color_with_default(const Gray& gray, std::uint8_t low, std::uint8_t high,
                                             std::optional<std::uint8_t> fallback);

namespace detail {
BackgroundRemoval remove_background_from_channel(const Gray& gray, std::size_t block, simd::Level level);
}  // namespace detail

}  // namespace kyv::image
