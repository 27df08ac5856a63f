#pragma once
// Two steps of preparing a staff crop for the decoder, which reads staves on a
// canvas 1280 columns wide and 256 rows high: the size a staff region takes on
// that canvas, and the painting out of large dark areas that touch the crop's
// border (page edges, shadows, neighbouring print cut by the crop).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/array.hpp"

namespace kyv::image {

inline constexpr std::size_t kDecoderCanvasWidth = 1280;
inline constexpr std::size_t kDecoderCanvasHeight = 256;

// (width, height) of a region of the given rows and columns on the canvas
// less its top and bottom margins. Margins of more than 256 rows together are
// refused with std::invalid_argument.
std::pair<std::size_t, std::size_t> get_decoder_canvas_size(std::size_t rows, std::size_t columns,
                                                            std::size_t top_margin, std::size_t bottom_margin);

// A copy of a crop (channels blue, green, red first) in which every dark blob
// (grey below 98) at least 2 x length wide and high whose box touches the
// border and is at least about half ink has its box painted white. Fewer than
// three channels are refused with std::invalid_argument.
kyv::Array3<std::uint8_t> remove_black_contours_at_edges_of_image(const kyv::Array3<std::uint8_t>& image, float length);

}  // namespace kyv::image
