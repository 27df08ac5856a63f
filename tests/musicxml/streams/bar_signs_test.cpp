// Gathering a bar's heads, thinning printed signs, and the trace text.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/streams/bar_signs.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {
namespace bar_signs_test {
namespace {

using testing::stream_of;

TEST(CollectSignNotes, GathersPitchedHeadsUpToTheBarLine) {
  const std::vector<ChordGroup> groups = chord_groups(stream_of(
      "barline note_4:F4:# chord note_4:A4:_:_:lower rest_4 note_4:. keySignature_-2 clef_F4 voltaStart newline "
      "note_4:B3:b:tieStop barline note_4:C5"));
  BarEndAlters previous{{{'B', 3, 1}, -1}};
  const std::vector<SignNote> notes = collect_sign_notes(groups, 0, 1, &previous);
  ASSERT_EQ(notes.size(), 3u) << "rests and heads without pitch give none; the opening bar line does not end it";
  EXPECT_EQ(notes[0].column, 1u);
  EXPECT_EQ(notes[0].step, 'F');
  EXPECT_EQ(notes[0].lift, "#");
  EXPECT_EQ(notes[0].key, 1);
  EXPECT_EQ(notes[1].staff, 2);
  EXPECT_EQ(notes[1].column, 1u);
  EXPECT_EQ(notes[2].key, -2) << "a key in the middle of the bar holds for the heads after it";
  EXPECT_EQ(notes[2].octave, 3);
  EXPECT_EQ(notes[2].carried, -1);
  EXPECT_FALSE(notes[0].carried);
  EXPECT_FALSE(collect_sign_notes(groups, 0, 1, nullptr)[2].carried);
}

SignNote head(std::uint64_t column, char step, const std::string& lift, std::optional<std::int32_t> key = 0) {
  SignNote n;
  n.column = column;
  n.step = step;
  n.octave = 5;
  n.lift = lift;
  n.key = key;
  return n;
}

SignDecision printed(std::int32_t alter, const std::string& name) { return SignDecision{alter, name, alter}; }

TEST(PrintSignsOnce, PrintsWhereTheSignChangesWhatIsInForce) {
  // Two C sharps in a bar in C major: the second repeats what is in force.
  std::vector<SignDecision> d =
      print_signs_once({head(0, 'C', "#"), head(1, 'C', "#")}, {printed(1, "sharp"), printed(1, "sharp")}, {});
  EXPECT_EQ(d[0].accidental, "sharp");
  EXPECT_FALSE(d[1].accidental);
  EXPECT_EQ(d[1].alter, 1) << "what sounds is never touched";

  // A natural where the key gives the plain step: kept as a caution after a
  // bar that ended the place sharp, dropped after a bar without the place.
  const std::vector<SignNote> bar{head(0, 'C', "N")};
  EXPECT_EQ(print_signs_once(bar, {printed(0, "natural")}, {{{'C', 5, 1}, 1}})[0].accidental, "natural");
  EXPECT_FALSE(print_signs_once(bar, {printed(0, "natural")}, {})[0].accidental);
  EXPECT_FALSE(print_signs_once(bar, {printed(0, "natural")}, {{{'C', 5, 1}, 0}})[0].accidental);

  // A second head of the place in one chord follows the first.
  d = print_signs_once({head(0, 'C', "#"), head(1, 'C', "#"), head(1, 'C', "#")},
                       {printed(1, "sharp"), printed(1, "sharp"), printed(1, "sharp")}, {});
  EXPECT_FALSE(d[1].accidental);
  EXPECT_FALSE(d[2].accidental);
}

TEST(SignTraceText, WritesOneItemPerHead) {
  SignNote n = head(3, 'F', "#");
  n.octave = 4;
  n.sign_ink = 2;
  SignNote m = head(4, 'G', "_", std::nullopt);
  m.staff = 2;
  m.sign_ink = 1;
  EXPECT_EQ(sign_trace_text({n, m}, {printed(1, "sharp"), SignDecision{}}), "3:F4/1#c=1@0 4:G5/2_a=-@-");
}

}  // namespace
}  // namespace bar_signs_test
}  // namespace kyv::musicxml
