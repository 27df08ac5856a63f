#pragma once
// Capitals the recogniser read inside a word for small letters of the same
// shape (Latin C O S V W X Z, most Cyrillic letters): Го-СПОДИ, бла-Го.
// Each rewrite returns the new text of a syllable, or none to keep it.
#include <optional>
#include <string>
#include <string_view>

namespace kyv::pipeline::page_text {

// a-z, U+00E0 to U+00F6, U+00F8 to U+00FE, U+0430 to U+044F, U+0451.
bool is_small_letter(char32_t cp);
// C O S V W X Z and the Cyrillic capitals but А Б Е Р У Ё.
bool is_shape_capital(char32_t cp);

// A middle or end syllable's first letter after a context with a small
// letter; a one-letter Cyrillic single word after a word ending in a small
// letter.
std::optional<std::string> lower_midword_capital(std::string_view context, std::string_view syllable,
                                                 std::string_view syllabic);
// A middle or end syllable whose two or more letters are all shape capitals.
std::optional<std::string> lower_midword_caps(std::string_view context, std::string_view syllable,
                                              std::string_view syllabic);

}  // namespace kyv::pipeline::page_text
