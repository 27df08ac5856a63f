/*
 * Checks how the staves of a choir system are read as singers and how each singer is then followed
 * from system to system. A reading is a byte per staff whose bits name voices: 1 Soprano, 2 Alto,
 * 4 Tenor, and 8 with 16 for Bass, so a shared women's staff is 3 and a shared men's staff is 28.
 * Staff codes go in and such bytes come out; bytes laid out by staff and system then yield one
 * line per singer. An empty result means that no reading was found.
 */
#include "music/voice_readings.hpp"

#include <gtest/gtest.h>

namespace kyv::music {
namespace voice_readings_test {
namespace {

// The clef kind sits in the low byte and the label's voice bits in the high byte: code(2, 24) is 2
// + 24 * 256 = 6146. The shift is done in int, so no label bit is lost.
std::uint16_t code(std::uint8_t kind, std::uint8_t label = 0) {
  return static_cast<std::uint16_t>(kind | (label << 8));
}

struct ReadingCase {
  const char* what;
  std::vector<std::uint16_t> codes;
  // Voice bits read in the system before; 0 where there was none, 31 for all five bits.
  std::uint8_t previous;
  std::vector<std::uint8_t> reading;
};

TEST(VoiceReadings, CheapestReadingOfASystem) {
  const std::vector<ReadingCase> cases = {
      {"four labelled staves", {code(0, 1), code(0, 2), code(1, 4), code(2, 24)}, 0, {1, 2, 4, 24}},
      {"treble over bass, unlabelled", {code(0), code(2)}, 0, {3, 28}},
      {"one bass staff labelled Bass", {code(2, 24)}, 0, {24}},
      {"no staff", {}, 0, {}},
      {"six staves", std::vector<std::uint16_t>(6, code(0)), 0, {}},
      // The same system after one that read all five voices: leaving voices out
      // now costs a changed range instead of resting voices.
      {"treble over bass after a full choir", {code(0), code(2)}, 31, {3, 28}},
      // A Soprano/Alto label on the top staff of four keeps the two women there.
      {"labelled women over three", {code(0, 3), code(1), code(2), code(2)}, 0, {3, 4, 8, 16}},
  };
  // No staff and six staves both give an empty reading rather than an error.
  for (const ReadingCase& c : cases) EXPECT_EQ(label_voices_by_cost(c.codes, c.previous), c.reading) << c.what;
}

// Bass is also the answer for 0, so a name alone does not prove that a bit was set.
TEST(VoiceReadings, SingerNames) {
  EXPECT_EQ(singer_name_of_bit(1), "Soprano");
  EXPECT_EQ(singer_name_of_bit(2), "Alto");
  EXPECT_EQ(singer_name_of_bit(4), "Tenor");
  for (const std::uint8_t b : {0, 8, 16, 24}) EXPECT_EQ(singer_name_of_bit(b), "Bass") << int(b);
}

using Slots = std::vector<std::vector<std::optional<std::uint8_t>>>;

// The outer index is the stream and the inner one the system. Value 2 stands in stream 1 for
// system 0 and in stream 0 for system 1, which is the path the alto line must take.
TEST(VoiceReadings, SingerLinesFollowSingersMovingBetweenStaves) {
  const Slots slots = {{1, 2}, {2, 4}, {4, 24}, {24, std::nullopt}};
  const std::vector<SingerLine> lines = voice_names_of_staffs(slots);
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::uint8_t> singers = {lines[0].singer, lines[1].singer, lines[2].singer, lines[3].singer};
  EXPECT_EQ(singers, (std::vector<std::uint8_t>{1, 2, 4, 24}));
  const SingerLine& alto = lines[1];
  ASSERT_EQ(alto.systems.size(), 2u);
  ASSERT_EQ(alto.systems[0].size(), 1u);
  ASSERT_EQ(alto.systems[1].size(), 1u);
  EXPECT_EQ(alto.systems[0][0].stream, 1u);
  EXPECT_EQ(alto.systems[0][0].voice, 0);
  EXPECT_EQ(alto.systems[1][0].stream, 0u);
  EXPECT_EQ(alto.systems[1][0].voice, 0);
  // The soprano sings only in system 0; system 1 is silence.
  EXPECT_TRUE(lines[0].systems[1].empty());
}

// Voice 0 means the whole staff is the singer's; 1 and 2 pick the upper and lower singer of a
// shared one.
TEST(VoiceReadings, SharedStaffGivesVoicesOfItsSingers) {
  // A women's staff in system 0, then soprano and alto apart in system 1.
  const Slots slots = {{3, 1}, {std::nullopt, 2}, {28, 28}};
  const std::vector<SingerLine> lines = voice_names_of_staffs(slots);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].systems[0][0].voice, 1);
  EXPECT_EQ(lines[1].systems[0][0].voice, 2);
  EXPECT_EQ(lines[1].systems[1][0].stream, 1u);
}

// Slots where nobody changes staff also count here: they give no lines, just like contradictory
// ones.
TEST(VoiceReadings, SingerLinesThatCannotBeRead) {
  const std::vector<std::pair<const char*, Slots>> cases = {
      {"nothing moves", {{1, 1}, {2, 2}, {4, 4}, {24, 24}}},     {"two streams, one shared", {{1, 1}, {3, 2}}},
      {"three streams of one singer", {{1, 2}, {1, 2}, {1, 4}}}, {"assigned with and without voices", {{1, 0}, {2, 1}}},
      {"a stream of three singers", {{7, 1}, {8, 2}}},
  };
  for (const auto& [what, slots] : cases) EXPECT_TRUE(voice_names_of_staffs(slots).empty()) << what;
}

TEST(VoiceReadings, ClefKindsAndTheVoiceBitsOfLabels) {
  EXPECT_EQ(clef_kind_of_token("clef_G2"), 0);
  EXPECT_EQ(clef_kind_of_token("clef_G2-8"), 1);
  EXPECT_EQ(clef_kind_of_token("clef_F4"), 2);
  EXPECT_EQ(clef_kind_of_token("clef_C3"), 3);
  EXPECT_EQ(clef_kind_of_token(""), 3);
  EXPECT_EQ(clef_kind_of_token("clef_g2"), 3);

  // Names match whole and by case between slashes. The space in "Soprano /Alto" spoils the first
  // name, so 2 is left of 3.
  EXPECT_EQ(singer_bits("Soprano/Alto"), 3);
  EXPECT_EQ(singer_bits("Tenor/Bass"), 28);
  EXPECT_EQ(singer_bits("Bass"), 24);
  EXPECT_EQ(singer_bits("Alto/"), 2);
  EXPECT_EQ(singer_bits("Sopran"), 0);
  EXPECT_EQ(singer_bits("soprano"), 0);
  EXPECT_EQ(singer_bits("Soprano /Alto"), 2);
  EXPECT_EQ(singer_bits(""), 0);

  EXPECT_EQ(union_of_bits({}), 0);
  EXPECT_EQ(union_of_bits({1, 2, 24}), 27);
}

}  // namespace
}  // namespace voice_readings_test
}  // namespace kyv::music
