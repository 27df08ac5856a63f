#pragma once
// Exact lengths in wholes. Values are always reduced with a positive
// denominator, so equality is field-wise and the sign is the numerator's.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace kyv::music {

class Fraction {
 public:
  std::int64_t num = 0;
  std::int64_t den = 1;

  constexpr Fraction() = default;
  constexpr Fraction(std::int64_t n, std::int64_t d = 1) {
    if (d == 0) throw std::runtime_error("Fraction: denominator is zero");
    *this = reduced(n, d);
  }

  friend constexpr Fraction operator+(const Fraction& a, const Fraction& b) {
    return reduced(Wide(a.num) * b.den + Wide(b.num) * a.den, Wide(a.den) * b.den);
  }
  friend constexpr Fraction operator-(const Fraction& a, const Fraction& b) {
    return reduced(Wide(a.num) * b.den - Wide(b.num) * a.den, Wide(a.den) * b.den);
  }
  friend constexpr Fraction operator*(const Fraction& a, const Fraction& b) {
    return reduced(Wide(a.num) * b.num, Wide(a.den) * b.den);
  }
  friend constexpr Fraction operator/(const Fraction& a, const Fraction& b) {
    if (b.num == 0) throw std::runtime_error("Fraction: division by zero");
    return reduced(Wide(a.num) * b.den, Wide(a.den) * b.num);
  }
  constexpr Fraction& operator+=(const Fraction& b) { return *this = *this + b; }
  constexpr Fraction& operator-=(const Fraction& b) { return *this = *this - b; }

  friend constexpr bool operator==(const Fraction&, const Fraction&) = default;
  friend constexpr std::strong_ordering operator<=>(const Fraction& a, const Fraction& b) {
    const Wide l = Wide(a.num) * b.den;
    const Wide r = Wide(b.num) * a.den;
    return l < r ? std::strong_ordering::less : l > r ? std::strong_ordering::greater : std::strong_ordering::equal;
  }

 private:
  __extension__ typedef __int128 Wide;
  __extension__ typedef unsigned __int128 UWide;

  // Every product of two 64-bit fields is exact in 128 bits, and so is a sum
  // of two such products; only the reduced result can fall outside 64 bits,
  // and then it is refused instead of wrapped.
  static constexpr Fraction reduced(Wide n, Wide d) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    UWide a = n < 0 ? UWide(0) - UWide(n) : UWide(n);
    UWide b = UWide(d);
    while (b != 0) {
      const UWide r = a % b;
      a = b;
      b = r;
    }
    const Wide g = Wide(a);  // gcd; equals d when n is 0
    if (g > 1) {
      n /= g;
      d /= g;
    }
    if (n > INT64_MAX || n < INT64_MIN || d > INT64_MAX)
      throw std::overflow_error("Fraction: result does not fit in 64 bits");
    Fraction f;
    f.num = std::int64_t(n);
    f.den = std::int64_t(d);
    return f;
  }
};

// "3" for 3/1, "3/4" for three quarters.
std::string to_string(const Fraction& f);
std::ostream& operator<<(std::ostream& out, const Fraction& f);

}  // namespace kyv::music
