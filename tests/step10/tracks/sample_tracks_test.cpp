// The part tracks of the sample pages, from the staves and systems that
// Steps 7 and 9 find on them. The decoder's streams do not reach this test
// yet: each staff's stream is its printed opening clef alone, given by hand,
// and each staff gets one symbol in place of Step 8's. Labels and lyric
// crops are what the pages print (samples/README.md).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample_systems.hpp"
#include "step10/tracks/tracks.hpp"
#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace sample_tracks_test {
namespace {

using sample_systems::PageSystems;
using sample_systems::systems_of_sample;
using ::testing::ElementsAre;

std::vector<music::SymbolStream> clef_streams(const std::vector<std::string>& clefs) {
  std::vector<music::SymbolStream> out;
  for (const std::string& c : clefs) out.push_back(track_fixtures::clef_stream(c));
  return out;
}

// What the score assembly does with the tracks of one page.
struct PageResult {
  TracksAssignment slots;
  PageTracks tracks;
  PercussionTracks percussion;
  std::vector<TrackEvidence> next_carry;
};

PageResult tracks_of_sample(const PageSystems& page, const std::vector<music::SymbolStream>& streams,
                            const std::vector<std::optional<std::string>>& labels,
                            const std::vector<std::size_t>& crops,
                            const std::vector<std::optional<std::string>>& one_line_labels = {}) {
  const LadderSwitches switches;
  const CarriedEvidence carried = split_carried_evidence({});
  const PageEvidence evidence = gather_track_evidence(page.five_line, streams, labels, crops);
  PageResult out;
  out.slots = assign_tracks_for_page(carried.staves, evidence, switches);
  out.next_carry = carry_for_next_page(carried.staves, evidence, switches);
  out.tracks = tracks_result(evidence, out.slots);
  out.tracks.voice_names = track_voice_names(evidence, out.slots, switches.soloist);
  out.percussion = assign_percussion_tracks(carried.percussion, percussion_evidence(page.all, one_line_labels));
  out.next_carry.insert(out.next_carry.end(), out.percussion.carry.begin(), out.percussion.carry.end());
  return out;
}

std::vector<std::optional<std::string>> labels_of(const std::vector<TrackEvidence>& records) {
  std::vector<std::optional<std::string>> out;
  for (const TrackEvidence& r : records) out.push_back(r.label);
  return out;
}

TEST(SampleTracks, TheHymnGivesSopranoAltoTenorAndBassATrackEach) {
  const PageSystems page = systems_of_sample("satb-hymn.png");
  ASSERT_EQ(page.five_line.size(), 2u);
  // Words under the soprano of each system; the voices named in the first.
  const PageResult r = tracks_of_sample(
      page, clef_streams({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4", "clef_G2", "clef_G2", "clef_G2-8", "clef_F4"}),
      {"S.", "A.", "T.", "B."}, {6, 0, 0, 0, 6, 0, 0, 0});
  EXPECT_THAT(r.slots, ElementsAre(VoiceSlot{0, 4}, VoiceSlot{1, 5}, VoiceSlot{2, 6}, VoiceSlot{3, 7}));
  EXPECT_THAT(r.tracks.track_of_staff, ElementsAre(0, 1, 2, 3, 0, 1, 2, 3));
  // The next page's first system is told which voice each staff continues.
  EXPECT_THAT(labels_of(r.next_carry), ElementsAre("S.", "A.", "T.", "B."));
  EXPECT_THAT(r.percussion.slots, ::testing::IsEmpty());
}

TEST(SampleTracks, ThePianoVocalPagesBracedPairsGiveOneTrack) {
  const PageSystems page = systems_of_sample("piano-vocal.png", true);
  ASSERT_EQ(page.five_line.size(), 3u);
  // Step 9 fuses each braced pair into one staff, decoded as one stream with
  // the upper and the lower staff's clefs. Words between the staves belong
  // to the tune above them.
  const music::SymbolStream pair = music::testing::stream("clef_G2@upper note_4 clef_F4@lower note_4@lower");
  const PageResult r = tracks_of_sample(page, {pair, pair, pair}, {}, {8, 0, 8, 0, 8, 0});
  ASSERT_EQ(r.tracks.units.size(), 6u);
  EXPECT_EQ(r.tracks.units[0].connector, 1);  // the brace holds the pair together
  // Each system's fused pair is one unit, and the three make one track.
  EXPECT_THAT(r.slots, ElementsAre(VoiceSlot{0, 1, 2}));
}

TEST(SampleTracks, TheVoiceAndTambourinePageGivesTheVoiceATrackAndTheTambourineOneOfItsOwn) {
  const PageSystems page = systems_of_sample("percussion.png");
  // Step 7 does not find the tambourine line below the page's last five-line
  // staff (the pages test says so), so only the first system has one.
  ASSERT_EQ(page.five_line.size(), 2u);
  const PageResult r = tracks_of_sample(page, clef_streams({"clef_G2", "clef_G2"}), {"Voice"}, {5, 5}, {"Tamb."});
  EXPECT_THAT(r.slots, ElementsAre(VoiceSlot{0, 1}));
  EXPECT_THAT(r.percussion.slots, ElementsAre(VoiceSlot{0, std::nullopt}));
  // The voice, then the tambourine as its last list printed it.
  ASSERT_EQ(r.next_carry.size(), 2u);
  EXPECT_EQ(r.next_carry[0].label, "Voice");
  EXPECT_EQ(r.next_carry[1].label, "Tamb.");
  EXPECT_TRUE(r.next_carry[1].percussion);
}

}  // namespace
}  // namespace sample_tracks_test
}  // namespace kyv::step10
