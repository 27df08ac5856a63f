// The words of a part name and when two names agree.
#include "music/part_names.hpp"

#include <gtest/gtest.h>

namespace kyv::music {
namespace part_names_test {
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
    EXPECT_EQ(names_agree(c.a, c.b), c.agree);
  }
}

TEST(PartNames, Words) {
  EXPECT_EQ(name_words("Sop. I"), (std::vector<std::string>{"sop", "i"}));
  EXPECT_EQ(name_words("Alt-2"), (std::vector<std::string>{"alt", "2"}));
  EXPECT_TRUE(name_words(".-!").empty());
  EXPECT_TRUE(names_agree("Sop.", "Soprano"));
  EXPECT_TRUE(names_agree("Tenor I", "Tenor II"));
  EXPECT_FALSE(names_agree("Tenor 1", "Tenor 2"));
  EXPECT_FALSE(names_agree("Sop Alto", "Soprano A"));
  EXPECT_FALSE(names_agree("\xc3\x89", "\xc3\xa9"));  // bytes above 127 are not lowered
}

}  // namespace
}  // namespace part_names_test
}  // namespace kyv::music
