/*
 * Walks UTF-8 text one code point at a time to test letters, lower the case, count and cut. The
 * readers share next_code_point: each starts at byte 0 and calls it until it returns false, so
 * they agree on where a character begins. No state is kept between calls.
 */
#include "pipeline/page_text/lyric_text.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace kyv::pipeline::page_text::lyric_text {

// C3 followed by 89 gives (3 << 6) | 9 = U+00C9 and moves pos by 2. A byte that opens no sequence,
// or whose sequence would run past the end, comes out as its own value and moves pos by 1. So pos
// grows on each true return and a caller's loop ends.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& cp) {
  const std::size_t n = text.size();
  if (pos >= n) return false;
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k])); };
  const char32_t b = byte(0);
  if (b < 0x80) {
    cp = b;
    pos += 1;
  } else if ((b & 0xE0) == 0xC0 && pos + 1 < n) {
    cp = ((b & 0x1F) << 6) | (byte(1) & 0x3F);
    pos += 2;
  } else if ((b & 0xF0) == 0xE0 && pos + 2 < n) {
    cp = ((b & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    pos += 3;
  } else if ((b & 0xF8) == 0xF0 && pos + 3 < n) {
    cp = ((b & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    pos += 4;
  } else {
    cp = b;
    pos += 1;
  }
  return true;
}

void append_code_point(std::string& out, char32_t cp) { core::append_utf8(out, static_cast<std::uint32_t>(cp)); }

char32_t lower_code_point(char32_t cp) {
  // U+00D7, the multiplication sign, sits among the Latin-1 capitals and has no lower case, hence
  // the gap between the ranges.
  if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xDE)) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  // This Cyrillic capital lies outside the run above, and its small form is 0x50 away, not 0x20.
  if (cp == 0x401) return 0x451;
  return cp;
}

std::string lower_word(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);) append_code_point(out, lower_code_point(cp));
  return out;
}

bool is_word_letter(char32_t cp) {
  if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
  const auto in = [cp](char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; };
  // Above ASCII the test excludes: a code point outside these ranges counts as a letter.
  return !(in(0x300, 0x36F) || in(0x2000, 0x206F) || in(0x20A0, 0x20CF) || in(0x2190, 0x27BF) || in(0x3000, 0x303F) ||
           in(0xFE00, 0xFE0F) || in(0xFF00, 0xFF20));
}

bool all_word_letters(std::string_view text) {
  // The loop alone would return true for empty text.
  if (text.empty()) return false;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);)
    if (!is_word_letter(cp)) return false;
  return true;
}

bool has_word_letter(std::string_view text) {
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);)
    if (is_word_letter(cp)) return true;
  return false;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);) ++n;
  return n;
}

std::vector<std::string> split_code_points(std::string_view text) {
  std::vector<std::string> out;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);) {
    std::string one;
    append_code_point(one, cp);
    out.push_back(std::move(one));
  }
  return out;
}

std::u32string code_points_of(std::string_view text) {
  std::u32string out;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);) out.push_back(cp);
  return out;
}

std::vector<std::size_t> code_point_offsets(std::string_view text) {
  // Holds one offset more than there are code points, the last being text.size(): a one-byte and a
  // two-byte character give 0, 1, 3.
  std::vector<std::size_t> at{0};
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);) at.push_back(i);
  return at;
}

std::string text_of(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) append_code_point(out, cp);
  return out;
}

}  // namespace kyv::pipeline::page_text::lyric_text
