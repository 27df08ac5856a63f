#pragma once
// Whether a piece of page text is a dynamic, a sung syllable or a speaker's
// name: the vocabulary and the tests, pure functions of one text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyv::pipeline::page_text {

enum class DynamicKind : std::uint8_t { printed_mark = 0, dynamic_word = 1 };

struct DynamicMark {
  DynamicKind kind = DynamicKind::printed_mark;
  std::string text;  // the matched form, lower case without blanks
  bool operator==(const DynamicMark&) const = default;
};

// The printed marks; the box peels use the lengths of the entries.
inline constexpr std::size_t kDynamicMarkCount = 16;
extern const std::array<const char*, kDynamicMarkCount> kDynamicMarks;

// Whether the text holds a code point U+3000 to U+9FFF or U+FF00 to U+FFEF.
bool has_cjk_or_fullwidth(std::string_view text);

// The dynamic the folded text reads as, blanks removed ("m.f." is "mf"), or
// else its last word ("subito p" is "p"); printed marks before dynamic words.
// A text with a CJK or full-width code point is no dynamic.
std::optional<DynamicMark> dynamic_of_text(std::string_view text);

// Whether the folded text without blanks is a dynamic word (cresc, dim, ...).
bool is_dynamic_word(std::string_view text);

// Whether the text reads as a printed mark; a dynamic word does not.
bool dynamic_code(std::string_view text);

// The code points of the folded text that is_letter accepts.
std::string folded_letters(std::string_view text);

// Two letters or more, no dynamic, and not one of the modifier words
// (un, poco, molto, ...).
bool is_syllable_text(std::string_view text);

// The byte length of a leading speaker name and its colon: an ASCII capital,
// then ASCII letters and apostrophes (at least role.speaker_label_min_letters
// letters), then ":". The whole text must be ASCII.
std::optional<std::size_t> speaker_label_head(std::string_view text);

// Without white space at its ends: two bytes or more, a last "-", and before
// it only ASCII letters or bytes of 0x80 and above ("f-", "dolce-").
bool is_letters_then_hyphen(std::string_view text);

}  // namespace kyv::pipeline::page_text
