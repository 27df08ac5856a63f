/*
 * Feeds short pages to grace_fill and dashed_barline and compares the rewritten streams and log
 * lines with expected text. gf::run measures a bar with graces against the other voices, turns the
 * graces into plain notes where they make up the missing length, and logs a verdict. For
 * dashed_barline, dashed_page builds a one-system page, mark_streams pairs its dashed lines with
 * decoded bar line symbols, and dashed_flags reads the marks back.
 */
#include "step10/senza/grace_fill.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"
#include "step10/senza/cut_tokens.hpp"

namespace kyv::step10 {
namespace grace_fill_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::streams_of;
using music::testing::words;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace gf = grace_fill;
namespace db = dashed_barline;

// Lasts 1/2 by its plain notes and 5/8 with the grace counted. The verdicts below turn on which of
// the two the soprano's bar equals: 5/8 fills, 1/2 fits, and a whole note matches neither.
constexpr const char* kAlto = "note_4 note_4 note_8G barline";

TEST(GraceFill, VerdictsOfTheAltosGraceBar) {
  struct Case {
    const char* soprano;
    const char* alto_after;
    const char* line;
  };
  for (const Case& c : {
           // Only this soprano, five eighths long, changes the alto. A soprano of rests alone, or
           // one with a grace of its own, can't serve as a witness.
           Case{"note_8 note_8 note_8 note_8 note_8 barline", "note_4 note_4 note_8 barline",
                "grace_fill: system 0 bar 0 voice 1: fills"},
           Case{"note_4 note_4 barline", kAlto, "grace_fill: system 0 bar 0 voice 1: fits"},
           Case{"rest_2 barline", kAlto, "grace_fill: system 0 bar 0 voice 1: no-witness"},
           Case{"note_4 note_8G barline", kAlto, "grace_fill: system 0 bar 0 voice 1: no-witness"},
           Case{"note_1 barline", kAlto, "grace_fill: system 0 bar 0 voice 1: short"},
       }) {
    const StreamsAndLines r = gf::run(streams_of({c.soprano, kAlto}), true);
    EXPECT_EQ(rhythms(r.streams[1]), c.alto_after) << c.soprano;
    ASSERT_FALSE(r.log_lines.empty()) << c.soprano;
    EXPECT_EQ(r.log_lines.back(), c.line);
  }
  const Streams page = streams_of({"note_8 note_8 note_8 note_8 note_8 barline", kAlto});
  // With the second argument false the rewriting is off too, not just the log: this same page
  // fills when it is true.
  EXPECT_EQ(gf::run(page, false).streams, page);
  EXPECT_THAT(gf::run(page, false).log_lines, IsEmpty());
  EXPECT_THAT(gf::run(streams_of({kAlto}), true).log_lines, IsEmpty());
  // Different numbers of systems.
  const Streams uneven = streams_of({"note_8 note_8 note_8 note_8 note_8 barline newline note_4 barline", kAlto});
  EXPECT_EQ(gf::run(uneven, true).streams, uneven);
  EXPECT_THAT(gf::run(uneven, true).log_lines, IsEmpty());
}

TEST(GraceFill, GraceGroups) {
  // A chord of two graces adds its shorter value once; a mixed chord adds nothing.
  gf::GraceBar b = gf::grace_bar(music::testing::stream("note_4 note_8G chord note_16G barline"));
  EXPECT_TRUE(b.has_grace);
  // The graces sound together, so the shorter of 1/8 and 1/16 counts. The length below leaves it
  // out and stays at the plain quarter.
  EXPECT_EQ(b.grace, Fraction(1, 16));
  EXPECT_EQ(b.length, Fraction(1, 4));
  b = gf::grace_bar(music::testing::stream("note_4 note_8G chord note_8 barline"));
  EXPECT_FALSE(b.has_grace);
  EXPECT_EQ(b.grace, Fraction(0));
  EXPECT_EQ(gf::witness_length(music::testing::stream("rest_4 rest_4")), std::nullopt);
  EXPECT_EQ(gf::witness_length(music::testing::stream("note_4 rest_4")), Fraction(1, 2));
}

TEST(GraceFill, APromotionTakesEveryGraceNoteOfTheSliceMixedChordsIncluded) {
  // The timeline gives the bar 1/4 and its lone grace adds 1/8 (the chord of
  // a grace and a quarter is no grace group): it fills the 3/8 witness. The promotion then takes the chord's grace too,
  // so the bar comes out 5/8 long, past its witness.
  const StreamsAndLines r =
      gf::run(streams_of({"note_4 note_8 barline", "note_8G note_4 note_4G chord note_4 barline"}), true);
  EXPECT_THAT(r.log_lines, ElementsAre("grace_fill: system 0 bar 0 voice 1: fills"));
  EXPECT_EQ(rhythms(r.streams[1]), "note_8 note_4 note_4 chord note_4 barline");
  // 1/8 + 1/4 + 1/4, the chord counted once. The verdict rests on the length before promotion, so
  // "fills" doesn't promise a bar equal to its witness.
  EXPECT_EQ(gf::bar_length(r.streams[1]), Fraction(5, 8));
}

TEST(GraceFill, APromotedBarWitnessesTheTracksAfterIt) {
  // Voice 0 fills against voice 2; voice 1 then has both as witnesses.
  const StreamsAndLines r =
      gf::run(streams_of({"note_4 note_4G barline", "note_4. note_8G barline", "note_2 barline"}), true);
  // Each bar reaches 1/2 only with its grace: 1/4 + 1/4 for voice 0, 3/8 + 1/8 for voice 1.
  EXPECT_THAT(r.log_lines,
              ElementsAre("grace_fill: system 0 bar 0 voice 0: fills", "grace_fill: system 0 bar 0 voice 1: fills"));
  EXPECT_EQ(rhythms(r.streams[0]), "note_4 note_4 barline");
  EXPECT_EQ(rhythms(r.streams[1]), "note_4. note_8 barline");
}

TEST(GraceFill, TwoVoicesInOneStream) {
  const StreamsAndLines r =
      gf::run(streams_of({"note_2 chord note_4@lower note_8G@lower note_8G barline", "note_4 note_8 barline"}), true);
  // Each voice of the stream is judged apart against the other stream's 3/8. The lower one gets
  // there with its grace, 1/4 + 1/8, and only its grace is promoted; the upper one's half matches
  // neither with nor without its grace.
  EXPECT_THAT(r.log_lines, ElementsAre("grace_fill: system 0 bar 0 voice 0 upper: short",
                                       "grace_fill: system 0 bar 0 voice 0 lower: fills"));
  EXPECT_EQ(words(r.streams[0]), "note_2 chord note_4@lower note_8@lower note_8G barline");
}

// One system, heads at 50 to 350 (unit 10), bar lines printed at the xs given.
Systems dashed_page(std::vector<float> printed, std::vector<float> dashed, bool closing = false) {
  staff::Staff s = fixtures::staff_with_heads({{50, 5}, {150, 5}, {250, 5}, {350, 5}});
  s.printed_barlines = std::move(printed);
  s.dashed_barline_xs = std::move(dashed);
  s.closing_barline_dashed = closing;
  return fixtures::systems_of({{s}});
}

std::vector<bool> dashed_flags(const music::SymbolStream& s) {
  std::vector<bool> out;
  for (const music::EncodedSymbol& e : s)
    if (is_cut_token(e)) out.push_back(e.marked_bar_line);
  return out;
}

TEST(DashedBarline, TheDashedPrintedBarLinesMarkTheirSymbols) {
  const char* four = "note_4 barline note_4 barline note_4 barline note_4 barline";
  const char* five = "note_4 barline note_4 barline note_4 barline note_4 barline note_4 barline";
  struct Case {
    const char* what;
    Systems systems;
    const char* stream;
    std::vector<bool> flags;
  };
  for (const Case& c : {
           // Three inner lines and the closing one give four places, so four decoded symbols pair
           // in order and 200.3 marks the second. Five symbols can't be paired, and then only a
           // dashed closing line still marks the last one. A line at 380 has no head to its right
           // and isn't counted; a repeatEnd holds its place but takes no mark.
           Case{"the second of three", dashed_page({100, 200, 300}, {200.3f}), four, {false, true, false, false}},
           Case{"five decoded", dashed_page({100, 200, 300}, {200.3f}), five, {false, false, false, false, false}},
           Case{"five decoded, closing dashed",
                dashed_page({100, 200, 300}, {200.3f}, true),
                five,
                {false, false, false, false, true}},
           Case{"read as a repeat",
                dashed_page({100, 200, 300}, {200.0f}),
                "note_4 barline note_4 repeatEnd note_4 barline note_4 barline",
                {false, false, false, false}},
           Case{"a one-sided line takes no place",
                dashed_page({100, 200, 300, 380}, {200.0f}),
                four,
                {false, true, false, false}},
           Case{"0.6 px off", dashed_page({100, 200, 300}, {200.6f}), four, {false, false, false, false}},
           Case{"no dashed line", dashed_page({100, 200, 300}, {}), four, {false, false, false, false}},
       }) {
    const Streams out = db::mark_streams(streams_of({c.stream, std::string(c.stream) + " newline note_4"}), c.systems);
    EXPECT_EQ(dashed_flags(out[0]), c.flags) << c.what;
    for (const bool f : dashed_flags(out[1])) EXPECT_FALSE(f) << c.what;  // two systems against one
  }
  // The last argument is the number of decoded inner symbols, and the result has one entry more,
  // for the closing line. Where the counts differ, 2 flags against 3 symbols, the inner flags all
  // become false.
  EXPECT_THAT(db::with_closing({{true, false}, true}, 2), ElementsAre(true, false, true));
  EXPECT_THAT(db::with_closing({{true, false}, false}, 3), ElementsAre(false, false, false, false));
  EXPECT_THAT(db::with_closing({{}, true}, 0), ElementsAre(true));
}

}  // namespace
}  // namespace grace_fill_test
}  // namespace kyv::step10
