#include "step10/senza/senza_cut.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace senza_cut_test {
namespace {

using music::testing::rhythms;
using music::testing::stream;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace sc = senza_cut;

// One system of one staff (x 0 to 400, unit 10) with heads at xs and the
// printed bar lines given (unset when none is passed).
staff::MultiStaff system_with(const std::vector<float>& head_xs, std::optional<std::vector<float>> printed,
                              std::vector<float> lost = {}) {
  std::vector<std::pair<float, std::int32_t>> heads;
  for (const float x : head_xs) heads.emplace_back(x, 5);
  staff::Staff s = fixtures::staff_with_heads(heads);
  s.printed_barlines = std::move(printed);
  s.barline_witness_xs = std::move(lost);
  return fixtures::systems_of({{s}}).front();
}

TEST(SenzaCut, CutTokensAndSystemCounts) {
  for (const char* r : {"barline", "doublebarline", "bolddoublebarline", "repeatStart", "repeatEnd", "repeatEndStart"})
    EXPECT_TRUE(is_cut_token(music::EncodedSymbol(r))) << r;
  for (const char* r : {"repeatVolta", "note_4", "newline", "chord"})
    EXPECT_FALSE(is_cut_token(music::EncodedSymbol(r))) << r;
  EXPECT_EQ(sc::system_count(stream("")), 0u);
  EXPECT_EQ(sc::system_count(stream("note_4 barline newline")), 1u);  // the empty tail is no system
  EXPECT_EQ(sc::system_count(stream("note_4 newline note_4")), 2u);
  EXPECT_THAT(sc::inner_cut_counts(stream("note_4 barline note_4 barline newline note_4 newline rest_4 barline")),
              ElementsAre(1, 0, 0));
}

TEST(SenzaCut, InnerBarLinesNeedHeadsBeyondTheSlackOnBothSides) {
  // Unit 10: a head within 5 px of the bar line is on neither side.
  sc::InnerBarXs both = sc::inner_bar_xs({100.0f}, {50.0f, 104.0f, 130.0f}, 10.0f);
  EXPECT_THAT(both.xs, ElementsAre(100.0f));
  EXPECT_FALSE(both.trailing_inset);
  sc::InnerBarXs near_only = sc::inner_bar_xs({100.0f}, {50.0f, 104.0f}, 10.0f);
  EXPECT_THAT(near_only.xs, IsEmpty());
  EXPECT_TRUE(near_only.trailing_inset);
  sc::InnerBarXs no_heads = sc::inner_bar_xs({100.0f}, {}, 10.0f);
  EXPECT_THAT(no_heads.xs, IsEmpty());
  EXPECT_FALSE(no_heads.trailing_inset);
  EXPECT_THAT(sc::add_inner_bar_xs({300.0f}, {120.0f, 390.0f}, {50.0f, 200.0f, 350.0f}, 10.0f),
              ElementsAre(120.0f, 300.0f));
}

TEST(SenzaCut, SplitsBesideAChordOfThree) {
  const music::SymbolStream three = stream("note_4 note_4 chord note_4 chord note_4 note_4 barline");
  EXPECT_EQ(sc::split_beside_chord(three, 2, 7), 1u);  // one member before, two after: before the chord
  EXPECT_EQ(sc::split_beside_chord(three, 4, 7), 6u);  // two before, one after: after it
  const music::SymbolStream two = stream("note_4 note_4 chord note_4 note_4 barline");
  EXPECT_EQ(sc::split_beside_chord(two, 2, 5), 4u);  // one and one: after it
  // The chord follows a bar line: it is not pulled in front of it.
  const music::SymbolStream after_bar = stream("note_4 barline note_4 chord note_4 chord note_4 note_4 barline");
  EXPECT_EQ(sc::split_beside_chord(after_bar, 3, 8), 7u);
  // Never before the first symbol, never past the cap, never beside a cut.
  EXPECT_EQ(sc::split_index(three, 7, 0.0), 1u);
  EXPECT_EQ(sc::split_index(three, 7, 5.0), 7u);
  EXPECT_EQ(sc::split_index(stream("note_4 barline note_4 note_4 barline"), 4, 0.2), 3u);
  EXPECT_EQ(sc::split_index(three, 7, std::nan("")), 1u);
  EXPECT_EQ(sc::split_index(three, 7, -1e300), 1u);
}

TEST(SenzaCut, TheFloatShareOfAnIndexLandsOnIt) {
  // Runs of plain notes closed by one bar line: the share index / n taken in
  // single precision gives index back, from a few symbols to several thousand.
  for (const std::size_t n : {2u, 3u, 5u, 7u, 10u, 64u, 333u, 1000u, 4096u, 7919u}) {
    music::SymbolStream run(n - 1, music::EncodedSymbol("note_4", "C4", "_", "_", "upper"));
    run.emplace_back("barline");
    std::size_t off = 0;
    for (std::size_t index = 1; index + 1 < n; ++index) off += sc::split_beside_chord(run, index, n - 1) != index;
    EXPECT_EQ(off, 0u) << "n=" << n;
  }
}

TEST(SenzaCut, AMeteredPagePassesThrough) {
  const std::vector<staff::MultiStaff> systems{system_with({50, 150, 250}, std::vector<float>{100})};
  const sc::Streams voices = streams_of({"note_4 note_4 barline note_4 barline"});
  const sc::SenzaResult r = sc::cut_voices(voices, systems, false, true, true);
  EXPECT_EQ(r.voices, voices);
  EXPECT_THAT(r.lines, IsEmpty());
}

TEST(SenzaCut, AGridWithoutInnerBarLinesDropsEveryInnerCut) {
  const std::vector<staff::MultiStaff> systems{system_with({50, 100, 150, 200}, std::vector<float>{})};
  const sc::SenzaResult r =
      sc::cut_voices(streams_of({"clef_G2 note_4 note_4 barline note_4 note_4 barline"}), systems, true, true, true);
  EXPECT_EQ(rhythms(r.voices[0]), "clef_G2 note_4 note_4 note_4 note_4 barline");
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: system 0: printed_n=0 splits=0 trailing_inset=0 notes=4 "
                                   "decoded_inners=1 dropped=1 inserted=0 duplicated=0 rung=heads"));
}

TEST(SenzaCut, HeadsPlaceUnpairedSplitsByTheirShareOfHeads) {
  // Eight heads, bars printed after the second and the fifth: no decoded inner cut.
  const std::vector<staff::MultiStaff> systems{
      system_with({50, 100, 150, 200, 250, 300, 350, 380}, std::vector<float>{125, 275})};
  const sc::SystemCut cut = sc::cut_system(stream(music::testing::repeat("note_4", 8) + " barline"), systems[0], true);
  EXPECT_EQ(cut.rung, sc::SenzaRung::heads);
  EXPECT_EQ(rhythms(cut.cut_run), "note_4 note_4 barline note_4 note_4 note_4 barline note_4 note_4 note_4 barline");
  EXPECT_EQ(cut.inserted, 2u);
}

TEST(SenzaCut, TokensPlaceSplitsByTheirPlaceAcrossTheSystem) {
  const std::vector<staff::MultiStaff> systems{system_with({50, 150, 250, 350}, std::vector<float>{100, 300})};
  const sc::SystemCut cut = sc::cut_system(stream(music::testing::repeat("note_4", 7) + " barline"), systems[0], false);
  EXPECT_EQ(cut.rung, sc::SenzaRung::tokens);
  // Shares 0.25 and 0.75 of eight symbols.
  EXPECT_EQ(rhythms(cut.cut_run), "note_4 note_4 barline note_4 note_4 note_4 note_4 barline note_4 barline");
  // A decoded inner cut nearest a split's place is kept, the other one dropped.
  const sc::SystemCut kept =
      sc::cut_system(stream("note_4 barline note_4 note_4 note_4 note_4 barline note_4 note_4 barline"),
                     system_with({50, 150, 350}, std::vector<float>{300}), false);
  EXPECT_EQ(rhythms(kept.cut_run), "note_4 note_4 note_4 note_4 note_4 barline note_4 note_4 barline");
  EXPECT_EQ(kept.dropped, 1u);
}

TEST(SenzaCut, TheRungIsHeadsOnlyWithEnoughDecodedNotes) {
  const staff::MultiStaff system = system_with({20, 60, 100, 140, 180, 220, 260, 300, 340, 380}, std::vector<float>{});
  struct Case {
    std::string run;
    bool by_heads;
    sc::SenzaRung rung;
  };
  for (const Case& c : {Case{music::testing::repeat("note_4", 5) + " barline", true, sc::SenzaRung::heads},
                        Case{music::testing::repeat("note_4", 4) + " barline", true, sc::SenzaRung::tokens},
                        Case{music::testing::repeat("note_4", 5) + " barline", false, sc::SenzaRung::tokens},
                        Case{"rest_1 barline", true, sc::SenzaRung::tokens}})
    EXPECT_EQ(sc::cut_system(stream(c.run), system, c.by_heads).rung, c.rung) << c.run;
  EXPECT_STREQ(sc::rung_name(sc::SenzaRung::heads), "heads");
  EXPECT_STREQ(sc::rung_name(sc::SenzaRung::tokens), "tokens");
}

TEST(SenzaCut, ATrailingPrintedBarDuplicatesASingleClosingBarLine) {
  const staff::MultiStaff system = system_with({50, 100, 150, 200, 250, 300}, std::vector<float>{175, 320});
  const std::vector<staff::MultiStaff> systems{system};
  const sc::SenzaResult r = sc::cut_voices(streams_of({"note_4 note_4 note_4 barline note_4 note_4 note_4 barline"}),
                                           systems, true, true, true);
  EXPECT_EQ(rhythms(r.voices[0]), "note_4 note_4 note_4 barline note_4 note_4 note_4 barline barline");
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: system 0: printed_n=2 splits=1 trailing_inset=1 notes=6 "
                                   "decoded_inners=1 dropped=0 inserted=0 duplicated=1 rung=heads",
                                   "  printed_x=175.0", "  printed_x=320.0", "  split_x=175.0"));
  EXPECT_FALSE(sc::cut_system(stream("note_4 note_4 note_4 barline note_4 note_4 note_4 doublebarline"), system, true)
                   .duplicated);
  // A run that keeps two cut symbols at its end (the printed grid has a bar
  // line after the last head but one).
  const sc::SystemCut two =
      sc::cut_system(stream("note_4 note_4 note_4 barline note_4 note_4 note_4 barline barline"),
                     system_with({50, 100, 150, 200, 250, 300}, std::vector<float>{175, 290, 320}), true);
  EXPECT_EQ(two.dropped, 0u);
  EXPECT_FALSE(two.duplicated);
}

TEST(SenzaCut, PagesItCannotCutStayAsTheyWere) {
  const std::vector<staff::MultiStaff> one{system_with({50, 150, 250}, std::vector<float>{100})};
  const sc::Streams two_systems = streams_of({"note_4 barline newline note_4 barline"});
  sc::SenzaResult r = sc::cut_voices(two_systems, one, true, true, true);
  EXPECT_EQ(r.voices, two_systems);
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: chunks=2 multi_staffs=1; no-op"));

  r = sc::cut_voices(two_systems, {system_with({50}, std::nullopt)}, true, true, true);
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: no MultiStaff has printed_barline_xs; no-op"));
  EXPECT_THAT(sc::cut_voices(two_systems, one, true, false, true).lines, IsEmpty());  // no lines without debug

  // The second voice has no cut symbol to move: the voices disagree and none is cut.
  const std::vector<staff::MultiStaff> grid{system_with({50, 100, 150, 200, 250, 300}, std::vector<float>{120, 175})};
  const sc::Streams voices = streams_of({"note_4 note_4 note_4 barline note_4 note_4 note_4 barline", "rest_1"});
  r = sc::cut_voices(voices, grid, true, true, true);
  EXPECT_EQ(r.voices, voices);
  EXPECT_EQ(r.lines.back(), "senza_cut: rewritten voices disagree on per-system inner counts; no-op");
}

TEST(SenzaCut, AStreamEndingInNewlineMatchesItsSystems) {
  const std::vector<staff::MultiStaff> systems{system_with({50, 100, 150, 200}, std::vector<float>{})};
  const sc::SenzaResult r =
      sc::cut_voices(streams_of({"note_4 note_4 barline note_4 note_4 barline newline"}), systems, true, false, true);
  EXPECT_EQ(rhythms(r.voices[0]), "note_4 note_4 note_4 note_4 barline newline");
}

}  // namespace
}  // namespace senza_cut_test
}  // namespace kyv::step10
