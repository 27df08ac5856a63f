#include "staff/staves/raw_staves.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "staff/staves/staff_dedup.hpp"

namespace kyv::staff {
namespace {

using testing::box;

// Five lines from x0 to x1, one fragment each, the top line at top and the
// others `gap` apart.
std::vector<StaffLineSegment> lines_between(float x0, float x1, float top, float gap = 10.0f) {
  std::vector<StaffLineSegment> lines;
  for (int k = 0; k < 5; ++k) lines.emplace_back(k, std::vector{box((x0 + x1) / 2.0f, top + gap * k, x1 - x0, 2)});
  return lines;
}

RawStaff raw(float x0, float x1, float top, std::size_t anchors = 1, float gap = 10.0f) {
  std::vector<StaffLineSegment> lines = lines_between(x0, x1, top, gap);
  const StaffAnchor a(lines, box(x0 + 10, top + 2 * gap, 20, 4 * gap), false);
  return RawStaff(0, std::move(lines), std::vector<StaffAnchor>(anchors, a));
}

TEST(RawStaff, ExtentOfItsLinesWhenNoContourPointsCanBeFitted) {
  const RawStaff r = raw(100, 300, 50);
  EXPECT_FLOAT_EQ(r.min_x, 100.0f);
  EXPECT_FLOAT_EQ(r.max_x, 300.0f);
  EXPECT_FLOAT_EQ(r.min_y, 49.0f);
  EXPECT_FLOAT_EQ(r.max_y, 91.0f);
  EXPECT_FLOAT_EQ(r.center_x, 200.0f);
  EXPECT_FLOAT_EQ(r.angle, 0.0f);
}

TEST(RawStaff, PiecesSideBySideAreOneStaffLine) {
  const RawStaff left = raw(0, 100, 50);
  EXPECT_TRUE(left.is_same_staff_line(raw(140, 300, 50)));   // 40 px apart
  EXPECT_TRUE(left.is_same_staff_line(raw(60, 300, 50)));    // overlapping by 40
  EXPECT_FALSE(left.is_same_staff_line(raw(40, 300, 50)));   // overlapping by 60
  EXPECT_FALSE(left.is_same_staff_line(raw(160, 300, 50)));  // 60 px apart
  EXPECT_FALSE(left.is_same_staff_line(raw(140, 300, 90)));  // lines 40 px lower
  EXPECT_TRUE(left.is_overlapping(raw(50, 300, 51)));
  EXPECT_FALSE(left.is_overlapping(raw(140, 300, 50)));
}

// Lines at the given heights over the given x ranges, one fragment each, and
// `anchors` copies of one anchor.
RawStaff lines_over(const std::vector<std::pair<float, float>>& spans, const std::vector<float>& ys,
                    std::size_t anchors) {
  std::vector<StaffLineSegment> lines;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const auto [x0, x1] = spans[k];
    lines.emplace_back(k, std::vector{box((x0 + x1) / 2.0f, ys[k], x1 - x0, 2)});
  }
  const StaffAnchor a(lines, box(spans[0].first + 10, (ys.front() + ys.back()) / 2.0f, 20, ys.back() - ys.front()),
                      false);
  return RawStaff(0, std::move(lines), std::vector<StaffAnchor>(anchors, a));
}

// Five lines at 50, 60, ... with the given x ranges, one fragment each.
RawStaff ragged(const std::vector<std::pair<float, float>>& spans) {
  std::vector<float> ys;
  for (std::size_t k = 0; k < spans.size(); ++k) ys.push_back(50.0f + 10.0f * static_cast<float>(k));
  return lines_over(spans, ys, 1);
}

TEST(RawStaff, PiecesWithRaggedLineEndsAreOneStaffWhileEachLineStandsBesideItsPartner) {
  // The staves' extents overlap by 70 px: the left piece's middle line runs
  // on to 200, the right piece's bottom line starts at 130; no line touches
  // its partner.
  const RawStaff left = ragged({{0, 100}, {0, 100}, {0, 200}, {0, 100}, {0, 100}});
  const RawStaff right = ragged({{260, 400}, {260, 400}, {260, 400}, {260, 400}, {130, 400}});
  EXPECT_FALSE(right.is_overlapping(left));
  EXPECT_TRUE(right.is_same_staff_line(left));
  const std::vector<RawStaff> one = remove_duplicate_staffs({left, right});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].lines[2].min_x, 0.0f);
  EXPECT_FLOAT_EQ(one[0].lines[2].max_x, 400.0f);
  // A middle line that runs 100 px along its partner: not side by side.
  const RawStaff far = ragged({{0, 100}, {0, 100}, {0, 360}, {0, 100}, {0, 100}});
  EXPECT_FALSE(right.is_same_staff_line(far));
}

TEST(RawStaff, MergeTakesTheOthersFragmentsFirstAndBothAnchors) {
  const RawStaff a = raw(0, 100, 50, 1), b = raw(140, 300, 50, 2);
  const RawStaff m = a.merge(b);
  EXPECT_EQ(m.index, a.index);
  EXPECT_EQ(m.anchors.size(), 3u);
  ASSERT_EQ(m.lines.size(), 5u);
  EXPECT_EQ(m.lines[0].fragments.size(), 2u);
  EXPECT_FLOAT_EQ(m.min_x, 0.0f);
  EXPECT_FLOAT_EQ(m.max_x, 300.0f);
}

TEST(FindRawStaffs, AnchorsOfOneStaffGrowIntoOneRawStaff) {
  // Two staves' lines in 100 px pieces; two anchors on the first, one on the second.
  std::vector<RotatedBoundingBox> fragments;
  for (float top : {100.0f, 300.0f})
    for (int k = 0; k < 5; ++k)
      for (int i = 0; i < 6; ++i) fragments.push_back(box(50.0f + 100.0f * i, top + 10.0f * k, 100, 2));
  auto anchor_at = [&](float x, float top) {
    std::vector<StaffLineSegment> lines;
    for (int k = 0; k < 5; ++k)
      lines.emplace_back(k, std::vector{box(50.0f + 100.0f * std::floor(x / 100.0f), top + 10.0f * k, 100, 2)});
    return StaffAnchor(std::move(lines), box(x, top + 20, 3, 44), true);
  };
  const std::vector<StaffAnchor> anchors = {anchor_at(120, 100), anchor_at(320, 300), anchor_at(450, 100)};
  const std::vector<RawStaff> r = find_raw_staffs_by_connecting_line_fragments(anchors, fragments);
  ASSERT_EQ(r.size(), 2u);
  // The merged staff moves to the end and keeps the earlier anchor's index.
  EXPECT_EQ(r[0].index, 1u);
  EXPECT_EQ(r[1].index, 0u);
  EXPECT_EQ(r[1].anchors.size(), 2u);
  for (const StaffLineSegment& l : r[1].lines) {
    EXPECT_EQ(l.fragments.size(), 6u);  // grown across the page, each piece once
    EXPECT_FLOAT_EQ(l.min_x, 0.0f);
    EXPECT_FLOAT_EQ(l.max_x, 600.0f);
  }
  EXPECT_EQ(get_staff_for_anchor(anchors[2], r), std::optional<std::size_t>{1});
}

TEST(RemoveDuplicateStaffs, EachIncomingStaffIsKeptReplacesMergesOrIsDropped) {
  {
    SCOPED_TRACE("more anchors replace, and the replacing staff goes to the end");
    const DeduplicatedStaffs r =
        remove_duplicate_staffs_logged({raw(0, 500, 100, 1), raw(0, 500, 1000, 1), raw(0, 500, 100, 2)});
    ASSERT_EQ(r.staffs.size(), 2u);
    EXPECT_FLOAT_EQ(r.staffs[0].min_y, 999.0f);
    EXPECT_EQ(r.staffs[1].anchors.size(), 2u);
    EXPECT_TRUE(r.log_lines.empty());
  }
  {
    SCOPED_TRACE("a covered staff is dropped with its warning");
    std::vector<StaffLineSegment> lines;
    for (float y : {99.5f, 109.7f, 119.9f, 130.0f, 140.2f})
      lines.emplace_back(lines.size(), std::vector{box(250, y, 500, 2)});
    RawStaff kept(0, lines, {StaffAnchor(lines, box(10, 120, 20, 40), false)});
    const DeduplicatedStaffs r = remove_duplicate_staffs_logged({kept, raw(0, 500, 101, 1, 9.5f)});
    ASSERT_EQ(r.staffs.size(), 1u);
    EXPECT_EQ(r.log_lines, std::vector<std::string>{
                               "WARNING: staff detection: dropping staff y=[100.0, 140.0] covered by y=[98.5, 141.2]"});
  }
  {
    SCOPED_TRACE("an overlapping staff covered only in its top part is kept beside");
    const DeduplicatedStaffs r = remove_duplicate_staffs_logged({raw(0, 500, 100), raw(0, 500, 140)});
    EXPECT_EQ(r.staffs.size(), 2u);
    EXPECT_TRUE(r.log_lines.empty());
  }
  {
    SCOPED_TRACE("a continuation is merged into the staff it continues, which moves to the end");
    const std::vector<RawStaff> r = remove_duplicate_staffs({raw(0, 200, 100), raw(0, 500, 800), raw(230, 500, 100)});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FLOAT_EQ(r[0].min_y, 799.0f);
    EXPECT_FLOAT_EQ(r[1].max_x, 500.0f);
    EXPECT_EQ(r[1].anchors.size(), 2u);
  }
  EXPECT_TRUE(remove_duplicate_staffs_logged({}).staffs.empty());
}

// A hole in the staff mask over the top four lines from x 200 to 300, as on
// a dense page: each reading of the staff holds only a part of it.
TEST(RemoveDuplicateStaffs, TwoReadingsOverOneStretchOfThePageAreOneStaff) {
  const std::vector<float> ys = {100, 110, 120, 130, 140};
  const std::pair<float, float> whole{0, 800}, left{0, 200}, right{300, 800};
  {
    SCOPED_TRACE("a reading shifted up a line onto a ledger stub, no fragment in common: the lesser is dropped");
    const RawStaff staff = lines_over({left, left, left, left, whole}, ys, 10);
    const RawStaff shifted = lines_over({{500, 510}, right, right, right, right}, {90, 100, 110, 120, 130}, 1);
    ASSERT_FALSE(shifted.is_overlapping(staff));
    ASSERT_FALSE(shifted.is_same_staff_line(staff));
    const DeduplicatedStaffs r = remove_duplicate_staffs_logged({staff, shifted});
    ASSERT_EQ(r.staffs.size(), 1u);
    EXPECT_EQ(r.staffs[0].anchors.size(), 10u);
    EXPECT_EQ(r.log_lines, std::vector<std::string>{
                               "WARNING: staff detection: dropping staff y=[89.0, 131.0] covered by y=[99.0, 141.0]"});
  }
  {
    SCOPED_TRACE("two pieces sharing the whole bottom line, as many anchors: joined, not one dropped");
    const RawStaff on_right = lines_over({right, right, right, right, whole}, ys, 8);
    const RawStaff on_left = lines_over({left, left, left, left, whole}, ys, 8);
    ASSERT_TRUE(on_left.is_overlapping(on_right));
    const DeduplicatedStaffs r = remove_duplicate_staffs_logged({on_right, on_left});
    ASSERT_EQ(r.staffs.size(), 1u);
    EXPECT_TRUE(r.log_lines.empty());
    EXPECT_EQ(r.staffs[0].anchors.size(), 16u);
    for (const StaffLineSegment& l : r.staffs[0].lines) {
      EXPECT_FLOAT_EQ(l.min_x, 0.0f);
      EXPECT_FLOAT_EQ(l.max_x, 800.0f);
    }
  }
  {
    // Read as overlapping, the lower staff, holding more anchors, would replace the upper.
    SCOPED_TRACE("staves sharing no fragment, overlapping by 17 px, under half their height of 42, stay two");
    const DeduplicatedStaffs r =
        remove_duplicate_staffs_logged({lines_over({whole, whole, whole, whole, whole}, ys, 1),
                                        lines_over({whole, whole, whole, whole, whole}, {125, 135, 145, 155, 165}, 2)});
    EXPECT_EQ(r.staffs.size(), 2u);
  }
}

}  // namespace
}  // namespace kyv::staff
