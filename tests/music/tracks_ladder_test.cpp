/*
 * Tests the ordered list of evidence kinds, called rungs, and the placing of units on tracks that
 * follows it. build_tracks_ladder turns a JSON text into an order and its inverse, the ranks, or
 * fills a message and returns nothing. assign_tracks takes claims by rank, strength, unit and
 * track, places a unit at the first claim its shape admits, and files its other claims as agreeing
 * or outranked. In staff mode units keep their printed order; in column mode they may share a
 * track if they do not sound together.
 */
#include "music/tracks_ladder.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A document naming the given rungs in order.
std::string ladder_document(const std::vector<std::string>& rungs) {
  // Names are pasted in unescaped, so they must hold no quotes or backslashes. An empty list gives
  // an empty order array, which is still valid JSON.
  std::string order;
  for (const std::string& r : rungs) order += (order.empty() ? "" : ", ") + std::string("{\"rung\": \"") + r + "\"}";
  return "{\"tracks_ladder\": {\"order\": [" + order + "]}}";
}

// Same sequence as the numbers of the Rung values, label 0 to position 7, so an index here is also
// a rung number.
const std::vector<std::string> kAll = {"label", "role", "connector", "clef", "sung", "stem", "carry", "position"};

TEST(TracksLadder, TheEmbeddedDocumentAsksTheRungsInTheirNumberedOrder) {
  const TracksLadder& ladder = tracks_ladder();
  EXPECT_THAT(ladder.order, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_THAT(ladder.rank, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(&tracks_ladder(), &ladder);  // built once
  EXPECT_THAT(tracks_ladder_tables_read(), ElementsAre("tracks_ladder"));
}

TEST(TracksLadder, AnotherOrderSetsTheRanks) {
  std::string message;
  const auto ladder = build_tracks_ladder(
      ladder_document({"position", "carry", "stem", "sung", "clef", "connector", "role", "label"}), message);
  ASSERT_TRUE(ladder);
  // order lists rung numbers by place, and rank gives the place of each rung number. A full
  // reversal is its own inverse, so the two read alike: label, number 0, is asked at place 7, and
  // position, number 7, at place 0.
  EXPECT_THAT(ladder->order, ElementsAre(7, 6, 5, 4, 3, 2, 1, 0));
  EXPECT_THAT(ladder->rank, ElementsAre(7, 6, 5, 4, 3, 2, 1, 0));
}

struct BadDocument {
  const char* what;
  std::string text;
  const char* message;
};

TEST(TracksLadder, DocumentsThatDoNotNameEveryRungOnceAreRefused) {
  std::vector<std::string> seven(kAll.begin(), kAll.end() - 1);
  // Eight entries, so the count alone looks right, but clef stands twice and position is missing.
  // The repeat is what gets reported.
  std::vector<std::string> twice = {"label", "role", "clef", "connector", "clef", "sung", "stem", "carry"};
  std::vector<std::string> capital = kAll;
  capital[0] = "Label";
  const std::vector<BadDocument> cases = {
      {"seven rungs", ladder_document(seven), "every rung must be named once"},
      {"nine rungs", ladder_document([] {
         auto v = kAll;
         v.push_back("label");
         return v;
       }()),
       "\"label\" is named twice"},
      {"clef twice", ladder_document(twice), "\"clef\" is named twice"},
      {"a capital", ladder_document(capital), "\"Label\": no such rung"},
      {"no order", R"({"tracks_ladder": {"description": "x"}})", "no tracks_ladder.order"},
      {"order not a list", R"({"tracks_ladder": {"order": {"rung": "label"}}})", "no tracks_ladder.order"},
      {"no ladder", R"({"order": []})", "no tracks_ladder.order"},
      {"not JSON", "{\"tracks_ladder\": ", "no tracks_ladder.order"},
      {"an entry without a rung", R"({"tracks_ladder": {"order": [{"adr": "0116"}]}})", "\"\": no such rung"},
      {"a rung that is no text", R"({"tracks_ladder": {"order": [{"rung": 3}]}})", "\"\": no such rung"},
      {"an empty list", ladder_document({}), "every rung must be named once"},
  };
  for (const BadDocument& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message;
    EXPECT_EQ(build_tracks_ladder(c.text, message), std::nullopt);
    EXPECT_EQ(message, c.message);
  }
}

TEST(TracksLadder, RungNamesAndSwitches) {
  EXPECT_EQ(rung_name(Rung::label), "label");
  EXPECT_EQ(rung_name(Rung::carry), "carry");
  EXPECT_EQ(rung_name(Rung::position), "position");
  // A number outside the enumeration still gets a name, position, while its switch reads as off at
  // the end of this test.
  EXPECT_EQ(rung_name(static_cast<Rung>(9)), "position");
  LadderSwitches s;
  s.connector = false;
  s.soloist = false;  // the caller's, never a rung's
  s.named = false;
  s.position = false;
  EXPECT_TRUE(rung_switch(s, Rung::role));
  EXPECT_FALSE(rung_switch(s, Rung::connector));
  EXPECT_TRUE(rung_switch(s, Rung::clef));
  EXPECT_FALSE(rung_switch(s, Rung::position));
  EXPECT_FALSE(rung_switch(LadderSwitches{}, static_cast<Rung>(8)));
}

// Builds a unit from claims written as track, rung, strength and offset; the last two may be left
// out. width is the number of neighbouring tracks the unit takes, and the offset says which of its
// staves the claim speaks for, so a run starts at track minus offset.
TrackUnit unit_of(std::vector<UnitClaim> claims, std::uint8_t width = 1) {
  TrackUnit u;
  u.claims = std::move(claims);
  u.width = width;
  return u;
}

TrackQuestion question(std::vector<TrackUnit> units, std::size_t tracks) {
  TrackQuestion q;
  q.units = std::move(units);
  q.track_count = tracks;
  return q;
}

TEST(AssignTracks, NoUnitsOrNoTracksPlaceNothing) {
  const TrackAssignment none = assign_tracks(question({}, 4));
  EXPECT_THAT(none.tracks_of_unit, IsEmpty());
  EXPECT_THAT(none.verdicts, IsEmpty());

  const TrackAssignment no_tracks = assign_tracks(question({unit_of({{0, Rung::label}}), unit_of({})}, 0));
  ASSERT_EQ(no_tracks.tracks_of_unit.size(), 2u);
  for (std::size_t u = 0; u < 2; ++u) {
    EXPECT_THAT(no_tracks.tracks_of_unit[u], IsEmpty());
    EXPECT_EQ(no_tracks.verdicts[u].placed_by, std::nullopt);
    EXPECT_THAT(no_tracks.verdicts[u].outranked, IsEmpty());
  }
  EXPECT_EQ(placed_unit_count(no_tracks), 0u);
  EXPECT_EQ(first_track_of_unit(no_tracks, 5), std::nullopt);
}

TEST(AssignTracks, AClaimReachingBelowTrackZeroNeverEntersThePool) {
  // Track 0 with offset 1 would start the run at -1. Such a claim is dropped outright and leaves
  // no trace in the verdict, unlike one refused for its shape.
  const TrackAssignment a = assign_tracks(question({unit_of({{0, Rung::label, 1.0f, 1}})}, 3));
  EXPECT_THAT(a.tracks_of_unit[0], IsEmpty());
  EXPECT_EQ(a.verdicts[0].placed_by, std::nullopt);
  EXPECT_THAT(a.verdicts[0].outranked, IsEmpty());
}

TEST(AssignTracks, TheFirstClaimTheShapeAdmitsPlacesItsUnitAndLaterOnesAgreeOrAreOutranked) {
  // Label claims for tracks 2 (0.9) and 3 (0.5), then a clef claim for track 2.
  const TrackAssignment a =
      assign_tracks(question({unit_of({{3, Rung::label, 0.5f}, {2, Rung::clef, 1.0f}, {2, Rung::label, 0.9f}})}, 4));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2));
  EXPECT_EQ(a.verdicts[0].placed_by, Rung::label);
  EXPECT_THAT(a.verdicts[0].outranked, ElementsAre(Rung::label));
  EXPECT_THAT(a.verdicts[0].agreeing, ElementsAre(Rung::clef));
}

TEST(AssignTracks, ClaimsSortByRungThenStrengthThenUnitThenTrack) {
  // A position claim is asked after a clef claim, however strong.
  TrackAssignment a = assign_tracks(question({unit_of({{0, Rung::position, 9.0f}, {1, Rung::clef, 0.1f}})}, 2));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(1));
  // A ladder that asks position first turns that round.
  std::string message;
  const auto reversed = build_tracks_ladder(
      ladder_document({"position", "label", "role", "connector", "clef", "sung", "stem", "carry"}), message);
  ASSERT_TRUE(reversed);
  a = assign_tracks(question({unit_of({{0, Rung::position, 9.0f}, {1, Rung::clef, 0.1f}})}, 2), *reversed);
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(0));
  // Equal rung and strength: the lower track first.
  a = assign_tracks(question({unit_of({{2, Rung::clef}, {1, Rung::clef}})}, 3));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(1));
  // A strength that is no number sorts after every other, even a weaker one.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  a = assign_tracks(question({unit_of({{0, Rung::clef, nan}, {2, Rung::clef, -1.0f}})}, 3));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2));
  // The earlier unit takes a contested track first (staff 1 then falls back).
  a = assign_tracks(question({unit_of({{1, Rung::clef}}), unit_of({{1, Rung::clef}, {2, Rung::position}})}, 3));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(1));
  EXPECT_THAT(a.tracks_of_unit[1], ElementsAre(2));
}

TEST(AssignTracks, SwitchedOffRungsAndCarryClaimsOfCallersMakeNoClaim) {
  // The label claim falls to its switch, and the carry claim falls because a caller may not make
  // one, so the clef claim is the sole one left. Neither dropped claim is listed as outranked.
  TrackQuestion q = question({unit_of({{0, Rung::label}, {1, Rung::carry}, {2, Rung::clef}})}, 3);
  q.switches.label = false;
  const TrackAssignment a = assign_tracks(q);
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2));
  EXPECT_THAT(a.verdicts[0].outranked, IsEmpty());
  EXPECT_THAT(a.verdicts[0].agreeing, IsEmpty());
}

TEST(AssignTracks, InStaffModeTheRunsKeepThePrintedOrder) {
  struct Case {
    std::size_t second_track;
    bool admitted;
  };
  // The first unit sits on track 1, so the second must go strictly below it: 0 would cross it, 1
  // would share its track, 2 fits.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.second_track);
    const TrackAssignment a =
        assign_tracks(question({unit_of({{1, Rung::label}}), unit_of({{c.second_track, Rung::label}})}, 4));
    EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(1));
    if (c.admitted) {
      EXPECT_THAT(a.tracks_of_unit[1], ElementsAre(c.second_track));
    } else {
      EXPECT_THAT(a.tracks_of_unit[1], IsEmpty());
      EXPECT_THAT(a.verdicts[1].outranked, ElementsAre(Rung::label));
    }
  }
  // A placed unit below keeps a later unit above it out too.
  const TrackAssignment up = assign_tracks(question({unit_of({{2, Rung::clef}}), unit_of({{0, Rung::label}})}, 3));
  EXPECT_THAT(up.tracks_of_unit[1], ElementsAre(0));
  EXPECT_THAT(up.tracks_of_unit[0], IsEmpty());
  EXPECT_THAT(up.verdicts[0].outranked, ElementsAre(Rung::clef));
}

TEST(AssignTracks, AWideUnitTakesItsRunAndAgreesWithClaimsInsideIt) {
  // The label claim makes the run 2-3. Clef names track 3 as the second stave, which gives the
  // same start. Position names track 3 as the first stave, which would start at 3, yet it agrees
  // because its track lies inside the run. Connector names track 1, outside the run, and is
  // outranked.
  const TrackAssignment a = assign_tracks(question(
      {unit_of({{2, Rung::label}, {3, Rung::clef, 1.0f, 1}, {3, Rung::position, 1.0f, 0}, {1, Rung::connector}}, 2)},
      4));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2, 3));
  EXPECT_THAT(a.verdicts[0].agreeing, ElementsAre(Rung::clef, Rung::position));
  EXPECT_THAT(a.verdicts[0].outranked, ElementsAre(Rung::connector));
  // A run that would pass the last track is refused.
  const TrackAssignment past = assign_tracks(question({unit_of({{3, Rung::label}, {2, Rung::clef}}, 2)}, 4));
  EXPECT_THAT(past.tracks_of_unit[0], ElementsAre(2, 3));
  EXPECT_THAT(past.verdicts[0].outranked, ElementsAre(Rung::label));
  EXPECT_EQ(past.verdicts[0].placed_by, Rung::clef);
}

TEST(AssignTracks, AnAllowedListBoundsTheTracks) {
  TrackUnit none = unit_of({{0, Rung::label}, {1, Rung::clef}});
  // An engaged but empty list forbids every track, whereas a unit with no list at all is not
  // bounded by one.
  none.allowed = std::vector<std::size_t>{};
  TrackUnit some = unit_of({{0, Rung::label}, {1, Rung::clef}, {2, Rung::position}}, 2);
  some.allowed = std::vector<std::size_t>{0, 2, 3};  // the run 0-1 misses 1, the run 1-2 too
  const TrackAssignment a = assign_tracks(question({some, none}, 4));
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2, 3));
  EXPECT_THAT(a.verdicts[0].outranked, ElementsAre(Rung::label, Rung::clef));
  EXPECT_THAT(a.tracks_of_unit[1], IsEmpty());
  EXPECT_EQ(placed_unit_count(a), 1u);
}

TEST(AssignTracks, CarryClaimsComeFromTheCarryRecordWhenTheShapeIsTheSame) {
  TrackQuestion q = question({unit_of({}), unit_of({}), unit_of({{0, Rung::position}})}, 3);
  // One entry per unit: the track held before, or nullopt for a unit that makes no carry claim.
  // The record counts just when same_shape is set and its length equals the number of units.
  q.carry.previous = {2, std::nullopt, 1};
  q.carry.same_shape = true;
  TrackAssignment a = assign_tracks(q);
  // Unit 0 takes track 2 first (carry claims fall in unit order); unit 2's
  // carry claim for track 1 then breaks the order and its position claim (asked
  // last) too.
  EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(2));
  EXPECT_EQ(a.verdicts[0].placed_by, Rung::carry);
  EXPECT_THAT(a.tracks_of_unit[1], IsEmpty());
  EXPECT_THAT(a.tracks_of_unit[2], IsEmpty());
  EXPECT_THAT(a.verdicts[2].outranked, ElementsAre(Rung::carry, Rung::position));

  // Each change alone silences the carry record: the shape differs, two entries stand for three
  // units, or the rung is off. Unit 2 is then free to take track 0 by its position claim.
  for (const auto& change : std::vector<void (*)(TrackQuestion&)>{
           [](TrackQuestion& x) { x.carry.same_shape = false; },
           [](TrackQuestion& x) { x.carry.previous.pop_back(); },
           [](TrackQuestion& x) { x.switches.carry = false; },
       }) {
    TrackQuestion other = q;
    change(other);
    a = assign_tracks(other);
    EXPECT_THAT(a.tracks_of_unit[0], IsEmpty());
    EXPECT_THAT(a.tracks_of_unit[2], ElementsAre(0));
  }
}

TEST(AssignTracks, InColumnModeUnitsOnOneTrackMustNotSoundTogether) {
  const auto column = [](std::size_t track, Fraction onset, Fraction length) {
    TrackUnit u = unit_of({{track, Rung::stem}});
    u.timed = true;
    u.onset = onset;
    u.length = length;
    return u;
  };
  struct Case {
    const char* what;
    Fraction second_onset;
    bool placed;
  };
  // The first unit sounds from 0 to 1/4. One starting at 1/8 overlaps it and is refused; one
  // starting at 1/4 meets its end, and the end does not count as sounding.
  for (const Case c : {Case{"overlapping", Fraction(1, 8), false}, Case{"touching", Fraction(1, 4), true}}) {
    SCOPED_TRACE(c.what);
    TrackQuestion q = question({column(0, 0, Fraction(1, 4)), column(0, c.second_onset, Fraction(1, 4))}, 2);
    q.columns = true;
    const TrackAssignment a = assign_tracks(q);
    EXPECT_THAT(a.tracks_of_unit[0], ElementsAre(0));
    EXPECT_EQ(!a.tracks_of_unit[1].empty(), c.placed);
  }
  // Order does not matter in column mode: a lower unit may stand above.
  TrackQuestion q = question({column(1, 0, Fraction(1, 4)), column(0, 0, Fraction(1, 4))}, 2);
  q.columns = true;
  const TrackAssignment a = assign_tracks(q);
  EXPECT_THAT(a.tracks_of_unit[1], ElementsAre(0));
}

}  // namespace
}  // namespace kyv::music
