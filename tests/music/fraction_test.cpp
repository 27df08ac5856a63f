/*
 * Pins down an exact 64-bit rational number through its constructor, arithmetic, ordering and text
 * form. Most cases use values at the edges of the signed 64-bit range, where a cross product or a
 * sign change leaves that range although the reduced result may still fit. Results that fit must
 * come out exact and reduced; those that do not must throw an overflow error with a fixed text.
 */
#include "music/fraction.hpp"

#include <cstdint>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::music {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k2to62 = std::int64_t(1) << 62;

// Reads the stored fields instead of using operator==, so an unreduced 2/4 or a negative
// denominator fails here however equality is defined.
void expect_fraction(const Fraction& f, std::int64_t num, std::int64_t den) {
  EXPECT_EQ(f.num, num);
  EXPECT_EQ(f.den, den);
}

TEST(Fraction, ConstructsReducedWithPositiveDenominator) {
  struct Case {
    std::int64_t n, d, num, den;
  };
  // Zero has the single form 0/1. kMin is the hard input, since its negation does not fit in 64
  // bits: 2 / -2^63 must still come out as -1 / 2^62.
  const Case cases[] = {
      {2, -4, -1, 2},         {0, -7, 0, 1},      {6, 8, 3, 4},          {-6, -8, 3, 4},     {kMax, kMax, 1, 1},
      {kMin, 2, kMin / 2, 1}, {kMin, kMin, 1, 1}, {2, kMin, -1, k2to62}, {kMin, 3, kMin, 3}, {kMax, -1, -kMax, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
    expect_fraction(Fraction(c.n, c.d), c.num, c.den);
  }
  expect_fraction(Fraction(), 0, 1);
  EXPECT_EQ(Fraction(2, 4), Fraction(1, 2));
}

TEST(Fraction, ArithmeticIsExact) {
  struct Case {
    Fraction result;
    std::int64_t num, den;
  };
  // The results are computed while this table is built, so an exception here ends the test before
  // any row is traced.
  const Case cases[] = {
      {Fraction(1, 3) + Fraction(1, 6), 1, 2},
      {Fraction(1, 2) - Fraction(1, 2), 0, 1},
      {Fraction(3, 4) / Fraction(3, 8), 2, 1},
      {Fraction(1, 2) / Fraction(-1, 4), -2, 1},
      {Fraction(2, 3) * Fraction(9, 4), 3, 2},
      // Products of fields near 2^62 are exact before reduction.
      {Fraction(k2to62, 3) * Fraction(3, k2to62), 1, 1},
      {Fraction(kMax, k2to62) * Fraction(k2to62, kMax), 1, 1},
      {Fraction(1, kMax) + Fraction(1, kMax), 2, kMax},
      {Fraction(kMax, 2) - Fraction(kMax, 2), 0, 1},
      {Fraction(kMax) + Fraction(kMin), -1, 1},
      {Fraction(kMin) / Fraction(2), kMin / 2, 1},
      {Fraction(kMax - 1, kMax) + Fraction(1, kMax), 1, 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    expect_fraction(cases[i].result, cases[i].num, cases[i].den);
  }
  EXPECT_EQ(Fraction(1, 2) - Fraction(1, 2), Fraction());
  Fraction sum;
  for (int i = 0; i < 3; ++i) sum += Fraction(1, 3);
  EXPECT_EQ(sum, Fraction(1));
}

TEST(Fraction, ResultsOutsideSixtyFourBitsAreRefused) {
  // True only for an overflow_error, whose text is checked too; a normal return gives false, and
  // another exception type escapes and fails the test.
  const auto overflows = [](auto op) {
    try {
      (void)op();
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), "Fraction: result does not fit in 64 bits");
      return true;
    }
    return false;
  };
  EXPECT_TRUE(overflows([] { return Fraction(kMax) + Fraction(1); }));
  EXPECT_TRUE(overflows([] { return Fraction(kMin) - Fraction(1); }));
  // Moving the sign to the numerator would give 2^63, one more than kMax.
  EXPECT_TRUE(overflows([] { return Fraction(kMin, -1); }));
  EXPECT_TRUE(overflows([] { return Fraction(kMin) / Fraction(-1); }));
  EXPECT_TRUE(overflows([] { return Fraction(1, kMax) * Fraction(1, 2); }));
  // Neighbouring integers share no factor, so the denominator kMax * (kMax - 1) cannot be reduced
  // into range.
  EXPECT_TRUE(overflows([] { return Fraction(1, kMax) + Fraction(1, kMax - 1); }));
  EXPECT_TRUE(overflows([] { return Fraction(k2to62) * Fraction(2); }));
  EXPECT_TRUE(overflows([] {
    Fraction f(1, 2);
    // The denominator reaches 2^62 after 61 halvings; the 62nd needs 2^63 and throws, well before
    // the loop ends.
    for (int i = 0; i < 70; ++i) f = f / Fraction(2);
    return f;
  }));
}

TEST(Fraction, ZeroDenominatorAndDivisorThrow) {
  EXPECT_THAT([] { Fraction(5, 0); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("Fraction: denominator is zero")));
  EXPECT_THAT([] { (void)(Fraction(3, 4) / Fraction()); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("Fraction: division by zero")));
  // 0/5 is stored as 0/1, so the divisor is recognised by its numerator, and zero over zero is
  // refused like any other division by zero.
  EXPECT_THAT([] { (void)(Fraction(0) / Fraction(0, 5)); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("Fraction: division by zero")));
}

TEST(Fraction, OrdersByValue) {
  EXPECT_LT(Fraction(1, 3), Fraction(1, 2));
  EXPECT_LT(Fraction(-1, 2), Fraction());
  // These differ by 1/(n(n-1)): the cross products need 128 bits.
  EXPECT_LT(Fraction(kMax - 2, kMax - 1), Fraction(kMax - 1, kMax));
  EXPECT_LT(Fraction(kMin), Fraction(kMax));
  EXPECT_LT(Fraction(kMax - 1, kMax), Fraction(kMax, kMax - 1));
  EXPECT_LE(Fraction(2, 4), Fraction(1, 2));
  EXPECT_GE(Fraction(1), Fraction(kMax - 1, kMax));
}

TEST(Fraction, TextForm) {
  EXPECT_EQ(to_string(Fraction(3, 1)), "3");
  EXPECT_EQ(to_string(Fraction(3, 4)), "3/4");
  EXPECT_EQ(to_string(Fraction(-1, 2)), "-1/2");
  EXPECT_EQ(to_string(Fraction()), "0");
}

}  // namespace
}  // namespace kyv::music
