#pragma once
// PNG files built byte by byte, so that a test can hold chunks and layouts
// that no encoder here writes (a colour profile that does not fit, a palette,
// 16-bit samples, damaged data).
#include <cstdint>
#include <vector>

namespace kyv::testing {

using PngBytes = std::vector<std::uint8_t>;

// One chunk: its length, type, data and CRC.
PngBytes png_chunk(const char* type, const PngBytes& data);

// A PNG of the given header whose image data is `raw` (filter bytes included)
// deflated at `level`; `extra_before_idat` and `extra_after_idat` are whole chunks.
PngBytes make_png(std::uint32_t w, std::uint32_t h, int depth, int colour_type, const PngBytes& raw,
                  const PngBytes& extra_before_idat = {}, const PngBytes& extra_after_idat = {},
                  std::uint8_t interlace = 0, int level = 9);

// The first chunk of `type` in a PNG file, whole as png_chunk makes it; empty
// when there is none.
PngBytes png_chunk_of(const PngBytes& png, const char* type);

}  // namespace kyv::testing
