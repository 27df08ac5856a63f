#pragma once
// The letters that the Latin and the Cyrillic alphabet print alike (A and А,
// p and р, ...). A Cyrillic recogniser may answer either of a pair, so the
// language probe discounts them and a Russian word is given its own letters.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace kyv::pipeline::page_text {

// (Latin, Cyrillic), by the Latin letter.
inline constexpr std::array<std::pair<char32_t, char32_t>, 19> kScriptTwins = {{
    {U'A', U'А'}, {U'B', U'В'}, {U'C', U'С'}, {U'E', U'Е'}, {U'H', U'Н'}, {U'K', U'К'}, {U'M', U'М'},
    {U'O', U'О'}, {U'P', U'Р'}, {U'T', U'Т'}, {U'X', U'Х'}, {U'Y', U'У'}, {U'a', U'а'}, {U'c', U'с'},
    {U'e', U'е'}, {U'o', U'о'}, {U'p', U'р'}, {U'x', U'х'}, {U'y', U'у'},
}};

// A-Z, a-z and U+00C0 to U+024F but the signs × and ÷.
bool is_latin_letter(char32_t cp);
// U+0400 to U+04FF.
bool is_cyrillic_letter(char32_t cp);

// Either letter of a pair.
bool is_script_twin(char32_t cp);

// Each word (a run of Latin and Cyrillic letters) that holds a Cyrillic
// letter and whose Latin letters all have a Cyrillic twin, spelt with those
// twins; every other word and every other character as it stands.
std::string cyrillic_twins_folded(std::string_view text);

// For a syllable of a Russian page: as cyrillic_twins_folded, and also a word
// of Latin twins alone ("c", "e"), and in a word with a Cyrillic letter the
// Latin letters that look like a Cyrillic italic (n п, r г, m т, u и).
std::string cyrillic_lookalikes_spelt(std::string_view text);

// Every Cyrillic letter that has a Latin twin spelt with that twin.
std::string latin_twins_spelt(std::string_view text);

}  // namespace kyv::pipeline::page_text
