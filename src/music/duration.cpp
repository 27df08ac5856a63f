/*
 * Turns the value text of a note or rest token into a Duration with an exact sounding length.
 * parse_duration splits the text into a leading number and its marks, chooses written value and
 * tuplet with the power-of-two helpers, and hands them to a constructor. The constructor adds the
 * dots first and then scales by the tuplet. Arithmetic that leaves 64 bits arrives as
 * std::overflow_error, which parse_duration rethrows as std::runtime_error with the text in it.
 */
#include "music/duration.hpp"

#include <string>

namespace kyv::music {

namespace {

// Each dot halves the step added to the written value, so past 63 dots on a
// non-zero value the denominator cannot fit: refuse before looping.
constexpr std::int64_t kMaxDotsOfExactLength = 63;

// A quarter with two dots gives 1/4 + 1/8 + 1/16 = 7/16.
Fraction dotted_length(const Fraction& written, std::int64_t dots) {
  Fraction sum = written;
  // A zero value returns before the dot limit is checked, so a grace takes a dot count of any
  // size.
  if (written.num == 0 || dots <= 0) return sum;
  if (dots > kMaxDotsOfExactLength) throw std::overflow_error("too many dots");
  Fraction step = written / Fraction(2);
  for (std::int64_t i = 0;;) {
    sum += step;
    if (++i == dots) return sum;
    // The step after the last dot is never added, so it is never formed.
    step = step / Fraction(2);
  }
}

std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 24;
  if (text.size() <= kShown) return std::string(text);
  return std::string(text.substr(0, kShown)) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace

Duration::Duration(Fraction written_, std::int64_t dots_, std::int64_t tuplet_num, std::int64_t tuplet_den,
                   std::int64_t value_)
    : Duration(written_, dots_, Fraction(tuplet_num, tuplet_den), value_) {}

Duration::Duration(Fraction written_, std::int64_t dots_, Fraction tuplet_, std::int64_t value_)
    : written(written_), dots(dots_), tuplet(tuplet_), value(value_) {
  try {
    const Fraction sum = dotted_length(written, dots);
    // The tuplet is actual over normal, so the length is multiplied by its inverse: 1/8 under 3/2
    // lasts 1/8 * 2/3 = 1/12.
    length = tuplet == Fraction(1) ? sum : sum * Fraction(tuplet.den, tuplet.num);
  } catch (const std::overflow_error&) {
    throw std::overflow_error("Duration: " + to_string(written) + " with " + std::to_string(dots) +
                              " dots and tuplet " + to_string(tuplet) +
                              " has a length too fine to hold in 64-bit fractions");
  }
}

std::optional<LeadingNumber> read_leading_number(std::string_view text) {
  LeadingNumber out;
  while (out.digits < text.size() && text[out.digits] >= '0' && text[out.digits] <= '9') {
    const std::int64_t digit = text[out.digits] - '0';
    // Tested before multiplying, because signed overflow is undefined; this is value * 10 + digit
    // <= INT64_MAX rearranged.
    if (out.value > (INT64_MAX - digit) / 10) return std::nullopt;
    out.value = out.value * 10 + digit;
    ++out.digits;
  }
  if (out.digits == 0) return std::nullopt;
  return out;
}

std::optional<Duration> parse_duration(std::string_view text) {
  // A final 'm' overrides whatever stands before it and gives one whole with value number 4.
  if (!text.empty() && text.back() == 'm') return Duration(Fraction(1), 0, 1, 1, 4);

  // Text without leading digits counts as a quarter.
  std::int64_t n = 4;
  std::size_t digits = 0;
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    const std::optional<LeadingNumber> number = read_leading_number(text);
    if (!number) return std::nullopt;
    n = number->value;
    digits = number->digits;
  }
  const std::string_view rest = text.substr(digits);
  std::int64_t dots = 0;
  bool grace = false;
  for (char c : rest) {
    dots += c == '.' ? 1 : 0;
    grace = grace || c == 'G';
  }

  try {
    // Graces go first: they keep n as value number but have zero length, even when n is 0.
    if (grace) return Duration(Fraction(0), dots, 1, 1, n);
    // Number 0 is written as one whole and must be caught before Fraction(1, n), which throws on a
    // zero denominator.
    if (n == 0) return Duration(Fraction(1), dots, 1, 1, 0);
    if (is_power_of_two(n)) return Duration(Fraction(1, n), dots, 1, 1, n);
    const std::int64_t e = floor_power_of_two(n);
    // For 12, e is 8: written 1/8, tuplet 12/8 reduced to 3/2, length 1/12. The value number
    // stored is 8, not 12.
    return Duration(Fraction(1, e), dots, n, e, e);
  } catch (const std::overflow_error& e) {
    throw std::runtime_error("Duration text \"" + shown(text) + "\" cannot be read: " + e.what());
  }
}

std::int64_t floor_power_of_two(std::int64_t n) {
  if (n < 2) return 1;
  // Comparing with n / 2 keeps the doubling from overflowing. For 12, p runs 1, 2, 4, 8 and stops,
  // since 8 > 6.
  std::int64_t p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

std::int64_t ceil_power_of_two(std::int64_t n) {
  if (n < 2) return 1;
  const std::int64_t f = floor_power_of_two(n);
  if (f == n) return f;
  // The largest f is 2^62, and doubling it would not fit.
  if (f > INT64_MAX / 2)
    throw std::overflow_error("ceil_power_of_two: no 64-bit power of two is at least " + std::to_string(n));
  return f * 2;
}

// n & (n - 1) clears the lowest set bit, leaving 0 when there was just one. Testing n > 0 first
// also keeps n - 1 from overflowing at INT64_MIN.
bool is_power_of_two(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace kyv::music
