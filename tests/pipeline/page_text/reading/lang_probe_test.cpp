// The language probe's votes, its stop rule, its decision and its report line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/reading/lang_probe.hpp"

namespace kyv::pipeline::page_text {
namespace {

const char* const kDzh = "\xd0\xb4\xd0\xb6";  // дж: no twin of a Latin letter
const char* const kD = "\xd0\xb4";
const char* const kDa =
    "\xd0\xb4"
    "a";

TEST(ProbeVote, ScriptShareMarginAndTwins) {
  struct Case {
    const char* cyrillic;
    double latin_conf, cyrillic_conf;
    bool twin_rule;
    int vote;
  };
  const Case cases[] = {
      {kDzh, 0.9, 0.9, true, kVoteRu},
      {kDzh, 0.94, 0.9, true, kVoteRu},       // the Latin reading 0.04 surer: within the margin
      {kDzh, 0.96, 0.9, true, kVoteAbstain},  // 0.06 surer: the script evidence is discounted
      {kD, 0.9, 0.9, true, kVoteAbstain},     // one letter
      {kDa, 0.9, 0.9, false, kVoteAbstain},   // half and half
      {kDa, 0.9, 0.9, true, kVoteRu},         // the Latin a is a twin: д is the evidence
      // A Latin word spelt with Cyrillic twins is Latin evidence, not Russian:
      // "lар" (Cyrillic а and р) for "lap".
      {"l\xd0\xb0\xd1\x80", 0.9, 0.9, true, kVoteLatin},
      {"l\xd0\xb0\xd1\x80", 0.9, 0.9, false, kVoteRu},
      {"ab", 0.9, 0.9, true, kVoteLatin},
      {"ab", 0.86, 0.9, true, kVoteLatin},    // the Cyrillic reading 0.04 surer: within the margin
      {"ab", 0.8, 0.9, false, kVoteAbstain},  // 0.1 surer
      {"ao", 0.9, 0.9, true, kVoteAbstain},   // twin letters only
      {"ao", 0.9, 0.9, false, kVoteLatin},
      {"12", 0.9, 0.9, true, kVoteAbstain},
  };
  for (const Case& c : cases) {
    const ProbeReading r{"x", c.latin_conf, c.cyrillic, c.cyrillic_conf};
    EXPECT_EQ(probe_vote(r, c.twin_rule), c.vote) << c.cyrillic << " " << c.latin_conf << " " << c.twin_rule;
  }
  EXPECT_DOUBLE_EQ(*cyrillic_share(kDa), 0.5);
  EXPECT_DOUBLE_EQ(*untwinned_cyrillic_share(kDa), 1.0);
  EXPECT_FALSE(untwinned_cyrillic_share("ao").has_value());
  EXPECT_FALSE(cyrillic_share("1-2").has_value());
}

TEST(ProbeDecision, TwoRuVotesAndMoreThanLatinLeaveTheLatinDefault) {
  const ProbeReading ru{"x", 0.9, kDzh, 0.9}, latin{"x", 0.9, "ab", 0.9}, none{"x", 0.9, kD, 0.9};
  struct Case {
    std::vector<ProbeReading> readings;
    const char* line;
  };
  const Case cases[] = {
      {{ru, latin, ru}, "page-text-lang: auto -> ru (reason=ru-votes crops=3 ru=2 latin=1 abstain=0)"},
      {{ru, none}, "page-text-lang: auto -> en (reason=tie crops=2 ru=1 latin=0 abstain=1)"},
      {{ru, ru, latin, latin}, "page-text-lang: auto -> en (reason=tie crops=4 ru=2 latin=2 abstain=0)"},
      {{latin, none}, "page-text-lang: auto -> en (reason=latin-votes crops=2 ru=0 latin=1 abstain=1)"},
      {{none}, "page-text-lang: auto -> en (reason=no-votes crops=1 ru=0 latin=0 abstain=1)"},
      {{}, "page-text-lang: auto -> en (reason=no-crops crops=0 ru=0 latin=0 abstain=0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(lang_report_line(probe_decision(c.readings, true)), c.line);
  EXPECT_EQ(lang_report_line(probe_fixed_outcome(kReasonRuUnavailable)),
            "page-text-lang: auto -> en (reason=ru-unavailable crops=0 ru=0 latin=0 abstain=0)");
}

// A Russian page without a verse: its crops are its dynamics, its Italian
// words and its Russian headings (as both recognisers read them there).
TEST(ProbeDecision, DynamicsAndItalianWordsAreNoLatinEvidence) {
  std::vector<ProbeReading> page;
  for (const char* mark : {"sempre", "tutti", "mp", "f mp", "fp", "tempo", "div.", "poco rit."})
    page.push_back({mark, 0.95, mark, 0.95});
  page.push_back({"poMxco", 0.8, "\xd0\xb3\xd1\x80\xd0\xbe\xd0\xbc\xd0\xba\xd0\xbe", 0.97});  // громко
  page.push_back({"TMxo", 0.87, "\xd0\xa2\xd0\xb8\xd1\x85\xd0\xbe", 0.99});                   // Тихо
  EXPECT_EQ(lang_report_line(probe_decision(page, true)),
            "page-text-lang: auto -> ru (reason=ru-votes crops=10 ru=2 latin=0 abstain=8)");
  // With the twin rule off, the marks vote as before.
  EXPECT_EQ(lang_report_line(probe_decision(page, false)),
            "page-text-lang: auto -> en (reason=tie crops=10 ru=2 latin=8 abstain=0)");
  // Nor do they spend the crop budget.
  EXPECT_TRUE(probe_needs_more(std::vector<ProbeReading>(12, page.front()), true));
  for (const char* word : {"Lobet", "Sanctus", "all", "temporal"}) EXPECT_FALSE(is_music_term(word)) << word;
}

TEST(ProbeNeedsMore, TwinReadingsDoNotSpendTheBudget) {
  EXPECT_EQ(probe_crop_budget(false), 12u);
  EXPECT_EQ(probe_crop_budget(true), 36u);
  const ProbeReading twin{"x", 0.9, "ao", 0.9}, latin{"x", 0.9, "ab", 0.9}, ru{"x", 0.9, kDzh, 0.9};
  EXPECT_TRUE(probe_needs_more(std::vector<ProbeReading>(11, latin), true));
  EXPECT_FALSE(probe_needs_more(std::vector<ProbeReading>(12, latin), true));
  EXPECT_FALSE(probe_needs_more(std::vector<ProbeReading>(12, twin), false));
  // Twelve twin readings count for nothing with the rule on: read on.
  EXPECT_TRUE(probe_needs_more(std::vector<ProbeReading>(12, twin), true));
  std::vector<ProbeReading> decided(12, twin);
  decided[3] = decided[7] = ru;
  EXPECT_FALSE(probe_needs_more(decided, true));  // Russian already decided
}

}  // namespace
}  // namespace kyv::pipeline::page_text
