// Thresholds, histograms, Otsu's level and contour measures.
#include <gtest/gtest.h>

#include <cmath>

#include "image/threshold.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::gray;

TEST(Threshold, EveryTypeComparesStrictlyAboveTheLevel) {
  const Gray row = gray(1, 5, {0, 24, 25, 26, 255});
  struct Case {
    int type;
    Gray expected;
  };
  const Case cases[] = {
      {0, gray(1, 5, {0, 0, 0, 200, 200})}, {1, gray(1, 5, {200, 200, 200, 0, 0})},
      {2, gray(1, 5, {0, 24, 25, 25, 25})}, {3, gray(1, 5, {0, 0, 0, 26, 255})},
      {4, gray(1, 5, {0, 24, 25, 0, 0})},   {9, gray(1, 5, {0, 0, 0, 0, 0})},
      {-1, gray(1, 5, {0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(threshold(row, 25, 200, c.type), c.expected) << "type " << c.type;
  Gray all(1, 256);
  for (int v = 0; v < 256; ++v) all.data[v] = static_cast<std::uint8_t>(v);
  const Gray mask = threshold(all, 25, 255, 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(mask.data[v], v > 25 ? 255 : 0);
}

TEST(Histogram, CountsAndTheLevelsDerivedFromIt) {
  const Gray g = gray(2, 3, {5, 5, 9, 200, 9, 5});
  const Histogram h = calc_hist(g);
  EXPECT_EQ(h[5], 3u);
  EXPECT_EQ(h[9], 2u);
  EXPECT_EQ(h[200], 1u);
  EXPECT_EQ(calc_hist(Gray()), Histogram{});

  struct Case {
    const char* what;
    Gray image;
    int dominant, otsu;
  };
  const Case cases[] = {
      {"as many 0s as 255s", gray(1, 4, {0, 255, 255, 0}), 255, 0},
      {"half 10, half 200", gray(1, 4, {10, 200, 10, 200}), 200, 10},
      {"0, 10, 200", gray(1, 3, {0, 10, 200}), 200, 10},
      {"0, 190, 200", gray(1, 3, {0, 190, 200}), 200, 0},
      {"a single value", gray(1, 3, {77, 77, 77}), 77, 0},
      {"no pixels", Gray(0, 5), 255, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_dominant_intensity(c.image), c.dominant) << c.what;
    EXPECT_EQ(otsu_threshold(c.image), c.otsu) << c.what;
  }
}

TEST(ContourMeasures, AreaAndBox) {
  using P = std::vector<Point>;
  const P square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const P backwards(square.rbegin(), square.rend());
  EXPECT_FLOAT_EQ(contour_area(square), 4.0f);
  EXPECT_FLOAT_EQ(contour_area(backwards), 4.0f);
  EXPECT_FLOAT_EQ(contour_area(P{{0, 0}, {4, 0}, {0, 3}}), 6.0f);
  EXPECT_FLOAT_EQ(contour_area(P{{0, 0}, {5, 5}}), 0.0f);

  EXPECT_EQ(bounding_rect(P{{3, 4}}), (Rect{3, 4, 0, 0}));
  EXPECT_EQ(bounding_rect(P{}), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(bounding_rect(square), (Rect{0, 0, 2, 2}));
  const float nan = std::nanf("");
  EXPECT_EQ(bounding_rect(P{{nan, 1}, {2, nan}, {5, 7}}), (Rect{2, 1, 3, 6}));
}

}  // namespace
}  // namespace kyv::image
