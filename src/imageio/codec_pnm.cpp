// Binary PNM (P5, P6), read here: its header numbers are checked before any
// sample is taken, and a file must hold every sample its header announces.
#include <climits>

#include "imageio/codec.hpp"

namespace kyv::imageio::detail {

PnmHeader pnm_header(const std::uint8_t* d, std::size_t n) {
  // After the two magic bytes: blanks and comments, then three decimal numbers,
  // the samples starting right after the one character that ends the third.
  std::size_t at = 2;
  auto at_end = [&] { return at >= n; };
  auto next = [&]() -> char { return at < n ? static_cast<char>(d[at++]) : '\0'; };
  char c = next();
  auto skip_blanks_and_comments = [&] {
    for (;;) {
      while (!at_end() && (c == ' ' || (c >= '\t' && c <= '\r'))) c = next();
      if (at_end() || c != '#') return;
      while (!at_end() && c != '\n' && c != '\r') c = next();
    }
  };
  auto number = [&] {
    std::uint64_t v = 0;
    while (!at_end() && c >= '0' && c <= '9') {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
      c = next();
    }
    return v;
  };
  PnmHeader h;
  skip_blanks_and_comments();
  h.cols = number();
  skip_blanks_and_comments();
  h.rows = number();
  skip_blanks_and_comments();
  h.maxval = number();
  h.data = at;
  return h;
}

Decoded decode_pnm(const std::uint8_t* d, std::size_t n) {
  Decoded out;
  if (n < 3 || d[0] != 'P' || (d[1] != '5' && d[1] != '6')) return out;
  const PnmHeader h = pnm_header(d, n);
  if (h.cols == 0 || h.rows == 0 || h.cols > INT32_MAX || h.rows > INT32_MAX || h.maxval == 0 || h.maxval > 65535)
    return out;
  const std::size_t channels = d[1] == '6' ? 3 : 1, sample = h.maxval > 255 ? 2 : 1;
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(h.cols, h.rows, &pixels) || __builtin_mul_overflow(pixels, channels * sample, &bytes) ||
      bytes > n - h.data)
    return out;
  out.image = Array3<std::uint8_t>(h.rows, h.cols, 3);
  const std::uint8_t* in = d + h.data;
  std::uint8_t* o = out.image.data.data();
  for (std::uint64_t i = 0; i < pixels; ++i, o += 3) {
    // Big-endian samples: the first byte is the high one.
    for (std::size_t k = 0; k < 3; ++k) o[k] = in[(channels == 3 ? k : 0) * sample];
    in += channels * sample;
  }
  out.status = DecodeStatus::ok;
  return out;
}

}  // namespace kyv::imageio::detail
