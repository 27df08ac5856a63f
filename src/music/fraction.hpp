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

  // Euclid's algorithm; 64-bit division while both values fit, which is
  // nearly always and much cheaper than 128-bit division.
  static constexpr UWide gcd(UWide a, UWide b) {
    while (((a | b) >> 64) != 0) {
      if (b == 0) return a;
      const UWide r = a % b;
      a = b;
      b = r;
    }
    std::uint64_t x = std::uint64_t(a);
    std::uint64_t y = std::uint64_t(b);
    while (y != 0) {
      const std::uint64_t r = x % y;
      x = y;
      y = r;
    }
    return x;
  }

  // Every product of two 64-bit fields is exact in 128 bits, and so is a sum
  // of two such products; only the reduced result can fall outside 64 bits,
  // and then it is refused instead of wrapped.
  static constexpr Fraction reduced(Wide n, Wide d) {
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const bool negative = n < 0;
    UWide a = negative ? UWide(0) - UWide(n) : UWide(n);
    UWide b = UWide(d);
    const UWide g = gcd(a, b);  // equals d when n is 0
    if (((a | b) >> 64) == 0) {
      a = std::uint64_t(a) / std::uint64_t(g);
      b = std::uint64_t(b) / std::uint64_t(g);
    } else {
      a /= g;
      b /= g;
    }
    const UWide limit = negative ? UWide(INT64_MAX) + 1 : UWide(INT64_MAX);
    if (a > limit || b > UWide(INT64_MAX)) throw std::overflow_error("Fraction: result does not fit in 64 bits");
    Fraction f;
    f.num = negative ? std::int64_t(UWide(0) - a) : std::int64_t(a);
    f.den = std::int64_t(b);
    return f;
  }
};

// "3" for 3/1, "3/4" for three quarters.
std::string to_string(const Fraction& f);
// Numerator, "/" and denominator, always with the slash: "3/1", "3/4".
std::string fraction_with_slash(const Fraction& f);
std::ostream& operator<<(std::ostream& out, const Fraction& f);

}  // namespace kyv::music
