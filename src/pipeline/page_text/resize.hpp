#pragma once
// The bilinear resize that feeds the text detector the page and each
// recogniser its crops: half-pixel centres and 11-bit fixed-point weights,
// so its bytes are exactly reproducible. It runs on the calling thread.
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"
#include "pipeline/page_text/text_quad.hpp"

namespace kyv::pipeline::page_text {

// max(1, rows) x max(1, cols) with the source's channels; all zeros when a
// wanted or a source side is 0.
Array3<std::uint8_t> resize_u8_linear(const Array3<std::uint8_t>& source, std::size_t rows, std::size_t cols);

// The mean of the map over the pixels of the quad's bounding rectangle that
// lie inside the quad or on its edge; 0 when none does.
double box_score_exact(const Array2<float>& map, const TextQuad& quad);

}  // namespace kyv::pipeline::page_text
