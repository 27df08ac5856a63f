#include "music/ties.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace kyv::music {
namespace {

using ::testing::IsEmpty;
using testing::stream;
using testing::words;

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

ChordGroup group_of(const std::string& text) { return chord_groups(stream(text)).at(0); }

std::vector<std::size_t> all(const ChordGroup& g) {
  std::vector<std::size_t> out(g.size());
  for (std::size_t i = 0; i < g.size(); ++i) out[i] = i;
  return out;
}

TEST(TiePairs, TheSlurredPairThenEqualNotes) {
  const struct {
    const char* a;
    const char* b;
    Pairs pairs;
  } cases[] = {
      {"note_4:E4 chord note_4:G4 chord note_4:C5+slurStart",
       "note_4:E4 chord note_4:G4 chord note_4:C5+slurStop",
       {{2, 2}, {0, 0}, {1, 1}}},
      {"note_4:C5+slurStart chord note_4:E4", "note_4:C5~#+slurStop chord note_4:E4", {}},
      {"note_4:C5+slurStart chord note_4:E4", "note_4:D5+slurStop chord note_4:E4", {}},
      {"note_8G:C5+slurStart", "note_4:C5+slurStop", {}},
      {"note_4:C5+slurStart chord note_4:E4 chord note_4:E4",
       "note_4:E4 chord note_4:C5+slurStop chord note_4:E4",
       {{0, 1}, {1, 0}, {2, 2}}},
      {"note_4:C5+slurStart chord note_4:F4", "note_4:C5+slurStop chord note_4:E4", {{0, 0}}},
  };
  for (const auto& c : cases) {
    const ChordGroup a = group_of(c.a);
    const ChordGroup b = group_of(c.b);
    EXPECT_EQ(tie_pairs(a, all(a), b, all(b)), c.pairs) << c.a << " / " << c.b;
  }
  const ChordGroup a = group_of("note_4:C5+slurStart");
  EXPECT_THAT(tie_pairs(a, {}, a, {0}), IsEmpty());
}

std::string tied(const std::string& text) {
  ChordGroups groups = chord_groups(stream(text));
  read_slurs_as_ties(groups);
  return words(stream_of_groups(groups));
}

TEST(SlursAsTies, BetweenNeighbouringChordsOfAVoice) {
  const std::pair<const char*, const char*> cases[] = {
      {"note_4+slurStart note_4+slurStop", "note_4+tieStart note_4+tieStop"},
      // A slurred chord ties its other equal notes too, keeping their parts.
      {"note_4+slurStart chord note_4:E4+accent note_4+slurStop chord note_4:E4",
       "note_4+tieStart chord note_4:E4+accent_tieStart note_4+tieStop chord note_4:E4+tieStop"},
      // Another voice between the two chords plays no part.
      {"note_4+slurStart note_4:G3@lower note_4+slurStop", "note_4+tieStart note_4:G3@lower note_4+tieStop"},
      // A note both ending one tie and starting the next.
      {"note_4+slurStart note_4+slurStart_slurStop note_4+slurStop",
       "note_4+tieStart note_4+tieStart_tieStop note_4+tieStop"},
      {"note_4+slurStart note_4:D4+slurStop", "note_4+slurStart note_4:D4+slurStop"},
  };
  for (const auto& [before, after] : cases) EXPECT_EQ(tied(before), after) << before;
}

TEST(SlursAsTies, AcrossAHeldNote) {
  // The half note holds over two quarters of the voice and is slurred to the
  // C4 of the third chord.
  EXPECT_EQ(tied("note_2+slurStart chord note_4:E4 note_4:F4 note_4+slurStop"),
            "note_2+tieStart chord note_4:E4 note_4:F4 note_4+tieStop");
  // It ends inside a chord: offered nowhere.
  EXPECT_EQ(tied("note_2+slurStart chord note_4:E4 note_8:F4 note_4:G4 note_4+slurStop"),
            "note_2+slurStart chord note_4:E4 note_8:F4 note_4:G4 note_4+slurStop");
  // Reaching only the next chord is the neighbours' case.
  EXPECT_EQ(tied("note_4+slurStart chord note_8:E4 note_4+slurStop"), "note_4+tieStart chord note_8:E4 note_4+tieStop");
  // Chords without length give no held pairs.
  EXPECT_EQ(tied("note_2G+slurStart chord note_4G:E4 note_4G:F4 note_4G+slurStop"),
            "note_2G+slurStart chord note_4G:E4 note_4G:F4 note_4G+slurStop");
}

}  // namespace
}  // namespace kyv::music
