/*
 * Matches note heads with stems using bare boxes and ellipses, without any page image. The
 * combining tests pass in lists of heads and stems and check the record that comes back for a
 * head: its box, its stem, the stem's direction and a possible second stem. The nearest-stem test
 * asks about one head at a time, and the last test covers the arithmetic for heads fused into a
 * clump. Boxes are given by their centre and y grows downwards, so a stem with a smaller cy than
 * its head points up.
 */
#include "staff/notes/heads.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::ellipse;

constexpr float kThicken = 15.0f;

TEST(HeadsWithStems, AHeadOutOfReachHasNoStem) {
  const auto r = combine_noteheads_with_stems({ellipse(100, 100, 12, 10)}, {box(200, 100, 2, 40)}, kThicken);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].stem);
  EXPECT_FALSE(r[0].stem_direction);
  EXPECT_FALSE(r[0].second_stem);
  EXPECT_EQ(r[0].head.width, 12.0f);  // the head as it came in, not thickened
}

// Direction comes from comparing centres; here both have cy 100, and the tie falls to down.
TEST(HeadsWithStems, AStemCentredOnTheHeadHangsDown) {
  const auto r = combine_noteheads_with_stems({ellipse(100, 100, 12, 10)}, {box(108, 100, 2, 20)}, kThicken);
  ASSERT_TRUE(r[0].stem);
  EXPECT_EQ(r[0].stem_direction, StemDirection::down);
}

TEST(HeadsWithStems, FirstStemOfASideWinsAndTheOtherSideGivesTheSecond) {
  const RotatedBoundingBox up_right = box(108, 85, 2, 30);
  const RotatedBoundingBox up_left = box(94, 85, 2, 30);
  const RotatedBoundingBox down_left = box(94, 115, 2, 30);

  // Both stems point up, so they compete for one place. List order decides: 108 wins although 94
  // is nearer the head's centre.
  const auto same_side = combine_noteheads_with_stems({ellipse(100, 100, 12, 10)}, {up_right, up_left}, kThicken);
  ASSERT_TRUE(same_side[0].stem);
  EXPECT_EQ(same_side[0].stem->cx, 108.0f);
  EXPECT_EQ(same_side[0].stem_direction, StemDirection::up);
  EXPECT_FALSE(same_side[0].second_stem);

  const auto both = combine_noteheads_with_stems({ellipse(100, 100, 12, 10)}, {up_right, down_left}, kThicken);
  ASSERT_TRUE(both[0].stem);
  ASSERT_TRUE(both[0].second_stem);
  EXPECT_EQ(both[0].stem->cy, 85.0f);
  EXPECT_EQ(both[0].second_stem->cy, 115.0f);
  EXPECT_EQ(both[0].stem_direction, StemDirection::up);
}

TEST(HeadsWithStems, HeadsComeBackTopToBottomInStableOrder) {
  const auto r = combine_noteheads_with_stems(
      {ellipse(10, 200, 12, 10), ellipse(20, 100, 12, 10), ellipse(30, 100, 12, 10)}, {}, kThicken);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].head.cx, 20.0f);
  EXPECT_EQ(r[1].head.cx, 30.0f);
  EXPECT_EQ(r[2].head.cx, 10.0f);
}

TEST(NearestStem, ReachAcrossAndAlongTheHead) {
  const BoundingEllipse head = ellipse(100, 100, 12, 10);  // reach 6 + 4 px across, 12 px along
  struct Case {
    float stem_cx, stem_top;
    bool taken;
  };
  // The head spans y 95 to 105, so a stem top at 117 is 12 px away and taken, while 118 is one too
  // far. The last stem ends at 83, 12 px above the head.
  for (const Case c : {Case{110, 117, true}, Case{111, 117, false}, Case{110, 118, false}, Case{90, 83 - 30, true}}) {
    const RotatedBoundingBox stem = box(c.stem_cx, c.stem_top + 15, 2, 30);
    EXPECT_EQ(nearest_stem(head, {stem}, std::nullopt).has_value(), c.taken) << c.stem_cx << " " << c.stem_top;
  }
  // The smallest gap wins; a side filter skips the stems of the other side.
  const std::vector<RotatedBoundingBox> stems{box(100, 130, 2, 30), box(100, 122, 2, 30), box(100, 70, 2, 30)};
  // The gaps below the head are 10 and 2 px, and the one above is 10 px.
  EXPECT_EQ(nearest_stem(head, stems, std::nullopt)->cy, 122.0f);
  EXPECT_EQ(nearest_stem(head, stems, StemDirection::up)->cy, 70.0f);
}

TEST(ClumpArithmetic, HeadCountsHalvesAndSizes) {
  struct Count {
    double ratio;
    bool rule;
    std::int32_t count;
    bool overhang;
  };
  // Without the rule, exact halves round to the even number: 2.5 gives 2 and 3.5 gives 4. With it,
  // a fraction under 0.75 is cut off and reported as overhang, but the count never falls below
  // one, so 0.6 gives 1.
  for (const Count c : {Count{2.5, false, 2, false}, Count{3.5, false, 4, false}, Count{2.6, true, 2, true},
                        Count{2.8, true, 3, false}, Count{0.6, true, 1, false}})
    EXPECT_EQ(clump_head_count(c.ratio, c.rule, 0.75), (std::pair{c.count, c.overhang})) << c.ratio;

  // A half with zero is dropped only if the other half has something and the flag is on.
  EXPECT_EQ(halves_kept(0, 7, true), (std::pair{false, true}));
  EXPECT_EQ(halves_kept(7, 0, true), (std::pair{true, false}));
  EXPECT_EQ(halves_kept(0, 0, true), (std::pair{true, true}));
  EXPECT_EQ(halves_kept(0, 7, false), (std::pair{true, true}));

  // The height is raised to at least 0.5 * 10 = 5; the width passes through.
  EXPECT_EQ(split_head_size(12, 3, 10, 0.5f), (std::pair{12.0f, 5.0f}));
  EXPECT_EQ(split_head_size(12, 8, 10, 0.5f), (std::pair{12.0f, 8.0f}));
}

}  // namespace
}  // namespace kyv::staff
