#include "step10/decode/reask.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "bar_texts.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace reask_test {
namespace {

using namespace bar_texts;
using music::Fraction;
using music::testing::repeat;
using music::testing::rhythms;
using music::testing::stream;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::uint64_t> claimed(const std::vector<reask::Claim>& claims) {
  std::vector<std::uint64_t> out;
  for (const auto& c : claims) out.push_back(c.bar);
  return out;
}

TEST(SplitBars, BarsAreCutAtBarLinesAndCarryTheirIndices) {
  const std::vector<reask::Bar> open = bars_of("clef_G2 note_4 note_2");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_FALSE(open[0].closed);
  EXPECT_TRUE(open[0].timed);
  EXPECT_EQ(open[0].length, Fraction(3, 4));

  // Two bar lines in a row and a closing bar line make no empty bars.
  const std::vector<reask::Bar> closed = bars_of("note_2 barline barline note_1 barline");
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_THAT(closed[1].indices, ElementsAre(3u, 4u));

  // A newline is in no bar; the bar runs on across it.
  const music::SymbolStream s = stream("note_4 newline note_4 barline");
  const std::vector<reask::Bar> across = reask::split_bars(s, {10, 11, 12, 13});
  ASSERT_EQ(across.size(), 1u);
  EXPECT_THAT(across[0].indices, ElementsAre(10u, 12u, 13u));
  EXPECT_EQ(across[0].length, Fraction(1, 2));

  // A clef with its bar line is a closed bar of no length; a chord counts its shortest member.
  const std::vector<reask::Bar> clef = bars_of("clef_F4 barline note_2 chord note_4 timeSignature_4/4 barline");
  ASSERT_EQ(clef.size(), 2u);
  EXPECT_EQ(clef[0].length, Fraction(0));
  EXPECT_TRUE(clef[0].closed);
  EXPECT_FALSE(clef[0].timed);
  EXPECT_EQ(clef[1].length, Fraction(1, 4));
  EXPECT_TRUE(clef[1].time_signature);
}

TEST(BarsOffMeter, TheSectionsMiddleLengthIsItsMeter) {
  struct Case {
    std::string text;
    bool first, last;
    std::vector<std::uint64_t> claims;
  };
  const std::string upbeat = "note_4 barline " + repeat(kThree, 3);
  const std::string long_first = "note_1 barline " + repeat(kThree, 3);
  const Case cases[] = {
      {"note_2. barline note_2. barline " + kWhole + " " + kWhole, false, false, {0, 1}},
      {"note_2. barline " + kWhole, false, false, {}},  // two bars make no meter
      {upbeat, false, false, {0}},
      {upbeat, true, false, {}},
      {long_first, true, false, {0}},
      {repeat(kThree, 3) + " note_4 barline", false, true, {}},
      {repeat(kThree, 3) + " note_1 barline", false, true, {3}},
      {"clef_F4 barline " + repeat(kThree, 3), false, false, {0}},  // a bar of no length is off the meter
      // A time signature opens a section of its own; this one has too few bars.
      {repeat(kThree, 3) + " timeSignature_4/4 " + kWhole + " note_2 barline", false, false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(claimed(reask::bars_off_meter(bars_of(c.text), c.first, c.last)), c.claims) << c.text;

  const std::vector<reask::Claim> claims = reask::bars_off_meter(bars_of(cases[0].text), false, false);
  EXPECT_EQ(claims[0].found, Fraction(3, 4));
  EXPECT_EQ(claims[0].expected, Fraction(1));
}

TEST(ReaskRecord, WritesOneCompactLineWithSortedKeys) {
  reask::Record r;
  r.staff = 2;
  r.claims = {{1, Fraction(3, 4), Fraction(1)}};
  EXPECT_EQ(r.to_json(), R"({"asks":[],"claims":[{"bar":1,"expected":"1/1","found":"3/4"}],"staff":2,"verdict":null})");

  r.asks = {{1, 7, "note_8", "note_4", 250, true}, {1, 9, "rest_8", "rest_4", -3, false}};
  r.asked = true;
  r.verdict.rung = reask::Rung::kept;
  r.verdict.mended = 1;
  EXPECT_EQ(r.to_json(),
            R"({"asks":[{"bar":1,"gap":250,"rhythm":"note_4","rung":"two","step":7,"was":"note_8"},)"
            R"({"bar":1,"gap":-3,"rhythm":"rest_4","step":9,"was":"rest_8"}],)"
            R"("claims":[{"bar":1,"expected":"1/1","found":"3/4"}],"staff":2,"verdict":{"mended":1,"rung":"kept"}})");

  const std::pair<reask::Rung, std::string> verdicts[] = {
      {reask::Rung::bars_moved, R"({"after":5,"before":4,"rung":"bars_moved"})"},
      {reask::Rung::mends_nothing, R"({"rung":"mends_nothing"})"},
      {reask::Rung::breaks, R"({"bar":3,"rung":"breaks"})"},
  };
  for (const auto& [rung, text] : verdicts) {
    r.verdict = {rung, 0, 4, 5, 3};
    const std::string json = r.to_json();
    EXPECT_EQ(json.substr(json.find("\"verdict\":") + 10), text + "}");
  }
}

// A bar of three quarters and an eighth (steps 1 to 5 with step 0 the start):
// one bar off a whole-note meter among three whole bars.
struct ShortBar {
  music::SymbolStream symbols = stream("note_4 note_4 note_4 note_8 barline " + repeat(kWhole, 3));
  std::vector<std::uint64_t> steps;
  std::vector<reask::Bar> bars;
  std::vector<reask::Claim> claims;
  std::vector<StaffDecoder::RunnerUp> ups;

  ShortBar() {
    for (std::size_t i = 0; i < symbols.size(); ++i) steps.push_back(i + 1);
    bars = reask::split_bars(symbols, steps);
    claims = reask::bars_off_meter(bars, false, false);
    ups.assign(symbols.size() + 1, {"", 0});
    for (std::size_t i = 0; i < symbols.size(); ++i) ups[i + 1] = {symbols[i].rhythm, 0};  // the token itself
  }
  std::vector<reask::Ask> asks(bool two = true) const {
    return reask::reask_staff(claims, bars, symbols, steps, ups, two);
  }
};

TEST(ReaskStaff, TheSmallestGapThatPutsTheBarOnItsMeterIsAsked) {
  ShortBar b;
  ASSERT_THAT(claimed(b.claims), ElementsAre(0u));
  EXPECT_THAT(b.asks(), IsEmpty());  // every runner-up is the written token

  b.ups[4] = {"note_4", 2000};  // the eighth read as a quarter: allowed at exactly the widest gap
  EXPECT_THAT(b.asks(), ElementsAre(reask::Ask{0, 4, "note_8", "note_4", 2000, false}));
  b.ups[4].margin = 2001;
  EXPECT_THAT(b.asks(), IsEmpty());

  // A dotted quarter at step 1 fixes the bar as well; the smaller gap wins, the earlier on a tie.
  b.ups[4].margin = 600;
  b.ups[1] = {"note_4.", 700};
  EXPECT_EQ(b.asks().at(0).step, 4u);
  b.ups[1].margin = 600;
  EXPECT_EQ(b.asks().at(0).step, 1u);
}

TEST(ReaskStaff, ARunnerUpMustBeOfTheWrittenKind) {
  ShortBar b;
  b.ups[4] = {"rest_4", 10};  // a note may not become a rest
  EXPECT_THAT(b.asks(), IsEmpty());

  // A whole-bar rest is never asked, nor is a clef or a bar line.
  EXPECT_EQ(reask::rhythm_kind("rest_1m"), 0);
  EXPECT_EQ(reask::rhythm_kind("rest_4"), 2);
  EXPECT_EQ(reask::rhythm_kind("note_4."), 1);
  EXPECT_EQ(reask::rhythm_kind("barline"), 0);
  EXPECT_EQ(reask::rhythm_kind("clef_G2"), 0);
}

TEST(ReaskStaff, TwoStepsTogetherAskOnlyWithTheirSwitch) {
  // Two eighths where two quarters stand: no single change fixes the bar.
  ShortBar b;
  b.symbols = stream("note_4 note_4 note_8 note_8 barline " + repeat(kWhole, 3));
  b.bars = reask::split_bars(b.symbols, b.steps);
  b.claims = reask::bars_off_meter(b.bars, false, false);
  b.ups[3] = {"note_4", 300};
  b.ups[4] = {"note_4", 100};
  EXPECT_THAT(b.asks(false), IsEmpty());
  EXPECT_THAT(b.asks(true), ElementsAre(reask::Ask{0, 3, "note_8", "note_4", 300, true},
                                        reask::Ask{0, 4, "note_8", "note_4", 100, true}));

  // Four eighths and a quarter are a quarter short: any two eighths read as quarters fix the bar.
  b.symbols = stream("note_8 note_8 note_8 note_8 note_4 barline " + repeat(kWhole, 3));
  b.bars = reask::split_bars(b.symbols, b.steps);
  b.claims = reask::bars_off_meter(b.bars, false, false);
  ASSERT_EQ(b.claims.at(0).found, Fraction(3, 4));
  b.ups = std::vector<StaffDecoder::RunnerUp>(b.symbols.size() + 1, {"note_8", 0});
  const std::int64_t gaps[] = {300, 100, 200, 100};
  for (std::size_t i = 0; i < 4; ++i) b.ups[i + 1] = {"note_4", gaps[i]};
  const auto steps = [&] {
    std::vector<std::uint64_t> out;
    for (const reask::Ask& a : b.asks(true)) out.push_back(a.step);
    return out;
  };
  EXPECT_THAT(steps(), ElementsAre(2u, 4u));  // the smallest larger gap
  b.ups[4].margin = 200;
  EXPECT_THAT(steps(), ElementsAre(2u, 3u));  // equal larger gaps and sums: the first pair found
  b.ups[2].margin = 200;
  b.ups[4].margin = 50;
  EXPECT_THAT(steps(), ElementsAre(2u, 4u));  // equal larger gaps: the smaller sum
}

TEST(JudgeReading, KeepsOnlyReadingsThatMendWithoutMovingOrBreaking) {
  const std::vector<reask::Bar> first = bars_of("note_2. barline note_2. barline " + repeat(kWhole, 3));
  const std::vector<reask::Claim> claims = reask::bars_off_meter(first, false, false);
  ASSERT_THAT(claimed(claims), ElementsAre(0u, 1u));

  struct Case {
    std::string text;
    reask::Verdict verdict;
  };
  const Case cases[] = {
      {repeat(kWhole, 5), {reask::Rung::kept, 2, 0, 0, 0}},
      {"note_2. barline " + repeat(kWhole, 4), {reask::Rung::kept, 1, 0, 0, 0}},
      {"note_2. barline note_2. barline " + repeat(kWhole, 3), {reask::Rung::mends_nothing, 0, 0, 0, 0}},
      {repeat(kWhole, 2) + " note_2 barline " + repeat(kWhole, 2), {reask::Rung::breaks, 0, 0, 0, 2}},
      {repeat(kWhole, 6), {reask::Rung::bars_moved, 0, 5, 6, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reask::judge_reading(first, bars_of(c.text), claims, false, false), c.verdict) << c.text;

  // An upbeat stays unclaimed in both readings and breaks nothing.
  const std::vector<reask::Bar> upbeat = bars_of("note_4 barline note_2. barline " + repeat(kWhole, 3));
  const std::vector<reask::Claim> upbeat_claims = reask::bars_off_meter(upbeat, true, false);
  ASSERT_THAT(claimed(upbeat_claims), ElementsAre(1u));
  EXPECT_EQ(reask::judge_reading(upbeat, bars_of("note_4 barline " + repeat(kWhole, 4)), upbeat_claims, true, false),
            (reask::Verdict{reask::Rung::kept, 1, 0, 0, 0}));
}

// Decoder rows of a stream: a start row, one row per symbol, an end row.
std::vector<StaffDecoder::TokenRow> rows_of(const music::SymbolStream& s) {
  std::vector<StaffDecoder::TokenRow> rows{{"BOS", ".", ".", ".", "."}};
  for (const auto& e : s) rows.push_back({e.rhythm, e.pitch, e.lift, e.articulation, e.position});
  rows.push_back({"EOS", ".", ".", ".", "."});
  return rows;
}

StaffDecoder::Kept kept_of(const std::string& text, const std::map<std::size_t, StaffDecoder::RunnerUp>& ups) {
  StaffDecoder::Kept k;
  k.reading.rows = rows_of(stream(text));
  for (const auto& row : k.reading.rows) k.reading.runner_ups.push_back({row.rhythm, 0});
  for (const auto& [step, up] : ups) k.reading.runner_ups.at(step) = up;
  return k;
}

// A scripted decoder: the kept rows with the forced tokens put in, each call recorded.
struct FakeDecoder {
  std::mutex mutex;
  std::vector<std::vector<StaffDecoder::Forced>> calls;
  reask::ForcedDecode decode() {
    return [this](const StaffDecoder::Kept& kept, const std::vector<StaffDecoder::Forced>& forced) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(forced);
      }
      std::vector<StaffDecoder::TokenRow> rows = kept.reading.rows;
      for (const auto& f : forced) rows.at(static_cast<std::size_t>(f.step)).rhythm = f.token;
      return rows;
    };
  }
};

struct PageRun {
  std::vector<std::string> lines;
  std::vector<music::SymbolStream> streams;
};

// Lines gathered through the calling thread's sink.
PageRun run_page(const std::vector<staff::MultiStaff>& systems,
                 const std::vector<std::optional<StaffDecoder::Kept>>& kept, const reask::ForcedDecode& decode,
                 bool two_steps = true) {
  PageRun out;
  for (const auto& k : kept) out.streams.push_back(k ? symbols_of_rows(k->reading.rows) : music::SymbolStream{});
  *global_list_slot() = &out.lines;
  reask_page(systems, kept, decode, out.streams, two_steps);
  *global_list_slot() = nullptr;
  return out;
}

std::vector<staff::MultiStaff> systems_of(const std::vector<std::size_t>& staves) {
  std::vector<staff::MultiStaff> out;
  for (const std::size_t n : staves)
    out.emplace_back(std::vector<staff::Staff>(n), std::vector<geometry::RotatedBoundingBox>{});
  return out;
}

TEST(ReaskPage, AMendedStaffTakesItsNewReadingAndEveryClaimWritesALine) {
  FakeDecoder fake;
  // Row 0 starts the reading; the eighth of bar 1 is row 10.
  const std::string short_bar = "clef_G2 " + kWhole + " note_4 note_4 note_4 note_8 barline " + repeat(kWhole, 2);
  std::vector<std::optional<StaffDecoder::Kept>> kept = {
      kept_of(short_bar, {{10, {"note_4", 40}}}),  // mended
      kept_of(short_bar, {}),                      // claimed, nothing to ask
      kept_of(kWhole + " note_2 barline", {}),     // too few bars for a meter
      std::nullopt,
  };
  const PageRun run = run_page(systems_of({4}), kept, fake.decode());
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0],
            R"(reask: {"asks":[{"bar":1,"gap":40,"rhythm":"note_4","step":10,"was":"note_8"}],)"
            R"("claims":[{"bar":1,"expected":"1/1","found":"7/8"}],"staff":0,"verdict":{"mended":1,"rung":"kept"}})");
  EXPECT_EQ(run.lines[1],
            R"(reask: {"asks":[],"claims":[{"bar":1,"expected":"1/1","found":"7/8"}],"staff":1,"verdict":null})");
  EXPECT_EQ(rhythms(run.streams[0]), "clef_G2 " + repeat(kWhole, 4));
  EXPECT_EQ(rhythms(run.streams[1]), short_bar);
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].size(), 1u);
}

TEST(ReaskPage, AllAsksOfAStaffGoIntoOneDecodeAndTheVerdictJudgesTheWhole) {
  FakeDecoder fake;
  // Two short bars; the forced tokens mend the first and break the last bar.
  const std::string text = "note_4 note_4 note_4 note_8 barline note_2 note_4 note_8 barline " + repeat(kWhole, 3);
  // Staff 1 stands in the middle system, so its first bar is no upbeat.
  std::vector<std::optional<StaffDecoder::Kept>> kept = {std::nullopt,
                                                         kept_of(text, {{4, {"note_4", 1}}, {8, {"note_4", 1}}})};
  const PageRun run = run_page(systems_of({1, 1, 1}), kept, fake.decode());
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].size(), 2u);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_NE(run.lines[0].find(R"("verdict":{"mended":2,"rung":"kept"})"), std::string::npos) << run.lines[0];
}

TEST(ReaskPage, TheFirstAndLastSystemsSpareTheirEdgeBars) {
  FakeDecoder fake;
  const std::string upbeat = "note_4 barline " + repeat(kWhole, 3);
  const std::string closing = repeat(kWhole, 3) + " note_4 barline";
  std::vector<std::optional<StaffDecoder::Kept>> kept = {kept_of(upbeat, {}), kept_of(closing, {}), kept_of(upbeat, {}),
                                                         kept_of(closing, {})};
  // Each staff a system of its own, so that no other staff's bars weigh in:
  // staff 0 opens the page, 1 and 2 stand in the middle, 3 closes it.
  const PageRun run = run_page(systems_of({1, 1, 1, 1}), kept, fake.decode());
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_NE(run.lines[0].find(R"("staff":1)"), std::string::npos);
  EXPECT_NE(run.lines[1].find(R"("staff":2)"), std::string::npos);
}

TEST(ReaskPage, APickupReadAsAWholeBarIsAskedAtTheLengthItsSystemsOtherStaffReads) {
  FakeDecoder fake;
  // One system: the upper staff reads the printed quarter's pickup, the
  // lower a whole bar (row 1), with a quarter as its runner-up.
  const std::vector<std::optional<StaffDecoder::Kept>> kept = {
      kept_of("note_4 barline " + repeat(kWhole, 3), {}),
      kept_of("note_1 barline " + repeat(kWhole, 3), {{1, {"note_4", 30}}})};
  const PageRun run = run_page(systems_of({2}), kept, fake.decode());
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0],
            R"(reask: {"asks":[{"bar":0,"gap":30,"rhythm":"note_4","step":1,"was":"note_1"}],)"
            R"("claims":[{"bar":0,"expected":"1/4","found":"1/1"}],"staff":1,"verdict":{"mended":1,"rung":"kept"}})");
  EXPECT_EQ(run.streams[1], stream("note_4 barline " + repeat(kWhole, 3)));
}

TEST(ReaskPage, TheAnswerDoesNotDependOnTheLaneCount) {
  std::vector<std::optional<StaffDecoder::Kept>> kept;
  for (int i = 0; i < 12; ++i) {
    const std::string bar = i % 3 == 0 ? "note_4 note_4 note_4 note_8 barline" : "note_2 note_4 note_8 barline";
    kept.push_back(kept_of(repeat(kWhole, i % 4) + " " + bar + " " + repeat(kWhole, 3),
                           {{static_cast<std::size_t>(4 * (i % 4) + 3), {"note_4", 10 * i}},
                            {static_cast<std::size_t>(4 * (i % 4) + 4), {"note_4", 5}}}));
  }
  const auto run_with = [&](const char* lanes) {
    const char* saved = std::getenv("KYV_THREADS");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("KYV_THREADS", lanes, 1);
    FakeDecoder fake;
    PageRun run = run_page(systems_of({4, 4, 4}), kept, fake.decode());
    if (before)
      ::setenv("KYV_THREADS", before->c_str(), 1);
    else
      ::unsetenv("KYV_THREADS");
    return run;
  };
  const PageRun one = run_with("1");
  const PageRun eight = run_with("8");
  EXPECT_EQ(one.lines, eight.lines);
  EXPECT_EQ(one.streams, eight.streams);
  EXPECT_EQ(one.lines.size(), 11u);  // staff 0 opens the page with an upbeat
}

TEST(ReaskPage, AForcedTokenTheVocabularyLacksEndsThePage) {
  std::vector<std::optional<StaffDecoder::Kept>> kept = {
      kept_of(kWhole + " note_4 note_4 note_4 note_8 barline " + repeat(kWhole, 2), {{9, {"note_4", 40}}})};
  const reask::ForcedDecode refusing =
      [](const StaffDecoder::Kept&, const std::vector<StaffDecoder::Forced>& f) -> std::vector<StaffDecoder::TokenRow> {
    throw std::runtime_error("no rhythm token `" + f.at(0).token + "` to force");
  };
  std::vector<music::SymbolStream> streams(1);
  EXPECT_THROW(reask_page(systems_of({1}), kept, refusing, streams, true), std::runtime_error);
}

TEST(ReaskRungWords, EachRungIsReadBackFromItsTraceWord) {
  const std::pair<reask::Rung, std::string_view> words[] = {{reask::Rung::kept, "kept"},
                                                            {reask::Rung::bars_moved, "bars_moved"},
                                                            {reask::Rung::mends_nothing, "mends_nothing"},
                                                            {reask::Rung::breaks, "breaks"}};
  for (const auto& [rung, word] : words) {
    EXPECT_EQ(reask::rung_name(rung), word);
    EXPECT_EQ(reask::rung_from_name(word), rung) << word;
  }
  EXPECT_EQ(reask::rung_from_name("bars-moved"), std::nullopt);
}

}  // namespace
}  // namespace reask_test
}  // namespace kyv::step10
