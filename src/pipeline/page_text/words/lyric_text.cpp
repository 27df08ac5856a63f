/*
 * Walks UTF-8 text one code point at a time and builds the case, letter and splitting helpers on
 * that walk. The loops over text go through `next_code_point`, which advances a byte position the
 * caller owns, and text is written back with `append_code_point`; nothing is kept between calls.
 * Because decoding is lenient and writing encodes anew, a stray byte 0xFF comes back as the two
 * bytes of U+00FF, so rewritten text need not equal its input byte for byte.
 */
#include "pipeline/page_text/words/lyric_text.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace kyv::pipeline::page_text::lyric_text {

bool next_code_point(std::string_view text, std::size_t& pos, char32_t& cp) {
  if (pos >= text.size()) return false;
  const core::Utf8Step step = core::decode_utf8(text, pos, core::Utf8Policy::lenient);
  cp = step.code_point;
  pos += step.length;
  return true;
}

void append_code_point(std::string& out, char32_t cp) { core::append_utf8(out, static_cast<std::uint32_t>(cp)); }

char32_t lower_code_point(char32_t cp) {
  // U+00D7 is left out between the ranges because adding 0x20 would turn the multiplication sign
  // into the division sign, U+00F7.
  if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xDE)) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  // This pair lies 0x50 apart, so the offset of the other Cyrillic letters does not fit it.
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
  return !(in(0x300, 0x36F) || in(0x2000, 0x206F) || in(0x20A0, 0x20CF) || in(0x2190, 0x27BF) || in(0x3000, 0x303F) ||
           in(0xFE00, 0xFE0F) || in(0xFF00, 0xFF20));
}

bool all_word_letters(std::string_view text) {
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
  // Holds one entry more than there are code points, so `at[k]` to `at[k + 1]` spans code point k:
  // "aб" gives 0, 1, 3, and an empty text gives 0 alone.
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
