/*
 * Classifies recognised line text by its code points and rewrites dotted syllables with hyphens.
 * The tests rest on two ways of decoding. The strict one turns the text into a list and gives up
 * on anything longer than two bytes; the Cyrillic tests and the capital test use it. The lenient
 * one steps through any bytes and serves the letter count, the word test and the rewrite. The last
 * two functions and count_words look at bytes alone, and no function here keeps state between
 * calls.
 */
#include "pipeline/page_text/words/line_words.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/utf8.hpp"
#include "pipeline/page_text/words/token_splits.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Two-byte: ASCII and 110xxxxx with one byte after it only; none for
// anything else, which fails the whole test.
std::optional<std::vector<char32_t>> decode_two_byte(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const core::Utf8Step step = core::decode_utf8(s, i, core::Utf8Policy::lenient);
    // Two bytes reach U+07FF, which covers the Cyrillic block. A long dash takes three, so one
    // such dash makes the tests built on this answer false for the whole text.
    if (!step.whole || step.length > 2) return std::nullopt;
    out.push_back(step.code_point);
    i += step.length;
  }
  return out;
}

// Latin letters to Latin Extended-B and the basic Cyrillic block: narrower
// than text_primitives' is_letter, which also takes Greek and more.
bool is_latin_or_cyrillic_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
         (c >= 0x400 && c <= 0x4FF);
}

// The range left out holds the thousands sign and combining marks, which are not letters.
bool is_strict_cyrillic(char32_t c) { return c >= 0x400 && c <= 0x4FF && !(c >= 0x482 && c <= 0x489); }

bool is_line_mark(char32_t c) {
  return c == '!' || c == '\'' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == '?';
}

// Takes all the line marks and adds the space, '=', '_', two dashes and the three separators, so a
// line still printed with dots passes is_word.
bool is_word_mark(char32_t c) {
  return c == ' ' || c == '!' || c == '\'' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == '=' ||
         c == '?' || c == '_' || c == 0x2013 || c == 0x2014 || c == 0x2022 || c == 0x3002 || c == 0xB7;
}

bool is_separator(char32_t c) { return c == 0xB7 || c == 0x2022 || c == 0x3002; }

bool is_russian_vowel(char32_t c) { return is_vowel(c, true); }

bool is_syllable_vowel(char32_t c) {
  // Ukrainian and older Cyrillic vowels, each as capital and small letter.
  constexpr char32_t kMore[] = {0x404, 0x406, 0x407, 0x454, 0x456, 0x457, 0x460, 0x461, 0x462, 0x463,
                                0x466, 0x467, 0x46A, 0x46B, 0x474, 0x475, 0x478, 0x479, 0x47A, 0x47B};
  return is_russian_vowel(c) || std::find(std::begin(kMore), std::end(kMore), c) != std::end(kMore);
}

// Every code point a strict Cyrillic letter or a line mark, two letters or more.
bool cyrillic_word_of(const std::vector<char32_t>& cps) {
  std::size_t letters = 0;
  for (char32_t c : cps) {
    if (is_strict_cyrillic(c))
      ++letters;
    else if (!is_line_mark(c))
      return false;
  }
  return letters >= 2;
}

// These marks are ASCII, and no byte of a longer UTF-8 sequence is, so testing single bytes from
// the end is enough.
bool is_punctuation(char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?'; }
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Trailing spaces go, a last word "0" becomes "o", and a hyphen ends the
// text unless one does already. Unless `always`, an empty text stays empty.
void close_with_hyphen(std::string& out, bool always) {
  if (!always && out.empty()) return;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  const std::size_t cut = out.find_last_of("- ");
  const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  // Only a whole last word is changed: "Ho-0" becomes "Ho-o", while "10" stays. start may equal
  // the size when the text ends in a hyphen; compare allows that and finds no match.
  if (out.compare(start, std::string::npos, "0") == 0) out[start] = 'o';
  if (out.empty() || out.back() != '-') out.push_back('-');
}

}  // namespace

// Lenient, but a byte that begins no sequence reads as U+FFFD.
char32_t next_lenient_code_point(std::string_view s, std::size_t& i) {
  const core::Utf8Step step = core::decode_utf8(s, i, core::Utf8Policy::lenient);
  i += step.length;
  return step.whole ? step.code_point : core::kReplacementCharacter;
}

bool is_cyrillic_word(std::string_view text) {
  const auto cps = decode_two_byte(text);
  return cps && cyrillic_word_of(*cps);
}

std::size_t letter_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();)
    if (is_latin_or_cyrillic_letter(next_lenient_code_point(text, i))) ++n;
  return n;
}

bool is_word(std::string_view text) {
  std::size_t letters = 0;
  bool first = true;
  for (std::size_t i = 0; i < text.size(); first = false) {
    const char32_t c = next_lenient_code_point(text, i);
    // A digit passes only as the first code point: "1.Kyrie" is a word, "12 Kyrie" is not. A
    // broken byte reads as U+FFFD, which is neither letter nor mark, and fails the text.
    if (is_latin_or_cyrillic_letter(c))
      ++letters;
    else if (!is_word_mark(c) && !(first && c >= '0' && c <= '9'))
      return false;
  }
  return letters > 0;
}

std::size_t count_words(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const bool blank = b == ' ' || (b >= 9 && b <= 13);
    // A word is counted at its first byte. Marks standing alone count too: "Ho - san" gives 3.
    if (!blank && !in_word) ++n;
    in_word = !blank;
  }
  return n;
}

bool is_cyrillic_syllable(std::string_view text) {
  const auto cps = decode_two_byte(text);
  if (!cps) return false;
  // With two letters or more any syllable vowel will do: "Го-" passes, "Гд" does not.
  if (cyrillic_word_of(*cps)) return std::any_of(cps->begin(), cps->end(), is_syllable_vowel);
  std::optional<char32_t> only;
  for (char32_t c : *cps) {
    if (is_line_mark(c)) continue;
    // A second code point that is no line mark ends the test, so only a single letter with marks
    // about it gets through, as in "а,". It is held to the narrower vowel test.
    if (only) return false;
    only = c;
  }
  return only && is_russian_vowel(*only);
}

bool opens_with_capital(std::string_view text) {
  const auto cps = decode_two_byte(text);
  if (!cps) return false;
  for (char32_t c : *cps) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return false;
    if (c >= 0x400 && c <= 0x42F) return true;
    if (c >= 0x430 && c <= 0x45F) return false;
    // Capitals and small letters alternate here, and the even code point is read as the capital:
    // U+0462 gives true, U+0463 false.
    if (c >= 0x460 && c <= 0x4FF) return c % 2 == 0;
  }
  return false;
}

std::string dotted_syllables_to_hyphens(std::string_view text) {
  std::string out;
  // pending means a separator was seen and its hyphen is still owed; after_hyphen means a hyphen
  // was just written. Blanks are dropped while either holds. In "Ho · san" the first blank is
  // copied, the dot sets pending, the second blank is dropped, and the "s" has the copied blank
  // trimmed and the hyphen written.
  bool pending = false, after_hyphen = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_lenient_code_point(text, i);
    if (c == ' ') {
      if (!pending && !after_hyphen) out.push_back(' ');
    } else if (c == '-') {
      // A hyphen in the text is kept even at the very start, whereas a separator there leaves
      // nothing.
      close_with_hyphen(out, true);
      after_hyphen = true;
      pending = false;
    } else if (is_separator(c)) {
      pending = true;
    } else {
      // Several separators in a row owe one hyphen, which is written only now that text follows.
      if (pending) close_with_hyphen(out, false);
      // Copies the source bytes and not the decoded code point, so a broken sequence comes out
      // unchanged.
      out.append(text.substr(start, i - start));
      pending = after_hyphen = false;
    }
  }
  // A separator at the end still becomes a hyphen: "Ho ·" gives "Ho-".
  if (pending) close_with_hyphen(out, false);
  return out;
}

bool hyphen_after_punctuation(std::string_view text) {
  if (text.size() < 2 || text.back() != '-') return false;
  // The closing hyphen is taken off before blanks are skipped, so "Amen, -" and "Amen,-" are true
  // and "Amen-" is false.
  std::string_view rest = text.substr(0, text.size() - 1);
  while (!rest.empty() && is_space_or_tab(rest.back())) rest.remove_suffix(1);
  return !rest.empty() && is_punctuation(rest.back());
}

bool ends_in_punctuation(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return !text.empty() && is_punctuation(text.back());
}

}  // namespace kyv::pipeline::page_text
