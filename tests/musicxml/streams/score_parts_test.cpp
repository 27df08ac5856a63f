// The piano template of a page's part list and the percussion entries.

#include <gtest/gtest.h>

#include "musicxml/streams/score_parts.hpp"

namespace kyv::musicxml {
namespace score_parts_test {
namespace {

// Both instrument ids derive from the part id, "P3" giving "P3-I1". Names, sound and channel are
// passed in because they differ by kind; program 1, volume 100 and pan 0 hold for piano and
// percussion alike.
void expect_entry(const ScorePart& p, const std::string& id, const std::string& name, const std::string& instrument,
                  const std::string& sound, int channel) {
  EXPECT_EQ(p.id, id);
  EXPECT_EQ(p.part_name, name);
  EXPECT_EQ(p.part_abbreviation, "");
  EXPECT_FALSE(p.name_from_page);
  EXPECT_FALSE(p.staff_named);
  EXPECT_EQ(p.score_instrument_id, id + "-I1");
  EXPECT_EQ(p.instrument_name, instrument);
  EXPECT_EQ(p.instrument_sound, sound);
  EXPECT_EQ(p.midi_instrument_id, id + "-I1");
  EXPECT_EQ(p.midi_channel, channel);
  EXPECT_EQ(p.midi_program, 1);
  EXPECT_EQ(p.volume, 100);
  EXPECT_EQ(p.pan, 0);
}

TEST(DefaultScoreParts, MakesPianoEntriesNumberedFromOne) {
  EXPECT_TRUE(default_score_parts(0).score_parts.empty());
  // Eleven entries carry the numbering into two digits: index 9 must read "P10".
  const PartList list = default_score_parts(11);
  EXPECT_TRUE(list.part_groups.empty());
  ASSERT_EQ(list.score_parts.size(), 11u);
  expect_entry(list.score_parts[0], "P1", "", "Piano", "keyboard.piano", 1);
  expect_entry(list.score_parts[2], "P3", "", "Piano", "keyboard.piano", 1);
  expect_entry(list.score_parts[9], "P10", "", "Piano", "keyboard.piano", 1);
}

TEST(PercussionParts, AreNamedByCountAndNumberedAfterThePitchedParts) {
  // A count of 0 or 1 gives the bare name. With a count of 3 the number is the index plus one, so
  // index 2 reads "Percussion 3".
  EXPECT_EQ(percussion_part_name(0, 0), "Percussion");
  EXPECT_EQ(percussion_part_name(0, 1), "Percussion");
  EXPECT_EQ(percussion_part_name(0, 3), "Percussion 1");
  EXPECT_EQ(percussion_part_name(2, 3), "Percussion 3");
  // The first argument counts from zero, so 4 gives "P5". Channel 10 is the one General MIDI keeps
  // for percussion.
  expect_entry(percussion_score_part(4, "Percussion 2"), "P5", "Percussion 2", "Percussion 2", "drum.group", 10);
  expect_entry(percussion_score_part(0, "Percussion"), "P1", "Percussion", "Percussion", "drum.group", 10);
}

}  // namespace
}  // namespace score_parts_test
}  // namespace kyv::musicxml
