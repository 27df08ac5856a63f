#pragma once
// Hyphenation dictionaries in the pattern format of libhyphen, and the break
// positions of a word by Liang's pattern method. The reader keeps only the
// plain patterns: the file's minimum-letter directives are not read, so a
// break always needs two letters on each side.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/page_text/words/text_set.hpp"

namespace kyv::pipeline::page_text {

struct PatternValues {
  std::uint64_t offset = 0;          // zero values cut from the front
  std::vector<std::uint8_t> values;  // first to last non-zero value
  bool operator==(const PatternValues&) const = default;
};

struct HyphenPatterns {
  TextMap<PatternValues> table;  // key: the pattern's letters, '.' for a word edge
  std::uint64_t max_len = 0;     // longest key, in code points
  std::uint64_t left_min = 2;
  std::uint64_t right_min = 2;
};

// The file's text as UTF-8: every byte becomes the code point of its value
// when the first line names ISO 8859-1 ("iso8859-1", "latin1",
// "iso-8859-1", any case, blanks and CRs after it); otherwise unchanged.
std::string hyphenation_text_utf8(std::string_view file);
// Empty lines, comments and the four minimum-letter directives.
bool is_pattern_directive(std::string_view line);
// "^^" and two hexadecimal digits become that code point.
std::string unescape_carets(std::string_view line);
// The (digit, letter) pairs of a pattern line: the letters joined, and the
// digits in order.
struct PatternPairs {
  std::string key;
  std::vector<std::uint8_t> values;
};
PatternPairs pattern_pairs(std::string_view line);
// The key and the values, from the first above 0 to the last, of one line of
// the text; none for a directive, a comment or a line without such a value.
std::optional<std::pair<std::string, PatternValues>> pattern_of_line(std::string_view line);

// None when the file holds no usable pattern.
std::optional<HyphenPatterns> parse_hyphen_patterns(std::string_view file);
// Whether the text (as hyphenation_text_utf8 gives it) holds a usable
// pattern, read only as far as the first: a check needs no table.
bool holds_hyphen_pattern(std::string_view text);

// Ascending; t means a break after the word's first t code points.
std::vector<std::size_t> hyphenation_points(const HyphenPatterns& patterns, std::string_view word);
// The word, its case kept, with "-" at every break.
std::string hyphenate_word(const HyphenPatterns& patterns, std::string_view word);

}  // namespace kyv::pipeline::page_text
