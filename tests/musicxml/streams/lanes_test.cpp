// Dealing the notes of one onset into voice lanes.

#include <gtest/gtest.h>

#include "musicxml/streams/lanes.hpp"

namespace kyv::musicxml {
namespace lanes_test {
namespace {

using music::Fraction;
using Lanes = std::vector<std::size_t>;
using Tags = std::optional<std::vector<std::int32_t>>;

const Fraction kQuarter(1, 4);
const Fraction kHalf(1, 2);
const Fraction kEighth(1, 8);

TEST(AssignLanes, OpensOneLanePerItemOfAFirstCall) {
  LaneBook book;
  EXPECT_EQ(assign_lanes(book, 1, Fraction(0), {kEighth, kQuarter, kHalf}, std::nullopt), (Lanes{0, 1, 2}));
  EXPECT_EQ(book.lane_ends[1], (std::vector<Fraction>{kEighth, kQuarter, kHalf}));
}

TEST(AssignLanes, FiveLengthsAtOneOnsetTakeFiveLanes) {
  LaneBook book;
  const std::vector<Fraction> five{Fraction(1, 16), kEighth, kQuarter, kHalf, Fraction(1)};
  const Lanes lanes = assign_lanes(book, 1, Fraction(0), five, std::nullopt);
  // A fifth item must not share a lane with one that is still sounding.
  EXPECT_EQ(lanes, (Lanes{0, 1, 2, 3, 4}));
  // Later onsets fill the usual lanes again as they come free.
  EXPECT_EQ(assign_lanes(book, 1, Fraction(1, 16), {Fraction(1, 16)}, std::nullopt), (Lanes{0}));
}

TEST(AssignLanes, OpensAFurtherLaneWhenAllFourStillSound) {
  LaneBook book;
  assign_lanes(book, 1, Fraction(0), {kHalf, kHalf, kHalf, kHalf}, std::nullopt);
  EXPECT_EQ(assign_lanes(book, 1, kQuarter, {kQuarter}, std::nullopt), (Lanes{4}));
  EXPECT_EQ(book.lane_ends[1][4], kHalf);
}

TEST(AssignLanes, AGraceItemLeavesItsLaneFreeAtTheOnset) {
  LaneBook book;
  assign_lanes(book, 1, Fraction(0), {kQuarter, kQuarter, kQuarter}, std::nullopt);
  // At 1/4 three lanes are exactly free and a fourth opens; the fifth item may
  // follow the grace item in its lane, since a grace note takes no time.
  EXPECT_EQ(assign_lanes(book, 1, kQuarter, {Fraction(0), kEighth, kEighth, kEighth, kQuarter}, std::nullopt),
            (Lanes{0, 1, 2, 3, 0}));
}

TEST(AssignLanes, PrefersTheLaneThatEndsExactlyAtTheOnset) {
  LaneBook book;
  EXPECT_EQ(assign_lanes(book, 1, Fraction(0), {kQuarter, kHalf}, std::nullopt), (Lanes{0, 1}));
  EXPECT_EQ(assign_lanes(book, 1, kQuarter, {kQuarter}, std::nullopt), (Lanes{0}));
}

TEST(AssignLanes, ElseTakesTheFreeLaneThatEndedLatest) {
  LaneBook book;
  assign_lanes(book, 1, Fraction(0), {kQuarter, Fraction(3, 8)}, std::nullopt);
  EXPECT_EQ(assign_lanes(book, 1, kHalf, {kQuarter}, std::nullopt), (Lanes{1}));
}

TEST(AssignLanes, StemTagsSteerTheChoiceOfAnExactLane) {
  // Lane 0 last took an up stem and is free exactly at 1/2; lane 1 took a
  // down stem and has been free since 1/4.
  const auto book_of = [](std::int32_t second_tag) {
    LaneBook book;
    assign_lanes(book, 1, Fraction(0), {kHalf}, Tags{{1}});
    assign_lanes(book, 1, Fraction(1, 8), {kEighth}, Tags{{second_tag}});
    return book;
  };
  LaneBook tagged = book_of(2);
  EXPECT_EQ(assign_lanes(tagged, 1, kHalf, {kQuarter}, Tags{{2}}), (Lanes{1}));
  // The free lane is untagged: the down stem keeps the exact lane rather than
  // moving to the nearest lane at or before the onset.
  LaneBook untagged = book_of(0);
  EXPECT_EQ(assign_lanes(untagged, 1, kHalf, {kQuarter}, Tags{{2}}), (Lanes{0}));
  EXPECT_EQ(untagged.lane_tags[1][0], 2);
  // Without tags the ends alone decide.
  LaneBook plain = book_of(2);
  EXPECT_EQ(assign_lanes(plain, 1, kHalf, {kQuarter}, std::nullopt), (Lanes{0}));
  EXPECT_EQ(plain.lane_tags[1][0], 1) << "an untagged item leaves the lane's tag";
}

TEST(AssignLanes, KeysKeepTheirOwnLanes) {
  LaneBook book;
  assign_lanes(book, 1, Fraction(0), {kQuarter}, std::nullopt);
  EXPECT_EQ(assign_lanes(book, 2, Fraction(0), {kQuarter}, std::nullopt), (Lanes{0}));
  EXPECT_EQ(assign_lanes(book, 2, Fraction(0), {}, std::nullopt), (Lanes{}));
  EXPECT_EQ(book.lane_ends[1].size(), 1u);
  EXPECT_EQ(book.lane_ends[2].size(), 1u);
}

}  // namespace
}  // namespace lanes_test
}  // namespace kyv::musicxml
