#pragma once
// Lengths written in "note_" and "rest_" tokens.

#include <cstdint>
#include <optional>
#include <string_view>

#include "music/fraction.hpp"

namespace kyv::music {

struct Duration {
  Fraction written;  // written value without dots or tuplet; 0 for a grace
  std::int64_t dots = 0;
  Fraction tuplet{1, 1};   // actual over normal notes
  Fraction length;         // sounding length in wholes
  std::int64_t value = 0;  // written note-value number (4 for a quarter)

  Duration() = default;
  // Computes `length`; throws std::overflow_error when the exact length does
  // not fit in 64-bit fractions (a long run of dots on a short value).
  Duration(Fraction written, std::int64_t dots, std::int64_t tuplet_num, std::int64_t tuplet_den, std::int64_t value);
  Duration(Fraction written, std::int64_t dots, Fraction tuplet, std::int64_t value);

  friend bool operator==(const Duration&, const Duration&) = default;
};

// Reads the value text after "note_" or "rest_". Absent when the leading
// number does not fit in 64 bits; throws std::runtime_error naming the text
// when the value is readable but its length cannot be held exactly.
std::optional<Duration> parse_duration(std::string_view value_text);

std::int64_t floor_power_of_two(std::int64_t n);
std::int64_t ceil_power_of_two(std::int64_t n);
bool is_power_of_two(std::int64_t n);

// Leading ASCII digits of a text as a 64-bit number: the number and how many
// digits it took; nothing when there are no digits or they do not fit.
struct LeadingNumber {
  std::int64_t value = 0;
  std::size_t digits = 0;
};
std::optional<LeadingNumber> read_leading_number(std::string_view text);

}  // namespace kyv::music
