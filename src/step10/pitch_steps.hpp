#pragma once
// Diatonic steps (C0 = 0, C4 = 28) of pitch tokens and clefs.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kyv::step10 {

// The step one below the bottom staff line: "clef_G2" 29, "clef_F4" 17,
// "clef_C3" 23, "clef_C4" 21; none for any other token.
std::optional<std::int32_t> clef_base_step(std::string_view clef);
// The letter's place in "CDEFGAB" plus 7 times the digits after it (other
// characters skipped); none for a token under two characters, without a
// leading letter A to G or without a digit.
std::optional<std::int32_t> pitch_step(std::string_view pitch);
// Rounded toward minus infinity; 0 when b is 0.
std::int32_t floor_div(std::int32_t a, std::int32_t b);
// In [0, |b|); a itself when b is 0.
std::int32_t floor_mod(std::int32_t a, std::int32_t b);

}  // namespace kyv::step10
