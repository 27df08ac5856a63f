/*
 * Corrects letter case where a capital and its small letter share a shape, in both directions. The
 * two `lower_` functions make capitals small in a syllable, judged by the text before it and by
 * its syllabic role, while `raised_shape_smalls` makes small letters capital in a heading line.
 * Raising takes up to two passes: each word is first judged alone, then the line as a whole
 * decides whether the remaining words follow. Both directions rest on the same letter classes, and
 * nothing is kept between calls.
 */
#include "pipeline/page_text/words/midword_caps.hpp"

#include "pipeline/page_text/words/lyric_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

using lyric_text::append_code_point;
using lyric_text::next_code_point;

bool is_cyrillic_shape_capital(char32_t cp) {
  return (cp >= 0x412 && cp <= 0x414) || (cp >= 0x416 && cp <= 0x41F) || (cp >= 0x421 && cp <= 0x422) ||
         (cp >= 0x424 && cp <= 0x42F);
}

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_ascii_punctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool holds_small_letter(std::string_view text) {
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(text, i, cp);)
    if (is_small_letter(cp)) return true;
  return false;
}

// The roles of a syllable with another before it in its word, so a capital at its start is
// suspect; "begin" and "single" are not among them.
bool inside_word(std::string_view syllabic) { return syllabic == "middle" || syllabic == "end"; }

bool is_capital_letter(char32_t cp) {
  return (cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xDE) ||
         (cp >= 0x410 && cp <= 0x42F) || cp == 0x401;
}

// One word of a heading whose small letters all have a capital's shape,
// raised when it reads as printed in capitals or, with `in_capitals`, when
// its line does.
std::string raised_word(std::string_view word, bool in_capitals = false) {
  std::size_t capitals = 0, smalls = 0;
  bool after_small = false, capital_after_small = false;
  // `copy` encodes the word again unchanged next to `raised`; comparing it with the input
  // afterwards shows whether decoding kept each byte.
  std::string raised, copy;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(word, i, cp);) {
    append_code_point(copy, cp);
    const bool small = is_small_letter(cp);
    // Must read `after_small` before the next line renews it, so that it speaks of the character
    // just before: in "БожЕ" the "ж" sets it and "Е" sees it, while a mark between the two would
    // clear it.
    if (is_capital_letter(cp)) capital_after_small = capital_after_small || after_small;
    after_small = small;
    if (is_capital_letter(cp)) {
      ++capitals;
    } else if (small) {
      const char32_t capital = shape_capital_of(cp);
      // One small letter with a shape of its own, such as "a" or "е", settles that the word is not
      // in capitals, and it goes back untouched even with `in_capitals`.
      if (capital == 0) return std::string(word);
      ++smalls;
      cp = capital;
    }
    append_code_point(raised, cp);
  }
  // Bytes that are no UTF-8 stay as they are.
  if (smalls == 0 || copy != word) return std::string(word);
  // A capital after a small letter inside the word ("пРисно", "БожЕ") tells
  // a word printed in capitals as well.
  if (in_capitals || capital_after_small || (capitals >= 2 && capitals > smalls)) return raised;
  // "Bwv" has one capital against two small letters and fails the count above, but raised it
  // spells "BWV" and passes here. Digits and marks are left out of the comparison, so "Bwv244"
  // passes as well; "bwv" never gets this far, since "b" has no shape capital.
  std::string letters;
  for (char c : raised)
    if (is_ascii_letter(static_cast<unsigned char>(c))) letters += c;
  for (std::string_view w : kCapitalCatalogueWords)
    if (letters == w) return raised;
  return std::string(word);
}

}  // namespace

bool is_small_letter(char32_t cp) {
  return (cp >= U'a' && cp <= U'z') || (cp >= 0xE0 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0xFE) ||
         (cp >= 0x430 && cp <= 0x44F) || cp == 0x451;
}

char32_t shape_capital_of(char32_t cp) {
  if ((cp >= U'a' && cp <= U'z') || (cp >= 0x430 && cp <= 0x44F)) {
    const char32_t capital = cp - 32;
    if (is_shape_capital(capital)) return capital;
  }
  // Small letters outside the two ranges, such as "é" and "ё", end here too, which keeps
  // `raised_word` from raising a word that holds one.
  return 0;
}

bool is_shape_capital(char32_t cp) {
  return cp == U'C' || cp == U'O' || cp == U'S' || cp == U'V' || cp == U'W' || cp == U'X' || cp == U'Z' ||
         is_cyrillic_shape_capital(cp);
}

std::optional<std::string> lower_midword_capital(std::string_view context, std::string_view syllable,
                                                 std::string_view syllabic) {
  if (inside_word(syllabic)) {
    // An empty context, or one all in capitals, gives no sign that the capital is misread, so the
    // syllable stays.
    if (!holds_small_letter(context)) return std::nullopt;
    // Steps over ASCII marks and digits before the first letter. A byte from 0x80 up stops the
    // scan, since it may open a Cyrillic letter.
    std::size_t i = 0;
    while (i < syllable.size() && static_cast<unsigned char>(syllable[i]) < 0x80 &&
           !is_ascii_letter(static_cast<unsigned char>(syllable[i])))
      ++i;
    const std::size_t start = i;
    char32_t cp = 0;
    // Moves `i` past the capital while `start` still marks its first byte, so the text on either
    // side is copied unchanged: "-Го" becomes "-го".
    if (!next_code_point(syllable, i, cp) || !is_shape_capital(cp)) return std::nullopt;
    std::string out(syllable.substr(0, start));
    // Each shape capital, Latin or Cyrillic, stands 32 below its small letter: 0x413 becomes
    // 0x433.
    append_code_point(out, cp + 32);
    out.append(syllable.substr(i));
    return out;
  }
  if (syllabic != "single") return std::nullopt;
  // Trailing punctuation is set aside for the test and put back at the end: "О," is judged as "О"
  // and returned as "о,".
  std::size_t core_end = syllable.size();
  while (core_end > 0 && is_ascii_punctuation(static_cast<unsigned char>(syllable[core_end - 1]))) --core_end;
  const std::string_view core = syllable.substr(0, core_end);
  std::size_t i = 0;
  char32_t cp = 0;
  // `i != core.size()` refuses anything longer than one code point. Latin shape capitals are
  // refused as well, so a lone Latin "O" keeps its case.
  if (!next_code_point(core, i, cp) || i != core.size() || !is_cyrillic_shape_capital(cp)) return std::nullopt;
  while (!context.empty() && (context.back() == ';' || context.back() == ',')) context.remove_suffix(1);
  char32_t last = 0;
  bool any = false;
  char32_t c = 0;
  for (std::size_t k = 0; next_code_point(context, k, c);) {
    last = c;
    any = true;
  }
  // A context that ends in a period, a digit or a capital leaves the word as it is; closing commas
  // and semicolons were removed above and do not count.
  if (!any || !is_small_letter(last)) return std::nullopt;
  std::string out;
  append_code_point(out, cp + 32);
  out.append(syllable.substr(core_end));
  return out;
}

std::optional<std::string> lower_midword_caps(std::string_view context, std::string_view syllable,
                                              std::string_view syllabic) {
  if (!inside_word(syllabic) || !holds_small_letter(context)) return std::nullopt;
  std::string out;
  std::size_t lowered = 0;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(syllable, i, cp);) {
    // The range test has to come before the cast, which would otherwise fold a larger code point
    // onto an ASCII byte.
    if (cp < 0x80 && !is_ascii_letter(static_cast<unsigned char>(cp))) {
      append_code_point(out, cp);
    } else if (is_shape_capital(cp)) {
      append_code_point(out, cp + 32);
      ++lowered;
    } else {
      // A small letter, or a capital with a shape of its own, ends the attempt for the whole
      // syllable; nothing is lowered in part.
      return std::nullopt;
    }
  }
  // "СПОДИ" lowers five letters and passes; a lone capital is left to `lower_midword_capital`.
  if (lowered < 2) return std::nullopt;
  return out;
}

namespace {

// The line with each word raised; `in_capitals` as for raised_word.
std::string raised_words(std::string_view line, bool in_capitals) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      // Blanks are copied one by one, so the spacing of the line survives.
      out += line[i++];
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    out += raised_word(line.substr(i, end - i), in_capitals);
    i = end;
  }
  return out;
}

// More than half of the line's words of two letters or more hold capitals
// and no small letter.
bool mostly_capitals(std::string_view line) {
  std::size_t words = 0, capital_words = 0, letters = 0, smalls = 0;
  const auto close = [&] {
    if (letters >= 2) {
      ++words;
      if (smalls == 0) ++capital_words;
    }
    letters = smalls = 0;
  };
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(line, i, cp);) {
    if (cp == U' ' || cp == U'\t') {
      close();
    } else if (is_capital_letter(cp) || is_small_letter(cp)) {
      ++letters;
      if (is_small_letter(cp)) ++smalls;
    }
  }
  // The last word has no blank after it to close it.
  close();
  // A strict majority in whole numbers: one word of two gives 2 > 2 and fails, and a line without
  // words to count gives 0 > 0 and fails too.
  return 2 * capital_words > words;
}

}  // namespace

std::string raised_shape_smalls(std::string_view line) {
  // This pass has to come before the count, because the words it raises add to the majority. In
  // "пРисно БОЖЕ господь" it raises the first word, two words of three are then in capitals (4 >
  // 3), and the second pass raises "господь".
  const std::string raised = raised_words(line, false);
  // A line printed in capitals, most of its words read so: a word read all
  // small or with a capital or two of the same shapes is in capitals too.
  return mostly_capitals(raised) ? raised_words(raised, true) : raised;
}

}  // namespace kyv::pipeline::page_text
