/*
 * Puts clef and pitch tokens on one diatonic scale, so that places can be compared by subtraction,
 * and supplies division and remainder that stay regular below zero.
 */
#include "step10/pitch_steps.hpp"

#include <cstdlib>
#include <string>

#include "core/pitch_letters.hpp"

namespace kyv::step10 {

std::optional<std::int32_t> clef_base_step(std::string_view clef) {
  if (clef == "clef_G2") return 29;
  if (clef == "clef_F4") return 17;
  if (clef == "clef_C3") return 23;
  if (clef == "clef_C4") return 21;
  return std::nullopt;
}

std::optional<std::int32_t> pitch_step(std::string_view pitch) {
  if (pitch.size() < 2) return std::nullopt;
  const std::optional<int> letter = core::step_index(pitch[0]);
  if (!letter) return std::nullopt;
  std::int64_t octave = 0;
  bool digit = false;
  for (const char c : pitch.substr(1)) {
    if (c < '0' || c > '9') continue;
    digit = true;
    octave = octave * 10 + (c - '0');
    // Tested after every digit, so the result is at most 7 * 100000000 + 6 and fits 32 bits.
    if (octave > 100000000) return std::nullopt;  // no octave of any staff
  }
  if (!digit) return std::nullopt;
  return static_cast<std::int32_t>(*letter + 7 * octave);
}

std::int32_t floor_div(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  const std::int32_t q = a / b;
  // -7 / 2 truncates to -3 with remainder -1; the signs differ, so the answer is -4.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int32_t floor_mod(std::int32_t a, std::int32_t b) {
  if (b == 0) return a;
  const std::int32_t m = std::abs(b);
  return a - m * floor_div(a, m);
}

}  // namespace kyv::step10
