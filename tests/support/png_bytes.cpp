/*
 * Builds PNG files in memory and finds chunks in them again. make_png frames the header, deflated
 * data and end with png_chunk and copies the extra chunks in unchanged; png_chunk_of walks that
 * layout by the stored lengths. Dimensions and raw data are not compared, so a mismatched file can
 * be made.
 */
#include "support/png_bytes.hpp"

#include <zlib.h>

#include <cstring>

namespace kyv::testing {
namespace {

void put_be32(PngBytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

PngBytes png_chunk(const char* type, const PngBytes& data) {
  PngBytes out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers type and data but not the length, so these two are gathered apart.
  PngBytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  return out;
}

PngBytes make_png(std::uint32_t w, std::uint32_t h, int depth, int colour_type, const PngBytes& raw,
                  const PngBytes& extra_before_idat, const PngBytes& extra_after_idat, std::uint8_t interlace,
                  int level) {
  PngBytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  PngBytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, interlace});
  auto add = [&](const PngBytes& b) { png.insert(png.end(), b.begin(), b.end()); };
  add(png_chunk("IHDR", ihdr));
  add(extra_before_idat);
  // compressBound allows for the worst case; compress2 then puts the real length in len.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  PngBytes z(len);
  compress2(z.data(), &len, raw.data(), static_cast<uLong>(raw.size()), level);
  z.resize(len);
  add(png_chunk("IDAT", z));
  add(extra_after_idat);
  add(png_chunk("IEND", {}));
  return png;
}

PngBytes png_chunk_of(const PngBytes& png, const char* type) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint64_t length = be32(png.data() + at);
    // The loop condition keeps this subtraction from wrapping.
    if (length > png.size() - at - 12) break;
    // Length, type and CRC take 12 bytes: a 13-byte IHDR at 8 spans 25, so the next chunk starts
    // at 33.
    const std::size_t whole = static_cast<std::size_t>(length) + 12;
    if (std::memcmp(png.data() + at + 4, type, 4) == 0)
      return PngBytes(png.begin() + static_cast<std::ptrdiff_t>(at),
                      png.begin() + static_cast<std::ptrdiff_t>(at + whole));
    at += whole;
  }
  return {};
}

}  // namespace kyv::testing
