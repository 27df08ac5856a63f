#pragma once
// Bilinear resize in 11-bit fixed point and per-pixel division of grey
// images, the two steps that spread a background grid over a page and divide
// it out. Output rows run on the pool.
#include <cstddef>

#include "image/convert.hpp"

namespace kyv::image {

Gray resize_u8_linear_scalar(const Gray& source, std::size_t rows, std::size_t cols);
// The same arithmetic over any number of interleaved channels, on the calling
// thread; every byte is 0 when a size is 0.
Color resize_u8_linear_channels(const Color& source, std::size_t rows, std::size_t cols);
// scale x numerator / divisor rounded half to even and clamped; 0 where the
// divisor is 0 or the quotient is not finite. Sizes must match.
Gray divide_u8_scalar(const Gray& numerator, const Gray& divisor, double scale);

namespace detail {
Gray resize_u8_linear(const Gray& source, std::size_t rows, std::size_t cols);
Gray divide_u8(const Gray& numerator, const Gray& divisor, double scale);
}  // namespace detail

}  // namespace kyv::image
