/*
 * Turns a page image file into an upright three-channel array, and writes grey or colour arrays
 * back to disk. Loading narrows step by step: the leading bytes pick a refusal or a decoder, the
 * size claimed in the header is held against the pixel limits, and the decoder's status becomes
 * either an image or a worded failure. Alpha is then blended onto white, and the EXIF turn comes
 * last, read from the file's bytes rather than from the decoded pixels. Saving checks the pixel
 * count first, then tries raw PNM by file name and falls back to PNG. The functions share no
 * mutable state; sizes and pointers travel as arguments, so the bounds checks near the top of each
 * parser are what keep its reads inside the buffer.
 */
#include "imageio/imageio.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/file_read.hpp"
#include "imageio/codec.hpp"

namespace kyv::imageio {
namespace {

using Bytes = std::string;  // the file's bytes, as the reader hands them out

// Being noreturn, it lets the switch arms that call it go without a break, and lets callers use a
// value after the check that guards it.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("image: " + text); }

Bytes read_whole_file(const std::string& path) {
  core::FileBytes file = core::read_regular_file(path, kMaxImageFileBytes);
  switch (file.status) {
    case core::ReadStatus::ok:
      break;
    case core::ReadStatus::cannot_open:
      fail("cannot open " + path);
    case core::ReadStatus::directory:
    case core::ReadStatus::cannot_read:
      fail("cannot read " + path);
    case core::ReadStatus::not_regular:
      fail("cannot read " + path + " (not a regular file)");
    case core::ReadStatus::too_large:
      // The shift turns bytes into MiB: 2^30 >> 20 prints as 1024.
      fail(path + " is larger than " + std::to_string(kMaxImageFileBytes >> 20) +
           " MiB, more than this engine reads as one page image");
  }
  // A member of a local is not moved implicitly on return; without std::move the whole file would
  // be copied.
  return std::move(file.bytes);
}

// The length is compared before a byte is read, so a buffer shorter than the prefix, an empty one
// included, answers false.
bool starts_with(const std::uint8_t* p, std::size_t n, std::initializer_list<std::uint8_t> prefix) {
  if (n < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), p);
}

// Bytes are widened before the shift, so a first byte of 0x80 or more does not land in the sign
// bit of an int. The caller must have checked that four bytes are there. Bytes 00 00 04 00 give
// 1024.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The byte order is passed in because TIFF data states its own: bytes 12 01 read as 0x0112 when
// little, 0x1201 otherwise.
std::uint16_t read16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t read32(const std::uint8_t* p, bool little) {
  return little ? (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]
                : be32(p);
}

// Orientation from a TIFF block (the body of an EXIF segment or chunk); 0 when none.
int tiff_orientation(const std::uint8_t* p, std::size_t n) {
  // A TIFF header is eight bytes: the byte order mark, a magic number and the offset of the first
  // directory.
  if (n < 8) return 0;
  bool little;
  if (p[0] == 0x49 && p[1] == 0x49)
    little = true;
  else if (p[0] == 0x4D && p[1] == 0x4D)
    little = false;
  else
    return 0;
  // Offsets in the block count from its first byte. The value is held in 64 bits so that an offset
  // near 2^32 cannot wrap in the sums below and pass the bounds tests.
  const std::uint64_t ifd = read32(p + 4, little);
  if (ifd + 2 > n) return 0;
  const std::uint16_t count = read16(p + ifd, little);
  for (std::uint64_t i = 0; i < count; ++i) {
    // A directory is a two-byte count followed by 12-byte entries: with ifd at 8, entry 0 starts
    // at 10 and entry 1 at 22. An entry that runs past the block ends the search with 0.
    const std::uint64_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > n) break;
    if (read16(p + entry, little) == 0x0112) {
      // The value field starts eight bytes into the entry, and a 16-bit value sits in its first
      // two bytes in either byte order.
      const std::uint16_t v = read16(p + entry + 8, little);
      // A value outside 1 to 8 becomes 1, not 0: the tag was found, so callers take this as the
      // answer, while 0 tells them to keep what they had or look further.
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 0;
}

// Walks the chunks from the first one after the eight-byte signature, which the caller has already
// matched. Without a usable eXIf chunk ahead of the image data the answer is 1, meaning upright.
int png_orientation(const std::uint8_t* d, std::size_t n) {
  if (n < 16) return 1;
  std::size_t off = 8;
  for (;;) {
    const std::uint64_t length = be32(d + off);
    // On each pass at least eight bytes remain at off, so the length and type can be read and this
    // subtraction cannot wrap. A chunk longer than the rest of the file ends the walk.
    if (length > n - off - 8) return 1;
    const std::uint8_t* type = d + off + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) {
      if (int v = tiff_orientation(d + off + 8, static_cast<std::size_t>(length)); v != 0) return v;
    }
    if (std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "IDAT", 4) == 0) return 1;
    // The 12 extra bytes are the length, the type and the checksum: a 13-byte IHDR at 8 puts the
    // next chunk at 33.
    off += static_cast<std::size_t>(length) + 12;
    // The length test above leaves the checksum out, so off can land up to four bytes past the
    // end. Testing off > n first keeps n - off from wrapping.
    if (off > n || n - off < 8) return 1;
  }
}

// Walks the marker segments of a JPEG up to its scan data, handing each
// segment's marker, its first byte after the marker and its length (the two
// length bytes included) to `visit`, which answers false to stop the walk.
template <typename Visit>
void walk_jpeg_segments(const std::uint8_t* d, std::size_t n, Visit visit) {
  if (n < 6 || d[0] != 0xFF || d[1] != 0xD8) return;
  std::size_t off = 2;
  // off never passes n: a segment is stepped over after its end was checked, and a bare marker
  // after four bytes were seen. The unsigned subtraction therefore stays valid.
  while (n - off >= 4) {
    if (d[off] != 0xFF) break;
    const std::uint8_t marker = d[off + 1];
    // These markers stand alone with no length field, so reading one would take the following
    // bytes for a size.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      off += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;
    const std::size_t length = (std::size_t{d[off + 2]} << 8) | d[off + 3];
    const std::size_t end = off + 2 + length;
    // The length counts its own two bytes, so less than 2 is malformed. Past this test a visitor
    // may read the length bytes it is given without checking the buffer again.
    if (length < 2 || end > n) break;
    if (!visit(marker, d + off + 2, length)) break;
    off = end;
  }
}

int jpeg_orientation(const std::uint8_t* d, std::size_t n) {
  static constexpr std::uint8_t kExif[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
  int answer = 1;
  walk_jpeg_segments(d, n, [&](std::uint8_t marker, const std::uint8_t* segment, std::size_t length) {
    // The 16 bytes are two of length, six of kExif and the eight-byte TIFF header; the TIFF block
    // thus starts at segment + 8 and is length - 8 long.
    if (marker == 0xE1 && length >= 16 && std::memcmp(segment + 2, kExif, 6) == 0) {
      if (int v = tiff_orientation(segment + 8, length - 8); v != 0) answer = v;
    }
    // The walk goes on after a match, so when several segments carry an orientation the last one
    // wins.
    return true;
  });
  return answer;
}

// The pointer borrows from the string, which must outlive it unchanged.
const std::uint8_t* as_bytes(const Bytes& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); }

bool is_png(const std::uint8_t* d, std::size_t n) {
  return starts_with(d, n, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
}

// stb_image reads BMP samples past the end of the data as zeros, so a cut
// file would become a page of nothing: the file must hold the samples its
// header announces (the last row's padding aside).
bool bmp_holds_its_samples(const std::uint8_t* d, std::size_t n) {
  // The 14-byte file header plus the short 12-byte info header make 26, the least either form
  // needs for the fields read first.
  if (n < 26) return false;
  const std::uint32_t offset = read32(d + 10, true), header = read32(d + 14, true);
  std::uint64_t cols, rows, bits, compression = 0;
  if (header == 12) {
    cols = read16(d + 18, true);
    rows = read16(d + 20, true);
    bits = read16(d + 24, true);
  } else {
    if (n < 34) return false;
    cols = read32(d + 18, true);
    const auto signed_rows = static_cast<std::int32_t>(read32(d + 22, true));
    // A negative height marks rows stored top to bottom; only its magnitude counts here. Negating
    // in unsigned 64-bit arithmetic turns -5 into 5 and also works for the lowest 32-bit value,
    // which has no positive int32 counterpart.
    rows = signed_rows < 0 ? 0 - static_cast<std::uint64_t>(signed_rows) : static_cast<std::uint64_t>(signed_rows);
    bits = read16(d + 28, true);
    compression = read32(d + 30, true);
  }
  if (compression == 1 || compression == 2 || rows == 0) return true;  // refused by stb_image, or empty
  const std::uint64_t row_bits = cols * bits;                          // below 2^48
  // Rows are padded to four bytes, but the last may lack its padding. Five pixels of 24 bits are
  // 120 bits: stride 16, last_row 15.
  const std::uint64_t stride = (row_bits + 31) / 32 * 4, last_row = (row_bits + 7) / 8;
  std::uint64_t need = 0;
  // need covers the rows before the last. With 32-bit sides from the header the product can exceed
  // 64 bits, and rows is at least 1 here, so rows - 1 does not wrap.
  if (__builtin_mul_overflow(stride, rows - 1, &need)) return false;
  // Each term is subtracted only once it is known to fit, so nothing wraps. Two rows of the
  // five-pixel example at offset 54 need 54 + 16 + 15 = 85 bytes.
  return need <= n && offset <= n - need && last_row <= n - need - offset;
}

// The size a header claims, read before any decoder runs: PNG from its IHDR
// chunk, JPEG from its frame header, PNM from its first numbers, BMP and GIF
// through stb_image.
std::optional<detail::Dimensions> header_dimensions(detail::Container container, const std::uint8_t* d, std::size_t n) {
  std::optional<detail::Dimensions> dims;
  switch (container) {
    case detail::Container::png:
      // Width and height are the first eight bytes of IHDR's data, at 16 and 20, hence the 24
      // bytes required.
      if (n >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0) dims = detail::Dimensions{be32(d + 16), be32(d + 20)};
      break;
    case detail::Container::jpeg:
      walk_jpeg_segments(d, n, [&](std::uint8_t marker, const std::uint8_t* segment, std::size_t length) {
        // Start-of-frame markers: C0 to CF but for the table markers C4, C8 and CC.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame || length < 8) return true;
        // The frame header holds the length, one byte of precision, then height before width, so
        // columns come from +5 and rows from +3.
        dims = detail::Dimensions{read16(segment + 5, false), read16(segment + 3, false)};
        return false;
      });
      break;
    case detail::Container::pnm: {
      const detail::PnmHeader h = detail::pnm_header(d, n);
      dims = detail::Dimensions{h.cols, h.rows};
      break;
    }
    case detail::Container::bmp:
    case detail::Container::gif:
      dims = detail::stb_header_dimensions(d, n);
      break;
    case detail::Container::unknown:
      break;
  }
  // A zero side counts as no claim. decode_image then skips its claim checks, keeps the general
  // memory limit and relies on the test of the decoded size.
  if (dims && (dims->cols == 0 || dims->rows == 0)) dims.reset();
  return dims;
}

const char* container_name(detail::Container container) {
  switch (container) {
    case detail::Container::png:
      return "PNG";
    case detail::Container::jpeg:
      return "JPEG";
    case detail::Container::bmp:
      return "BMP";
    case detail::Container::gif:
      return "GIF";
    case detail::Container::pnm:
      return "PNM";
    case detail::Container::unknown:
      break;
  }
  return "image";
}

// Transparent parts of a page lie on white paper.
Array3<std::uint8_t> onto_white(const Array3<std::uint8_t>& rgba) {
  // The input must have four channels, since the loop steps four bytes a pixel.
  Array3<std::uint8_t> out(rgba.rows, rgba.cols, 3);
  const std::size_t pixels = rgba.rows * rgba.cols;
  const std::uint8_t* in = rgba.data.data();
  std::uint8_t* o = out.data.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4, o += 3) {
    // paper is white's share plus 127, which makes the division by 255 round to nearest. A sample
    // of 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 255 keeps the sample and
    // alpha 0 gives 255.
    const unsigned a = in[3], paper = 255u * (255u - a) + 127u;
    for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((in[c] * a + paper) / 255u);
  }
  return out;
}

void write_png(const std::string& path, const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
               int components) {
  // Encoding finishes before the file is opened, so an image the encoder refuses does not truncate
  // an existing file.
  auto png = detail::encode_png(pixels, cols, rows, components);
  if (!png) fail("cannot write " + path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write " + path);
  const bool written = std::fwrite(png->data(), 1, png->size(), f) == png->size();
  // A full disk shows at the write or the close; both count as failures.
  if ((std::fclose(f) != 0) || !written) fail("cannot write " + path);
}

// The writers receive a bare pointer and trust the sizes, so a short buffer must be stopped here
// before they read beyond it.
void require_pixels(const std::string& path, std::size_t have, std::size_t rows, std::size_t cols,
                    std::size_t channels) {
  if (have < rows * cols * channels) fail("cannot write " + path + " (its pixel data is shorter than its size)");
}

}  // namespace

namespace detail {

Container container_of(const std::uint8_t* d, std::size_t n) {
  if (is_png(d, n)) return Container::png;
  if (starts_with(d, n, {0xFF, 0xD8, 0xFF})) return Container::jpeg;
  if (starts_with(d, n, {'B', 'M'})) return Container::bmp;
  if (starts_with(d, n, {'G', 'I', 'F', '8'})) return Container::gif;
  // "P" and the kind (1 to 6, 7 for PAM, F or f for PFM), then a blank or a comment.
  if (n >= 3 && d[0] == 'P' && std::string_view("1234567Ff").find(static_cast<char>(d[1])) != std::string_view::npos &&
      std::string_view(" \t\n\v\f\r#").find(static_cast<char>(d[2])) != std::string_view::npos)
    return Container::pnm;
  return Container::unknown;
}

}  // namespace detail

std::optional<std::string> detect_unsupported_format(const std::uint8_t* begin, const std::uint8_t* end) {
  // A null or reversed range counts as empty, which ends in no format being named.
  const std::size_t n = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
  const std::uint8_t* d = begin;
  // The PSD comparison below reads four bytes with no length test of its own and depends on this
  // one.
  if (n >= 4) {
    if (starts_with(d, n, {0x25, 0x50, 0x44, 0x46})) return "PDF";
    if (starts_with(d, n, {0x49, 0x49, 0x2A, 0x00}) || starts_with(d, n, {0x4D, 0x4D, 0x00, 0x2A})) return "TIFF";
    if (starts_with(d, n, {0x49, 0x49, 0x2B, 0x00}) || starts_with(d, n, {0x4D, 0x4D, 0x00, 0x2B})) return "BigTIFF";
    // RIFF holds other kinds of data too, so the form name at byte 8, after the four-byte size,
    // must match as well.
    if (starts_with(d, n, {0x52, 0x49, 0x46, 0x46}) && n >= 12 && std::memcmp(d + 8, "WEBP", 4) == 0) return "WebP";
    // Formats that no decoder here reads, though other image libraries do.
    if (std::memcmp(d, "8BPS", 4) == 0) return "PSD";
    if (starts_with(d, n, {0x53, 0x80, 0xF6, 0x34})) return "Softimage PIC";
    if ((n >= 11 && std::memcmp(d, "#?RADIANCE\n", 11) == 0) || (n >= 7 && std::memcmp(d, "#?RGBE\n", 7) == 0))
      return "Radiance HDR";
  }
  if (n < 2) return std::nullopt;
  if (d[0] == 0xFF && d[1] == 0x0A) return "JPEG XL";
  // In these box-based files a four-byte size comes first, then "ftyp", then the major brand at
  // byte 8. A brand not named below is reported as HEIC.
  if (n < 12 || std::memcmp(d + 4, "ftyp", 4) != 0) return std::nullopt;
  const std::uint8_t* brand = d + 8;
  if (std::memcmp(brand, "jxl ", 4) == 0) return "JPEG XL";
  if (std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0) return "AVIF";
  return "HEIC";
}

// The text already begins with "image: ", so callers throw it directly; passing it through fail
// would double the prefix. BigTIFF does not equal "TIFF" and gets the general hint.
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
  // The format checks look no further than the first 12 bytes, so a short head is enough and the
  // file is not read whole. Unrecognised content passes here and is refused in decode_image.
  core::FileBytes head = core::read_file_head(path, 32);
  switch (head.status) {
    case core::ReadStatus::ok:
      break;
    case core::ReadStatus::cannot_open:
      fail("cannot open " + path);
    case core::ReadStatus::not_regular:
      fail("cannot read " + path + " (not a regular file)");
    default:
      fail("cannot read " + path);
  }
  const auto* begin = reinterpret_cast<const std::uint8_t*>(head.bytes.data());
  if (auto format = detect_unsupported_format(begin, begin + head.bytes.size()))
    throw std::runtime_error(unsupported_format_message(path, *format));
}

int exif_orientation(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::size_t n = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
  if (n < 4) return 1;
  if (is_png(begin, n)) return png_orientation(begin, n);
  // The JPEG walk visits nothing unless the data starts with its marker, so BMP, GIF and PNM files
  // come out as 1.
  return jpeg_orientation(begin, n);
}

Array3<std::uint8_t> apply_orientation(const Array3<std::uint8_t>& image, int orientation) {
  // Orientation 1 and values out of range return a copy with its channels unchanged; the turned
  // result below has three.
  if (orientation < 2 || orientation > 8) return image;
  if (image.channels < 3 && !image.empty())
    fail("cannot turn an image of " + std::to_string(image.channels) + " channel(s) upright; it needs 3");
  const std::size_t h = image.rows, w = image.cols, ch = image.channels;
  // Orientations 5 to 8 exchange rows and columns, so a 2 x 3 image comes out as 3 x 2.
  const bool swap = orientation >= 5;
  Array3<std::uint8_t> out(swap ? w : h, swap ? h : w, 3);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = image.row(y);
    for (std::size_t x = 0; x < w; ++x, src += ch) {
      // r and c are where the source pixel (y, x) lands in the output. Orientation 6, a clockwise
      // quarter turn, sends (0, 0) of a 2-row, 3-column image to (0, 1) and (1, 2) to (2, 0).
      std::size_t r = y, c = x;
      switch (orientation) {
        case 2:
          c = w - 1 - x;
          break;
        case 3:
          r = h - 1 - y;
          c = w - 1 - x;
          break;
        case 4:
          r = h - 1 - y;
          break;
        case 5:
          r = x;
          c = y;
          break;
        case 6:
          r = x;
          c = h - 1 - y;
          break;
        case 7:
          r = w - 1 - x;
          c = h - 1 - y;
          break;
        case 8:
          r = w - 1 - x;
          c = y;
          break;
      }
      std::memcpy(&out.at(r, c, 0), src, 3);
    }
  }
  return out;
}

Array3<std::uint8_t> decode_image(const std::uint8_t* begin, const std::uint8_t* end, const std::string& path) {
  const std::size_t n = begin && end > begin ? static_cast<std::size_t>(end - begin) : 0;
  // Known but refused formats are named first, so their message can carry a hint instead of the
  // plain "unrecognised format".
  if (auto format = detect_unsupported_format(begin, end))
    throw std::runtime_error(unsupported_format_message(path, *format));
  const detail::Container container = detail::container_of(begin, n);
  if (container == detail::Container::unknown) fail("cannot decode " + path + " (unrecognised format)");

  // Refuse by the header's claim before a decoder allocates for it, then
  // bound the decoder's memory by what that claim needs (16 bytes a pixel
  // covers every working buffer), which stops decompression bombs.
  std::uint64_t limit = kMaxImagePixels * 16 + (1u << 20);
  const std::optional<detail::Dimensions> dims = header_dimensions(container, begin, n);
  if (dims) {
    // Each side is tested before the product: with both at most 2^26 the product stays within 2^52
    // and cannot wrap to a small number.
    if (dims->cols > kMaxImagePixels || dims->rows > kMaxImagePixels || dims->cols * dims->rows > kMaxImagePixels)
      fail(path + " is " + std::to_string(dims->cols) + " x " + std::to_string(dims->rows) + " pixels, more than the " +
           std::to_string(kMaxImagePixels) + " pixels this engine decodes; scale it down first");
    // A 1000-byte file may claim up to 16,384,000 pixels, so 4096 x 4096 (16,777,216) is refused.
    if (dims->cols * dims->rows > n * kMaxPixelsPerFileByte)
      fail("cannot decode " + path + " (its header claims " + std::to_string(dims->cols) + " x " +
           std::to_string(dims->rows) + " pixels, more than " + std::to_string(n) +
           " bytes of image data can hold at " + std::to_string(kMaxPixelsPerFileByte) +
           " pixels a byte; the file is damaged or not a page)");
    // A page of 2480 x 3508 gets 8,699,840 * 16 + 1,048,576 = 140,246,016 bytes; the added MiB
    // leaves room for tables in small images.
    limit = dims->cols * dims->rows * 16 + (1u << 20);
  }
  detail::Decoded decoded;
  try {
    switch (container) {
      case detail::Container::png:
        decoded = detail::decode_png(begin, n);
        break;
      case detail::Container::jpeg:
        decoded = detail::decode_jpeg(begin, n, static_cast<std::size_t>(limit));
        break;
      case detail::Container::pnm:
        decoded = detail::decode_pnm(begin, n);
        break;
      default:
        // Only BMP and GIF reach this arm, as unknown was refused above. The sample check must
        // come before the decoder, which would fill the gap with zeros and report success.
        if (container == detail::Container::bmp && !bmp_holds_its_samples(begin, n))
          decoded.status = detail::DecodeStatus::truncated;
        else
          decoded = detail::decode_stb(begin, n, static_cast<std::size_t>(limit));
        break;
    }
  } catch (const std::bad_alloc&) {
    fail("not enough memory to decode " + path +
         (dims ? " (" + std::to_string(dims->cols) + " x " + std::to_string(dims->rows) + " pixels need " +
                     std::to_string((dims->cols * dims->rows * 3) >> 20) + " MiB or more)"
               : std::string()));
  }
  if (decoded.status == detail::DecodeStatus::over_budget)
    fail("cannot decode " + path + " (its decoded data would exceed the size limit)");
  if (decoded.status == detail::DecodeStatus::truncated)
    fail("cannot decode " + path + " (the file is cut short: it ends inside its image data)");
  if (decoded.status == detail::DecodeStatus::refused_shape)
    fail("cannot decode " + path + " (" +
         (dims ? std::to_string(dims->cols) + " x " + std::to_string(dims->rows) + " pixels is"
               : std::string("it has")) +
         " a shape the PNG decoder refuses: it reads at most " + std::to_string(detail::kPngMaxSide) +
         " pixels a side)");
  if (decoded.status == detail::DecodeStatus::variant)
    fail("cannot decode " + path + " (it is " + decoded.reason +
         ", which this engine does not read; convert it to PNG first)");
  // Catches the statuses without a message of their own, so it has to follow the specific tests.
  if (decoded.status != detail::DecodeStatus::ok)
    fail("cannot decode " + path + " (the " + container_name(container) + " decoder refuses it" +
         (decoded.reason.empty() ? std::string() : ": " + decoded.reason) + ")");
  // The real size is tested again because the header may have given no usable claim, and the limit
  // must hold for what was decoded.
  if (decoded.image.rows * decoded.image.cols > kMaxImagePixels)
    fail("cannot decode " + path + " (its decoded data would exceed the size limit)");
  if (decoded.image.channels == 4) decoded.image = onto_white(decoded.image);

  const int orientation = exif_orientation(begin, end);
  if (orientation < 2) return std::move(decoded.image);
  return apply_orientation(decoded.image, orientation);
}

Array3<std::uint8_t> load_rgb(const std::string& path) {
  // The bytes need a named local: decode_image works on pointers into them.
  const Bytes bytes = read_whole_file(path);
  return decode_image(as_bytes(bytes), as_bytes(bytes) + bytes.size(), path);
}

bool write_pnm_if_named(const std::string& path, const std::uint8_t* pixels, std::size_t cols, std::size_t rows,
                        int channels) {
  const auto dot = path.rfind('.');
  // The extension must be a dot and three characters: "page.ppm" has 8 characters with its dot at
  // 4. The comparison below is case-sensitive, so ".PPM" is not taken.
  if (dot == std::string::npos || path.size() - dot != 4) return false;
  const std::string ext = path.substr(dot);
  if (!((channels == 1 && ext == ".pgm") || (channels == 3 && ext == ".ppm"))) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write " + path);
  const std::size_t count = rows * cols * static_cast<std::size_t>(channels);
  bool ok = std::fprintf(f, "P%d\n%zu %zu\n255\n", channels == 1 ? 5 : 6, cols, rows) >= 1;
  // With no pixels the header alone is the file, and a possibly null pointer is not handed to
  // fwrite. The PNG encoder, by contrast, refuses an image with a zero side.
  if (ok && count > 0) ok = std::fwrite(pixels, 1, count, f) == count;
  // The close runs even after a failed write, so the handle is released before fail throws.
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
  // Declared outside the branch because pixels may point into it until the write is done.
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

// The caller must supply rows * cols * 3 tightly packed bytes, as no length is passed to check
// against.
Array3<std::uint8_t> dynamic_to_array(const std::uint8_t* pixels, std::size_t rows, std::size_t cols) {
  Array3<std::uint8_t> out(rows, cols, 3);
  if (!out.data.empty()) std::memcpy(out.data.data(), pixels, out.data.size());
  return out;
}

Array2<std::uint8_t> load_gray_from_rgb(const Array3<std::uint8_t>& image) {
  Array2<std::uint8_t> out(image.rows, image.cols);
  // Tested before the channel count, so an empty image gives an empty result whatever its
  // channels.
  if (out.data.empty()) return out;
  if (image.channels < 3) fail("grey from colour needs 3 channels, this image has " + std::to_string(image.channels));
  const std::size_t ch = image.channels;
  for (std::size_t i = 0; i < image.rows * image.cols; ++i) {
    const std::uint8_t* p = &image.data[i * ch];
    // The weights add up to 1000, so white stays 255 and the sum fits easily in 32 bits. The
    // division drops the fraction: (200, 100, 50) gives 124200 / 1000 = 124.
    out.data[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
  }
  return out;
}

}  // namespace kyv::imageio
