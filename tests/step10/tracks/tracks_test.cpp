/*
 * Checks how the staves of a page are sorted into tracks that run through its systems, and how
 * those tracks pass from one page to the next. Evidence records, one list per system, go through
 * the ladder, alone or with choir seats, and come back as slots ordered from the top track down. A
 * slot has one entry per system, holding a staff number counted over the whole page, so the
 * expected values below depend on how many staves the earlier systems have. tracks_result then
 * turns the slots round into a track per staff. The carry tests feed one page's last system in
 * ahead of the next page, and percussion records take a separate path with labels of their own.
 */
#include "step10/tracks/tracks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace tracks_test {
namespace {

using namespace track_fixtures;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands both for a system in which a track has no staff and for a staff without a printed label.
constexpr std::nullopt_t no = std::nullopt;

// Switches as constructed, with the rules on; a test that needs a rule off builds its own copy, so
// this one stays shared and constant.
const LadderSwitches kOn;

// Staves under no connector, each a run of one and without lyric crops, so that only clef, label
// and order can tell them apart. The label list may be shorter than the clefs; the remaining
// staves then have no label.
std::vector<TrackEvidence> plain_staves(const std::vector<std::string>& clefs,
                                        const std::vector<std::optional<std::string>>& labels = {}) {
  std::vector<TrackEvidence> out;
  for (std::size_t i = 0; i < clefs.size(); ++i)
    out.push_back(record(0, 1, 0, clefs[i], 0, i < labels.size() ? labels[i] : std::nullopt));
  return out;
}

// Takes the system by value, so a shared constant such as kTrio keeps its own labels. Staves past
// the end of the list keep the label they had, and labels past the last staff are ignored.
std::vector<TrackEvidence> labelled(std::vector<TrackEvidence> system,
                                    const std::vector<std::optional<std::string>>& labels) {
  for (std::size_t i = 0; i < labels.size() && i < system.size(); ++i) system[i].label = labels[i];
  return system;
}

// One ten-line staff as two records, upper half first, both marked as a pair in a braced run of
// two. It adds two records but only one staff number, which matters when counting the staves that
// follow it.
std::vector<TrackEvidence> ten_line_brace(const std::string& upper, const std::string& lower) {
  return {record(1, 2, 0, upper, 0, no, true), record(1, 2, 1, lower, 0, no, true)};
}

// Puts groups one under the other as a single system. The run sizes and indices are left as they
// are, so a bracketed run stays a run of its own beside the staves around it.
std::vector<TrackEvidence> joined(std::vector<std::vector<TrackEvidence>> parts) {
  std::vector<TrackEvidence> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Seats written by hand instead of read by seat_choirs. Every system gets one seat per record,
// since the ladder refuses seats that do not match the evidence; a record without a listed value
// keeps a default seat.
std::vector<std::vector<Seat>> seats_with_voices(const PageEvidence& page,
                                                 const std::vector<std::vector<std::uint8_t>>& voices) {
  std::vector<std::vector<Seat>> seats;
  for (std::size_t s = 0; s < page.size(); ++s) {
    seats.emplace_back(page[s].size());
    for (std::size_t i = 0; i < page[s].size() && s < voices.size() && i < voices[s].size(); ++i)
      seats[s][i].voices = voices[s][i];
  }
  return seats;
}

// The usual bracketed choir of these tests. Its first two clefs are equal, so the clef alone
// cannot tell those two staves apart.
const std::vector<std::string> kSatb = {"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"};

TEST(RunTracksLadder, OneSystemOpensATrackPerUnitAndATenLineStaffHoldsOnlyItsFirst) {
  // Five records but four staves: two bracketed, one ten-line and one plain. The ten-line staff is
  // number 2 and the plain one number 3, although the plain one's record has index 4.
  const PageEvidence page = {
      joined({bracket_run({"clef_G2", "clef_F4"}), ten_line_brace("clef_G2", "clef_F4"), plain_staves({"clef_G2"})})};
  EXPECT_THAT(run_tracks_ladder(page, kOn), ElementsAre(VoiceSlot{0}, VoiceSlot{1}, VoiceSlot{2}, VoiceSlot{3}));
  EXPECT_THAT(run_tracks_ladder({}, kOn), IsEmpty());
  EXPECT_THAT(run_tracks_ladder({{}}, kOn), IsEmpty());
}

TEST(RunTracksLadder, ASecondSystemOfTheSameBracketedStavesKeepsTheirTracks) {
  // The empty second argument leaves the lower system without words, so it must find its tracks
  // although only the upper system is sung.
  const PageEvidence page = {bracket_run(kSatb), bracket_run(kSatb, {})};
  EXPECT_THAT(run_tracks_ladder(page, kOn),
              ElementsAre(VoiceSlot{0, 4}, VoiceSlot{1, 5}, VoiceSlot{2, 6}, VoiceSlot{3, 7}));
  // A braced ten-line staff over a sung staff, twice: the pair keeps its track.
  const PageEvidence piano = {joined({plain_staves({"clef_G2"}), ten_line_brace("clef_G2", "clef_F4")}),
                              joined({plain_staves({"clef_G2"}), ten_line_brace("clef_G2", "clef_F4")})};
  // The ten-line staff counts once per system, so the second system starts at staff 2 and its pair
  // is staff 3.
  EXPECT_THAT(run_tracks_ladder(piano, kOn), ElementsAre(VoiceSlot{0, 2}, VoiceSlot{1, 3}));
}

TEST(RunTracksLadder, ALabelNamingOneOpenTrackPlacesTheStaffThere) {
  // All three open tracks have the same clef, so only the label can take staff 3 past the first
  // two.
  const PageEvidence page = {plain_staves({"clef_G2", "clef_G2", "clef_G2"}, {"Fl.", "Ob.", "Vl."}),
                             plain_staves({"clef_G2"}, {"Vl."})};
  EXPECT_THAT(run_tracks_ladder(page, kOn), ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, no}, VoiceSlot{2, 3}));
  // Two open tracks carry the label: no label claim, and the clef takes the first open one.
  const PageEvidence twice = {plain_staves({"clef_G2", "clef_G2", "clef_G2"}, {"Vl.", "Vl.", "Ob."}),
                              plain_staves({"clef_G2"}, {"Vl."})};
  EXPECT_THAT(run_tracks_ladder(twice, kOn), ElementsAre(VoiceSlot{0, 3}, VoiceSlot{1, no}, VoiceSlot{2, no}));
}

TEST(RunTracksLadder, ANamedStaffTakesItsTrackOverTheConnectorUnlessTheSwitchIsOff) {
  // Under a bracket of its own, the alto may not take a track of the
  // two-staff bracket, except by its label.
  const PageEvidence page = {labelled(bracket_run({"clef_G2", "clef_G2"}, {}), {"Sop.", "Alt."}),
                             {record(2, 1, 0, "clef_G2", 0, "Alt.")}};
  // Staff 2 stands in a bracketed run of one and the open tracks come from a run of two. Its label
  // still takes it to track 1; with the named rule off, below, it opens a third track instead.
  EXPECT_THAT(run_tracks_ladder(page, kOn), ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, 2}));
  LadderSwitches unnamed;
  unnamed.named = false;
  EXPECT_THAT(run_tracks_ladder(page, unnamed), ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, no}, VoiceSlot{no, 2}));
  // A label that differs from every track's is refused them all, whatever the switch.
  PageEvidence other = page;
  other[1][0].label = "Ten.";
  EXPECT_THAT(run_tracks_ladder(other, kOn), ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, no}, VoiceSlot{no, 2}));
}

TEST(LadderSwitches, TheRunOptionsSetTheSoloistAndNamedRulesAndEveryRungIsOn) {
  // Only one option is turned off at a time, and the other is checked to be still on, so the two
  // options cannot be mixed up unnoticed.
  config::Step10Options options;
  options.track_soloist = false;
  LadderSwitches s = ladder_switches(options);
  EXPECT_FALSE(s.soloist);
  EXPECT_TRUE(s.named);
  EXPECT_TRUE(s.label && s.role && s.connector && s.clef && s.sung && s.stem && s.carry && s.position);
  options = {};
  options.track_named = false;
  s = ladder_switches(options);
  EXPECT_TRUE(s.soloist);
  EXPECT_FALSE(s.named);
}

TEST(RunTracksLadder, FiveLineAndTenLineStavesNeverShareATrack) {
  // The upper half has the same clef as the plain staff, so the clef would allow a shared track;
  // the kind of staff must forbid it. Both orders are tried because the track that is already open
  // differs.
  const PageEvidence ten_then_five = {ten_line_brace("clef_G2", "clef_F4"), plain_staves({"clef_G2"})};
  EXPECT_THAT(run_tracks_ladder(ten_then_five, kOn), ElementsAre(VoiceSlot{0, no}, VoiceSlot{no, 1}));
  const PageEvidence five_then_ten = {plain_staves({"clef_G2"}), ten_line_brace("clef_G2", "clef_F4")};
  EXPECT_THAT(run_tracks_ladder(five_then_ten, kOn), ElementsAre(VoiceSlot{0, no}, VoiceSlot{no, 1}));
}

TEST(RunTracksLadder, ASoloistOpensAboveEveryTrackAndKeepsApartFromTheChoir) {
  // The soloist has the bass clef of the choir's lowest staff, so without its seat it could be
  // taken for that singer.
  const std::vector<TrackEvidence> soloist = {record(0, 1, 0, "clef_F4", 2)};
  const PageEvidence page = {bracket_run(kSatb), soloist, bracket_run(kSatb), soloist};
  const auto seats = seat_choirs(page, true, read_top_down);
  // The slots below mean something only if the lone staff was really seated as a soloist, so the
  // test stops here if it was not.
  ASSERT_EQ(seats[1][0].soloist, 1);
  // The choir has staves 0 to 3 and 5 to 8, the soloist 4 and 9. The soloist's track opens in the
  // second system yet goes above those already open, and staff 9 joins it.
  EXPECT_THAT(run_tracks_ladder(page, seats, kOn),
              ElementsAre(VoiceSlot{no, 4, no, 9}, VoiceSlot{0, no, 5, no}, VoiceSlot{1, no, 6, no},
                          VoiceSlot{2, no, 7, no}, VoiceSlot{3, no, 8, no}));
}

// Four bracketed singers in three systems, the soprano's opening clef misread
// as a bass clef in the first: each staff keeps its track, four parts.
TEST(RunTracksLadder, AMisreadClefAtTheHeadOfTheChoirOpensNoSoloistsTrack) {
  const PageEvidence page = {bracket_run({"clef_F4", "clef_G2", "clef_G2", "clef_F4"}, {0, 1}),
                             bracket_run({"clef_G2", "clef_G2", "clef_G2", "clef_F4"}, {0, 1}),
                             bracket_run({"clef_G2", "clef_G2", "clef_G2", "clef_F4"}, {0, 1})};
  // Had the first head been kept as a soloist, staff 0 would stand apart from staves 4 and 8 and
  // there would be five tracks.
  EXPECT_THAT(run_tracks_ladder(page, kOn),
              ElementsAre(VoiceSlot{0, 4, 8}, VoiceSlot{1, 5, 9}, VoiceSlot{2, 6, 10}, VoiceSlot{3, 7, 11}));
}

TEST(RunTracksLadder, AStaffUnderItsOwnBracketBesideAChoirIsRefusedTheTracksOfUnbracketedStaves) {
  // Staff 3 comes first in the lower system and has the clef of staff 0. If it were not refused
  // that track it could take it, and staff 4, which belongs there, would be pushed out.
  const PageEvidence page = {
      joined({plain_staves({"clef_G2"}), bracket_run({"clef_G2", "clef_F4"}, {})}),
      joined({{record(2, 1, 0, "clef_G2")}, plain_staves({"clef_G2"}), bracket_run({"clef_G2", "clef_F4"}, {})})};
  EXPECT_THAT(run_tracks_ladder(page, kOn),
              ElementsAre(VoiceSlot{no, 3}, VoiceSlot{0, 4}, VoiceSlot{1, 5}, VoiceSlot{2, 6}));
}

TEST(RunTracksLadder, AnUnplacedChoirStaffOpensBesideTheSingersItShares) {
  // Labels keep the second system's first staff off every open track.
  const std::vector<TrackEvidence> top = plain_staves({"clef_G2", "clef_G2", "clef_F4"}, {"S", "AT", "B"});
  // The voices are bit sets: the new staff's 2 has a bit in common with the 6 of the middle staff
  // (2 + 4), but none with 1 or 24. Staff 3 therefore opens directly above the middle staff's
  // track.
  PageEvidence page = {top, plain_staves({"clef_G2"}, {"A"})};
  EXPECT_THAT(run_tracks_ladder(page, seats_with_voices(page, {{1, 6, 24}, {2}}), kOn),
              ElementsAre(VoiceSlot{0, no}, VoiceSlot{no, 3}, VoiceSlot{1, no}, VoiceSlot{2, no}));
  // No open track shares a singer: at the bottom when nothing of the system was placed ...
  page = {plain_staves({"clef_G2", "clef_F4"}, {"S", "B"}), plain_staves({"clef_G2"}, {"A"})};
  EXPECT_THAT(run_tracks_ladder(page, seats_with_voices(page, {{1, 24}, {2}}), kOn),
              ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, no}, VoiceSlot{no, 2}));
  // ... and at the top otherwise.
  page = {plain_staves({"clef_G2", "clef_F4"}, {"S", "B"}), plain_staves({"clef_G2", "clef_F4"}, {"A", "B"})};
  // Here staff 3 was placed by its label B, so staff 2 goes to the top; in the case before,
  // nothing of the system was placed and the new track went to the bottom.
  EXPECT_THAT(run_tracks_ladder(page, seats_with_voices(page, {{1, 24}, {2, 24}}), kOn),
              ElementsAre(VoiceSlot{no, 2}, VoiceSlot{0, no}, VoiceSlot{1, 3}));
}

TEST(RunTracksLadder, SeatsThatDoNotMatchTheEvidenceAreRefused) {
  // One system with two records. The first call gives that system a single seat and the second
  // gives no systems at all, so both the outer and the inner sizes have to match.
  const PageEvidence page = {plain_staves({"clef_G2", "clef_F4"})};
  EXPECT_THROW(run_tracks_ladder(page, {{Seat{}}}, kOn), std::invalid_argument);
  EXPECT_THROW(run_tracks_ladder(page, {}, kOn), std::invalid_argument);
}

// Three unbracketed treble staves; a second system prints the violin alone.
const std::vector<TrackEvidence> kTrio = plain_staves({"clef_G2", "clef_G2", "clef_G2"});

TEST(TrackCarry, WithoutCarriedRecordsThePageStandsAlone) {
  const PageEvidence page = {bracket_run(kSatb), bracket_run(kSatb, {})};
  // An empty carry must give exactly what the plain ladder gives, as on a first page.
  EXPECT_EQ(assign_tracks_for_page({}, page, kOn), run_tracks_ladder(page, kOn));
  EXPECT_THAT(carry_for_next_page({}, {}, kOn), IsEmpty());
  // A carried system makes no tracks by itself when the page has no systems.
  EXPECT_THAT(assign_tracks_for_page(bracket_run(kSatb), {}, kOn), IsEmpty());
}

TEST(TrackCarry, TwoPagesCarryTheirTracksOnlyWhileTheShapeStaysTheSame) {
  // Page 1 names its staves in the first system only.
  const PageEvidence first_page = {labelled(kTrio, {"Flute", "Oboe", "Violin"}), kTrio};
  // The page's last system has no names; they are found through the tracks its staves share with
  // the first system.
  const std::vector<TrackEvidence> carry = carry_for_next_page({}, first_page, kOn);
  ASSERT_EQ(carry.size(), 3u);
  EXPECT_EQ(carry[0].label, "Flute");
  EXPECT_EQ(carry[2].label, "Violin");

  // Page 2 prints the trio without names, then the violin alone, named.
  const PageEvidence second_page = {kTrio, plain_staves({"clef_G2"}, {"Violin"})};
  EXPECT_THAT(assign_tracks_for_page(carry, second_page, kOn),
              ElementsAre(VoiceSlot{0, no}, VoiceSlot{1, no}, VoiceSlot{2, 3}));

  // The same page whose first system differs from the carried one in a
  // single clef starts afresh: nothing tells the violin's track apart.
  PageEvidence changed = second_page;
  changed[0][2].clef = "clef_G2-8";
  EXPECT_EQ(prepend_carried_system(carry, changed), std::nullopt);
  EXPECT_THAT(assign_tracks_for_page(carry, changed, kOn),
              ElementsAre(VoiceSlot{0, 3}, VoiceSlot{1, no}, VoiceSlot{2, no}));
}

TEST(TrackCarry, ATrackOnlyTheCarriedSystemHeldIsDropped) {
  const std::vector<TrackEvidence> carried = plain_staves({"clef_G2", "clef_G2"}, {"Flute", "Oboe"});
  // The shape ignores labels, so the carried system is accepted although Oboe and Clarinet differ.
  // The Clarinet is refused the Oboe's track and opens its own; the Oboe's track then holds no
  // staff of this page and disappears.
  const PageEvidence page = {plain_staves({"clef_G2", "clef_G2"}, {"Flute", "Clarinet"})};
  // Without this check the test would also pass if the carried system had been rejected, since the
  // page alone gives the same two tracks.
  ASSERT_TRUE(prepend_carried_system(carried, page));
  EXPECT_THAT(assign_tracks_for_page(carried, page, kOn), ElementsAre(VoiceSlot{0}, VoiceSlot{1}));
}

TEST(TrackCarry, UnlabelledStavesOfTheLastSystemCarryTheLabelOfTheirTrack) {
  // The tenor's label comes from the carried system, the bass has none anywhere.
  const std::vector<TrackEvidence> carried =
      labelled(bracket_run(kSatb, {}), {"Soprano", std::nullopt, "Tenor", std::nullopt});
  // Each label has to come from a different distance: Alto from this page's first system, Soprano
  // and Tenor from the carried one. The last system, which is the one handed on, prints none.
  PageEvidence page = {labelled(bracket_run(kSatb, {}), {std::nullopt, "Alto"}), bracket_run(kSatb, {}),
                       bracket_run(kSatb, {})};
  std::vector<TrackEvidence> next = carry_for_next_page(carried, page, kOn);
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(next[0].label, "Soprano");
  EXPECT_EQ(next[1].label, "Alto");
  EXPECT_EQ(next[2].label, "Tenor");
  EXPECT_EQ(next[3].label, std::nullopt);
  // Only labels may be filled in. Any other change would keep the next page's first system from
  // matching the carried one.
  EXPECT_TRUE(same_shape(next, page.back()));
  // A label printed in the last system stays.
  page.back()[3].label = "Bass";
  next = carry_for_next_page(carried, page, kOn);
  EXPECT_EQ(next[3].label, "Bass");
}

TEST(TrackCarry, SplittingTheCarriedRecordsByKind) {
  std::vector<TrackEvidence> records = plain_staves({"clef_G2", "perc", "clef_F4"});
  // The record gets the percussion flag as well as the clef, as percussion_evidence sets them. The
  // other two keep their order, so the bass staff moves from index 2 to 1.
  records[1].percussion = true;
  const CarriedEvidence split = split_carried_evidence(records);
  ASSERT_EQ(split.staves.size(), 2u);
  EXPECT_EQ(split.staves[1].clef, "clef_F4");
  ASSERT_EQ(split.percussion.size(), 1u);
  EXPECT_EQ(split.percussion[0].clef, "perc");
}

// Connector and run are left at their defaults; only clef, flag and label are set.
TrackEvidence percussion_record(std::optional<std::string> label) {
  TrackEvidence r;
  r.clef = "perc";
  r.percussion = true;
  r.label = std::move(label);
  return r;
}

TEST(PercussionTracks, LabelsAgreeWithTheFormMetFirst) {
  // The list is both read and extended by agree_label, so the order of these calls matters: "Sn.
  // Dr." becomes "Snare Drum" only because the full form was added by the call before it.
  std::vector<std::string> names = {"Tambourine"};
  EXPECT_EQ(agree_label(names, percussion_record("Tamb.")).label, "Tambourine");
  EXPECT_THAT(names, ElementsAre("Tambourine"));
  EXPECT_EQ(agree_label(names, percussion_record("Snare Drum")).label, "Snare Drum");
  EXPECT_THAT(names, ElementsAre("Tambourine", "Snare Drum"));
  EXPECT_EQ(agree_label(names, percussion_record("Sn. Dr.")).label, "Snare Drum");
  // A record without a label neither receives a name nor adds one to the list.
  EXPECT_EQ(agree_label(names, percussion_record(std::nullopt)).label, std::nullopt);
  EXPECT_THAT(names, ElementsAre("Tambourine", "Snare Drum"));
}

TEST(PercussionTracks, OneEntryPerListNumberingRecordsAndACarryInTheCarriedForm) {
  const std::vector<TrackEvidence> carried = {percussion_record("Tambourine")};
  // The empty list in the middle uses up no record number but keeps its place in the slot, so the
  // third list's record is number 1, giving 0, none, 1. That record prints no label and takes its
  // track's, in the carried full form.
  const PageEvidence lists = {{percussion_record("Tamb.")}, {}, {percussion_record(std::nullopt)}};
  const PercussionTracks tracks = assign_percussion_tracks(carried, lists);
  EXPECT_THAT(tracks.slots, ElementsAre(VoiceSlot{0, no, 1}));
  ASSERT_EQ(tracks.carry.size(), 1u);
  EXPECT_EQ(tracks.carry[0].label, "Tambourine");
  EXPECT_TRUE(tracks.carry[0].percussion);

  // When no list of the page has a record, the carried one is not passed on either.
  const PercussionTracks none = assign_percussion_tracks(carried, {{}, {}});
  EXPECT_THAT(none.slots, IsEmpty());
  EXPECT_THAT(none.carry, IsEmpty());
}

TEST(TracksResult, EveryStaffHasItsSlotAndUnitsAreCountedOverThePage) {
  const PageEvidence page = {joined({ten_line_brace("clef_G2", "clef_F4"), plain_staves({"clef_G2"})}),
                             joined({ten_line_brace("clef_G2", "clef_F4"), plain_staves({"clef_G2"})})};
  const TracksAssignment slots = run_tracks_ladder(page, kOn);
  const PageTracks result = tracks_result(page, slots);
  EXPECT_THAT(result.track_of_staff, ElementsAre(0, 1, 0, 1));
  // Each entry is a staff's first unit and its number of units. The first system uses units 0 to
  // 2, so the second system's ten-line staff starts at 3, not at 0 again.
  EXPECT_THAT(result.staves, ElementsAre(StaffUnits{0, 2}, StaffUnits{2, 1}, StaffUnits{3, 2}, StaffUnits{5, 1}));
  EXPECT_EQ(result.units.size(), 6u);
  // The names stay empty here because track_voice_names fills them in a separate step.
  EXPECT_THAT(result.voice_names, IsEmpty());
  EXPECT_EQ(slot_of_staff(result, 3), 1u);
  EXPECT_EQ(slot_of_staff(result, 4), std::nullopt);

  // A staff no slot names keeps the all-ones entry; a slot naming a staff
  // past the page's grows the list.
  const PageTracks partial = tracks_result(page, {VoiceSlot{0, 5}, VoiceSlot{no, 2}});
  // The page has four staves, but staff 5 stretches the list to six. Staff 4, which is neither on
  // the page nor in a slot, gets the no-track entry just like staves 1 and 3.
  EXPECT_THAT(partial.track_of_staff, ElementsAre(0, kNoTrack, 1, kNoTrack, kNoTrack, 0));
  EXPECT_EQ(slot_of_staff(partial, 1), std::nullopt);
  EXPECT_EQ(slot_of_staff(partial, 5), 0u);
}

TEST(TracksOfPage, GathersAndAssignsWithTheGivenLabels) {
  const std::vector<staff::MultiStaff> systems = {
      system_of({staff_under(ConnectorKind::brace), staff_under(ConnectorKind::brace)}),
      system_of({staff_under(ConnectorKind::brace), staff_under(ConnectorKind::brace)})};
  const std::vector<music::SymbolStream> streams = {clef_stream("clef_G2"), clef_stream("clef_F4"),
                                                    clef_stream("clef_G2"), clef_stream("clef_F4")};
  // Two labels for four staves: the second system is unnamed and has to join by its other
  // evidence. No lyric crops are passed, so every unit counts zero.
  const PageTracks tracks = tracks_of_page(systems, streams, {"Voice", "Piano"}, kOn);
  EXPECT_THAT(tracks.track_of_staff, ElementsAre(0, 1, 0, 1));
  // A brace over two separate five-line staves does not fuse them: they remain four units and two
  // tracks, unlike a ten-line staff.
  ASSERT_EQ(tracks.units.size(), 4u);
  EXPECT_EQ(tracks.units[1].label, "Piano");
  EXPECT_EQ(tracks.units[0].lyric_crops, 0u);
}

}  // namespace
}  // namespace tracks_test
}  // namespace kyv::step10
