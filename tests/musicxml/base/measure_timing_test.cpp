// Onsets, pitch keys, note types and gap rests of the choral rewrites.

#include <gtest/gtest.h>

#include "musicxml/base/measure_timing.hpp"
#include "scores.hpp"

namespace kyv::musicxml::choir {
namespace measure_timing_test {
namespace {

using kyv::musicxml::testing::pitched;

// The notes are laid out so that each element kind meets the running position once: a chord
// member, a grace note without a duration, a backup and a forward.
TEST(ElementOnsets, FollowTheBackupsAndChords) {
  Note chord_member = pitched("E", 4, 2, "half");
  chord_member.chord = true;
  Note grace = pitched("D", 4, 0, "eighth");
  grace.duration.reset();
  grace.grace = true;
  Measure m;
  m.elements = {Attributes{}, pitched("C", 4, 4, "whole"), Backup{4},  pitched("G", 3, 2, "half"),  chord_member,
                grace,        pitched("A", 3, 2, "half"),  Forward{1}, Barline{"right", {}, {}, {}}};
  // Backup and Forward are listed at the position after their move: the C ends at 4, yet the
  // Backup{4} shows 0, and the A ends at 4, yet the Forward{1} shows 5. The chord member shares
  // the G's onset 0 and adds no time, so the grace note stands at 2, and the A after it also
  // starts at 2.
  EXPECT_EQ(element_onsets(m), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 2, 2, 5, 5}));
}

// With no Attributes in the measure the carried value 3 comes back. With 2 before the note and 6
// after it, the later one wins, although it stands behind the music.
TEST(DivisionsInForce, TakesTheMeasuresLastDeclarationElseCarries) {
  Measure m;
  EXPECT_EQ(divisions_in_force(m, 3), 3);
  Attributes a;
  a.divisions = 2;
  Attributes b;
  b.divisions = 6;
  m.elements = {a, pitched("C", 4, 2, "quarter"), b};
  EXPECT_EQ(divisions_in_force(m, 3), 6);
}

// The key counts semitones, twelve to an octave: C4 is 4 * 12 = 48, A4 is 48 + 9 = 57, and B3
// raised by one is 36 + 11 + 1 = 48, equal to C4.
TEST(PitchKey, OrdersBySoundingPitch) {
  Note b_sharp = pitched("B", 3, 1, "quarter");
  b_sharp.pitch->alter = 1;
  Note rest = pitched("C", 4, 1, "quarter");
  // The note keeps its pitch C4, so the lowest key expected below shows that the rest outranks a
  // pitch.
  rest.rest = Rest{};
  EXPECT_EQ(pitch_key(pitched("C", 4, 1, "quarter")), 48);
  EXPECT_EQ(pitch_key(b_sharp), 48);
  EXPECT_EQ(pitch_key(pitched("c", 4, 1, "quarter")), 48);
  EXPECT_EQ(pitch_key(pitched("A", 4, 1, "quarter")), 57);
  EXPECT_EQ(pitch_key(rest), std::numeric_limits<std::int32_t>::min());
  Note unpitched;
  EXPECT_EQ(pitch_key(unpitched), std::numeric_limits<std::int32_t>::min());
}

TEST(NoteTypeOf, NamesPlainAndOnceDottedValues) {
  // A value is length over divisions in quarters: 3 at 4 is a dotted eighth, 24 at 4 a dotted
  // whole. Double dots (7 at 4), values above a dotted whole (32 at 4), thirds of a quarter and
  // zero divisions have no name.
  const struct {
    std::int64_t length, divisions;
    std::optional<NoteType> want;
  } cases[] = {{1, 4, NoteType{"16th", 0}}, {3, 4, NoteType{"eighth", 1}}, {6, 4, NoteType{"quarter", 1}},
               {7, 4, std::nullopt},        {24, 4, NoteType{"whole", 1}}, {32, 4, std::nullopt},
               {2, 1, NoteType{"half", 0}}, {1, 3, std::nullopt},          {0, 4, std::nullopt},
               {4, 0, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(note_type_of(c.length, c.divisions), c.want) << c.length << " at " << c.divisions;
}

std::vector<std::int64_t> lengths_of(const std::optional<std::vector<RestValue>>& rests) {
  std::vector<std::int64_t> out;
  for (const RestValue& r : rests.value()) out.push_back(r.length);
  return out;
}

TEST(RestsForGap, SpellsGreedilyOrNotAtAll) {
  using L = std::vector<std::int64_t>;
  // The largest plain or once-dotted value that fits goes first: 5 quarters give a whole and a
  // quarter, and 13 at 4 gives a dotted half of 12 and a 16th.
  EXPECT_EQ(lengths_of(rests_for_gap(5, 1)), (L{4, 1}));
  EXPECT_EQ(lengths_of(rests_for_gap(1, 1)), (L{1}));
  EXPECT_EQ(lengths_of(rests_for_gap(3, 2)), (L{3}));
  EXPECT_EQ(lengths_of(rests_for_gap(1, 2)), (L{1}));
  EXPECT_EQ(lengths_of(rests_for_gap(7, 4)), (L{6, 1}));
  EXPECT_EQ(lengths_of(rests_for_gap(13, 4)), (L{12, 1}));
  EXPECT_EQ(lengths_of(rests_for_gap(9, 3)), (L{9}));
  // An empty gap succeeds with an empty list, which differs from the nullopt of a refusal.
  EXPECT_EQ(lengths_of(rests_for_gap(0, 4)), L{});
  // A gap that leaves a remainder is refused as a whole: 4 at 3 would fit one quarter, but the
  // third of a quarter left over has no spelling, so not even the quarter is returned.
  for (const auto& [gap, q] : {std::pair{1, 3}, {2, 3}, {4, 3}, {1, 0}, {5, -4}})
    EXPECT_EQ(rests_for_gap(gap, q), std::nullopt) << gap << " at " << q;
  const std::optional<std::vector<RestValue>> dotted = rests_for_gap(7, 4);
  EXPECT_EQ(dotted->front(), (RestValue{6, "quarter", 1}));
  EXPECT_EQ(dotted->back(), (RestValue{1, "16th", 0}));
  // A corrupt gap of a million bars is refused rather than spelled.
  EXPECT_EQ(rests_for_gap(std::int64_t(1) << 50, 1), std::nullopt);
}

}  // namespace
}  // namespace measure_timing_test
}  // namespace kyv::musicxml::choir
