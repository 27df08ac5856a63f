#pragma once
// Diatonic steps (C0 = 0, C4 = 28) of pitch tokens and clefs, and the sign
// names of lift tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kyv::step10 {

// The step one below the bottom staff line: "clef_G2" 29, "clef_F4" 17,
// "clef_C3" 23, "clef_C4" 21; none for any other token.
std::optional<std::int32_t> clef_base_step(std::string_view clef);
// The letter's place in "CDEFGAB" plus 7 times the digits after it (other
// characters skipped); none for a token under two characters, without a
// leading letter A to G or without a digit.
std::optional<std::int32_t> pitch_step(std::string_view pitch);
// The staff position of a pitch under a clef; none when either has no step.
std::optional<std::int32_t> position_under_clef(std::string_view pitch, std::string_view clef);
// C 0 ... B 6; none for any other character.
std::optional<std::int32_t> letter_step(char letter);
// "bb" -2, "b" -1, "#" 1, "##" 2, anything else 0.
std::int32_t sign_alter(std::string_view lift);
// The inverse of sign_alter; "" for 0 and for anything outside -2..2.
std::string alter_name(std::int32_t alter);
// The signed number after "keySignature_" (leading digits only); none without
// the prefix, without a digit, or past the range of int32.
std::optional<std::int32_t> key_signature_fifths(std::string_view rhythm);
// Rounded toward minus infinity; 0 when b is 0.
std::int32_t floor_div(std::int32_t a, std::int32_t b);
// In [0, |b|); a itself when b is 0.
std::int32_t floor_mod(std::int32_t a, std::int32_t b);

}  // namespace kyv::step10
