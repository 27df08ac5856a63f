#pragma once
// Kernels that overwrite an image their caller owns, so that a chain of
// stages (the page enhancement) needs fewer page-sized buffers. Internal to
// the module; each gives the bytes of its public counterpart.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "image/convert.hpp"
#include "image/simd.hpp"

namespace kyv::image::in_place {

// As threshold.
void threshold(Gray& image, std::uint8_t level, std::uint8_t value, int type);
// numerator = scale x numerator / divisor, as divide_u8_scalar.
void divide(Gray& numerator, const Gray& divisor, double scale);
// As detail::apply_clahe_with_params.
void clahe(Gray& image, float clip_limit, std::pair<std::size_t, std::size_t> tiles, simd::Level level);

}  // namespace kyv::image::in_place
