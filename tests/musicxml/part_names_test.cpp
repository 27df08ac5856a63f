#include "musicxml/part_names.hpp"

#include <gtest/gtest.h>

#include "musicxml/voice_readings.hpp"

namespace kyv::musicxml {
namespace {

TEST(NamesAgree, WordByWordOneNameAbbreviatesTheOther) {
  struct Case {
    const char* a;
    const char* b;
    bool agree;
  };
  const Case cases[] = {
      {"Tamb.", "Tambourine", true},
      {"Tambourine", "Tamb.", true},
      {"Snare Drum", "Sn. Dr.", true},
      {"SNARE drum", "snare DRUM", true},  // capitals are lowered
      {"Snare Drum", "Snare", false},      // a different number of words
      {"Sn. Drum", "Snare Dr.", false},    // each name abbreviates one word of the other
      {"Bass Drum 1", "B. D. 2", false},   // digits are words too
      {"Bass Drum 1", "B.D.1", true},      // any other byte separates words
      {"Pauken", "Pauke", true},
      {"Gr\xc3\xa4te", "Gr\xc3\xa4", true},  // bytes above 127 belong to words
      {"Gr\xc3\xa4te", "Gra", false},
      {"...", "...", false},  // a name without words agrees with nothing
      {"", "", false},
      {"Timp.", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(merge::names_agree(c.a, c.b), c.agree);
  }
}

TEST(VoiceReadings, ClefKindsAndTheVoiceBitsOfLabels) {
  EXPECT_EQ(clef_kind_of_token("clef_G2"), 0);
  EXPECT_EQ(clef_kind_of_token("clef_G2-8"), 1);
  EXPECT_EQ(clef_kind_of_token("clef_F4"), 2);
  EXPECT_EQ(clef_kind_of_token("clef_C3"), 3);
  EXPECT_EQ(clef_kind_of_token(""), 3);
  EXPECT_EQ(clef_kind_of_token("clef_g2"), 3);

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
}  // namespace kyv::musicxml
