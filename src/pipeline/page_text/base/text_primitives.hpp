#pragma once
// The text primitives through which every vocabulary comparison of page text
// goes: decoding, the space and letter classes, folding a text into its
// lookup form, trimming, two prefix tests and the unit of a staff.
//
// Texts are recogniser output and may hold any bytes. Every function here
// accepts them, never reads past the end and never fails. The decoders are
// core's lenient one with the four-byte leads each names, differing at their
// edges on purpose (none checks that a continuation byte is 10xxxxxx):
//   vocab::next_code_point  two- and three-byte sequences only;
//   code_points             also four-byte sequences, from any lead of F0 up;
//   folding_code_point      four-byte sequences only from a lead F0 to F7
//                           (fold_text, has_letter);
//   utf8_code_points        the same leads as folding_code_point, as
//                           32-bit values.
// A byte that begins no complete sequence is the code point of its own value.
// Trimming POSIX white space bytes is trim_ascii_blanks of text_trim.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// The lyric lexicon decodes and lowers by other rules under the same names;
// these two live apart so the two can never be mixed up.
namespace vocab {

// The code point at `cursor`, the cursor advanced past it; 0 and the cursor
// unchanged at the end of the text.
char32_t next_code_point(std::string_view text, std::size_t& cursor);

// ASCII letters and the basic Cyrillic capitals U+0410 to U+042F lowered;
// everything else unchanged.
char32_t lower_code_point(char32_t c);

}  // namespace vocab

// The code point at `cursor` (which lies inside the text) as fold_text
// decodes, the cursor advanced past it.
char32_t folding_code_point(std::string_view text, std::size_t& cursor);

std::vector<char32_t> code_points(std::string_view text);

// The code points of a UTF-8 text, decoded leniently: a byte that starts no
// whole sequence is a code point of its own value.
std::vector<std::uint32_t> utf8_code_points(std::string_view text);

bool is_space(char32_t c);
bool is_letter(char32_t c);
bool has_letter(std::string_view text);

// The folded code point, or -1 for a separator.
std::int32_t fold_code_point(char32_t c);

// Lower case, combining marks dropped, one space between runs of letters and
// digits, none at either end: "Allegro-Vivace" folds to "allegro vivace".
std::string fold_text(std::string_view text);

// The letters of the folded text (ASCII letters and anything above ASCII).
std::size_t folded_letter_count(std::string_view text);

// Without is_space code points at either end.
std::string_view trim_text(std::string_view text);

// Whether the text begins with the word, code points lowered by
// vocab::lower_code_point; nothing is asked of what follows.
bool begins_with_folded(std::string_view text, std::string_view word);

// Whether the text, without POSIX white space at its ends, begins with the
// whole word (ASCII case ignored): it ends there or the next byte is no ASCII
// letter or digit.
bool begins_with_word(std::string_view text, std::string_view word);

// The staff's unit in px; 14 for an index outside the list or a unit of 0 or less.
inline constexpr double kFallbackStaffUnit = 14.0;
double unit_of_staff(std::int64_t staff, const std::vector<StaffGeom>& staffs);

}  // namespace kyv::pipeline::page_text
