#pragma once
// Letter classes and word tests of recognised page lines, and the rewrite of
// a line printed with dots between its syllables. Texts are UTF-8 from the
// recogniser and may hold any bytes: a broken sequence never reads past the
// end of its text.
#include <cstddef>
#include <string>
#include <string_view>

namespace kyv::pipeline::page_text {

// The code point at byte i, i moved past it. Lenient: a lead byte with enough
// bytes after it decodes whatever they are (their low six bits); any other
// byte is U+FFFD and moves one.
char32_t next_lenient_code_point(std::string_view text, std::size_t& i);

// Every code point a Cyrillic letter (U+0400 to U+04FF without U+0482 to
// U+0489) or one of ! ' , - . : ; ?, and at least two Cyrillic letters.
bool is_cyrillic_word(std::string_view text);
// Letters: A-Z, a-z, U+00C0 to U+024F without U+00D7 and U+00F7, U+0400 to U+04FF.
std::size_t letter_count(std::string_view text);
// Letters and word marks only (a leading ASCII digit allowed), at least one letter.
bool is_word(std::string_view text);
// Runs of bytes that are not a space or a byte 9 to 13.
std::size_t count_words(std::string_view text);
// A Cyrillic word holding a syllable vowel, or one Russian vowel among line marks.
bool is_cyrillic_syllable(std::string_view text);
// Whether the first Latin or Cyrillic letter is a capital.
bool opens_with_capital(std::string_view text);
// "Ho · san · na" becomes "Ho-san-na": the separators U+00B7, U+2022 and
// U+3002 become hyphens and the blanks about them go.
std::string dotted_syllables_to_hyphens(std::string_view text);
// At least two bytes, a last "-", and before it (blanks skipped) one of . , ; : ! ?
bool hyphen_after_punctuation(std::string_view text);
// The last byte that is not a space or a tab is one of . , ; : ! ?
bool ends_in_punctuation(std::string_view text);

}  // namespace kyv::pipeline::page_text
