#include "staff/base/contours.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::fill;
using Mask = Array2<std::uint8_t>;

// Masks drawn for one test; those a test leaves alone stay empty. A filled
// rectangle of n pixels gives a box of n - 1, from the first to the last
// pixel centre.
struct Masks {
  Mask staff_fragments, noteheads, layer5, clefs_keys, stems_rests;

  explicit Masks(std::size_t rows = 120, std::size_t cols = 200)
      : staff_fragments(rows, cols),
        noteheads(rows, cols),
        layer5(rows, cols),
        clefs_keys(rows, cols),
        stems_rests(rows, cols) {}

  ContourLists contours() const {
    ContoursFact fact{
        {&staff_fragments, &noteheads, &layer5, &clefs_keys, &stems_rests}, {8, 28}, ContourFilterNumbers::product()};
    return contours_from_masks(fact);
  }
};

// A "[" 31 px square, open to the right, with a disc inside its opening.
void bracket_and_dot(Mask& m) {
  fill(m, 10, 10, 14, 41);
  fill(m, 10, 10, 41, 14);
  fill(m, 10, 37, 41, 41);
  for (int y = 21; y < 30; ++y)
    for (int x = 21; x < 30; ++x)
      if ((x - 25) * (x - 25) + (y - 25) * (y - 25) <= 16) m.at(y, x) = 255;
}

TEST(Step6Contours, EmptyMasksGiveEmptyLists) {
  const ContourLists c = Masks().contours();
  EXPECT_TRUE(c.staff_fragments.empty());
  EXPECT_TRUE(c.clefs.empty());
  EXPECT_TRUE(c.stems.empty());
  EXPECT_TRUE(c.noteheads.empty());
  EXPECT_TRUE(c.bar_lines.empty());
  EXPECT_TRUE(c.residual_heads.empty());
}

TEST(Step6Contours, StaffFragmentsWithinTheSizeLimits) {
  Masks m(120, 10030);
  fill(m.staff_fragments, 10, 5, 10011, 8);  // 10000 px wide: kept
  fill(m.staff_fragments, 10, 10, 31, 112);  // 101 px tall: too tall
  fill(m.staff_fragments, 40, 10, 45, 30);   // 4 px wide: too narrow
  fill(m.staff_fragments, 60, 20, 90, 22);   // a short line fragment: kept
  const ContourLists c = m.contours();
  ASSERT_EQ(c.staff_fragments.size(), 2u);
  float widths[2] = {c.staff_fragments[0].width, c.staff_fragments[1].width};
  std::sort(std::begin(widths), std::end(widths));
  EXPECT_FLOAT_EQ(widths[0], 29.0f);
  EXPECT_FLOAT_EQ(widths[1], 10000.0f);
  // Step 7 cuts fragments along their points: every border pixel is kept,
  // here all 2 × 30 pixels of the short fragment, not only its corners.
  const RotatedBoundingBox& short_one = c.staff_fragments[0].width < 100 ? c.staff_fragments[0] : c.staff_fragments[1];
  ASSERT_EQ(short_one.contours.size(), 1u);
  EXPECT_EQ(short_one.contours[0].size(), 60u);
  EXPECT_TRUE(c.clefs.empty());
  EXPECT_TRUE(c.residual_heads.empty());
}

// A staff line two rows thick and level is one pixel tall from the first row
// of pixel centres to the second. At some lengths the box's fit measures that
// a rounding short of 1 px (436 and 437 px, as a staff line's stretch past the
// last bar line of a page came out); the line must still be kept, at every
// length, as 450 px is.
TEST(Step6Contours, ALevelLineOnePixelTallIsKeptAtEveryLength) {
  for (int width : {436, 437, 450}) {
    Masks m(40, 600);
    fill(m.staff_fragments, 20, 10, 20 + width + 1, 12);
    const ContourLists c = m.contours();
    ASSERT_EQ(c.staff_fragments.size(), 1u) << width;
    EXPECT_NEAR(c.staff_fragments[0].width, static_cast<float>(width), 1e-3f) << width;
    EXPECT_NEAR(c.staff_fragments[0].height, 1.0f, 1e-3f) << width;
  }
}

TEST(Step6Contours, ClefBlobsNeedTheSmallestClefSize) {
  Masks m;
  fill(m.clefs_keys, 10, 10, 18, 39);  // 7 × 28
  fill(m.clefs_keys, 40, 10, 49, 38);  // 8 × 27
  fill(m.clefs_keys, 70, 10, 79, 39);  // 8 × 28: kept
  const ContourLists c = m.contours();
  ASSERT_EQ(c.clefs.size(), 1u);
  EXPECT_FLOAT_EQ(c.clefs[0].width, 8.0f);
  EXPECT_FLOAT_EQ(c.clefs[0].height, 28.0f);
  EXPECT_FLOAT_EQ(c.clefs[0].cx, 74.0f);
}

TEST(Step6Contours, StemBoxesMergeWhereHeadEllipsesStayApart) {
  Masks m;
  bracket_and_dot(m.stems_rests);
  bracket_and_dot(m.noteheads);
  const ContourLists c = m.contours();
  ASSERT_EQ(c.stems.size(), 1u);  // the dot's box lies inside the bracket's
  EXPECT_NEAR(c.stems[0].width, 30.0f, 0.01);
  EXPECT_EQ(c.stems[0].contours.size(), 2u);
  ASSERT_EQ(c.noteheads.size(), 2u);
  for (const BoundingEllipse& e : c.noteheads) {
    EXPECT_GE(e.width, 4.0f);
    EXPECT_GE(e.height, 4.0f);
    EXPECT_FALSE(e.polygon.empty());
  }
}

TEST(Step6Contours, ABarLineBrokenByShortGapsIsOneCandidate) {
  Masks m;
  fill(m.stems_rests, 50, 10, 53, 40);  // rows 10..39,
  fill(m.stems_rests, 50, 44, 53, 80);  // a gap of 4 rows, rows 44..79
  fill(m.stems_rests, 100, 10, 103, 40);
  fill(m.stems_rests, 100, 45, 103, 80);  // a gap of 5 rows stays open
  const ContourLists c = m.contours();
  EXPECT_EQ(c.stems.size(), 4u);
  ASSERT_EQ(c.bar_lines.size(), 3u);
  const auto joined =
      std::find_if(c.bar_lines.begin(), c.bar_lines.end(), [](const RotatedBoundingBox& b) { return b.cx < 75; });
  ASSERT_NE(joined, c.bar_lines.end());
  // The ink runs from row 10 to 79; the dilation adds two rows at each end.
  EXPECT_FLOAT_EQ(std::max(joined->width, joined->height), 73.0f);
  EXPECT_FLOAT_EQ(joined->cy, 44.5f);
}

TEST(Step6Contours, AMissingMaskIsRefused) {
  Masks m;
  ContoursFact fact{
      {&m.staff_fragments, nullptr, nullptr, &m.clefs_keys, &m.stems_rests}, {8, 28}, ContourFilterNumbers::product()};
  EXPECT_THROW(contours_from_masks(fact), std::invalid_argument);
  fact.masks.noteheads = &m.noteheads;  // the layer-5 mask is not read
  EXPECT_NO_THROW(contours_from_masks(fact));
}

}  // namespace
}  // namespace kyv::staff
