#include "step10/ink/pitch_geometry.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace pitch_geometry_test {
namespace {

using music::testing::stream;
using music::testing::words;
using pitch_geometry::KeyAlterations;

// Under a treble clef, a stream and heads at staff positions 100 px apart.
struct Case {
  const char* decoded;
  std::vector<std::pair<float, std::int32_t>> heads;
  bool slipped_sign;
  const char* corrected;  // the stream's words afterwards
  const char* line;       // the one log line, or ""
};

void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    const PitchGeometryResult r =
        pitch_geometry_rule(stream(c.decoded), fixtures::staff_with_heads(c.heads), true, c.slipped_sign);
    EXPECT_EQ(words(r.stream), c.corrected) << c.decoded;
    const std::string line = c.line;
    EXPECT_EQ(r.log_lines, line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line}) << c.decoded;
    EXPECT_EQ(r.respelled, line.empty() ? 0u : 1u) << c.decoded;
  }
}

TEST(PitchGeometry, ANoteFarAboveItsHeadTakesTheHeadsPitchInTheKey) {
  const Case cases[] = {
      {"clef_G2 note_4:B5", {{100, 5}}, true, "clef_G2 note_4:B4", "pitch_geometry: B5 pos 12 -> B4 pos 5 (d=-7)"},
      {"clef_G2 note_4:B5", {{100, 8}}, true, "clef_G2 note_4:B5", ""},   // d = -4: near enough
      {"clef_G2 note_4:D4", {{100, 10}}, true, "clef_G2 note_4:D4", ""},  // below its head: never raised
      // The key in force spells the head: F5 in one sharp.
      {"clef_G2 keySignature_1 note_4:A6",
       {{100, 9}},
       true,
       "clef_G2 keySignature_1 note_4:F5~#",
       "pitch_geometry: A6 pos 18 -> F5# pos 9 (d=-9)"},
      // One of two notes settled on its head: the other follows the head left.
      {"clef_G2 note_4:E4 chord note_4:C6",
       {{100, 1}, {100, 7}},
       true,
       "clef_G2 note_4:E4 chord note_4:D5",
       "pitch_geometry: C6 pos 13 -> D5 pos 7 (d=-6)"},
      // Neither of two settled, or more notes than heads: left.
      {"clef_G2 note_4:E4 chord note_4:C6", {{100, 3}, {100, 5}}, true, "clef_G2 note_4:E4 chord note_4:C6", ""},
      {"clef_G2 note_4:E4 chord note_4:C6", {{100, 1}}, true, "clef_G2 note_4:E4 chord note_4:C6", ""},
      // Without a clef nothing is spelled.
      {"note_4:B5", {{100, 5}}, true, "note_4:B5", ""},
      // The slipped sign: E#4 one step under a head where one sharp gives F#.
      {"clef_G2 keySignature_1 note_4:E4~#",
       {{100, 2}},
       true,
       "clef_G2 keySignature_1 note_4:F4~#",
       "pitch_geometry: E4 pos 1 -> F4# pos 2 (d=1)"},
      {"clef_G2 keySignature_1 note_4:E4~#", {{100, 2}}, false, "clef_G2 keySignature_1 note_4:E4~#", ""},
      {"clef_G2 note_4:E4~#", {{100, 2}}, true, "clef_G2 note_4:E4~#", ""},  // C major gives F no sharp
      // Already the head's spelling: nothing to count.
      {"clef_G2 note_4:B4", {{100, 5}, {200, 5}}, true, "clef_G2 note_4:B4", ""},
      // Onsets meet their own heads across bar lines.
      {"clef_G2 note_4:B4 barline note_4:G6",
       {{100, 5}, {200, 3}},
       true,
       "clef_G2 note_4:B4 barline note_4:G4",
       "pitch_geometry: G6 pos 17 -> G4 pos 3 (d=-14)"},
  };
  expect_cases(cases);
  // Without the log flag the same change and no line.
  const PitchGeometryResult quiet =
      pitch_geometry_rule(stream("clef_G2 note_4:B5"), fixtures::staff_with_heads({{100, 5}}), false, true);
  EXPECT_EQ(words(quiet.stream), "clef_G2 note_4:B4");
  EXPECT_TRUE(quiet.log_lines.empty());
}

// The decoder reads nothing past the second ledger line (position 13 above a
// five-line staff, -3 below): heads printed further out are moved to.
TEST(PitchGeometry, AHeadPastTheSecondLedgerLineTakesTheNoteReadNearerTheStaff) {
  const Case cases[] = {
      // E6 on the third ledger line above and F6 over it, both read as C6.
      {"clef_G2 note_4:C6", {{100, 15}}, true, "clef_G2 note_4:E6", "pitch_geometry: C6 pos 13 -> E6 pos 15 (d=2)"},
      {"clef_G2 note_4:C6", {{100, 16}}, true, "clef_G2 note_4:F6", "pitch_geometry: C6 pos 13 -> F6 pos 16 (d=3)"},
      // In two sharps the read C#6 over a head on D6's place is D6 plain.
      {"clef_G2 keySignature_2 note_4:C6~#",
       {{100, 14}},
       true,
       "clef_G2 keySignature_2 note_4:D6",
       "pitch_geometry: C6 pos 13 -> D6 pos 14 (d=1)"},
      // Under the bass clef: A1 under its third ledger line below, read as C2.
      {"clef_F4 note_4:C2", {{100, -5}}, true, "clef_F4 note_4:A1", "pitch_geometry: C2 pos -3 -> A1 pos -5 (d=-2)"},
      // Inside the decoder's reach, or a head further in: the near rule holds
      // for an open head.
      {"clef_G2 note_2:A5", {{100, 13}}, true, "clef_G2 note_2:A5", ""},
      {"clef_G2 note_2:C6", {{100, 12}}, true, "clef_G2 note_2:C6", ""},
      {"clef_F4 note_2:C2", {{100, -2}}, true, "clef_F4 note_2:C2", ""},
      // A bass octave G1 and C2 read a fourth high as C2 and D2: C2 settles on
      // its head, and D2 goes out to G1.
      {"clef_F4 note_4:C2 chord note_4:D2",
       {{100, -6}, {100, -3}},
       true,
       "clef_F4 note_4:C2 chord note_4:G1",
       "pitch_geometry: D2 pos -2 -> G1 pos -6 (d=-4)"},
      // A head far above a note read inside the staff may be a neighbouring
      // staff's: the note stays; read off the staff, it moves.
      {"clef_G2 note_4:C5", {{100, 17}}, true, "clef_G2 note_4:C5", ""},
      {"clef_G2 note_4:G5", {{100, 17}}, true, "clef_G2 note_4:G6", "pitch_geometry: G5 pos 10 -> G6 pos 17 (d=7)"},
      // A chord's head settled on its own note is not taken twice.
      {"clef_G2 note_4:E5 chord note_4:C6",
       {{100, 8}, {100, 15}},
       true,
       "clef_G2 note_4:E5 chord note_4:E6",
       "pitch_geometry: C6 pos 13 -> E6 pos 15 (d=2)"},
  };
  expect_cases(cases);
}

// One note left over a step or two from the one head left stands where its
// head does when the head is solid and the note was read without a sign; an
// open head, a note read with a sign, three steps, or two notes left over
// keep the near rule.
TEST(PitchGeometry, ALoneSolidHeadGivesItsNoteItsPlace) {
  const Case cases[] = {
      {"clef_G2 note_4:C5", {{100, 5}}, true, "clef_G2 note_4:B4", "pitch_geometry: C5 pos 6 -> B4 pos 5 (d=-1)"},
      {"clef_G2 note_8:A4", {{100, 6}}, true, "clef_G2 note_8:C5", "pitch_geometry: A4 pos 4 -> C5 pos 6 (d=2)"},
      {"clef_G2 note_16:C4", {{100, 0}}, true, "clef_G2 note_16:D4", "pitch_geometry: C4 pos -1 -> D4 pos 0 (d=1)"},
      // Spelled in the key: G5 over the fifth line's head is F#5 in one sharp.
      {"clef_G2 keySignature_1 note_4:G5",
       {{100, 9}},
       true,
       "clef_G2 keySignature_1 note_4:F5~#",
       "pitch_geometry: G5 pos 10 -> F5# pos 9 (d=-1)"},
      // In a chord one note settles on its head and the other takes the head
      // left over.
      {"clef_G2 note_4:E4 chord note_4:A4",
       {{100, 1}, {100, 5}},
       true,
       "clef_G2 note_4:E4 chord note_4:B4",
       "pitch_geometry: A4 pos 4 -> B4 pos 5 (d=1)"},
      // Three steps off, an open head, a sign read, two notes left over:
      // left as read.
      {"clef_G2 note_4:E5", {{100, 5}}, true, "clef_G2 note_4:E5", ""},
      {"clef_G2 note_2:C5", {{100, 5}}, true, "clef_G2 note_2:C5", ""},
      {"clef_G2 note_1:C5", {{100, 5}}, true, "clef_G2 note_1:C5", ""},
      {"clef_G2 note_4:C5~#", {{100, 5}}, false, "clef_G2 note_4:C5~#", ""},
      {"clef_G2 note_4:C5~N", {{100, 5}}, false, "clef_G2 note_4:C5~N", ""},
      {"clef_G2 note_4:E4 chord note_4:A4 chord note_4:D5",
       {{100, 1}, {100, 5}, {100, 8}},
       true,
       "clef_G2 note_4:E4 chord note_4:A4 chord note_4:D5",
       ""},
  };
  expect_cases(cases);
}

// A chord whose other notes settled on their heads, with more heads left
// than notes (a note the decoder missed): the note left over goes to a head
// one step off it while no other head left stands within two steps of it.
TEST(PitchGeometry, ANoteLeftOverBesideAMissedNotesHeadGoesToItsOwn) {
  const Case cases[] = {
      {"clef_G2 note_4:E4 chord note_4:A4",
       {{100, 1}, {100, 5}, {100, 9}},
       true,
       "clef_G2 note_4:E4 chord note_4:B4",
       "pitch_geometry: A4 pos 4 -> B4 pos 5 (d=1)"},
      {"clef_G2 note_4:E4 chord note_4:A4",
       {{100, 1}, {100, 3}, {100, 9}},
       true,
       "clef_G2 note_4:E4 chord note_4:G4",
       "pitch_geometry: A4 pos 4 -> G4 pos 3 (d=-1)"},
      // no note settled: nothing says which head is the note's
      {"clef_G2 note_4:A4", {{100, 5}, {100, 9}}, true, "clef_G2 note_4:A4", ""},
      // another head left two steps off, or the nearest two off: as read
      {"clef_G2 note_4:E4 chord note_4:A4",
       {{100, 1}, {100, 5}, {100, 2}},
       true,
       "clef_G2 note_4:E4 chord note_4:A4",
       ""},
      {"clef_G2 note_4:E4 chord note_4:A4",
       {{100, 1}, {100, 6}, {100, 10}},
       true,
       "clef_G2 note_4:E4 chord note_4:A4",
       ""},
      // an open head on a lone staff stays as read
      {"clef_G2 note_2:E4 chord note_2:A4",
       {{100, 1}, {100, 5}, {100, 9}},
       true,
       "clef_G2 note_2:E4 chord note_2:A4",
       ""},
  };
  expect_cases(cases);
}

// Two notes of an onset over its two heads, neither on one: each a step or
// two off goes to the head in the same order; one further off, an open head
// or a sign read leaves both as read.
TEST(PitchGeometry, TwoNotesBesideTheirTwoHeadsGoToThemInOrder) {
  struct TwoCase {
    const char* decoded;
    std::vector<std::pair<float, std::int32_t>> heads;
    const char* corrected;
    std::size_t respelled;
  };
  const TwoCase cases[] = {
      {"clef_G2 note_4:F4 chord note_4:A4", {{100, 5}, {100, 3}}, "clef_G2 note_4:G4 chord note_4:B4", 2},
      {"clef_G2 note_8:A4 chord note_8:F4", {{100, 1}, {100, 6}}, "clef_G2 note_8:C5 chord note_8:E4", 2},
      {"clef_G2 note_4:F4 chord note_4:A4", {{100, 5}, {100, 7}}, "clef_G2 note_4:F4 chord note_4:A4", 0},
      {"clef_G2 note_2:F4 chord note_2:A4", {{100, 3}, {100, 5}}, "clef_G2 note_2:F4 chord note_2:A4", 0},
      {"clef_G2 note_4:F4~# chord note_4:A4", {{100, 3}, {100, 5}}, "clef_G2 note_4:F4~# chord note_4:A4", 0},
  };
  for (const TwoCase& c : cases) {
    const PitchGeometryResult r =
        pitch_geometry_rule(stream(c.decoded), fixtures::staff_with_heads(c.heads), true, true);
    EXPECT_EQ(words(r.stream), c.corrected) << c.decoded;
    EXPECT_EQ(r.respelled, c.respelled) << c.decoded;
  }
}

// A braced pair read as one staff of ten lines: the upper staff's lines at
// 100 to 140, the lower's at 190 to 230, unit 10. Each head holds its own
// staff's position (bottom line 1), as the staff reading places heads on the
// two staves before it fuses them.
staff::Staff pair_with_heads(const std::vector<std::pair<float, std::int32_t>>& upper,
                             const std::vector<std::pair<float, std::int32_t>>& lower) {
  std::vector<float> ys = fixtures::lines(100.0f, 10.0f);
  for (float y : fixtures::lines(190.0f, 10.0f)) ys.push_back(y);
  staff::Staff s = fixtures::straight_staff(0, 400, ys);
  s.unit = 10.0f;
  s.grand_staff = true;
  for (const auto& [x, p] : upper)
    s.symbols.push_back(fixtures::head_note(x, 140.0f - static_cast<float>(p - 1) * 5.0f, p));
  for (const auto& [x, p] : lower)
    s.symbols.push_back(fixtures::head_note(x, 230.0f - static_cast<float>(p - 1) * 5.0f, p));
  return s;
}

TEST(PitchGeometry, EachHalfOfAPairIsReadAgainstItsOwnHeadsAndClef) {
  struct PairCase {
    const char* decoded;
    std::vector<std::pair<float, std::int32_t>> upper, lower;
    const char* corrected;
  };
  const PairCase cases[] = {
      // The upper half's note far above its head comes down; the lower's
      // stands on its own head.
      {"clef_G2@upper clef_F4@lower note_4:B5 chord note_4:D3@lower",
       {{100, 5}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D3@lower"},
      // The lower half's head on its middle line is D3 under the bass clef
      // (B4 were it spelled under the upper half's treble clef).
      {"clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D4@lower",
       {{100, 5}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D3@lower"},
      // The lower half changes from treble to bass clef inside the line: its
      // middle line is B4 before the change and D3 after it.
      {"clef_G2@upper clef_G2@lower note_4:G4 chord note_4:B5@lower clef_F4@lower note_4:G4 chord note_4:B4@lower",
       {{100, 3}, {200, 3}},
       {{100, 5}, {200, 5}},
       "clef_G2@upper clef_G2@lower note_4:G4 chord note_4:B4@lower clef_F4@lower note_4:G4 chord note_4:D3@lower"},
      // Past the pair's outer ledger lines a head takes the note read nearer
      // the staff; in the gap between the staves it may be the other
      // staff's, and only a note read on the second ledger line moves.
      {"clef_G2@upper clef_F4@lower note_4:C6 chord note_4:C2@lower",
       {{100, 15}},
       {{100, -5}},
       "clef_G2@upper clef_F4@lower note_4:E6 chord note_4:A1@lower"},
      {"clef_G2@upper clef_G2@lower note_4:E5 chord note_4:G4@lower",
       {{100, 8}},
       {{100, 14}},
       "clef_G2@upper clef_G2@lower note_4:E5 chord note_4:G4@lower"},
      {"clef_G2@upper clef_G2@lower note_4:E5 chord note_4:C6@lower",
       {{100, 8}},
       {{100, 14}},
       "clef_G2@upper clef_G2@lower note_4:E5 chord note_4:D6@lower"},
      // Above the pair stand only its own heads: E6 on the third ledger line
      // read as G4 inside the upper staff goes out to its head; read as F5,
      // five steps under it, it is near enough and stays.
      {"clef_G2@upper clef_F4@lower note_4:G4 chord note_4:D3@lower",
       {{100, 15}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_4:E6 chord note_4:D3@lower"},
      {"clef_G2@upper clef_F4@lower note_4:F5 chord note_4:D3@lower",
       {{100, 14}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_4:F5 chord note_4:D3@lower"},
      // Under the pair the same head past the lower staff's second ledger
      // line below is no different: a note read far above it comes down.
      {"clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D3@lower",
       {{100, 5}},
       {{100, -5}},
       "clef_G2@upper clef_F4@lower note_4:B4 chord note_4:A1@lower"},
      // The lower half's note read a step above its solid head on the middle
      // line goes to it: D3 under the bass clef.
      {"clef_G2@upper clef_F4@lower note_4:B4 chord note_4:E3@lower",
       {{100, 5}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D3@lower"},
      // In a pair an open head counts too: the lower half's half note read
      // as E3 over its head on the middle line is D3; two steps up, A2 over
      // the head under the bottom line is F2.
      {"clef_G2@upper clef_F4@lower note_2:B4 chord note_2:E3@lower",
       {{100, 5}},
       {{100, 5}},
       "clef_G2@upper clef_F4@lower note_2:B4 chord note_2:D3@lower"},
      {"clef_G2@upper clef_F4@lower note_2:B4 chord note_2:A2@lower",
       {{100, 5}},
       {{100, 0}},
       "clef_G2@upper clef_F4@lower note_2:B4 chord note_2:F2@lower"},
      // A head of the other staff never corrects a half: no lower head here.
      {"clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D5@lower",
       {{100, 5}, {102, 3}},
       {},
       "clef_G2@upper clef_F4@lower note_4:B4 chord note_4:D5@lower"},
  };
  for (const PairCase& c : cases) {
    const PitchGeometryResult r =
        pitch_geometry_rule(stream(c.decoded), pair_with_heads(c.upper, c.lower), false, true);
    EXPECT_EQ(words(r.stream), c.corrected) << c.decoded;
  }
}

// A chord of a pair's half whose other members stand on their heads: the
// members read off every head, as many as the heads left, go to those heads
// in order when each is a step or two off. One further off, one read with a
// sign, fewer heads left than notes, or a lone staff leave the chord as read.
TEST(PitchGeometry, AChordOfAPairsHalfReadOffItsHeadsTakesTheHeadsLeftInOrder) {
  struct ChordCase {
    const char* decoded;
    std::vector<std::pair<float, std::int32_t>> upper, lower;
    const char* corrected;
    std::size_t respelled;
  };
  const ChordCase cases[] = {
      // E4 B4 E5 printed, read E4 C5 D5: C5 and D5 go down and up a step.
      {"clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       {{100, 1}, {100, 5}, {100, 8}},
       {},
       "clef_G2@upper clef_F4@lower note_8:E4 chord note_8:B4 chord note_8:E5",
       2},
      // Under the bass clef, open heads too: G2 C3 G3 printed, read G2 D3 F3.
      {"clef_G2@upper clef_F4@lower note_2:G2@lower chord note_2:D3@lower chord note_2:F3@lower",
       {},
       {{100, 1}, {100, 4}, {100, 8}},
       "clef_G2@upper clef_F4@lower note_2:G2@lower chord note_2:C3@lower chord note_2:G3@lower",
       2},
      // Two steps each way, in a key: A3 F#4 read as C4 D4 in one sharp.
      {"clef_G2@upper clef_F4@lower keySignature_1 note_4:E3@lower chord note_4:C4@lower chord note_4:D4@lower",
       {},
       {{100, 6}, {100, 9}, {100, 14}},
       "clef_G2@upper clef_F4@lower keySignature_1 note_4:E3@lower chord note_4:A3@lower chord note_4:F4~#@lower",
       2},
      // Three steps off, a sign read, a head left short, two heads in one place.
      {"clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       {{100, 1}, {100, 5}, {100, 10}},
       {},
       "clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       0},
      {"clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5~# chord note_8:D5",
       {{100, 1}, {100, 5}, {100, 8}},
       {},
       "clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5~# chord note_8:D5",
       0},
      {"clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       {{100, 1}, {100, 5}},
       {},
       "clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       0},
      {"clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       {{100, 1}, {96, 5}, {104, 5}},
       {},
       "clef_G2@upper clef_F4@lower note_8:E4 chord note_8:C5 chord note_8:D5",
       0},
  };
  for (const ChordCase& c : cases) {
    const PitchGeometryResult r =
        pitch_geometry_rule(stream(c.decoded), pair_with_heads(c.upper, c.lower), false, true);
    EXPECT_EQ(words(r.stream), c.corrected) << c.decoded;
    EXPECT_EQ(r.respelled, c.respelled) << c.decoded;
  }
  // The same chord on a lone staff keeps the near rules: left as read.
  const PitchGeometryResult lone =
      pitch_geometry_rule(stream("clef_G2 note_8:E4 chord note_8:C5 chord note_8:D5"),
                          fixtures::staff_with_heads({{100, 1}, {100, 5}, {100, 8}}), false, true);
  EXPECT_EQ(words(lone.stream), "clef_G2 note_8:E4 chord note_8:C5 chord note_8:D5");
}

TEST(PitchGeometry, StavesItCannotReadAreLeftAlone) {
  const staff::Staff plain = fixtures::staff_with_heads({{100, 5}});
  staff::Staff ten_line = plain;
  ten_line.grand_staff = true;
  staff::Staff one_line = plain;
  one_line.kind = staff::StaffKind::one_line;
  staff::Staff bare = plain;
  bare.samples.clear();
  staff::Staff four = plain;
  four.samples.front().ys.pop_back();
  staff::Staff no_unit = plain;
  no_unit.unit = 0.0f;
  for (const staff::Staff* s : {&ten_line, &one_line, &bare, &four, &no_unit}) {
    const PitchGeometryResult r = pitch_geometry_rule(stream("clef_G2 note_4:B5"), *s, true, true);
    EXPECT_EQ(words(r.stream), "clef_G2 note_4:B5");
    EXPECT_TRUE(r.log_lines.empty());
  }
}

TEST(PitchGeometry, KeySignaturesReadWithoutFailing) {
  struct KeyCase {
    const char* token;
    KeyAlterations key;  // C D E F G A B
  };
  const KeyCase cases[] = {
      {"keySignature_-2", {0, 0, -1, 0, 0, 0, -1}},
      {"keySignature_9", {1, 1, 1, 1, 1, 1, 1}},
      {"keySignature_3", {1, 0, 0, 1, 1, 0, 0}},
      {"keySignature", {}},
      {"keySignature_", {}},
      {"keySignature_x", {}},
      {"keySignature_99999999999", {}},
  };
  for (const KeyCase& c : cases) {
    KeyAlterations key{};
    pitch_geometry::parse_key_signature(c.token, key);
    EXPECT_EQ(key, c.key) << c.token;
  }
  // A later key signature replaces the earlier one; the clef is the last one.
  const pitch_geometry::ClefAndKey at =
      pitch_geometry::clef_and_key_at(stream("clef_G2 keySignature_2 note_4 clef_F4 keySignature_-1 note_4"), 5);
  EXPECT_EQ(at.clef, "clef_F4");
  EXPECT_EQ(at.key, (KeyAlterations{0, 0, 0, 0, 0, 0, -1}));
}

TEST(PitchGeometry, SpellingAPosition) {
  const KeyAlterations none{};
  EXPECT_EQ(pitch_geometry::pitch_at_position(5, "clef_G2", none)->pitch, "B4");
  EXPECT_EQ(pitch_geometry::pitch_at_position(5, "clef_G2", none)->lift, music::EMPTY);
  EXPECT_EQ(pitch_geometry::pitch_at_position(-18, "clef_F4", none)->pitch, "B-1");  // 17 - 18 = -1
  EXPECT_EQ(pitch_geometry::pitch_at_position(1, "clef_C4", none)->pitch, "D3");
  EXPECT_EQ(pitch_geometry::pitch_at_position(1, "clef_G1", none), std::nullopt);
}

}  // namespace
}  // namespace pitch_geometry_test
}  // namespace kyv::step10
