// PNM, read here: bitmaps (P1, P4), grey (P2, P5) and colour (P3, P6), in
// their plain (text) and binary forms. The header's numbers are checked
// before any sample is taken, and a file must hold every sample its header
// announces.
#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "imageio/codec.hpp"

namespace kyv::imageio::detail {
namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads past blanks and comments ("#" to the end of the line) from `at`.
struct Cursor {
  const std::uint8_t* d;
  std::size_t n;
  std::size_t at;

  bool at_end() const { return at >= n; }
  char peek() const { return static_cast<char>(d[at]); }
  void skip_blanks_and_comments() {
    while (!at_end()) {
      if (is_blank(peek())) {
        ++at;
      } else if (peek() == '#') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++at;
      } else {
        return;
      }
    }
  }
  // Decimal digits from `at`, stopping at UINT64_MAX; none when there is no digit.
  bool number(std::uint64_t& v) {
    v = 0;
    const std::size_t start = at;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
      ++at;
    }
    return at > start;
  }
};

bool is_bitmap(char kind) { return kind == '1' || kind == '4'; }

Decoded refused(DecodeStatus status, std::string reason = {}) {
  Decoded out;
  out.status = status;
  out.reason = std::move(reason);
  return out;
}

// The plain forms' samples: decimal numbers (one digit each for a bitmap, where
// they need no blank between them) up to maxval, each kept as a byte.
DecodeStatus read_plain_samples(Cursor& in, char kind, std::uint64_t maxval, std::uint8_t* out, std::uint64_t count,
                                std::string& reason) {
  for (std::uint64_t i = 0; i < count; ++i) {
    in.skip_blanks_and_comments();
    if (in.at_end()) return DecodeStatus::truncated;
    std::uint64_t v = 0;
    if (kind == '1') {
      const char c = in.peek();
      if (c != '0' && c != '1') {
        reason = "a pixel of the plain bitmap is neither 0 nor 1";
        return DecodeStatus::failed;
      }
      v = c == '1' ? 0 : 255;
      ++in.at;
    } else {
      if (!in.number(v)) {
        reason = "a sample of the plain raster is not a decimal number";
        return DecodeStatus::failed;
      }
      if (v > maxval) {
        reason = "a sample is larger than the header's largest value, " + std::to_string(maxval);
        return DecodeStatus::failed;
      }
      if (maxval > 255) v >>= 8;
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return DecodeStatus::ok;
}

}  // namespace

PnmHeader pnm_header(const std::uint8_t* d, std::size_t n) {
  // After the two magic bytes: blanks and comments between the numbers, the
  // samples starting right after the one character that ends the last.
  PnmHeader h;
  Cursor in{d, n, 2};
  const bool bitmap = n >= 2 && is_bitmap(static_cast<char>(d[1]));
  std::uint64_t* fields[] = {&h.cols, &h.rows, &h.maxval};
  for (std::uint64_t* field : fields) {
    if (bitmap && field == &h.maxval) {
      h.maxval = 1;
      break;
    }
    in.skip_blanks_and_comments();
    (void)in.number(*field);
  }
  h.data = in.at_end() ? n : in.at + 1;
  return h;
}

Decoded decode_pnm(const std::uint8_t* d, std::size_t n) {
  if (n < 3 || d[0] != 'P') return refused(DecodeStatus::failed);
  const char kind = static_cast<char>(d[1]);
  if (kind == '7') return refused(DecodeStatus::variant, "a PAM file (P7)");
  if (kind == 'F' || kind == 'f') return refused(DecodeStatus::variant, "a PFM file of floating-point samples");
  if (kind < '1' || kind > '6') return refused(DecodeStatus::failed);
  const PnmHeader h = pnm_header(d, n);
  if (h.cols == 0 || h.rows == 0 || h.cols > INT32_MAX || h.rows > INT32_MAX)
    return refused(DecodeStatus::failed, "the header's width and height must be whole numbers from 1 to 2147483647");
  if (h.maxval == 0 || h.maxval > 65535)
    return refused(DecodeStatus::failed,
                   "the header's largest sample value must lie between 1 and 65535, not " + std::to_string(h.maxval));
  const bool plain = kind <= '3';
  const std::size_t channels = kind == '3' || kind == '6' ? 3 : 1, sample = h.maxval > 255 ? 2 : 1;
  std::uint64_t pixels = 0, samples = 0, bytes = 0;
  // Below 2^64: both sides are at most INT32_MAX.
  pixels = h.cols * h.rows;
  samples = pixels * channels;
  const std::size_t rest = n - std::min(h.data, n);
  if (plain) {
    // One character a sample at the least: a file shorter than that is cut.
    if (samples > rest) return refused(DecodeStatus::truncated);
  } else if (kind == '4') {
    if (__builtin_mul_overflow((h.cols + 7) / 8, h.rows, &bytes) || bytes > rest)
      return refused(DecodeStatus::truncated);
  } else if (__builtin_mul_overflow(samples, sample, &bytes) || bytes > rest) {
    return refused(DecodeStatus::truncated);
  }

  Decoded out;
  out.image = Array3<std::uint8_t>(h.rows, h.cols, 3);
  std::uint8_t* o = out.image.data.data();
  if (plain) {
    // The samples land in the image's last third, then spread over its pixels.
    std::uint8_t* packed = o + pixels * 3 - samples;
    Cursor in{d, n, h.data};
    out.status = read_plain_samples(in, kind, h.maxval, packed, samples, out.reason);
    if (out.status != DecodeStatus::ok) {
      out.image = {};
      return out;
    }
    if (channels == 1)
      for (std::uint64_t i = 0; i < pixels; ++i) o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = packed[i];
    return out;
  }
  const std::uint8_t* in = d + h.data;
  if (kind == '4') {
    const std::uint64_t stride = (h.cols + 7) / 8;
    for (std::uint64_t r = 0; r < h.rows; ++r, in += stride)
      for (std::uint64_t x = 0; x < h.cols; ++x, o += 3) {
        const std::uint8_t v = (in[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        o[0] = o[1] = o[2] = v;
      }
  } else {
    for (std::uint64_t i = 0; i < pixels; ++i, o += 3) {
      // Big-endian samples: the first byte is the high one.
      for (std::size_t k = 0; k < 3; ++k) o[k] = in[(channels == 3 ? k : 0) * sample];
      in += channels * sample;
    }
  }
  out.status = DecodeStatus::ok;
  return out;
}

}  // namespace kyv::imageio::detail
