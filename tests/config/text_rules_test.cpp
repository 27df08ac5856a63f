/*
 * Pins down how option texts become switches, counts, integers, floats and strings, with one set
 * of cases for each rule. The rules differ mainly in whether they trim blanks, accept trailing
 * characters, and fall back or give zero on bad text. A null text means that the option is not
 * given, which many rules treat differently from an empty one. The last test feeds small lookup
 * functions to the chain that finds a thread count.
 */
#include "config/text_rules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using namespace kyv::config;

constexpr const char* kNull = nullptr;

TEST(TextRules, SwitchRulesDifferOnlyWhereTheirTablesSay) {
  // Columns: S1 S2 S3 S4 S5 S6, each read with the fallback given.
  struct Case {
    const char* text;
    bool fallback;
    bool expected[6];
  };
  // Null gives the fallback under every rule. For the other texts in these rows, S1 is off for "0"
  // and "false", S2 for those and the empty text, S3 for "0" only, and S4 for "0" and the empty
  // text. S5 is on for "1" alone. Matching is exact, so "False" and "0 " do not switch S1 to S4
  // off.
  const Case cases[] = {
      {kNull, true, {true, true, true, true, true, true}},
      {kNull, false, {false, false, false, false, false, false}},
      {"", false, {true, false, true, false, false, true}},
      {"0", true, {false, false, false, false, false, true}},
      {"false", true, {false, false, true, true, false, true}},
      {"1", false, {true, true, true, true, true, true}},
      {"False", false, {true, true, true, true, false, true}},
      {"0 ", false, {true, true, true, true, false, true}},
      {"yes", false, {true, true, true, true, false, true}},
  };
  const SwitchRule rules[] = {SwitchRule::s1, SwitchRule::s2, SwitchRule::s3,
                              SwitchRule::s4, SwitchRule::s5, SwitchRule::s6};
  for (const Case& c : cases)
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(switch_from_text(rules[r], c.text, c.fallback), c.expected[r])
          << "S" << r + 1 << " on \"" << (c.text ? c.text : "(null)") << "\"";
}

TEST(TextRules, EnvIntTrimsRefusesSignsAndCapsAt1024) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  // Digits above the cap give 1024 even when the number does not fit 64 bits, while a sign, an
  // inner blank or a trailing letter gives no value at all.
  const Case cases[] = {
      {"  12\t", 12},
      {"0", 0},
      {"1024", 1024},
      {"1025", 1024},
      {"99999999999999999999", 1024},
      {kNull, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a", std::nullopt},
      {"-3", std::nullopt},
      {"+3", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(env_int(c.text), c.expected) << (c.text ? c.text : "(null)");
  // Text that env_int refuses yields the caller's fallback.
  EXPECT_EQ(count_from_text("x", 7u), 7u);
  EXPECT_EQ(count_from_text(" 9 ", 7u), 9u);
}

TEST(TextRules, IntegerRules) {
  // I2: the whole text, sign and leading blanks allowed.
  EXPECT_EQ(whole_int_from_text(" -4", 3), -4);
  EXPECT_EQ(whole_int_from_text("+5", 3), 5);
  // A leading blank is accepted but a trailing one is not. The two long numbers lie one step
  // outside the 32-bit int range.
  for (const char* bad : {"", "5a", "5 ", "x", "2147483648", "-2147483649"})
    EXPECT_EQ(whole_int_from_text(bad, 3), 3) << bad;
  EXPECT_EQ(whole_int_from_text(kNull, 3), 3);

  // I3: trimmed digits only.
  EXPECT_EQ(trimmed_unsigned_from_text(" 42\n", 7), 42u);
  // There is no cap at 1024 here: the largest 64-bit value is kept, and one more falls back.
  EXPECT_EQ(trimmed_unsigned_from_text("18446744073709551615", 7), UINT64_MAX);
  for (const char* bad : {"", " ", "-1", "+1", "4 2", "18446744073709551616"})
    EXPECT_EQ(trimmed_unsigned_from_text(bad, 7), 7u) << bad;

  // I4: the leading integer with the field's acceptance.
  EXPECT_EQ(leading_count_within("3px", 1, 5, 0, 9), 3u);
  // The arguments after the text are the lowest and highest accepted count, the result for a count
  // outside them, and the result for null. So 6 is above 5 and gives 0, while null gives 9.
  EXPECT_EQ(leading_count_within("6", 1, 5, 0, 9), 0u);
  EXPECT_EQ(leading_count_within("x", 1, 5, 0, 9), 0u);  // no digits read as 0
  EXPECT_EQ(leading_count_within(kNull, 1, 5, 0, 9), 9u);
  EXPECT_EQ(leading_count_within("25", 3, 21, 11, 11), 11u);
  EXPECT_EQ(nonnegative_count_from_text("-1", 320), 320u);
  EXPECT_EQ(nonnegative_count_from_text("0", 320), 0u);

  // I5: atoi, kept when positive.
  EXPECT_EQ(positive_int_from_text("150dpi", 300), 150);
  for (const char* bad : {"", "0", "-5", "dpi"}) EXPECT_EQ(positive_int_from_text(bad, 300), 300) << bad;

  // I6: present exactly when there is a text.
  EXPECT_EQ(leading_int64_from_text("-9223372036854775808"), INT64_MIN);
  // Text without digits is still a text, so it reads as 0 and not as absent.
  EXPECT_EQ(leading_int64_from_text("abc"), std::optional<std::int64_t>(0));
  EXPECT_EQ(leading_int64_from_text(kNull), std::nullopt);

  // The trace level.
  EXPECT_EQ(trace_level_from_text("2", 9), 2u);
  // A leading zero is not accepted as a level, so "07" gives 0 and not 7. The fallback 9 is used
  // for null only.
  EXPECT_EQ(trace_level_from_text("07", 9), 0u);
  EXPECT_EQ(trace_level_from_text("", 9), 0u);
  EXPECT_EQ(trace_level_from_text("-3", 9), 0u);
  EXPECT_EQ(trace_level_from_text(kNull, 9), 9u);
}

TEST(TextRules, FloatAndTextRules) {
  EXPECT_FLOAT_EQ(leading_float_from_text("2.25", 1.0f), 2.25f);
  EXPECT_FLOAT_EQ(leading_float_from_text("1.5u", 1.0f), 1.5f);
  // Text without a number gives 0, not the fallback, which is kept for null.
  EXPECT_FLOAT_EQ(leading_float_from_text("u", 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(leading_float_from_text(kNull, 1.0f), 1.0f);

  EXPECT_FLOAT_EQ(whole_float_from_text("2", 0, 2, 0.75f), 2.0f);
  EXPECT_FLOAT_EQ(whole_float_from_text("0", 0, 2, 0.75f), 0.0f);
  // This rule needs the whole text to be a number from 0 to 2, both ends included; anything else
  // gives the fallback 0.75.
  for (const char* bad : {"2.5", "1.5a", "", "-0.1", "nan"})
    EXPECT_FLOAT_EQ(whole_float_from_text(bad, 0, 2, 0.75f), 0.75f) << bad;

  // An empty text is a value in its own right and does not bring in the default.
  EXPECT_EQ(text_from_text("", "on"), "");
  EXPECT_EQ(text_from_text(kNull, "on"), "on");
}

// Lookups are plain functions, so the fixtures are too.
const char* intra_own_and_common(const char* name) {
  if (std::strcmp(name, "KYV_STEP10_INTRA") == 0) return "2";
  if (std::strcmp(name, "KYV_INTRA") == 0) return "4";
  return nullptr;
}
const char* intra_common_zero(const char* name) { return std::strcmp(name, "KYV_INTRA") == 0 ? "0" : nullptr; }
// Every name but KYV_SEG_INTRA answers "3", so the common count is there to fall back to.
const char* intra_own_bad(const char* name) { return std::strcmp(name, "KYV_SEG_INTRA") == 0 ? "x" : "3"; }
const char* nothing(const char*) { return nullptr; }

// The own name is asked first, then KYV_INTRA, and 1 is the last resort. The result is never 0 in
// these cases.
TEST(TextRules, IntraChainFallsBackToTheCommonCountThenOne) {
  EXPECT_EQ(intra_count(intra_own_and_common, "KYV_STEP10_INTRA"), 2u);
  EXPECT_EQ(intra_count(intra_own_and_common, "KYV_ENC_INTRA"), 4u);
  EXPECT_EQ(intra_count(intra_common_zero, "KYV_ENC_INTRA"), 1u);  // 0 becomes 1
  EXPECT_EQ(intra_count(intra_own_bad, "KYV_SEG_INTRA"), 3u);      // a bad own text falls back
  EXPECT_EQ(intra_count(nothing, "KYV_INTRA"), 1u);
}

}  // namespace
