/*
 * Checks how confirm_cuts moves inner bar lines by note durations, system by system. A voice is
 * exact when its length divides evenly into its bars with an event starting at the cut. Once a
 * system's bar is settled, the remaining voices are cut nearest to it, or first lose a doubled
 * run, and a voice of rests gets one rest per bar. The two flags switch the report lines and the
 * dropping of doubled runs; the last argument holds the streams to compare against for an
 * unchanged cut.
 */
#include "step10/senza/senza_confirm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "step10/senza/senza_cut.hpp"

namespace kyv::step10 {
namespace senza_confirm_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::stream;
using music::testing::streams_of;
using music::testing::words;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace sc = senza_cut;

// Halves cut after a quarter, and halves already even.
constexpr const char* kMiscut = "note_4 barline note_4 note_4 note_4 barline";
// Like kMiscut's 1/4 + 3/4, this lasts 1 in two bars, so both voices ask for a bar of 1/2.
constexpr const char* kEven = "note_2 barline note_2 barline";
// 9/8 long: no even split, nearest 1/2 at its half note.
constexpr const char* kUneven = "note_4. note_8 barline note_2 note_8 barline";

// A bar length gets a token only if one plain or dotted rest in the table lasts exactly that long.
// No such rest lasts 5/8, and a system with that bar is left alone further down.
TEST(SenzaConfirm, BarRestTokens) {
  struct Case {
    Fraction bar;
    std::optional<std::string> token;
  };
  for (const Case& c :
       {Case{Fraction(2), "rest_0"}, Case{Fraction(3, 2), "rest_1."}, Case{Fraction(1), "rest_1"},
        Case{Fraction(3, 4), "rest_2."}, Case{Fraction(1, 2), "rest_2"}, Case{Fraction(3, 8), "rest_4."},
        Case{Fraction(1, 4), "rest_4"}, Case{Fraction(3, 16), "rest_8."}, Case{Fraction(1, 8), "rest_8"},
        Case{Fraction(3, 32), "rest_16."}, Case{Fraction(1, 16), "rest_16"}, Case{Fraction(5, 8), std::nullopt},
        Case{Fraction(1, 32), std::nullopt}, Case{Fraction(4), std::nullopt}})
    EXPECT_EQ(sc::bar_rest_token(c.bar), c.token) << c.bar.num << "/" << c.bar.den;
}

TEST(SenzaConfirm, PartsOfASystemRun) {
  const std::optional<sc::SystemParts> p = sc::parts_of_system(stream("clef_G2 note_4 doublebarline note_4 barline"));
  ASSERT_TRUE(p);
  EXPECT_EQ(rhythms(p->inner_cuts), "doublebarline");
  EXPECT_EQ(rhythms(p->events), "clef_G2 note_4 note_4 barline");
  // The closing bar line stays among the events, here at index 3, while inner cuts are held apart
  // with their own style. The rebuild below puts the stored doublebarline back in front of event
  // 2.
  EXPECT_EQ(p->closing_index, 3u);
  EXPECT_EQ(rhythms(sc::rebuild_with_cuts(*p, {2})), "clef_G2 note_4 doublebarline note_4 barline");
  // A repeat among the inner cuts, a note after the closing cut, a single cut.
  for (const char* run :
       {"note_4 repeatStart note_4 barline", "note_4 barline note_4 barline note_4", "note_4 barline"})
    EXPECT_FALSE(sc::parts_of_system(stream(run))) << run;
  const std::vector<sc::Boundary> b =
      sc::event_boundaries(*sc::parts_of_system(stream("note_4 chord note_8 note_2 barline note_4 barline")));
  ASSERT_EQ(b.size(), 2u);  // the chord counts once, at its shortest member
  // The index counts chord tokens too, which puts the half at 3. The start of the run and its
  // closing bar line are no boundaries, as a cut there would leave an empty bar.
  EXPECT_EQ(b[0].index, 3u);
  EXPECT_EQ(b[0].onset, Fraction(1, 8));
  EXPECT_EQ(b[1].onset, Fraction(5, 8));
}

TEST(SenzaConfirm, ThreeAskedTwoExactSettlesTheSystem) {
  const sc::SenzaResult r = sc::confirm_cuts(streams_of({kMiscut, kEven, kUneven}), true, true, {});
  // The inner bar line moves from 1/4 to 1/2. kUneven's own half would be 9/16, where no event
  // starts, so it follows the bar the two exact voices agree on.
  EXPECT_EQ(rhythms(r.voices[0]), "note_4 note_4 barline note_4 note_4 barline");
  EXPECT_EQ(rhythms(r.voices[1]), kEven);
  EXPECT_EQ(rhythms(r.voices[2]), kUneven);  // cut nearest 1/2: its half note
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=3 exact=2 nearest=1 echo=0 cut by duration"));
}

TEST(SenzaConfirm, SystemsTheEvenPassLeaves) {
  struct Case {
    std::vector<std::string> voices;
    std::string line;
  };
  for (const Case& c : {
           // One exact voice of two doesn't settle the bar. In the last row the voice is exact,
           // 5/4 cut into two bars of 5/8, yet the system still stays.
           Case{{kMiscut, kUneven}, "asked=2 exact=1 nearest=0 echo=0 left as the grid cut it"},
           // Bars of 1/2 against bars of 3/4.
           Case{{kMiscut, "note_2. barline note_2. barline"},
                "asked=2 exact=2 nearest=0 echo=0 left as the grid cut it"},
           // Bars of 5/8 have no rest token.
           Case{{"note_2 barline note_8 note_2 note_8 barline"},
                "asked=1 exact=1 nearest=0 echo=0 left as the grid cut it"},
       }) {
    const sc::Streams voices = streams_of(c.voices);
    const sc::SenzaResult r = sc::confirm_cuts(voices, true, true, {});
    EXPECT_EQ(r.voices, voices) << c.line;
    EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: " + c.line));
  }
  // The cut changed nothing: the decoder's bars stand.
  const sc::Streams voices = streams_of({kMiscut, kEven});
  const sc::SenzaResult r = sc::confirm_cuts(voices, true, true, voices);
  EXPECT_EQ(r.voices, voices);
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=0 exact=0 nearest=0 echo=0 left as the decoder "
                                   "cut it"));
  EXPECT_THAT(sc::confirm_cuts({}, true, true, {}).lines, IsEmpty());
}

TEST(SenzaConfirm, ADoubledQuarterIsDroppedEvenWhenItsMarksDiffer) {
  const std::string echo = "note_4:C4 note_4:D4 note_4:D4+tenuto barline note_4:E4 note_4:F4 barline";
  // The voice lasts 5/4, a quarter more than two bars of 1/2. The later copy goes, tenuto
  // included, and both bar lines end up last, leaving the inner one still to be placed.
  EXPECT_EQ(words(*sc::drop_echo(stream(echo), Fraction(1, 4))),
            "note_4 note_4:D4 note_4:E4 note_4:F4 barline barline");
  sc::SenzaResult r = sc::confirm_cuts(streams_of({kMiscut, kEven, echo}), true, true, {});
  EXPECT_EQ(words(r.voices[2]), "note_4 note_4:D4 barline note_4:E4 note_4:F4 barline");
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=3 exact=2 nearest=0 echo=1 cut by duration"));
  // With the echo off the voice is cut nearest the bar and keeps its copy.
  r = sc::confirm_cuts(streams_of({kMiscut, kEven, echo}), true, false, {});
  EXPECT_EQ(words(r.voices[2]), "note_4 note_4:D4 barline note_4:D4+tenuto note_4:E4 note_4:F4 barline");
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=3 exact=2 nearest=1 echo=0 cut by duration"));
}

TEST(SenzaConfirm, TwoDifferentDoubledRunsDropNone) {
  const std::string twice = "note_4:C4 note_4:C4 note_4:D4 note_4:D4 barline note_4:E4 barline";
  // Both the C4 pair and the D4 pair would account for the extra quarter, so neither is taken out.
  // The voice is cut nearest 1/2 instead and keeps all five notes.
  EXPECT_FALSE(sc::drop_echo(stream(twice), Fraction(1, 4)));
  EXPECT_FALSE(sc::echo_split(stream(twice), Fraction(1, 2)));
  const sc::SenzaResult r = sc::confirm_cuts(streams_of({kMiscut, kEven, twice}), true, true, {});
  EXPECT_EQ(words(r.voices[2]), "note_4 note_4 barline note_4:D4 note_4:D4 note_4:E4 barline");
}

TEST(SenzaConfirm, RestsOfASettledSystemFillEachBar) {
  const sc::SenzaResult r =
      sc::confirm_cuts(streams_of({kMiscut, kEven, "rest_4 rest_4:D4 barline rest_4 barline"}), false, true, {});
  // The decoded rests add up to only 3/4. They are replaced, not moved: each bar gets the one rest
  // that lasts the settled 1/2.
  EXPECT_EQ(rhythms(r.voices[2]), "rest_2 barline rest_2 barline");
  EXPECT_THAT(r.lines, IsEmpty());
}

TEST(SenzaConfirm, ARepeatAmongTheInnerCutsIsNeverMoved) {
  const std::string repeat = "note_4 repeatStart note_4 note_4 note_4 barline";
  const sc::SenzaResult r = sc::confirm_cuts(streams_of({kMiscut, kEven, repeat}), true, true, {});
  // By duration this voice would divide into halves, but the repeat keeps its place after the
  // first quarter and the voice isn't counted in asked.
  EXPECT_EQ(rhythms(r.voices[2]), rhythms(stream(repeat)));
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=2 exact=2 nearest=0 echo=0 cut by duration"));
}

TEST(SenzaConfirm, TheNearestPassCutsOtherSystemsAtThePageBar) {
  // System 0 settles at 1/2; in system 1 neither voice divides evenly (9/8
  // each): the first is cut nearest 1/2, the second loses its doubled eighth.
  const sc::SenzaResult r =
      sc::confirm_cuts(streams_of({std::string(kMiscut) + " newline note_4. barline note_8 note_2 note_8 barline",
                                   std::string(kEven) + " newline note_4. note_8 note_8 barline note_2 barline"}),
                       true, true, {});
  EXPECT_EQ(rhythms(r.voices[0]),
            "note_4 note_4 barline note_4 note_4 barline newline note_4. note_8 barline note_2 note_8 barline");
  // Dropping one of the two eighths takes 9/8 down to 1, which divides at 1/2. With exact=0 this
  // system has no bar of its own and borrows the one from system 0.
  EXPECT_EQ(rhythms(r.voices[1]), "note_2 barline note_2 barline newline note_4. note_8 barline note_2 barline");
  EXPECT_THAT(r.lines, ElementsAre("senza_cut: even system 0: asked=2 exact=2 nearest=0 echo=0 cut by duration",
                                   "senza_cut: even system 1: asked=2 exact=0 nearest=1 echo=1 cut nearest the page's "
                                   "bar"));
}

}  // namespace
}  // namespace senza_confirm_test
}  // namespace kyv::step10
