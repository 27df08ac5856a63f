#include "imageio/codec.hpp"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Allocation guard of the decoder: a per-thread limit set around each decode.
thread_local std::size_t t_allocation_limit = SIZE_MAX;
thread_local bool t_over_budget = false;

void* guarded_malloc(std::size_t size) {
  if (size > t_allocation_limit) {
    t_over_budget = true;
    return nullptr;
  }
  return std::malloc(size);
}

void* guarded_realloc(void* p, std::size_t size) {
  if (size > t_allocation_limit) {
    t_over_budget = true;
    return nullptr;
  }
  return std::realloc(p, size);
}

// The PNG deflate: zlib's compress2, output owned by malloc as the encoder expects.
unsigned char* zlib_deflate(unsigned char* data, int data_len, int* out_len, int /*quality*/) {
  if (data_len < 0) return nullptr;
  uLongf bound = compressBound(static_cast<uLong>(data_len));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  if (out == nullptr) return nullptr;
  if (compress2(out, &bound, data, static_cast<uLong>(data_len), 1) != Z_OK || bound > INT_MAX) {
    std::free(out);
    return nullptr;
  }
  *out_len = static_cast<int>(bound);
  return out;
}

}  // namespace

#define STBI_MALLOC(sz) guarded_malloc(sz)
#define STBI_REALLOC(p, newsz) guarded_realloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#define STBI_NO_STDIO
// Failure reasons in words a message can carry ("BMP type not supported: RLE").
#define STBI_FAILURE_USERMSG
// PNG, JPEG and PNM have decoders of their own; the others stb_image knows stay out.
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STBIW_ZLIB_COMPRESS zlib_deflate
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace kyv::imageio::detail {

std::optional<Dimensions> stb_header_dimensions(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int w = 0, h = 0, n = 0;
  if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) == 0 || w <= 0 || h <= 0) return std::nullopt;
  return Dimensions{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)};
}

Decoded decode_stb(const std::uint8_t* data, std::size_t size, std::size_t allocation_limit) {
  Decoded out;
  if (size > static_cast<std::size_t>(INT_MAX)) return out;
  t_allocation_limit = allocation_limit;
  t_over_budget = false;
  int w = 0, h = 0, n = 0;
  // The file's own channels, made into three or four here.
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 0);
  const bool over = t_over_budget;
  t_allocation_limit = SIZE_MAX;
  t_over_budget = false;
  if (pixels == nullptr || w <= 0 || h <= 0 || n < 1 || n > 4) {
    if (pixels != nullptr) stbi_image_free(pixels);
    out.status = over ? DecodeStatus::over_budget : DecodeStatus::failed;
    if (const char* reason = stbi_failure_reason(); reason != nullptr && pixels == nullptr) out.reason = reason;
    return out;
  }
  try {
    // Grey becomes RGB, grey and alpha RGBA; alpha stays for the caller.
    const std::size_t pixel_count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t channels = n == 2 || n == 4 ? 4 : 3;
    out.image = Array3<std::uint8_t>(static_cast<std::size_t>(h), static_cast<std::size_t>(w), channels);
    const stbi_uc* in = pixels;
    std::uint8_t* o = out.image.data.data();
    for (std::size_t i = 0; i < pixel_count; ++i, in += n, o += channels) {
      const bool grey = n < 3;
      o[0] = in[0];
      o[1] = grey ? in[0] : in[1];
      o[2] = grey ? in[0] : in[2];
      if (channels == 4) o[3] = in[n - 1];
    }
  } catch (...) {
    stbi_image_free(pixels);
    throw;
  }
  stbi_image_free(pixels);
  out.status = DecodeStatus::ok;
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                                                    int components) {
  // The encoder works in int: its filter buffer holds (cols * components + 1) * rows bytes.
  const std::size_t row_bytes = cols * static_cast<std::size_t>(components);
  if (cols == 0 || rows == 0 || cols > INT_MAX || rows > INT_MAX || (row_bytes + 1) > INT_MAX / rows)
    return std::nullopt;
  // Process-wide encoder settings, always the same values: set once.
  static std::once_flag settings;
  std::call_once(settings, [] {
    stbi_write_png_compression_level = 1;
    stbi_write_force_png_filter = 0;
  });
  int len = 0;
  unsigned char* png = stbi_write_png_to_mem(pixels, static_cast<int>(row_bytes), static_cast<int>(cols),
                                             static_cast<int>(rows), components, &len);
  if (png == nullptr || len <= 0) {
    std::free(png);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(png, png + len);
  std::free(png);
  return bytes;
}

}  // namespace kyv::imageio::detail
