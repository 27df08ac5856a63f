/*
 * Classifies one piece of text by folding it and looking it up in small word lists. The dynamic
 * tests share one lookup, and the syllable test builds on it by refusing whatever reads as a
 * dynamic. The speaker and hyphen tests work on the raw bytes instead, because they depend on
 * capitals and punctuation.
 */
#include "pipeline/page_text/roles/text_tests.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

const std::array<const char*, kDynamicMarkCount> kDynamicMarks = {"ppp", "pp", "p",   "mp", "mf", "f",   "ff",  "fff",
                                                                  "fp",  "sf", "sfz", "fz", "rf", "rfz", "sfp", "sffz"};

namespace {

constexpr const char* kDynamicWords[] = {"cresc", "crescendo",  "decresc", "decrescendo", "dim",
                                         "dimin", "diminuendo", "dolce",   "sempre",      "crisp"};
constexpr const char* kModifierWords[] = {"un", "una", "non", "piu", "poco", "meno", "molto", "assai", "troppo"};

bool is_printed_mark(std::string_view s) { return is_one_of(kDynamicMarks.data(), kDynamicMarks.size(), s); }
bool is_dynamic_word_form(std::string_view s) { return is_one_of(kDynamicWords, std::size(kDynamicWords), s); }

// The order settles the kind: a form is looked up among the printed marks first, then among the
// dynamic words.
std::optional<DynamicMark> mark_of(std::string_view form) {
  if (is_printed_mark(form)) return DynamicMark{DynamicKind::printed_mark, std::string(form)};
  if (is_dynamic_word_form(form)) return DynamicMark{DynamicKind::dynamic_word, std::string(form)};
  return std::nullopt;
}

std::string without_blanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

}  // namespace

bool has_cjk_or_fullwidth(std::string_view text) {
  // The loop has no step of its own; folding_code_point moves i past the code point it reads.
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = folding_code_point(text, i);
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  }
  return false;
}

std::optional<DynamicMark> dynamic_of_text(std::string_view text) {
  if (has_cjk_or_fullwidth(text)) return std::nullopt;
  const std::string folded = fold_text(text);
  // The whole text goes first so that a mark split by blanks survives: "sf z" joins to "sfz",
  // while its last word would be just "z".
  if (auto mark = mark_of(without_blanks(folded))) return mark;
  const std::size_t space = folded.rfind(' ');
  // With no blank in the text, the last word is the whole folded text.
  return mark_of(std::string_view(folded).substr(space == std::string::npos ? 0 : space + 1));
}

bool is_dynamic_word(std::string_view text) {
  // Unlike dynamic_of_text this has no last-word fallback: "sempre cresc" becomes "semprecresc"
  // and is refused.
  return !has_cjk_or_fullwidth(text) && is_dynamic_word_form(without_blanks(fold_text(text)));
}

bool dynamic_code(std::string_view text) {
  const auto mark = dynamic_of_text(text);
  return mark && mark->kind == DynamicKind::printed_mark;
}

std::string folded_letters(std::string_view text) {
  std::string out;
  for (const char32_t c : code_points(fold_text(text)))
    if (is_letter(c)) core::append_utf8(out, static_cast<std::uint32_t>(c));
  return out;
}

bool is_syllable_text(std::string_view text) {
  if (dynamic_of_text(text)) return false;
  const std::string letters = folded_letters(text);
  // Counts code points, not bytes, so a single Cyrillic letter of two bytes does not pass as two
  // letters.
  if (code_points(letters).size() < 2) return false;
  return !is_one_of(kModifierWords, std::size(kModifierWords), letters);
}

std::optional<std::size_t> speaker_label_head(std::string_view text) {
  if (text.empty() || !is_ascii_upper(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // One byte outside ASCII refuses the text, even when it stands after the colon.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  std::size_t letters = 0, k = 0;
  for (; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (is_ascii_alpha(c))
      ++letters;
    else if (c != '\'')
      break;
  }
  // The end test must come before text[k] is read. For "Anna:" the loop stops at k = 4 with 4
  // letters, and the result 5 includes the colon; "Anna :" stops at the blank and gives none.
  if (letters < role_thresholds().speaker_label_min_letters || k == text.size() || text[k] != ':') return std::nullopt;
  return k + 1;
}

bool is_letters_then_hyphen(std::string_view text) {
  const std::string_view t = trim_ascii_blanks(text);
  // Two bytes at least, so that something stands before the hyphen and a lone "-" fails.
  if (t.size() < 2 || t.back() != '-') return false;
  return std::all_of(t.begin(), t.end() - 1, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up are parts of UTF-8 letters such as "ä"; the cast matters because char may
    // be signed. An inner hyphen, as in "a-b-", fails.
    return is_ascii_alpha(c) || c >= 0x80;
  });
}

}  // namespace kyv::pipeline::page_text
