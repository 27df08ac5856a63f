#pragma once
// The bilinear resize that feeds the text detector the page and each
// recogniser its crops: half-pixel centres and 11-bit fixed-point weights,
// so its bytes are exactly reproducible. It runs on the calling thread.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/array.hpp"
#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::pipeline::page_text {

// max(1, rows) x max(1, cols) with the source's channels; all zeros when a
// wanted or a source side is 0.
Array3<std::uint8_t> resize_u8_linear(const Array3<std::uint8_t>& source, std::size_t rows, std::size_t cols);

// The quad's bounding rectangle on a map, from the floor of its least
// corner to the ceiling of its greatest, clamped to the map's pixels, ends
// included; none for an empty map or rectangle.
struct MapRect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<MapRect> quad_rect_on_map(const Array2<float>& map, const TextQuad& quad);

// The mean of the map over the pixels of the quad's bounding rectangle that
// lie inside the quad or on its edge; 0 when none does.
double box_score_exact(const Array2<float>& map, const TextQuad& quad);

}  // namespace kyv::pipeline::page_text
