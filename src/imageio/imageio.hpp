#pragma once
// Page image files: read whole (regular files only), refuse the containers the
// engine does not decode, decode PNG, JPEG, BMP, GIF and PNM to three channels
// (red, green, blue) with transparency laid on white, turn upright by the EXIF
// orientation; write grey and colour images as PNG or raw PNM.
// Every failure is a std::runtime_error whose text begins "image: ".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/array.hpp"

namespace kyv::imageio {

// Files from outside are untrusted: nothing larger is read or decoded, so a
// hostile header or a decompression bomb cannot exhaust memory.
inline constexpr std::uint64_t kMaxImagePixels = 8192ull * 8192ull;
inline constexpr std::uint64_t kMaxImageFileBytes = 1ull << 30;
// No real page packs more pixels into a byte of its file: a blank page of one
// bit a pixel under the best deflate comes to about 8,300. A header claiming
// more describes a canvas its data cannot fill (a 43-byte GIF of 39 megapixels).
inline constexpr std::uint64_t kMaxPixelsPerFileByte = 16384;

Array3<std::uint8_t> load_rgb(const std::string& path);
// What load_rgb does once it has the file's bytes; `path` names it in messages.
Array3<std::uint8_t> decode_image(const std::uint8_t* begin, const std::uint8_t* end, const std::string& path);
void ensure_readable(const std::string& path);

// The name of a refused container format ("PDF", "TIFF", "BigTIFF", "WebP",
// "JPEG XL", "AVIF", "HEIC") recognised by its leading bytes, or none.
std::optional<std::string> detect_unsupported_format(const std::uint8_t* begin, const std::uint8_t* end);
std::string unsupported_format_message(const std::string& path, const std::string& format);

// EXIF orientation 1 to 8 of a whole PNG or JPEG file; 1 when it carries none.
int exif_orientation(const std::uint8_t* begin, const std::uint8_t* end);
Array3<std::uint8_t> apply_orientation(const Array3<std::uint8_t>& image, int orientation);

void save_gray(const std::string& path, const Array2<std::uint8_t>& image);
void save_rgb(const std::string& path, const Array3<std::uint8_t>& image);
// Writes raw PNM when the path ends exactly in ".pgm" (1 channel) or ".ppm"
// (3 channels); answers false, writing nothing, for any other name.
bool write_pnm_if_named(const std::string& path, const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                        int channels);

Array3<std::uint8_t> dynamic_to_array(const std::uint8_t* pixels, std::size_t rows, std::size_t cols);
Array2<std::uint8_t> load_gray_from_rgb(const Array3<std::uint8_t>& image);

}  // namespace kyv::imageio
