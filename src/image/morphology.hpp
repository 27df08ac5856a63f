#pragma once
// Grey-level erosion and dilation by a flat rectangle, as a horizontal and a
// vertical pass whose windows are cut at the image border. A size k spans
// 2 (k / 2) + 1 pixels: k for odd k, k + 1 for even k, one pixel for 0 and 1.
#include <cstddef>
#include <initializer_list>

#include "image/convert.hpp"

namespace kyv::image {

Gray erode_horizontal_scalar(const Gray& image, std::size_t k);
Gray erode_vertical_scalar(const Gray& image, std::size_t k);
Gray dilate_horizontal_scalar(const Gray& image, std::size_t k);
Gray dilate_vertical_scalar(const Gray& image, std::size_t k);

// Horizontal pass with the width, then vertical pass with the height.
Gray erode(const Gray& image, std::size_t height, std::size_t width);
Gray dilate(const Gray& image, std::size_t height, std::size_t width);

// operation 0 erode, 1 dilate, 2 opening (erode, then dilate), any other
// value closing (dilate, then erode).
Gray morphology_ex(const Gray& image, int operation, std::size_t height, std::size_t width);
Gray make_lines_stronger(const Gray& image, std::size_t height, std::size_t width);

namespace detail {
struct MorphologyStep {
  int operation = 0;  // as morphology_ex
  std::size_t height = 0;
  std::size_t width = 0;
};
// The steps one after the other on an image the caller gives up, in one
// sweep over its rows.
Gray morphology_sequence(Gray image, std::initializer_list<MorphologyStep> steps);
}  // namespace detail

}  // namespace kyv::image
