// JPEG through libjpeg-turbo. Errors leave by longjmp: as for PNG, only the
// jump-guarded steps call the library, and they hold no C++ objects.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "imageio/codec.hpp"

namespace kyv::imageio::detail {
namespace {

// Encoders write a handful of scans; thousands are an attack on the decoder's
// time (each scan may revisit every block of the page).
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr library;
  std::jmp_buf jump;
  char reason[JMSG_LENGTH_MAX];  // the library's words for the error
};

void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->reason);
  std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr) {}

void watch_scans(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxScans) return;
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::snprintf(errors->reason, sizeof errors->reason, "more than %d scans", kMaxScans);
  std::longjmp(errors->jump, 1);
}

struct Layout {
  JDIMENSION cols = 0, rows = 0;
  bool cmyk = false;
};

bool read_layout(j_decompress_ptr info, ErrorManager& errors, jpeg_progress_mgr* progress, const std::uint8_t* data,
                 std::size_t size, std::size_t allocation_limit, Layout& layout) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(info);
  info->progress = progress;  // the creation clears every other field
  info->mem->max_memory_to_use = static_cast<long>(allocation_limit);
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  // CMYK cannot become RGB inside the library; it is converted below.
  layout.cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = layout.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(info);
  layout.cols = info->output_width;
  layout.rows = info->output_height;
  return info->output_components == (layout.cmyk ? 4 : 3);
}

// Adobe's CMYK is stored inverted (255 is no ink): red is C * K / 255, and so on.
void cmyk_to_rgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION cols) {
  for (JDIMENSION x = 0; x < cols; ++x, in += 4, out += 3) {
    const unsigned k = in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * k + 127) / 255);
  }
}

bool read_pixels(j_decompress_ptr info, ErrorManager& errors, Array3<std::uint8_t>& image, JSAMPLE* cmyk_row) {
  if (setjmp(errors.jump)) return false;
  while (info->output_scanline < info->output_height) {
    const JDIMENSION r = info->output_scanline;
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : image.row(r);
    if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    if (cmyk_row != nullptr) cmyk_to_rgb(cmyk_row, image.row(r), info->output_width);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

Decoded decode_jpeg(const std::uint8_t* data, std::size_t size, std::size_t allocation_limit) {
  Decoded out;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = &on_error;
  errors.library.output_message = &on_message;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = &watch_scans;
  struct Release {
    jpeg_decompress_struct* info;
    ~Release() { jpeg_destroy_decompress(info); }
  } release{&info};

  Layout layout;
  if (!read_layout(&info, errors, &progress, data, size, allocation_limit, layout) || layout.cols == 0 ||
      layout.rows == 0) {
    out.reason = errors.reason;
    return out;
  }
  out.image = Array3<std::uint8_t>(layout.rows, layout.cols, 3);
  std::vector<JSAMPLE> cmyk_row(layout.cmyk ? static_cast<std::size_t>(layout.cols) * 4 : 0);
  if (!read_pixels(&info, errors, out.image, layout.cmyk ? cmyk_row.data() : nullptr)) {
    out.image = {};
    out.reason = errors.reason;
    return out;
  }
  out.status = DecodeStatus::ok;
  return out;
}

}  // namespace kyv::imageio::detail
