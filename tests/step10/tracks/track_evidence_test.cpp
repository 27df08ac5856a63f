#include "step10/tracks/track_evidence.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace track_evidence_test {
namespace {

using namespace track_fixtures;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::size_t> run_sizes(const std::vector<TrackEvidence>& system) {
  std::vector<std::size_t> out;
  for (const TrackEvidence& r : system) out.push_back(r.run_size);
  return out;
}
std::vector<std::size_t> run_indices(const std::vector<TrackEvidence>& system) {
  std::vector<std::size_t> out;
  for (const TrackEvidence& r : system) out.push_back(r.run_index);
  return out;
}
std::vector<std::uint8_t> voices_of(const std::vector<Seat>& seats) {
  std::vector<std::uint8_t> out;
  for (const Seat& s : seats) out.push_back(s.voices);
  return out;
}

TEST(GatherTrackEvidence, OneListPerSystemWithRunsClefsLabelsAndCrops) {
  const std::vector<staff::MultiStaff> systems = {
      system_of({staff_under(ConnectorKind::none), staff_under(ConnectorKind::bracket),
                 staff_under(ConnectorKind::bracket), staff_under(ConnectorKind::bracket),
                 staff_under(ConnectorKind::bracket, false, false), staff_under(ConnectorKind::brace, true)}),
      staff::MultiStaff{},
      system_of({staff_under(ConnectorKind::brace)}),
  };
  // Two bracket groups of two printed one above the other make one run of four.
  const std::vector<music::SymbolStream> streams = {
      clef_stream("clef_G2"), clef_stream("clef_G2"),
      clef_stream("clef_G2"), clef_stream("clef_G2-8"),
      clef_stream("clef_F4"), music::testing::stream("clef_G2@upper note_4 clef_F4@lower note_4@lower"),
  };  // the last system's staff has no stream
  const std::vector<std::optional<std::string>> labels = {"Voice", std::nullopt, "A."};
  const std::vector<std::size_t> crops = {2, 0, 0, 0, 1, 0, 0, 3};
  const PageEvidence page = gather_track_evidence(systems, streams, labels, crops);

  ASSERT_EQ(page.size(), 3u);
  const std::vector<TrackEvidence>& first = page[0];
  ASSERT_EQ(first.size(), 7u);
  EXPECT_THAT(run_sizes(first), ElementsAre(1, 4, 4, 4, 4, 2, 2));
  EXPECT_THAT(run_indices(first), ElementsAre(0, 0, 1, 2, 3, 0, 1));
  EXPECT_EQ(first[0].connector, 0);
  EXPECT_EQ(first[1].connector, 2);
  EXPECT_EQ(first[5].connector, 1);
  EXPECT_EQ(first[0].label, "Voice");
  EXPECT_EQ(first[1].label, std::nullopt);
  EXPECT_EQ(first[2].label, "A.");
  EXPECT_EQ(first[3].label, std::nullopt);  // past the labels
  EXPECT_EQ(first[0].lyric_crops, 2u);
  EXPECT_EQ(first[4].lyric_crops, 1u);
  EXPECT_EQ(first[3].clef, "clef_G2-8");
  EXPECT_TRUE(first[3].has_symbols);
  EXPECT_FALSE(first[4].has_symbols);
  // The ten-line staff: two units, its upper half first.
  EXPECT_TRUE(first[5].pair);
  EXPECT_TRUE(first[6].pair);
  EXPECT_EQ(first[5].clef, "clef_G2");
  EXPECT_EQ(first[6].clef, "clef_F4");
  EXPECT_EQ(first[6].lyric_crops, 0u);
  EXPECT_THAT(staff_units_of_system(first), ElementsAre(StaffUnits{0, 1}, StaffUnits{1, 1}, StaffUnits{2, 1},
                                                        StaffUnits{3, 1}, StaffUnits{4, 1}, StaffUnits{5, 2}));

  EXPECT_THAT(page[1], IsEmpty());  // a system without staves keeps its place
  ASSERT_EQ(page[2].size(), 1u);
  EXPECT_EQ(page[2][0].clef, std::nullopt);  // past the streams
  EXPECT_EQ(page[2][0].lyric_crops, 3u);
  EXPECT_THAT(run_sizes(page[2]), ElementsAre(1));  // a lone braced five-line staff is no run
}

// A bass staff that changed to the treble clef inside the first line opens
// the second in treble and changes back: it is the bass staff still. One
// that opens in treble and stays there, or a system of another shape, keeps
// the clef it opens with.
TEST(GatherTrackEvidence, AStaffOpeningALaterSystemInAClefItChangesBackFromIsSeatedByTheFirstSystemsClef) {
  const auto pair = [] {
    return system_of({staff_under(ConnectorKind::bracket), staff_under(ConnectorKind::bracket)});
  };
  const auto clefs = [](const PageEvidence& page, std::size_t s) {
    std::vector<std::optional<std::string>> out;
    for (const TrackEvidence& r : page[s]) out.push_back(r.clef);
    return out;
  };
  const std::optional<std::string> g2 = "clef_G2", f4 = "clef_F4";
  const PageEvidence back =
      gather_track_evidence({pair(), pair()},
                            {clef_stream("clef_G2"), clef_stream("clef_F4"), clef_stream("clef_G2"),
                             music::testing::stream("clef_G2@upper note_4 clef_F4@upper note_4")},
                            {}, {});
  EXPECT_THAT(clefs(back, 1), ElementsAre(g2, f4));
  const PageEvidence stays = gather_track_evidence(
      {pair(), pair()},
      {clef_stream("clef_G2"), clef_stream("clef_F4"), clef_stream("clef_G2"), clef_stream("clef_G2")}, {}, {});
  EXPECT_THAT(clefs(stays, 1), ElementsAre(g2, g2));
  const PageEvidence other_shape = gather_track_evidence(
      {pair(), system_of({staff_under(ConnectorKind::none), staff_under(ConnectorKind::bracket),
                          staff_under(ConnectorKind::bracket)})},
      {clef_stream("clef_G2"), clef_stream("clef_F4"), clef_stream("clef_G2"),
       music::testing::stream("clef_G2@upper note_4 clef_F4@upper note_4"), clef_stream("clef_F4")},
      {}, {});
  EXPECT_EQ(clefs(other_shape, 1)[1], g2);
}

TEST(GatherTrackEvidence, ALoneBracedTenLineStaffIsARunOfTwoAndItsLowerHalfMayLackAClef) {
  const PageEvidence page =
      gather_track_evidence({system_of({staff_under(ConnectorKind::brace, true)})}, {clef_stream("clef_G2")}, {}, {});
  ASSERT_EQ(page.size(), 1u);
  ASSERT_EQ(page[0].size(), 2u);
  for (const TrackEvidence& r : page[0]) {
    EXPECT_EQ(r.connector, 1);
    EXPECT_EQ(r.run_size, 2u);
    EXPECT_TRUE(r.pair);
    EXPECT_FALSE(r.percussion);
  }
  EXPECT_EQ(page[0][0].clef, "clef_G2");
  EXPECT_EQ(page[0][1].clef, std::nullopt);
  EXPECT_THAT(staff_units_of_system(page[0]), ElementsAre(StaffUnits{0, 2}));
}

TEST(GatherTrackEvidence, AConnectorKindTheReadingDoesNotNameJoinsNoStaves) {
  // The connector reading names no brace or bracket here (its ink-column
  // evidence, say): such staves stand under no connector.
  std::vector<staff::Staff> staves(3, staff_under(static_cast<ConnectorKind>(3)));
  const PageEvidence page = gather_track_evidence({system_of(staves)}, {}, {}, {});
  ASSERT_EQ(page[0].size(), 3u);
  for (const TrackEvidence& r : page[0]) {
    EXPECT_EQ(r.connector, 0);
    EXPECT_EQ(r.run_size, 1u);
  }
}

TEST(FirstClefOfHalf, TheFirstClefWhosePositionIsTheWord) {
  const music::SymbolStream s = music::testing::stream("note_4 clef_F4@lower clef_G2@upper clef_C3@upper");
  EXPECT_EQ(first_clef_of_half(s, "upper"), "clef_G2");
  EXPECT_EQ(first_clef_of_half(s, "lower"), "clef_F4");
  EXPECT_EQ(first_clef_of_half(s, "Upper"), std::nullopt);
  EXPECT_EQ(first_clef_of_half({}, "upper"), std::nullopt);
}

TEST(SungUnits, WordsInABracketRunSingForTheRunAndNeverUnderABrace) {
  std::vector<TrackEvidence> system = bracket_run({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"}, {3});
  system.push_back(record(1, 2, 0, "clef_G2", 4));
  system.push_back(record(1, 2, 1, "clef_F4", 4));
  system.push_back(record(0, 1, 0, "clef_G2", 1));
  system.push_back(record(0, 1, 0, "clef_G2", 0));
  EXPECT_THAT(sung_units(system), ElementsAre(true, true, true, true, false, false, true, false));
  system[1].has_symbols = false;  // a staff without symbols is never sung
  EXPECT_THAT(sung_units(system), ElementsAre(true, false, true, true, false, false, true, false));
  EXPECT_THAT(sung_units({}), IsEmpty());
}

TEST(SeatChoirs, WithoutWordsNoChoirIsRead) {
  const PageEvidence page = {bracket_run({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"}, {})};
  const auto seats = seat_choirs(page, true, read_top_down);
  ASSERT_EQ(seats.size(), 1u);
  EXPECT_THAT(seats[0], ElementsAre(Seat{}, Seat{}, Seat{}, Seat{}));
}

TEST(SeatChoirs, ABassClefOverATrebleAtTheHeadOfASungBracketIsASoloist) {
  const std::vector<TrackEvidence> run = bracket_run({"clef_F4", "clef_G2", "clef_G2", "clef_F4"}, {0, 1});
  const PageEvidence page = {run};
  // The three staves below read as a choir: the head is cut out.
  auto seats = seat_choirs(page, true, read_top_down);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(0, 1, 2, 4));
  EXPECT_EQ(seats[0][0].soloist, 1);
  // They do not: all four are read together and the head is no soloist.
  seats = seat_choirs(page, true, read_four_only);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(1, 2, 4, 24));
  EXPECT_EQ(seats[0][0].soloist, 0);
  // The soloist switch off: all four together.
  seats = seat_choirs(page, false, read_top_down);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(1, 2, 4, 8));
  EXPECT_EQ(seats[0][0].soloist, 0);
  // A head that is not sung (no symbols of its own) is no soloist either.
  std::vector<TrackEvidence> silent_head = run;
  silent_head[0].has_symbols = false;
  seats = seat_choirs({silent_head}, true, read_top_down);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(1, 2, 4, 8));
  EXPECT_EQ(seats[0][0].soloist, 0);
}

// The same sung bracket run of four in three systems, its head read under a
// bass clef in the first only: a misread clef, not a soloist. Read so in one
// system of two, the head stays a soloist.
TEST(SeatChoirs, AHeadReadAsASoloistInFewerSystemsThanAsASingerIsOfTheChoir) {
  const std::vector<TrackEvidence> misread = bracket_run({"clef_F4", "clef_G2", "clef_G2", "clef_F4"}, {0, 1});
  const std::vector<TrackEvidence> choir = bracket_run({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"}, {0, 1});
  auto seats = seat_choirs({misread, choir, choir}, true, read_top_down);
  EXPECT_EQ(seats[0][0].soloist, 0);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(1, 2, 4, 8));
  EXPECT_THAT(voices_of(seats[2]), ElementsAre(1, 2, 4, 8));
  seats = seat_choirs({misread, choir}, true, read_top_down);
  EXPECT_EQ(seats[0][0].soloist, 1);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(0, 1, 2, 4));
  // A run of another size is another layout: its head is not outvoted.
  const std::vector<TrackEvidence> three = bracket_run({"clef_G2", "clef_G2", "clef_F4"}, {0});
  seats = seat_choirs({misread, three, three}, true, read_top_down);
  EXPECT_EQ(seats[0][0].soloist, 1);
  // So is the same four staves split into two runs of two, sung at their heads.
  std::vector<TrackEvidence> split = bracket_run({"clef_G2", "clef_G2"}, {0});
  for (const TrackEvidence& r : bracket_run({"clef_G2-8", "clef_F4"}, {0})) split.push_back(r);
  seats = seat_choirs({misread, split, split}, true, read_top_down);
  EXPECT_THAT(voices_of(seats[1]), ElementsAre(1, 2, 1, 2));
  EXPECT_EQ(seats[0][0].soloist, 1);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(0, 1, 2, 4));
}

// Two sung bracket runs of four in each of three systems: the lower run's head
// is a soloist (bass clef over a treble) in all three, the upper run's head
// only in the first. The upper head there is outvoted; the lower one in the
// same system keeps its soloist.
TEST(SeatChoirs, EachChoirRunsHeadIsOutvotedOnItsOwn) {
  const auto system_of_runs = [](const std::vector<std::string>& upper_clefs) {
    std::vector<TrackEvidence> system = bracket_run(upper_clefs, {0, 1});
    for (const TrackEvidence& r : bracket_run({"clef_F4", "clef_G2", "clef_G2", "clef_F4"}, {0, 1}))
      system.push_back(r);
    return system;
  };
  const std::vector<TrackEvidence> misread = system_of_runs({"clef_F4", "clef_G2", "clef_G2", "clef_F4"});
  const std::vector<TrackEvidence> choir = system_of_runs({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"});
  const auto seats = seat_choirs({misread, choir, choir}, true, read_top_down);
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_THAT(voices_of(seats[s]), ElementsAre(1, 2, 4, 8, 0, 1, 2, 4)) << "system " << s;
    EXPECT_EQ(seats[s][0].soloist, 0) << "system " << s;
    EXPECT_EQ(seats[s][4].soloist, 1) << "system " << s;
  }
}

TEST(SeatChoirs, ASixStaffChoirGetsNoVoicesAndTheWalkGoesOnBelowIt) {
  std::vector<TrackEvidence> system =
      bracket_run({"clef_G2", "clef_G2", "clef_G2", "clef_G2", "clef_F4", "clef_F4"}, {0});
  system.push_back(record(1, 2, 0, "clef_G2"));
  system.push_back(record(1, 2, 1, "clef_F4"));
  for (const TrackEvidence& r : bracket_run({"clef_G2", "clef_F4"})) system.push_back(r);
  const auto seats = seat_choirs({system}, true, read_top_down);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 1, 2));
}

TEST(SeatChoirs, StavesAboveTheFirstChoir) {
  // A lone staff and a braced keyboard pair above a sung choir.
  std::vector<TrackEvidence> system = {record(0, 1, 0, "clef_G2", 1), record(1, 2, 0, "clef_G2"),
                                       record(1, 2, 1, "clef_F4")};
  for (const TrackEvidence& r : bracket_run({"clef_G2", "clef_F4"})) system.push_back(r);
  const auto seats = seat_choirs({system}, true, read_top_down);
  EXPECT_EQ(seats[0][0].above_choir, 1);
  EXPECT_EQ(seats[0][1].above_choir, 0);
  EXPECT_EQ(seats[0][2].above_choir, 0);
  EXPECT_THAT(voices_of(seats[0]), ElementsAre(0, 0, 0, 1, 2));
  // The lone staff stands in a system with other staves: no soloist.
  EXPECT_EQ(seats[0][0].soloist, 0);
}

TEST(SeatChoirs, ALoneSungBassStaffIsASoloistWhereverThePageReadAChoir) {
  const std::vector<TrackEvidence> alone = {record(0, 1, 0, "clef_F4", 2)};
  const std::vector<TrackEvidence> choir = bracket_run({"clef_G2", "clef_G2", "clef_G2-8", "clef_F4"});
  for (const PageEvidence& page : {PageEvidence{alone, choir}, PageEvidence{choir, alone}}) {
    const auto seats = seat_choirs(page, true, read_top_down);
    const std::size_t s = page[0].size() == 1 ? 0 : 1;
    EXPECT_EQ(seats[s][0].soloist, 1);
    EXPECT_EQ(seats[s][0].voices, 0);
  }
  EXPECT_EQ(seat_choirs({alone, choir}, false, read_top_down)[0][0].soloist, 0);
  EXPECT_EQ(seat_choirs({alone}, true, read_top_down)[0][0].soloist, 0);  // no choir on the page
  std::vector<TrackEvidence> treble = alone;
  treble[0].clef = "clef_G2";
  EXPECT_EQ(seat_choirs({treble, choir}, true, read_top_down)[0][0].soloist, 0);
}

TEST(PercussionEvidence, OneListPerSystemWithOtherStavesLabelsCountedOverEveryOneLineStaff) {
  const auto one_line = [] { return staff_under(ConnectorKind::none, false, true, staff::StaffKind::one_line); };
  const std::vector<staff::MultiStaff> systems = {
      system_of({one_line(), staff_under(ConnectorKind::none), one_line(), one_line()}),
      system_of({one_line(), one_line()}),
      system_of({staff_under(ConnectorKind::none), one_line()}),
      system_of({staff_under(ConnectorKind::bracket)}),
  };
  const std::vector<std::optional<std::string>> labels = {"Tamb.", "Tr.", std::nullopt, "a", "b", "Cym."};
  const PageEvidence lists = percussion_evidence(systems, labels);
  ASSERT_EQ(lists.size(), 3u);
  ASSERT_EQ(lists[0].size(), 3u);
  EXPECT_EQ(lists[0][0].label, "Tamb.");
  EXPECT_EQ(lists[0][1].label, "Tr.");
  EXPECT_EQ(lists[0][2].label, std::nullopt);
  ASSERT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[1][0].label, "Cym.");
  EXPECT_THAT(lists[2], IsEmpty());
  const TrackEvidence& r = lists[1][0];
  EXPECT_EQ(r.connector, 0);
  EXPECT_EQ(r.run_size, 1u);
  EXPECT_EQ(r.clef, "perc");
  EXPECT_FALSE(r.pair);
  EXPECT_FALSE(r.has_symbols);
  EXPECT_TRUE(r.percussion);
  EXPECT_EQ(r.lyric_crops, 0u);
}

}  // namespace
}  // namespace track_evidence_test
}  // namespace kyv::step10
