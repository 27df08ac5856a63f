// The scoring of label forms against a recogniser's full output: shares,
// forms the forward rule cannot place in the steps, and the glyph floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pipeline/page_text/reading/rec_scoring.hpp"

namespace kyv::pipeline::page_text {
namespace {

const std::vector<std::string> kLabelCharset = {"blank", "S", "A", "T", "B", " "};

// T steps of K = 6 classes, each step given as its six probabilities.
std::vector<float> steps_of(std::initializer_list<std::vector<float>> steps) {
  std::vector<float> out;
  for (const auto& s : steps) out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST(DecodeRecOutput, EqualFormsShareTheLikelihoodAndNeitherWins) {
  const std::vector<float> p = steps_of({{0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f}});
  EXPECT_FALSE(decode_rec_output(p, 1, 6, kLabelCharset, {"S", "A"}).has_value());

  // A single form holds the whole share and is judged by its glyphs alone.
  const std::optional<FormScore> s = decode_rec_output(p, 1, 6, kLabelCharset, {"S"});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->form, "S");
  EXPECT_DOUBLE_EQ(s->share, 1.0);
  EXPECT_NEAR(s->log_likelihood, std::log(0.5), 1e-6);

  // S at 0.95 against A at 0.05: S holds 0.95 of the sum.
  const std::vector<float> q = steps_of({{0.0f, 0.95f, 0.05f, 0.0f, 0.0f, 0.0f}});
  const std::optional<FormScore> clear = decode_rec_output(q, 1, 6, kLabelCharset, {"A", "S", "", "\xd0\x90"});
  ASSERT_TRUE(clear.has_value());
  EXPECT_EQ(clear->form, "S");
  EXPECT_NEAR(clear->share, 0.95, 1e-6);
}

TEST(DecodeRecOutput, ADoubledLetterNeedsABlankBetween) {
  // At T = 2 "SS" has no path; "S" is then the only form scored.
  const std::vector<float> two = steps_of({{0.1f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}});
  EXPECT_FALSE(decode_rec_output(two, 2, 6, kLabelCharset, {"SS"}).has_value());
  const std::optional<FormScore> one = decode_rec_output(two, 2, 6, kLabelCharset, {"SS", "S"});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->form, "S");
  // Paths of "S" at T = 2: SS, S-, -S: 0.81 + 0.09 + 0.09.
  EXPECT_NEAR(one->log_likelihood, std::log(0.99), 1e-6);

  // At T = 3 the path S, blank, S exists.
  const std::vector<float> three = steps_of({{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                             {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                                             {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}});
  const std::optional<FormScore> ss = decode_rec_output(three, 3, 6, kLabelCharset, {"SS", "S"});
  ASSERT_TRUE(ss.has_value());
  EXPECT_EQ(ss->form, "SS");
  EXPECT_NEAR(ss->log_likelihood, 0.0, 1e-6);
}

TEST(DecodeRecOutput, EveryGlyphOfTheWinnerMustShowSomewhere) {
  // "SA" wins alone, but A peaks at 0.009 (below the floor of 0.01), then at 0.011.
  for (const float peak : {0.009f, 0.011f}) {
    const std::vector<float> p =
        steps_of({{0.0f, 0.99f, 0.0f, 0.0f, 0.0f, 0.01f}, {0.99f - peak, 0.0f, peak, 0.0f, 0.0f, 0.01f}});
    const std::optional<FormScore> s = decode_rec_output(p, 2, 6, kLabelCharset, {"SA"});
    EXPECT_EQ(s.has_value(), peak > 0.01f) << peak;
  }
  // Malformed outputs read as nothing.
  EXPECT_FALSE(decode_rec_output(std::vector<float>(5, 0.2f), 1, 6, kLabelCharset, {"S"}).has_value());
  EXPECT_FALSE(decode_rec_output({}, 0, 6, kLabelCharset, {"S"}).has_value());
  EXPECT_FALSE(decode_rec_output(std::vector<float>(6, 0.2f), 1, 6, kLabelCharset, {}).has_value());
  // A letter the charset lacks, or one past the output's classes, is not scored.
  EXPECT_FALSE(decode_rec_output(std::vector<float>(4, 0.25f), 1, 4, kLabelCharset, {"B", "Q"}).has_value());
}

}  // namespace
}  // namespace kyv::pipeline::page_text
