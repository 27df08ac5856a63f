#pragma once
// The text primitives of the lexicon, the lyric token splits and the lyric
// row reader. Their decoding is core's lenient one: a byte that does not
// open a complete sequence is the code point of its own value. The page-line
// tests and the role ladder decode differently at the edges, so these live
// in a namespace of their own and cannot be mistaken for theirs. Results may
// hold values above U+10FFFF or surrogates, which `append_code_point` writes
// as the byte pattern of their length: writers of MusicXML and JSON must
// replace what is not valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::pipeline::page_text::lyric_text {

// False at the end of the text; otherwise the code point at `pos`, and `pos`
// moved past it. A lead byte with enough bytes after it takes their low six
// bits whatever they are; any other byte (a stray continuation byte, 0xF8 to
// 0xFF, a sequence cut by the end) is itself and moves one.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& cp);
// 1 byte below U+0080, 2 below U+0800, 3 below U+10000, else 4.
void append_code_point(std::string& out, char32_t cp);

// A-Z, U+00C0 to U+00DE without U+00D7, and U+0410 to U+042F add 0x20;
// U+0401 becomes U+0451; every other code point stays.
char32_t lower_code_point(char32_t cp);
std::string lower_word(std::string_view text);

// ASCII letters, and code points from U+0080 up outside the combining marks,
// general punctuation, currency, arrows to dingbats, CJK punctuation,
// variation selectors and fullwidth punctuation blocks.
bool is_word_letter(char32_t cp);
constexpr bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
inline bool is_letter_or_digit(char32_t cp) { return is_word_letter(cp) || is_ascii_digit(cp); }
// False for an empty text.
bool all_word_letters(std::string_view text);
bool has_word_letter(std::string_view text);
std::size_t code_point_count(std::string_view text);
// One text per code point, each re-encoded.
std::vector<std::string> split_code_points(std::string_view text);
// The code points of a text.
std::u32string code_points_of(std::string_view text);
// The byte offset where each code point begins, and the text's size last.
std::vector<std::size_t> code_point_offsets(std::string_view text);
std::string text_of(std::u32string_view cps);

}  // namespace kyv::pipeline::page_text::lyric_text
