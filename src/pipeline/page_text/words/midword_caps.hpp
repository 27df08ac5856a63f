#pragma once
// Capitals the recogniser read inside a word for small letters of the same
// shape (Latin C O S V W X Z, most Cyrillic letters): Го-СПОДИ, бла-Го.
// Each rewrite returns the new text of a syllable, or none to keep it.
#include <optional>
#include <string>
#include <string_view>

namespace kyv::pipeline::page_text {

// The catalogue words printed in capitals alone ("BWV 244"): a heading word
// that reads as one of them is raised whole.
inline constexpr std::string_view kCapitalCatalogueWords[] = {"BWV", "HWV", "SWV", "TWV", "KV", "RV"};

// a-z, U+00E0 to U+00F6, U+00F8 to U+00FE, U+0430 to U+044F, U+0451.
bool is_small_letter(char32_t cp);
// C O S V W X Z and the Cyrillic capitals but А Б Е Р У Ё.
bool is_shape_capital(char32_t cp);
// The shape capital of a small letter a-z or а-я; 0 for the others.
char32_t shape_capital_of(char32_t cp);

// A middle or end syllable's first letter after a context with a small
// letter; a one-letter Cyrillic single word after a word ending in a small
// letter.
std::optional<std::string> lower_midword_capital(std::string_view context, std::string_view syllable,
                                                 std::string_view syllabic);
// A middle or end syllable whose two or more letters are all shape capitals.
std::optional<std::string> lower_midword_caps(std::string_view context, std::string_view syllable,
                                              std::string_view syllabic);

// A heading line with the small letters of shape-capital form raised in each
// word printed in capitals: a word whose small letters are all such letters
// and that holds more capitals than them ("GLoRIA", "sUzUKI"), or that then
// spells a catalogue word ("Bwv 244"). On a line most of whose words then
// read in capitals, every word whose small letters are all such letters is
// raised ("пРисно БОЖЕ", "господь"). Other words keep their letters.
std::string raised_shape_smalls(std::string_view line);

}  // namespace kyv::pipeline::page_text
