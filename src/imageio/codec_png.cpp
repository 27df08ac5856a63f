// PNG through libpng. libpng reports errors by longjmp: every function that
// sets a jump point holds no object with a destructor, and the image is made
// between the jump-guarded steps.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imageio/codec.hpp"

namespace kyv::imageio::detail {
namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

// Why libpng stopped, when it says: the compressed data holds more than the
// image, the file ends early, a side is beyond its limits, or its own words.
struct State {
  Source source;
  bool surplus = false;
  bool truncated = false;
  bool shape = false;
  char reason[160] = {};
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* state = static_cast<State*>(png_get_io_ptr(png));
  Source& s = state->source;
  if (n > s.size - s.at) {
    state->truncated = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, s.data + s.at, n);
  s.at += n;
}

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<State*>(png_get_io_ptr(png));
  if (state != nullptr && message != nullptr) {
    // libpng's own texts for these two, after the chunk name ("IDAT: ...").
    if (std::strstr(message, "Too much image data") != nullptr ||
        std::strstr(message, "Extra compressed data") != nullptr)
      state->surplus = true;
    std::snprintf(state->reason, sizeof state->reason, "%s", message);
  }
  png_longjmp(png, 1);
}

// libpng warns of each side beyond its limits, then fails with "Invalid IHDR data".
void on_warning(png_structp png, png_const_charp message) {
  auto* state = static_cast<State*>(png_get_io_ptr(png));
  if (state != nullptr && message != nullptr && std::strstr(message, "exceeds user limit") != nullptr)
    state->shape = true;
}

struct Layout {
  png_uint_32 cols = 0, rows = 0;
  int channels = 0;
  int passes = 1;  // seven for an interlaced image, each over every row
  int grey = 0;    // 1 or 2 (grey, grey and alpha) when rows are widened here
};

// Reads the header chunks and sets the transforms to 8-bit RGB or RGBA.
bool read_layout(png_structp png, png_infop info, Layout& layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE || depth < 8 || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  layout.passes = png_set_interlace_handling(png);
  // Grey rows are widened here, in place, which is quicker than libpng's own
  // transform; an interlaced image's passes need it widened by libpng.
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (layout.passes == 1)
      layout.grey = colour == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS) ? 1 : 2;
    else
      png_set_gray_to_rgb(png);
  }
  png_read_update_info(png, info);
  layout.cols = png_get_image_width(png, info);
  layout.rows = png_get_image_height(png, info);
  layout.channels = layout.grey == 0 ? png_get_channels(png, info) : layout.grey == 1 ? 3 : 4;
  return true;
}

// A row of `cols` grey (or grey and alpha) pixels at the start of `row`
// becomes RGB (or RGBA), back to front so that nothing is read after it is
// overwritten.
void widen_grey(std::uint8_t* row, png_uint_32 cols, int grey) {
  for (png_uint_32 i = cols; i-- > 0;) {
    if (grey == 1) {
      row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = row[i];
    } else {
      const std::uint8_t v = row[2 * i], a = row[2 * i + 1];
      row[4 * i] = row[4 * i + 1] = row[4 * i + 2] = v;
      row[4 * i + 3] = a;
    }
  }
}

// The image data row by row (an interlaced image's passes combine in place),
// then the chunks after it, with extra data an error.
bool read_pixels(png_structp png, const Layout& layout, Array3<std::uint8_t>& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < layout.passes; ++pass)
    for (png_uint_32 r = 0; r < layout.rows; ++r) {
      png_read_row(png, image.row(r), nullptr);
      if (layout.grey != 0) widen_grey(image.row(r), layout.cols, layout.grey);
    }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Decoded decode_png(const std::uint8_t* data, std::size_t size) {
  Decoded out;
  State state{{data, size}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &on_error, &on_warning);
  if (png == nullptr) return out;
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_read_struct(png, info, nullptr); }
  } release{&png, &info};
  if (info == nullptr) return out;
  png_set_read_fn(png, &state, &read_bytes);
  // Data past the image is an error here rather than a warning.
  png_set_benign_errors(png, 0);
  // Only the header, palette, transparency and image data make the pixels:
  // every other chunk is skipped unread. A colour profile that does not fit
  // the colour type (a grey scan's profile kept on its RGB copy) is thus no
  // error, and neither is a damaged text chunk.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);

  Layout layout;
  if (!read_layout(png, info, layout) || layout.cols == 0 || layout.rows == 0 ||
      (layout.channels != 3 && layout.channels != 4)) {
    out.status = state.truncated ? DecodeStatus::truncated : state.shape ? DecodeStatus::refused_shape : out.status;
    out.reason = state.reason;
    return out;
  }
  out.image = Array3<std::uint8_t>(layout.rows, layout.cols, static_cast<std::size_t>(layout.channels));
  if (!read_pixels(png, layout, out.image)) {
    out.image = {};
    out.status = state.surplus     ? DecodeStatus::over_budget
                 : state.truncated ? DecodeStatus::truncated
                                   : DecodeStatus::failed;
    out.reason = state.reason;
    return out;
  }
  out.status = DecodeStatus::ok;
  return out;
}

}  // namespace kyv::imageio::detail
