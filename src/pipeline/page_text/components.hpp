#pragma once
// The 8-connected components of a mask, the one blob finder of page text and
// the underlay. Every component is returned, however small; size floors and
// shape tests belong to the callers.
#include <cstdint>
#include <vector>

#include "core/array.hpp"

namespace kyv::pipeline::page_text {

struct MaskComponent {
  std::int32_t x = 0;  // leftmost column
  std::int32_t y = 0;  // topmost row
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t area = 0;   // foreground pixels
  std::int64_t sum_x = 0;  // of the pixels' columns
  std::int64_t sum_y = 0;  // of the pixels' rows
  bool operator==(const MaskComponent&) const = default;
};

// Any non-zero byte is foreground. The records come in the order a row-major
// scan meets each component's first pixel. Iterative union-find: no pixel
// count deepens the stack. Throws std::length_error for a mask of more pixels
// than 32-bit indices number.
std::vector<MaskComponent> connected_components(const Array2<std::uint8_t>& mask);

}  // namespace kyv::pipeline::page_text
