#pragma once
// Cyrillic capitals the recogniser read for small letters of the same shape
// (С for с, Т for т): most Cyrillic small letters are their capitals made
// smaller, so only the printed height tells them apart, and the recogniser
// reads a crop scaled to one height. The glyph's ink in the crop decides.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"

namespace kyv::pipeline::page_text {

// How far, in x-heights, a small letter's top may stand above the word's
// x-height line and still be read as small.
inline constexpr double kSmallLetterSlack = 0.2;

// The text with each Cyrillic shape capital (but Ф and Й, whose small letters
// rise above the x-height) made small where every letter beside it in its
// word is small and its ink rises no higher than the word's x-height line, as
// the word's small letters without ascender or descender show it. `places`
// holds each code point's place as the recogniser read it, a share of its
// padded input width; the text is returned as it stands when they do not
// match its code points, or when the crop holds no clear ink.
std::string small_letters_by_height(std::string_view text, const std::vector<float>& places,
                                    const Array3<std::uint8_t>& crop);

// How far, in x-heights, a capital's top stands at least above the word's
// x-height line.
inline constexpr double kCapitalRise = 0.25;

// The text with each word's first letter, a small letter of a shape capital's
// form (s for S, z for Z, с for С), made capital where the rest of its word
// is small and its ink rises above the word's x-height line as a capital's
// does: a heading's "Sickbed" read as "sickbed". An initial, one such letter
// and a full stop, and a Cyrillic word of one letter are raised against the
// line's small letters. Places and crop as above.
std::string capitals_by_height(std::string_view text, const std::vector<float>& places,
                               const Array3<std::uint8_t>& crop);

}  // namespace kyv::pipeline::page_text
