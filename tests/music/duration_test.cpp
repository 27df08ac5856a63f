/*
 * Checks how a value text such as "4." or "12" becomes exact fractions, and where 64 bits run out.
 * Refusals come in two forms: parse_duration gives an empty result when the number itself does not
 * fit, and throws when the number fits but the resulting length does not. The record's constructor
 * and the power-of-two helpers are also driven directly, up to the edges of their ranges.
 */
#include "music/duration.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::music {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// In the rows below with a written value above 0, length is written * (2 - 1/2^dots) / tuplet. For
// "6." that is 1/4 * 3/2 / (3/2) = 1/4.
struct DurationCase {
  std::string text;
  Fraction written;
  std::int64_t dots;
  Fraction tuplet;
  Fraction length;
  std::int64_t value;
};

TEST(ParseDuration, ReadsValueTexts) {
  // A number that is no power of two splits into the power below it and a ratio: 10 gives 1/8 with
  // 10/8 = 5/4, so it lasts 1/10. With G the length is 0 and value keeps the number as read, so
  // "3G" has 3 where "3" has 2. With m the number, dots and G stop mattering, and a missing number
  // reads as 4.
  const DurationCase cases[] = {
      {"4", {1, 4}, 0, 1, {1, 4}, 4},
      {"4.", {1, 4}, 1, 1, {3, 8}, 4},
      {"2..", {1, 2}, 2, 1, {7, 8}, 2},
      {"8G", 0, 0, 1, 0, 8},
      {"3", {1, 2}, 0, {3, 2}, {1, 3}, 2},
      {"6.", {1, 4}, 1, {3, 2}, {1, 4}, 4},
      {"12", {1, 8}, 0, {3, 2}, {1, 12}, 8},
      {"10", {1, 8}, 0, {5, 4}, {1, 10}, 8},
      {"5", {1, 4}, 0, {5, 4}, {1, 5}, 4},
      {"0", 1, 0, 1, 1, 0},
      {"0..", 1, 2, 1, {7, 4}, 0},
      {"2m", 1, 0, 1, 1, 4},
      {"10m", 1, 0, 1, 1, 4},
      {"4.Gm", 1, 0, 1, 1, 4},
      {"", {1, 4}, 0, 1, {1, 4}, 4},
      {".", {1, 4}, 1, 1, {3, 8}, 4},
      {"3G", 0, 0, 1, 0, 3},
      {"4.G.", 0, 2, 1, 0, 4},
      {"4x.y", {1, 4}, 1, 1, {3, 8}, 4},
      {"128..", {1, 128}, 2, 1, {7, 512}, 128},
      // The leading number may be as large as 64 bits hold.
      {"4611686018427387904", {1, std::int64_t(1) << 62}, 0, 1, {1, std::int64_t(1) << 62}, std::int64_t(1) << 62},
      {"9223372036854775807",
       {1, std::int64_t(1) << 62},
       0,
       {INT64_MAX, std::int64_t(1) << 62},
       {1, INT64_MAX},
       std::int64_t(1) << 62},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const std::optional<Duration> d = parse_duration(c.text);
    // Stops the test here, since the lines below dereference the result.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->written, c.written);
    EXPECT_EQ(d->dots, c.dots);
    EXPECT_EQ(d->tuplet, c.tuplet);
    EXPECT_EQ(d->length, c.length);
    EXPECT_EQ(d->value, c.value);
  }
}

TEST(ParseDuration, NumbersTooLongForSixtyFourBitsGiveNoResult) {
  EXPECT_FALSE(parse_duration(std::string(20, '9')));
  // One above INT64_MAX, the smallest number that is refused.
  EXPECT_FALSE(parse_duration("9223372036854775808"));
  EXPECT_FALSE(parse_duration(std::string(5000, '1') + "G"));
}

// Dump files and decoder output can hold any text: a length that cannot be
// held exactly is an error that names the text, never a wrapped number.
TEST(ParseDuration, AbsurdDotsAndValuesAreClearErrors) {
  const std::string cases[] = {
      "4" + std::string(62, '.'), "4" + std::string(1000000, '.'), "1" + std::string(64, '.'),
      "4611686018427387904.",     "9223372036854775807.",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.size());
    try {
      (void)parse_duration(text);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // Only the first ten characters are compared, so the check does not depend on how the rest
      // of a very long text is quoted.
      EXPECT_THAT(e.what(), StartsWith("Duration text \"" + text.substr(0, 10)));
      EXPECT_THAT(e.what(), HasSubstr("too fine to hold"));
    }
  }
  // The longest runs of dots that still fit are exact.
  EXPECT_EQ(parse_duration("1" + std::string(62, '.'))->length, Fraction(INT64_MAX, std::int64_t(1) << 62));
  // A grace note has no length whatever its dots.
  EXPECT_EQ(parse_duration("8G" + std::string(1000000, '.'))->length, Fraction());
}

TEST(DurationRecord, ComputesItsLength) {
  // 1/4 with two dots is 7/16, and divided by 3/2 that leaves 7/24.
  EXPECT_EQ(Duration(Fraction(1, 4), 2, 3, 2, 4).length, Fraction(7, 24));
  EXPECT_EQ(Duration(Fraction(2), 1, 1, 1, 0).length, Fraction(3));
  EXPECT_EQ(Duration(Fraction(1, 4), 0, 6, 4, 4).tuplet, Fraction(3, 2));
  // A ratio with a zero on either side is refused, as the length is divided by it.
  EXPECT_THROW(Duration(Fraction(1, 4), 0, 3, 0, 4), std::runtime_error);
  EXPECT_THROW(Duration(Fraction(1, 4), 0, 0, 2, 4), std::runtime_error);
  EXPECT_THAT([] { Duration(Fraction(1, 4), std::int64_t(1) << 60, 1, 1, 4); },
              ::testing::ThrowsMessage<std::overflow_error>(HasSubstr("too fine to hold")));
}

TEST(PowersOfTwo, FloorCeilAndTest) {
  struct Case {
    std::int64_t n, floor, ceil;
    bool power;
  };
  const Case cases[] = {
      {-5, 1, 1, false},    {0, 1, 1, false},
      {1, 1, 1, true},      {2, 2, 2, true},
      {3, 2, 4, false},     {6, 4, 8, false},
      {12, 8, 16, false},   {64, 64, 64, true},
      {96, 64, 128, false}, {INT64_MAX, std::int64_t(1) << 62, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(floor_power_of_two(c.n), c.floor);
    EXPECT_EQ(is_power_of_two(c.n), c.power);
    // A ceil of 0 marks a row to skip: the next power above INT64_MAX is 2^63, which does not fit,
    // so that case is checked for its exception below.
    if (c.ceil != 0) {
      EXPECT_EQ(ceil_power_of_two(c.n), c.ceil);
    }
  }
  EXPECT_EQ(ceil_power_of_two(std::int64_t(1) << 62), std::int64_t(1) << 62);
  EXPECT_THROW(ceil_power_of_two(INT64_MAX), std::overflow_error);
}

}  // namespace
}  // namespace kyv::music
