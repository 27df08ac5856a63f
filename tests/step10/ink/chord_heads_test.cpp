/*
 * Checks how add_members completes the chords of a decoded stream from note heads, and how chordal
 * judges whether a staff reads chords of three. head and heads_at build the heads, the text of a
 * case gives the notes already read, and words turns the edited stream back into text. add_members
 * edits the stream in place and returns how many notes it added, so the table cases each parse a
 * fresh stream, while the braced pair runs two passes over one.
 */
#include "step10/ink/chord_heads.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../music/helpers.hpp"

namespace kyv::step10::chord_heads {
namespace chord_heads_test {
namespace {

using music::testing::stream;
using music::testing::words;
using pitch_geometry::Half;
using pitch_geometry::Head;

// head has this unit built into its literals: 5.0f is half a unit, the distance from one position
// to the next. Change them together.
constexpr float kUnit = 10.0f;

// A head of a staff whose top line is at y 100 (unit 10), at a staff
// position (bottom line 1), on a stem at `stem_x` from y 70 down to 150.
Head head(float x, std::int32_t position, float stem_x) {
  Head h;
  h.x = x;
  // Position 1 lands on y 140, position 5 on 120 and position 9 on 100, so a higher note has a
  // smaller y.
  h.y = 140.0f - static_cast<float>(position - 1) * 5.0f;
  h.position = position;
  h.stem = staff::StemSpan{stem_x, 70.0f, 150.0f};
  // 0 is an up stem and 1 a down stem, as the two-voice test below uses them.
  h.stem_direction = 0;
  return h;
}

std::vector<Head> heads_at(std::initializer_list<std::pair<float, std::int32_t>> places, float stem_x) {
  std::vector<Head> out;
  for (const auto& [x, position] : places) out.push_back(head(x, position, stem_x));
  // Orders heads left to right and, at one x, top first: positions 1, 3 and 5 at x 100 come out as
  // 5, 3, 1.
  std::stable_sort(out.begin(), out.end(),
                   [](const Head& a, const Head& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return out;
}

TEST(ChordHeads, AHeadOnTheStemOfAReadNoteIsAMemberOfItsChord) {
  struct Case {
    const char* what;
    const char* read;
    std::vector<Head> heads;
    const char* expected;
  };
  // A new member is written after the notes read at its onset, not in pitch order, so G4 follows
  // B4 in the first case. Positions 3 and 4 are a second apart, 3 and 5 a third, which separates
  // the two displaced-head cases. D4 would be position 0, where no head stands, so that onset
  // gains nothing although B4 has its head.
  const Case cases[] = {
      {"a triad read as its outer notes gets its third (treble: position 3 is G4)",
       "clef_G2 note_4:E4 chord note_4:B4 barline", heads_at({{100, 1}, {100, 3}, {100, 5}}, 105),
       "clef_G2 note_4:E4 chord note_4:B4 chord note_4:G4 barline"},
      {"under the bass clef position 5 is D3; a dotted value and its staccato go with it",
       "clef_F4 note_8.:G2+staccato barline", heads_at({{100, 1}, {100, 5}}, 105),
       "clef_F4 note_8.:G2+staccato chord note_8.:D3+staccato barline"},
      {"a slur stays on the note it was read on", "clef_G2 note_2:E4+slurStart note_2:F4+slurStop barline",
       heads_at({{100, 1}, {100, 4}, {140, 2}}, 105),
       "clef_G2 note_2:E4+slurStart chord note_2:A4 note_2:F4+slurStop barline"},
      {"a displaced head a second off the read note may be the other voice's: left alone", "clef_G2 note_4:G4 barline",
       heads_at({{100, 3}, {108, 4}}, 105), "clef_G2 note_4:G4 barline"},
      {"a third on a displaced head is the chord's", "clef_G2 note_4:G4 barline", heads_at({{100, 3}, {108, 5}}, 105),
       "clef_G2 note_4:G4 chord note_4:B4 barline"},
      {"the head of another stem beside the onset adds nothing", "clef_G2 note_4:E4 barline",
       [] {
         // Both heads keep direction 0 from head, so the one at x 108 is on a second up stem, 13
         // px from the first, and not on the down stem of another voice.
         std::vector<Head> h = heads_at({{100, 1}}, 105);
         h.push_back(head(108, 6, 118));
         return h;
       }(),
       "clef_G2 note_4:E4 barline"},
      {"a note on no head of the onset makes its heads no evidence", "clef_G2 note_4:D4 chord note_4:B4 barline",
       heads_at({{100, 1}, {100, 3}, {100, 5}}, 105), "clef_G2 note_4:D4 chord note_4:B4 barline"},
      {"a second head where a read note stands adds nothing", "clef_G2 note_4:E4 barline",
       heads_at({{100, 1}, {103, 1}}, 105), "clef_G2 note_4:E4 barline"},
      {"a rest's onset takes no member", "clef_G2 rest_4 barline", heads_at({{100, 1}}, 105), "clef_G2 rest_4 barline"},
  };
  for (const Case& c : cases) {
    music::SymbolStream s = stream(c.read);
    const std::size_t added = add_members(s, c.heads, nullptr, kUnit, std::nullopt, nullptr);
    EXPECT_EQ(words(s), c.expected) << c.what;
    // A new member makes the text longer and no case gains more than one, so comparing lengths is
    // enough to tell 1 from 0.
    EXPECT_EQ(added, std::string(c.expected).size() > std::string(c.read).size() ? 1u : 0u) << c.what;
  }
}

TEST(ChordHeads, AHeadOnAStemOfItsOwnIsTheOtherVoiceWhenItsBeamsAgree) {
  // E5 (position 8) on an up stem and G4 (position 3) on a down stem at one
  // onset; the decoder read only the E5, an eighth.
  const auto voice = [](std::int32_t position, float stem_x, float top, float bottom, std::int32_t direction,
                        std::uint8_t beams) {
    Head h = head(100, position, stem_x);
    h.stem = staff::StemSpan{stem_x, top, bottom};
    h.stem_direction = direction;
    h.stem_beams = beams;
    return h;
  };
  struct Case {
    std::uint8_t lower_beams;
    std::int32_t lower_direction;
    const char* expected;
  };
  // One beam agrees with the eighth that was read. The other rows each change one field of the
  // first, the beam count or the direction, and either change is enough to keep G4 out.
  const Case cases[] = {
      {1, 1, "clef_G2 note_8:E5 chord note_8:G4 barline"},
      {2, 1, "clef_G2 note_8:E5 barline"},  // a sixteenth: another value
      {1, 0, "clef_G2 note_8:E5 barline"},  // a second up stem beside the first
  };
  for (const Case& c : cases) {
    const Head upper = voice(8, 106, 70, 105, 0, 1);
    // Both stems are 35 px long and start at G4's y of 130: the down stem runs to 165 left of the
    // head, the up stem to 95 on its right.
    const Head lower =
        c.lower_direction == 1 ? voice(3, 95, 130, 165, 1, c.lower_beams) : voice(3, 120, 95, 130, 0, c.lower_beams);
    music::SymbolStream s = stream("clef_G2 note_8:E5 barline");
    add_members(s, {upper, lower}, nullptr, kUnit, std::nullopt, nullptr);
    // The cast prints the beam count as a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(words(s), c.expected) << int(c.lower_beams) << " " << c.lower_direction;
  }
}

TEST(ChordHeads, OnlyAStaffThatReadsChordsOfThreeIsChordal) {
  const std::string triad = "note_4:C4 chord note_4:E4 chord note_4:G4 ";
  const std::string dyad = "note_4:C4 chord note_4:E4 ";
  const std::string low_triad = "note_4:C4 chord note_4:C3@lower chord note_4:E3@lower chord note_4:G3@lower ";
  struct Case {
    std::string read;
    std::optional<Half> half;
    bool chordal;
  };
  // One chord of three is not enough by itself: two onsets out of two pass, one out of three does
  // not. With a half given, its own notes decide, so triads in the lower staff do not make the
  // upper one chordal.
  const Case cases[] = {
      {"clef_G2 " + triad + triad + "barline " + triad, std::nullopt, true},
      {"clef_G2 " + triad + "barline " + triad, std::nullopt, true},
      {"clef_G2 " + triad + "barline " + dyad + dyad, std::nullopt, false},
      {"clef_G2 " + dyad + dyad + dyad + "note_4:D4", std::nullopt, false},
      {"clef_G2@upper clef_F4@lower " + low_triad + low_triad, Half::lower, true},
      {"clef_G2@upper clef_F4@lower " + low_triad + low_triad, Half::upper, false},
  };
  for (const Case& c : cases) EXPECT_EQ(chordal(stream(c.read), c.half), c.chordal) << c.read;
}

TEST(ChordHeads, EachHalfOfABracedPairReadsItsMembersUnderItsOwnClef) {
  // The lower staff's C3 (bass position 4) and E3 (position 6) on one stem;
  // the upper staff's C5 alone on its stem.
  const std::vector<Head> lower = heads_at({{100, 4}, {100, 6}}, 95);
  // Position 6 is C5 here under the treble clef but E3 in the lower list under the bass clef, so
  // the same place must give a different pitch in each half.
  const std::vector<Head> upper = heads_at({{100, 6}}, 105);
  music::SymbolStream s = stream("clef_G2@upper clef_F4@lower note_4:C5@upper chord note_4:C3@lower barline");
  EXPECT_EQ(add_members(s, upper, nullptr, kUnit, Half::upper, nullptr), 0u);
  // Works on the stream the upper pass left. C3 is matched at position 4, and the head at position
  // 6 adds E3 with the @lower mark of its half.
  EXPECT_EQ(add_members(s, lower, nullptr, kUnit, Half::lower, nullptr), 1u);
  EXPECT_EQ(words(s), "clef_G2@upper clef_F4@lower note_4:C5 chord note_4:C3@lower chord note_4:E3@lower barline");
}

}  // namespace
}  // namespace chord_heads_test
}  // namespace kyv::step10::chord_heads
