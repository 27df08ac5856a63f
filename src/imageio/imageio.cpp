#include "imageio/imageio.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imageio/codec.hpp"

namespace kyv::imageio {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("image: " + text); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) fail("cannot open " + path);
  return f;
}

Bytes read_whole_file(const std::string& path) {
  File f = open_for_reading(path);
  Bytes bytes;
  std::array<std::uint8_t, 65536> block;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), f.get());
    if (got == 0) break;
    if (bytes.size() + got > kMaxImageFileBytes)
      fail(path + " is larger than " + std::to_string(kMaxImageFileBytes >> 20) +
           " MiB, more than this engine reads as one page image");
    bytes.insert(bytes.end(), block.data(), block.data() + got);
  }
  const bool error = std::ferror(f.get()) != 0;
  f.reset();
  if (error) fail("cannot read " + path);
  return bytes;
}

bool starts_with(const std::uint8_t* p, std::size_t n, std::initializer_list<std::uint8_t> prefix) {
  if (n < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), p);
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t read16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t read32(const std::uint8_t* p, bool little) {
  return little ? (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]
                : be32(p);
}

// Orientation from a TIFF block (the body of an EXIF segment or chunk); 0 when none.
int tiff_orientation(const std::uint8_t* p, std::size_t n) {
  if (n < 8) return 0;
  bool little;
  if (p[0] == 0x49 && p[1] == 0x49)
    little = true;
  else if (p[0] == 0x4D && p[1] == 0x4D)
    little = false;
  else
    return 0;
  const std::uint64_t ifd = read32(p + 4, little);
  if (ifd + 2 > n) return 0;
  const std::uint16_t count = read16(p + ifd, little);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > n) break;
    if (read16(p + entry, little) == 0x0112) {
      const std::uint16_t v = read16(p + entry + 8, little);
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 0;
}

int png_orientation(const std::uint8_t* d, std::size_t n) {
  if (n < 16) return 1;
  std::size_t off = 8;
  for (;;) {
    const std::uint64_t length = be32(d + off);
    if (length > n - off - 8) return 1;
    const std::uint8_t* type = d + off + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) {
      if (int v = tiff_orientation(d + off + 8, static_cast<std::size_t>(length)); v != 0) return v;
    }
    if (std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "IDAT", 4) == 0) return 1;
    off += static_cast<std::size_t>(length) + 12;
    if (off > n || n - off < 8) return 1;
  }
}

int jpeg_orientation(const std::uint8_t* d, std::size_t n) {
  if (n < 6 || d[0] != 0xFF || d[1] != 0xD8) return 1;
  static constexpr std::uint8_t kExif[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
  int answer = 1;
  std::size_t off = 2;
  while (n - off >= 4) {
    if (d[off] != 0xFF) break;
    const std::uint8_t marker = d[off + 1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      off += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;
    const std::size_t length = (std::size_t{d[off + 2]} << 8) | d[off + 3];
    const std::size_t end = off + 2 + length;
    if (length < 2 || end > n) break;
    if (marker == 0xE1 && length >= 16 && std::memcmp(d + off + 4, kExif, 6) == 0) {
      if (int v = tiff_orientation(d + off + 10, length - 8); v != 0) answer = v;
    }
    off = end;
  }
  return answer;
}

void write_png(const std::string& path, const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
               int components) {
  auto png = detail::encode_png(pixels, cols, rows, components);
  if (!png) fail("cannot write " + path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write " + path);
  const bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  // A full disk shows at the write or the close; both count as failures.
  if ((std::fclose(f) != 0) || !written) fail("cannot write " + path);
}

void require_pixels(const std::string& path, std::size_t have, std::size_t rows, std::size_t cols,
                    std::size_t channels) {
  if (have < rows * cols * channels) fail("cannot write " + path + " (its pixel data is shorter than its size)");
}

}  // namespace

std::optional<std::string> detect_unsupported_format(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::size_t n = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
  const std::uint8_t* d = begin;
  if (n >= 4) {
    if (starts_with(d, n, {0x25, 0x50, 0x44, 0x46})) return "PDF";
    if (starts_with(d, n, {0x49, 0x49, 0x2A, 0x00}) || starts_with(d, n, {0x4D, 0x4D, 0x00, 0x2A})) return "TIFF";
    if (starts_with(d, n, {0x49, 0x49, 0x2B, 0x00}) || starts_with(d, n, {0x4D, 0x4D, 0x00, 0x2B})) return "BigTIFF";
    if (starts_with(d, n, {0x52, 0x49, 0x46, 0x46}) && n >= 12 && std::memcmp(d + 8, "WEBP", 4) == 0) return "WebP";
  }
  if (n < 2) return std::nullopt;
  if (d[0] == 0xFF && d[1] == 0x0A) return "JPEG XL";
  if (n < 12 || std::memcmp(d + 4, "ftyp", 4) != 0) return std::nullopt;
  const std::uint8_t* brand = d + 8;
  if (std::memcmp(brand, "jxl ", 4) == 0) return "JPEG XL";
  if (std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0) return "AVIF";
  return "HEIC";
}

std::string unsupported_format_message(const std::string& path, const std::string& format) {
  std::string hint;
  if (format == "PDF")
    hint = "rasterise its pages first, at 300 dots per inch, into PNG files";
  else if (format == "WebP" || format == "TIFF")
    hint = "read it with a reader of " + format + " files and pass the pages on as PNG or JPEG";
  else
    hint = "convert it to PNG first (for example into page.png)";
  return "image: " + path + " is " + format + ", which this engine cannot read \u2014 " + hint;
}

void ensure_readable(const std::string& path) {
  File f = open_for_reading(path);
  std::array<std::uint8_t, 32> head{};
  const std::size_t got = std::fread(head.data(), 1, head.size(), f.get());
  f.reset();
  if (auto format = detect_unsupported_format(head.data(), head.data() + got))
    throw std::runtime_error(unsupported_format_message(path, *format));
}

int exif_orientation(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::size_t n = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
  if (n < 4) return 1;
  if (starts_with(begin, n, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return png_orientation(begin, n);
  return jpeg_orientation(begin, n);
}

Array3<std::uint8_t> apply_orientation(const Array3<std::uint8_t>& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  if (image.channels < 3 && !image.empty())
    fail("cannot turn an image of " + std::to_string(image.channels) + " channel(s) upright; it needs 3");
  const std::size_t h = image.rows, w = image.cols, ch = image.channels;
  const bool swap = orientation >= 5;
  Array3<std::uint8_t> out(swap ? w : h, swap ? h : w, 3);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = image.row(y);
    for (std::size_t x = 0; x < w; ++x, src += ch) {
      std::size_t r = y, c = x;
      switch (orientation) {
        case 2: c = w - 1 - x; break;
        case 3: r = h - 1 - y; c = w - 1 - x; break;
        case 4: r = h - 1 - y; break;
        case 5: r = x; c = y; break;
        case 6: r = x; c = h - 1 - y; break;
        case 7: r = w - 1 - x; c = h - 1 - y; break;
        case 8: r = w - 1 - x; c = y; break;
      }
      std::memcpy(&out.at(r, c, 0), src, 3);
    }
  }
  return out;
}

Array3<std::uint8_t> load_rgb(const std::string& path) {
  const Bytes bytes = read_whole_file(path);
  const std::uint8_t* begin = bytes.data();
  const std::uint8_t* end = begin + bytes.size();
  if (auto format = detect_unsupported_format(begin, end))
    throw std::runtime_error(unsupported_format_message(path, *format));

  // Refuse by the header's claim before the decoder allocates for it, then
  // bound every allocation of the decode by what that claim needs (16 bytes a
  // pixel covers 16-bit RGBA and float HDR), which stops decompression bombs.
  std::uint64_t limit = kMaxImagePixels * 16 + (1u << 20);
  if (auto dims = detail::header_dimensions(bytes.data(), bytes.size())) {
    if (dims->cols * dims->rows > kMaxImagePixels)
      fail(path + " is " + std::to_string(dims->cols) + " x " + std::to_string(dims->rows) + " pixels, more than the " +
           std::to_string(kMaxImagePixels) + " pixels this engine decodes; scale it down first");
    limit = dims->cols * dims->rows * 16 + (1u << 20);
  }
  detail::Decoded decoded = detail::decode_rgb(bytes.data(), bytes.size(), static_cast<std::size_t>(limit));
  if (decoded.status == detail::DecodeStatus::over_budget)
    fail("cannot decode " + path + " (its decoded data would exceed the size limit)");
  if (decoded.status != detail::DecodeStatus::ok) fail("cannot decode " + path + " (unrecognised format)");
  if (decoded.image.rows * decoded.image.cols > kMaxImagePixels)
    fail("cannot decode " + path + " (its decoded data would exceed the size limit)");

  const int orientation = exif_orientation(begin, end);
  if (orientation < 2) return std::move(decoded.image);
  return apply_orientation(decoded.image, orientation);
}

bool write_pnm_if_named(const std::string& path, const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                        int channels) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || path.size() - dot != 4) return false;
  const std::string ext = path.substr(dot);
  if (!((channels == 1 && ext == ".pgm") || (channels == 3 && ext == ".ppm"))) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write " + path);
  const std::size_t count = rows * cols * static_cast<std::size_t>(channels);
  bool ok = std::fprintf(f, "P%d\n%zu %zu\n255\n", channels == 1 ? 5 : 6, cols, rows) >= 1;
  if (ok && count > 0) ok = std::fwrite(pixels, 1, count, f) == count;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) fail("cannot write " + path);
  return true;
}

void save_gray(const std::string& path, const Array2<std::uint8_t>& image) {
  require_pixels(path, image.data.size(), image.rows, image.cols, 1);
  if (write_pnm_if_named(path, image.data.data(), image.cols, image.rows, 1)) return;
  write_png(path, image.data.data(), image.cols, image.rows, 1);
}

void save_rgb(const std::string& path, const Array3<std::uint8_t>& image) {
  if (image.channels < 3)
    fail("cannot write " + path + " as colour: it has " + std::to_string(image.channels) + " channel(s), not 3");
  require_pixels(path, image.data.size(), image.rows, image.cols, image.channels);
  const std::uint8_t* pixels = image.data.data();
  std::vector<std::uint8_t> packed;
  if (image.channels > 3) {
    // Only the first three channels of each pixel are colour.
    packed.resize(image.rows * image.cols * 3);
    for (std::size_t i = 0; i < image.rows * image.cols; ++i)
      std::memcpy(&packed[i * 3], &image.data[i * image.channels], 3);
    pixels = packed.data();
  }
  if (write_pnm_if_named(path, pixels, image.cols, image.rows, 3)) return;
  write_png(path, pixels, image.cols, image.rows, 3);
}

Array3<std::uint8_t> dynamic_to_array(const std::uint8_t* pixels, std::size_t rows, std::size_t cols) {
  Array3<std::uint8_t> out(rows, cols, 3);
  if (!out.data.empty()) std::memcpy(out.data.data(), pixels, out.data.size());
  return out;
}

Array2<std::uint8_t> load_gray_from_rgb(const Array3<std::uint8_t>& image) {
  Array2<std::uint8_t> out(image.rows, image.cols);
  if (out.data.empty()) return out;
  if (image.channels < 3)
    fail("grey from colour needs 3 channels, this image has " + std::to_string(image.channels));
  const std::size_t ch = image.channels;
  for (std::size_t i = 0; i < image.rows * image.cols; ++i) {
    const std::uint8_t* p = &image.data[i * ch];
    out.data[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
  }
  return out;
}

}  // namespace kyv::imageio
