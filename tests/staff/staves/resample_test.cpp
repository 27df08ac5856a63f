#include "staff/staves/resample.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::box;

// Five level lines 10 px apart from x0 to x1, one fragment each.
std::vector<StaffLineSegment> level_lines(float x0, float x1, float top = 100.0f) {
  std::vector<StaffLineSegment> lines;
  for (int k = 0; k < 5; ++k) lines.emplace_back(k, std::vector{box((x0 + x1) / 2.0f, top + 10.0f * k, x1 - x0, 2)});
  return lines;
}

StaffAnchor anchor_at(const std::vector<StaffLineSegment>& lines, float x) {
  return StaffAnchor(lines, box(x, 120, 20, 40), false);
}

std::vector<float> xs_of(const Staff& s) {
  std::vector<float> xs;
  for (const StaffPoint& p : s.samples) xs.push_back(p.x);
  return xs;
}

std::vector<float> range(int from, int to) {
  std::vector<float> xs;
  for (int x = from; x < to; x += 10) xs.push_back(static_cast<float>(x));
  return xs;
}

TEST(ResampleStaff, SampleXsRunOutwardFromEachAnchorToTheMidpoints) {
  {
    SCOPED_TRACE("one anchor at 205 on a staff from 37.6 to 412.3");
    const auto lines = level_lines(37.6f, 412.3f);
    const Staff s = resample_staff(RawStaff(0, lines, {anchor_at(lines, 205)}));
    std::vector<float> want = range(30, 200);
    for (float x : range(200, 420)) want.push_back(x);
    EXPECT_EQ(xs_of(s), want);
    // This sample stands at x 30, left of the ink's start at 37.6, so the lines must be run on
    // past their ends.
    EXPECT_EQ(s.samples.front().ys, (std::vector<float>{100, 110, 120, 130, 140}));
    EXPECT_FLOAT_EQ(s.unit, 10.0f);
  }
  {
    SCOPED_TRACE("anchors at 105 and 305 from 12");
    const auto lines = level_lines(12.0f, 400.0f);
    // The anchors go in right one first, yet the xs must ascend. Their midpoint is (105 + 305) / 2
    // = 205, so the run from 105 stops at 195 and the next sample, 200, already belongs to the
    // anchor at 305.
    const Staff s = resample_staff(RawStaff(0, lines, {anchor_at(lines, 305), anchor_at(lines, 105)}));
    std::vector<float> want = range(10, 100);
    for (float x : range(105, 205)) want.push_back(x);
    for (float x : range(200, 300)) want.push_back(x);
    for (float x : range(300, 410)) want.push_back(x);
    EXPECT_EQ(xs_of(s), want);
  }
}

TEST(ResampleStaff, MissingAndCloseLinesAreFilledOneUnitFromTheirNeighbours) {
  // Only the middle line reaches left of x 190; line 1 carries a stray piece
  // just under line 0 at its left end.
  std::vector<StaffLineSegment> lines;
  for (int k = 0; k < 5; ++k) {
    std::vector<RotatedBoundingBox> f = {k == 2 ? box(200, 120, 400, 2) : box(300, 100.0f + 10 * k, 200, 2)};
    if (k == 1) f.push_back(box(230, 103, 40, 2));
    lines.emplace_back(k, f);
  }
  const Staff s = resample_staff(RawStaff(0, lines, {anchor_at(level_lines(200, 400), 300)}));
  const std::vector<float> want = {100, 110, 120, 130, 140};
  for (const StaffPoint& p : s.samples) EXPECT_EQ(p.ys, want) << "at x " << p.x;
  EXPECT_EQ(s.min_x, 0.0f);
}

TEST(ResampleStaff, RawStavesWithoutFiveLinesOrAnchorsGetOneSyntheticSample) {
  auto lines = level_lines(100, 300);
  lines.pop_back();
  for (const RawStaff& r : {RawStaff(0, lines, {anchor_at(lines, 200)}), RawStaff(0, level_lines(100, 300), {})}) {
    const Staff s = resample_staff(r);
    ASSERT_EQ(s.samples.size(), 1u);
    EXPECT_FLOAT_EQ(s.samples[0].x, 200.0f);
    EXPECT_FLOAT_EQ(s.samples[0].ys.front(), r.min_y);
    EXPECT_FLOAT_EQ(s.samples[0].ys.back(), r.max_y);
    EXPECT_FLOAT_EQ(s.samples[0].ys[2], (r.min_y + r.max_y) / 2.0f);
  }
  // An anchor that does not give five line ys at its own x makes no sample.
  auto sparse = level_lines(100, 300);
  std::vector<StaffLineSegment> anchor_lines = sparse;
  // A line without fragments gives no y, so the anchor has just four. The raw staff still has five
  // lines and an anchor, which keeps it off the synthetic path above.
  anchor_lines[4] = StaffLineSegment(4, {});
  EXPECT_TRUE(
      resample_staff(RawStaff(0, sparse, {StaffAnchor(anchor_lines, box(200, 120, 20, 40), false)})).samples.empty());
}

}  // namespace
}  // namespace kyv::staff
