#pragma once
// UTF-8 for every module: writing a code point, and the decoder every reader
// of UTF-8 text goes through, with its policy for bytes that are no UTF-8
// named where it is called.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kyv::core {

// One to four bytes. The caller passes a value below 0x110000; a larger one
// is written as the four bytes its low 21 bits give.
inline void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// What a decoder makes of bytes that are no UTF-8.
//   lenient      a lead byte with enough bytes after it decodes, whatever
//                they are (their low six bits; see Utf8Lenience); any
//                other byte is the code point of its own value;
//   replacement  only well-formed sequences decode (no overlong form, no
//                surrogate, nothing past U+10FFFF); any other byte is U+FFFD;
//   strict       only well-formed sequences decode; any other byte is an
//                error the caller reports.
enum class Utf8Policy { lenient, replacement, strict };

// Which lead bytes begin a four-byte sequence under the lenient policy: none
// (each such byte is its own code point), F0 to F7, or every byte from F0 up
// (the bits above the lowest three dropped).
enum class FourByteLeads { none, f0_to_f7, f0_up };

// The edges of the lenient policy, which readers of recogniser output choose
// by what their texts meet.
struct Utf8Lenience {
  FourByteLeads four_byte_leads = FourByteLeads::f0_to_f7;
  // A sequence whose following bytes are not all 10xxxxxx does not decode.
  bool continuations_checked = false;
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Step {
  char32_t code_point = 0;  // under strict, the byte's own value when not whole
  std::size_t length = 1;   // bytes taken, at least one
  bool whole = true;        // false: the byte at `at` begins no sequence the policy decodes
};

namespace utf8_detail {

inline Utf8Step lenient_at(std::string_view s, std::size_t at, Utf8Lenience rule) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1, true};
  std::size_t more = 0;
  char32_t cp = b;
  if ((b & 0xE0) == 0xC0) {
    more = 1;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && rule.four_byte_leads != FourByteLeads::none &&
             (rule.four_byte_leads == FourByteLeads::f0_up || b <= 0xF7)) {
    more = 3;
    cp = b & 0x07;
  }
  if (more == 0 || s.size() - at - 1 < more) return {b, 1, false};
  for (std::size_t k = 1; k <= more; ++k) {
    const auto c = static_cast<unsigned char>(s[at + k]);
    if (rule.continuations_checked && (c & 0xC0) != 0x80) return {b, 1, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, more + 1, true};
}

// The length of the well-formed sequence at `at`, 0 when none begins there.
inline std::size_t well_formed_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

}  // namespace utf8_detail

// The code point that begins at `at`, which lies inside the text.
inline Utf8Step decode_utf8(std::string_view text, std::size_t at, Utf8Policy policy, Utf8Lenience lenience = {}) {
  if (policy == Utf8Policy::lenient) return utf8_detail::lenient_at(text, at, lenience);
  const std::size_t length = utf8_detail::well_formed_length(text, at);
  const auto b = static_cast<unsigned char>(text[at]);
  if (length == 0) return {policy == Utf8Policy::replacement ? kReplacementCharacter : b, 1, false};
  if (length == 1) return {b, 1, true};
  char32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  return {cp, length, true};
}

// A byte 10xxxxxx, which only continues a sequence.
inline bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes of the text that may begin a code point (every byte but
// 10xxxxxx): for well-formed text, its code points.
inline std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += is_continuation_byte(byte) ? 0 : 1;
  return count;
}

// Where the last code point of a text that is not empty may begin: its last
// byte, stepped back over continuation bytes to the fourth byte from the end
// at most, and never before the first. Decoding there tells whether a whole
// sequence ends the text.
inline std::size_t last_code_point_at(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation_byte(text[start])) --start;
  return start;
}

// The text with every byte that begins no well-formed sequence written as
// U+FFFD; well-formed text comes back unchanged.
inline std::string replace_bad_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = decode_utf8(text, i, Utf8Policy::replacement);
    if (step.whole)
      out.append(text.substr(i, step.length));
    else
      append_utf8(out, step.code_point);
    i += step.length;
  }
  return out;
}

// The offset of the first byte that begins no well-formed sequence; npos
// when the text is well-formed.
inline std::size_t first_bad_utf8_at(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, most of a word list, are passed eight bytes at a time.
    std::uint64_t eight = 0;
    while (i + sizeof eight <= text.size()) {
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & 0x8080808080808080u) != 0) break;
      i += sizeof eight;
    }
    if (i == text.size()) break;
    const Utf8Step step = decode_utf8(text, i, Utf8Policy::strict);
    if (!step.whole) return i;
    i += step.length;
  }
  return std::string_view::npos;
}

}  // namespace kyv::core
