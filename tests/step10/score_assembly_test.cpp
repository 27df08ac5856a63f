/*
 * Checks how track octave shifts are derived, how the vocal tenor layout is recognised, and what
 * assemble_score returns for a whole page. The first two are called directly on clef-only streams
 * and one-staff tracks, so a wrong index shows at once; assemble_score then runs on small pages
 * with a context taken from the chain options. Everything is tied together by position: stream i
 * belongs to staff i, counted through the systems in order, and a track lists such staff numbers,
 * with an empty entry where a system has no staff for it.
 */
#include "chain_options.hpp"
#include "step10/score_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../music/helpers.hpp"
#include "step10/tracks/invariants.hpp"
#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace score_assembly_test {
namespace {

using music::testing::stream;
using staff::ConnectorKind;
using track_fixtures::clef_stream;
using track_fixtures::staff_under;
using track_fixtures::system_of;

// Staves built here differ in nothing but their octave shift, so the shift alone decides the
// results below.
staff::Staff shifted(std::int32_t shift) {
  staff::Staff s = staff_under(ConnectorKind::none);
  s.octave_shift = shift;
  return s;
}

TEST(ScoreAssembly, ATrackSoundsAnOctaveLowWhenHalfItsStavesOrMoreDo) {
  // Staves 0, 1 and 4 are lowered; the tracks below refer to them by these numbers.
  const Systems systems = {system_of({shifted(-1), shifted(-1), shifted(0), shifted(0), shifted(-1), shifted(0)})};
  const TracksAssignment tracks = {
      {0, 1, 2, 3},                  // two of four: a tie counts
      {4, 2, 3},                     // one of three
      {std::nullopt, std::nullopt},  // no staff at all
      {4, 99},                       // a staff past the page's is not counted
      {99},
  };
  // The share is taken over the staves that exist: {4, 99} counts one lowered staff of one and
  // gives -1, while {99} and the track of empty entries count nothing and give 0 instead of
  // dividing by zero.
  EXPECT_EQ(octave_shifts_of_tracks(systems, tracks), (std::vector<std::int32_t>{-1, 0, 0, -1, 0}));
}

// One stream per clef, in staff order; a stream carries no notes, as the layout is judged from the
// clefs.
Streams clef_streams(const std::vector<std::string>& clefs) {
  Streams out;
  for (const std::string& c : clefs) out.push_back(clef_stream(c));
  return out;
}

// Track i holds staff i alone, so an index into the octave shifts is also a staff number.
TracksAssignment one_track_per_staff(std::size_t n) {
  TracksAssignment out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({i});
  return out;
}

// The layout under test, top to bottom. The third entry, index 2, is the staff expected to be
// lowered.
const std::vector<std::string> kVocalScore = {"clef_G2", "clef_G2", "clef_G2", "clef_F4", "clef_G2", "clef_F4"};

TEST(ScoreAssembly, TheVocalTenorLayoutLowersTheThirdOfSixStavesUnderItsEight) {
  // The flags are indexed by staff, like the streams.
  std::vector<bool> eight(6, false);
  eight[2] = true;
  VocalTenorLayout v = vocal_tenor_layout(clef_streams(kVocalScore), one_track_per_staff(6),
                                          std::vector<std::int32_t>(6, 0), eight, true);
  EXPECT_EQ(v.octave_shifts, (std::vector<std::int32_t>{0, 0, -1, 0, 0, 0}));
  EXPECT_EQ(v.log_lines, (std::vector<std::string>{"vocal_tenor layout: G2,G2,G2,F4,G2,F4 → tenor octave_shift=-1"}));
  EXPECT_TRUE(vocal_tenor_layout(clef_streams(kVocalScore), one_track_per_staff(6), std::vector<std::int32_t>(6, 0),
                                 eight, false)
                  .log_lines.empty());

  // Without the 8 under the third staff's clef (printed elsewhere, or nowhere)
  // the layout alone lowers nothing.
  for (const std::vector<bool>& none :
       {std::vector<bool>(6, false), std::vector<bool>{true, true, false, true}, std::vector<bool>{}}) {
    // The second list marks staves other than the third and stops after four entries, and the last
    // is empty: a flag that is not there has to count as no eight, not be read past the end.
    v = vocal_tenor_layout(clef_streams(kVocalScore), one_track_per_staff(6), std::vector<std::int32_t>(6, 0), none,
                           true);
    EXPECT_EQ(v.octave_shifts, std::vector<std::int32_t>(6, 0));
    EXPECT_TRUE(v.log_lines.empty());
  }

  // Two systems of that layout match at starts 0 and 6 only, with one line;
  // the second system's tenor prints no 8 and keeps its own shift.
  std::vector<std::string> twelve = kVocalScore;
  twelve.insert(twelve.end(), kVocalScore.begin(), kVocalScore.end());
  // With nearly every flag set, a match at a wrong start would lower a further track. Start 1, for
  // example, reads G2,G2,F4,G2,F4,G2, which is not the layout.
  std::vector<bool> eights(12, true);
  // Staff 8 is the third staff of the second system: 6 + 2.
  eights[8] = false;
  v = vocal_tenor_layout(clef_streams(twelve), one_track_per_staff(12), std::vector<std::int32_t>(12, 0), eights, true);
  std::vector<std::int32_t> expected(12, 0);
  expected[2] = -1;
  EXPECT_EQ(v.octave_shifts, expected);
  EXPECT_EQ(v.log_lines.size(), 1u);
  eights[8] = true;
  v = vocal_tenor_layout(clef_streams(twelve), one_track_per_staff(12), std::vector<std::int32_t>(12, 0), eights, true);
  expected[8] = -1;
  EXPECT_EQ(v.octave_shifts, expected);

  // A shift once set stays; four staves never match; nor six with a clef missing or no track.
  v = vocal_tenor_layout(clef_streams({"clef_G2", "clef_G2", "clef_G2", "clef_F4"}), one_track_per_staff(4),
                         {-1, 0, 0, 0}, std::vector<bool>(4, true), true);
  // The -1 passed in comes back unchanged, although each staff has its eight.
  EXPECT_EQ(v.octave_shifts, (std::vector<std::int32_t>{-1, 0, 0, 0}));
  EXPECT_TRUE(v.log_lines.empty());
  Streams missing = clef_streams(kVocalScore);
  // The sixth staff now has a note but no clef, so the six clefs can't be read in full.
  missing[5] = stream("note_4");
  EXPECT_TRUE(vocal_tenor_layout(missing, one_track_per_staff(6), std::vector<std::int32_t>(6, 0), eight, true)
                  .log_lines.empty());
  EXPECT_TRUE(vocal_tenor_layout(clef_streams(kVocalScore), {}, {}, eight, true).log_lines.empty());
  // Tracks past the list of shifts are left alone.
  EXPECT_EQ(vocal_tenor_layout(clef_streams(kVocalScore), one_track_per_staff(6), {0, 0}, eight, false).octave_shifts,
            (std::vector<std::int32_t>{0, 0}));
}

using Options = fixtures::ChainOptions;

// Two systems of a treble and a bass staff, three bars of 4/4 each.
Systems piano_page() {
  // Counted through the page, the staves are 0 and 1 in the first system and 2 and 3 in the
  // second.
  return {system_of({staff_under(ConnectorKind::none), staff_under(ConnectorKind::none)}),
          system_of({staff_under(ConnectorKind::none), staff_under(ConnectorKind::none)})};
}

Streams piano_streams() {
  const auto bars = [](const std::string& clef, const std::string& octave) {
    // Each bar fills 4/4: 1/4 + 1/4 + 1/2, then a whole note, then two halves. Nothing in the
    // assembly has a short or long bar to mend.
    return stream(clef + " timeSignature_4/4 note_4:C" + octave + " note_4:D" + octave + " note_2:E" + octave +
                  " barline note_1:F" + octave + " barline note_2:G" + octave + " note_2:A" + octave + " barline");
  };
  return {bars("clef_G2", "4"), bars("clef_F4", "3"), bars("clef_G2", "4"), bars("clef_F4", "3")};
}

TEST(ScoreAssembly, SnapshotsFrameTheVoiceAssemblysOwn) {
  const Options o;
  const Streams streams = piano_streams();
  // The streams must follow the page's staff order, treble then bass in each system.
  const AssembledScore a = assemble_score(streams, piano_page(), {}, {}, {}, {}, o.context());
  ASSERT_EQ(a.tracks.size(), 2u);
  EXPECT_EQ(a.tracks, (TracksAssignment{{0, 2}, {1, 3}}));
  EXPECT_EQ(a.tracks_copy, a.tracks);
  EXPECT_EQ(a.octave_shifts, (std::vector<std::int32_t>{0, 0}));
  EXPECT_FALSE(a.senza_misura);
  ASSERT_EQ(a.voices.size(), 2u);
  EXPECT_EQ(a.evidence.size(), 2u);
  EXPECT_TRUE(a.named_tracks.empty());
  // The records are what carry_for_next_page makes of this page's evidence under the same
  // switches, with nothing carried in from an earlier page.
  EXPECT_EQ(a.track_records, carry_for_next_page({}, a.evidence, ladder_switches(o.step10)));
  // The inverse of the tracks: staves 0 and 2 go to track 0, staves 1 and 3 to track 1.
  EXPECT_EQ(a.tracks_result.track_of_staff, (std::vector<std::size_t>{0, 1, 0, 1}));

  // Two snapshots before the voice assembly, its eleven steps and two after it make 15. The check
  // is a lower bound, so the last two are looked up from the end.
  ASSERT_GE(a.snapshots.size(), 15u);
  EXPECT_EQ(a.snapshots[0].label, "decode");
  EXPECT_EQ(a.snapshots[1].label, "drop_bracket_bar_lines");
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(a.snapshots[2 + i].label, music::kVoiceAssemblySteps[i]);
  EXPECT_EQ(a.snapshots[a.snapshots.size() - 2].label, "confirm_senza_cuts");
  EXPECT_EQ(a.snapshots.back().label, "promote_graces");
  // The decode picture lays the staff streams out by track and system.
  ASSERT_EQ(a.snapshots[0].rows.size(), 2u);
  // Rows go by track, then by system, so [1][1] is the bass of the second system, with its three
  // bars.
  ASSERT_EQ(a.snapshots[0].rows[1].size(), 2u);
  ASSERT_TRUE(a.snapshots[0].rows[1][1]);
  EXPECT_EQ(a.snapshots[0].rows[1][1]->size(), 3u);
  EXPECT_EQ(a.snapshots.back().rows[0].size(), 2u);
  EXPECT_EQ(a.voice_extra, music::Fraction(1));

  // Three bars agreeing in every system: the page holds to its invariants.
  const InvariantsReport report = check_invariants(a.snapshots, a.voice_extra, a.tracks_copy, a.senza_misura);
  // The invariants are judged from the snapshots, so this also shows that those hold enough to
  // check a page; a failure prints the report.
  EXPECT_TRUE(report.standing.empty()) << invariants_json(report);
  EXPECT_EQ(report.bars, (std::vector<std::vector<std::uint64_t>>{{3, 3}, {3, 3}}));
}

TEST(ScoreAssembly, APageWithoutStavesStillHasItsSnapshotsInOrder) {
  const Options o;
  const AssembledScore a = assemble_score({}, {}, {}, {}, {}, {}, o.context());
  EXPECT_TRUE(a.tracks.empty());
  EXPECT_TRUE(a.voices.empty());
  EXPECT_TRUE(a.evidence.empty());
  // This must stop the test on a short list, since size() - 2 is unsigned and would wrap round.
  ASSERT_GE(a.snapshots.size(), 4u);
  EXPECT_EQ(a.snapshots[0].label, "decode");
  EXPECT_EQ(a.snapshots[1].label, "drop_bracket_bar_lines");
  EXPECT_EQ(a.snapshots[a.snapshots.size() - 2].label, "confirm_senza_cuts");
  EXPECT_EQ(a.snapshots.back().label, "promote_graces");
  EXPECT_TRUE(a.snapshots.back().rows.empty());
}

TEST(ScoreAssembly, ThePercussionTracksAreNamedFromThePagesWholeSystemList) {
  const Options o;
  Systems whole = piano_page();
  // The one-line staff stands in the whole list but not in the page passed for decoding, so the
  // four streams still match its four staves.
  whole[0] = system_of({staff_under(ConnectorKind::none), staff_under(ConnectorKind::none),
                        staff_under(ConnectorKind::none, false, true, staff::StaffKind::one_line)});
  const AssembledScore a =
      assemble_score(piano_streams(), piano_page(), {}, {}, {}, NamingInput{whole, {"Drums"}}, o.context());
  ASSERT_EQ(a.named_tracks.size(), 1u);
  const std::vector<TrackEvidence> five_line = carry_for_next_page({}, a.evidence, ladder_switches(o.step10));
  // The named percussion track adds one record after those of the five-line tracks, which is why
  // it is looked for at the back.
  ASSERT_EQ(a.track_records.size(), five_line.size() + 1);
  EXPECT_TRUE(a.track_records.back().percussion);
  EXPECT_EQ(a.track_records.back().label, "Drums");
}

TEST(ScoreAssembly, TheTenorOfAVocalScoreIsLoweredAndSaidOnce) {
  Options o;
  // The layout's log line is wanted on stderr, so its debug switch is on for both runs; the first
  // must stay silent because no eight is printed.
  o.diagnostics.vocal_tenor_debug = true;
  std::vector<staff::Staff> staves;
  for (int i = 0; i < 6; ++i) staves.push_back(staff_under(ConnectorKind::none));
  testing::internal::CaptureStderr();
  const AssembledScore plain =
      assemble_score(clef_streams(kVocalScore), {system_of(staves)}, {}, {}, {}, {}, o.context());
  // The capture has to be fetched before the next one starts, as googletest allows one stderr
  // capture at a time.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("vocal_tenor layout"), std::string::npos);
  EXPECT_EQ(std::count(plain.octave_shifts.begin(), plain.octave_shifts.end(), -1), 0);

  // The one change between the two runs.
  staves[2].octave_printed_eight = true;
  const Systems page = {system_of(staves)};
  testing::internal::CaptureStderr();
  const AssembledScore a = assemble_score(clef_streams(kVocalScore), page, {}, {}, {}, {}, o.context());
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t lowered = 0;
  // The assembly chooses the order of the tracks, so the lowered one is identified by its staff,
  // 2, and not by its own index.
  for (std::size_t t = 0; t < a.tracks.size(); ++t)
    if (a.octave_shifts[t] == -1) {
      ++lowered;
      EXPECT_EQ(a.tracks[t][0], 2u);
    }
  EXPECT_EQ(lowered, 1u);
  const std::string line = "vocal_tenor layout: G2,G2,G2,F4,G2,F4 → tenor octave_shift=-1\n";
  ASSERT_NE(err.find(line), std::string::npos);
  // Searching again from one character past the first hit finds a second copy if there is one.
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos);
}

}  // namespace
}  // namespace score_assembly_test
}  // namespace kyv::step10
