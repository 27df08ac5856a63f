/*
 * Turns the text tokens of pitches, clefs, signs and key signatures into integers. pitch_step and
 * clef_base_step count on the same diatonic scale, so position_under_clef only has to subtract one
 * from the other. A token that yields no number gives nullopt, except in sign_alter, where it
 * gives 0.
 */
#include "step10/base/pitch_steps.hpp"

#include <charconv>
#include <cstdlib>

#include "core/pitch_letters.hpp"

namespace kyv::step10 {

std::optional<std::int32_t> clef_base_step(std::string_view clef) {
  if (clef == "clef_G2") return 29;
  if (clef == "clef_F4") return 17;
  if (clef == "clef_C3") return 23;
  if (clef == "clef_C4") return 21;
  return std::nullopt;
}

std::optional<std::int32_t> letter_step(char letter) {
  if (const std::optional<int> at = core::step_index(letter)) return static_cast<std::int32_t>(*at);
  return std::nullopt;
}

std::optional<std::int32_t> pitch_step(std::string_view pitch) {
  if (pitch.size() < 2) return std::nullopt;
  const std::optional<std::int32_t> letter = letter_step(pitch[0]);
  if (!letter) return std::nullopt;
  std::int64_t octave = 0;
  bool digit = false;
  // A sign between letter and octave does not move the step: "C#4" and "C4" both give 0 + 7 * 4 =
  // 28.
  for (const char c : pitch.substr(1)) {
    if (c < '0' || c > '9') continue;
    digit = true;
    octave = octave * 10 + (c - '0');
    // Checked after each digit, so the int64 cannot overflow and 6 + 7 * 100000000 still fits the
    // int32 returned.
    if (octave > 100000000) return std::nullopt;  // no octave of any staff
  }
  if (!digit) return std::nullopt;
  return static_cast<std::int32_t>(*letter + 7 * octave);
}

std::optional<std::int32_t> position_under_clef(std::string_view pitch, std::string_view clef) {
  const std::optional<std::int32_t> step = pitch_step(pitch);
  const std::optional<std::int32_t> base = clef_base_step(clef);
  if (!step || !base) return std::nullopt;
  // The bottom line is position 1: "E4" is 2 + 28 = 30, less 29 under "clef_G2".
  return *step - *base;
}

std::int32_t sign_alter(std::string_view lift) {
  if (lift == "bb") return -2;
  if (lift == "b") return -1;
  if (lift == "#") return 1;
  if (lift == "##") return 2;
  return 0;
}

std::string alter_name(std::int32_t alter) {
  switch (alter) {
    case -2:
      return "bb";
    case -1:
      return "b";
    case 1:
      return "#";
    case 2:
      return "##";
    default:
      return "";
  }
}

std::optional<std::int32_t> key_signature_fifths(std::string_view rhythm) {
  constexpr std::string_view kPrefix = "keySignature_";
  if (!rhythm.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = rhythm.substr(kPrefix.size());
  std::int32_t value = 0;
  // from_chars accepts a minus but no plus: "keySignature_-3" gives -3, "keySignature_+3" none.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{}) return std::nullopt;
  (void)end;
  return value;
}

std::int32_t floor_div(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  const std::int32_t q = a / b;
  // C++ division truncates toward zero: -7 / 2 is -3 with a remainder, and the differing signs
  // lower it to -4.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int32_t floor_mod(std::int32_t a, std::int32_t b) {
  if (b == 0) return a;
  const std::int32_t m = std::abs(b);
  // With a = -1 and b = 7 this is -1 - 7 * (-1) = 6.
  return a - m * floor_div(a, m);
}

}  // namespace kyv::step10
