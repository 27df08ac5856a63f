/*
 * Pins the exact JSON text that decisions_json makes from a step number and a list of decisions.
 * One filled-in decision serves as the base, and the tests copy it and change single fields to
 * reach nulls, ordering and a failing dump.
 */
#include "decisions/decision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using kyv::decisions::Decision;
using kyv::decisions::decisions_json;

Decision sample() {
  Decision d;
  d.rule = "brace_pair";
  d.adr = "0120";
  d.verdict = "paired";
  // The values land in the JSON as kind, x, y0, y1 and value; 0.1f has no exact binary form, so
  // widened to double it prints as 0.10000000149011612.
  d.evidence = {"gap_units", 812.5f, 100.0f, 340.0f, 0.1f};
  d.threshold = 12.0f;
  d.margin = 0.25f;
  d.where.system = 2;
  // Bar 0 must be written as 0, while the staff, left unset here, comes out as null.
  d.where.bar = 0;
  return d;
}

TEST(DecisionsJson, WritesSortedKeysTwoSpaceIndentAndShortestFloats) {
  EXPECT_EQ(decisions_json(9, {sample()}), R"({
  "decisions": [
    {
      "adr": "0120",
      "evidence": {
        "kind": "gap_units",
        "value": 0.10000000149011612,
        "x": 812.5,
        "y0": 100.0,
        "y1": 340.0
      },
      "margin": 0.25,
      "rule": "brace_pair",
      "threshold": 12.0,
      "verdict": "paired",
      "where": {
        "bar": 0,
        "staff": null,
        "system": 2
      }
    }
  ],
  "engine": "cpp",
  "step": 9
})");
}

TEST(DecisionsJson, EmptyListsKeepTheirFrame) {
  EXPECT_EQ(decisions_json(11, {}), "{\n  \"decisions\": [],\n  \"engine\": \"cpp\",\n  \"step\": 11\n}");
}

TEST(DecisionsJson, KeepsListOrderWritesNonFiniteAsNullAndLeavesUnicodeUnescaped) {
  Decision first = sample();
  first.verdict = "première";
  Decision second = sample();
  second.rule = "after";
  // JSON has no NaN or infinity, so both fields must turn into null.
  second.margin = std::numeric_limits<float>::quiet_NaN();
  second.threshold = std::numeric_limits<float>::infinity();
  const std::string text = decisions_json(9, {first, second});
  const auto a = text.find("\"rule\": \"brace_pair\"");
  const auto b = text.find("\"rule\": \"after\"");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_NE(text.find("\"verdict\": \"première\""), std::string::npos);
  EXPECT_NE(text.find("\"margin\": null"), std::string::npos);
  EXPECT_NE(text.find("\"threshold\": null"), std::string::npos);
}

TEST(DecisionsJson, InvalidUtf8FailsTheDump) {
  Decision d = sample();
  // The byte 0xff occurs in no valid UTF-8 text.
  d.verdict = "bad\xff";
  EXPECT_THROW(decisions_json(9, {d}), std::exception);
}

}  // namespace
