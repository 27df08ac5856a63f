// Thresholds, histograms, Otsu's level and contour measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Paper of one value with `others` bytes of other values in every run of 64,
// at places and of values drawn from a fixed sequence.
Gray paper_with_specks(std::size_t rows, std::size_t cols, std::uint8_t paper, std::size_t others) {
  Gray g(rows, cols, paper);
  std::uint32_t state = 12345;
  for (std::size_t run = 0; run < g.data.size(); run += 64)
    for (std::size_t i = 0; i < others; ++i) {
      state = state * 1664525u + 1013904223u;
      const std::size_t at = run + (state >> 8) % 64;
      if (at < g.data.size()) g.data[at] = static_cast<std::uint8_t>(paper ^ (1 + (state >> 24) % 255));
    }
  return g;
}

TEST(Histogram, CountsRunsOfPaperAndBusyPixelsAlikeOnAnyLanes) {
  // Runs that hold one value, or all but a few bytes of it, are counted in
  // one step; below 48 of 64 byte by byte. Images of over a megabyte are
  // counted and thresholded in pieces on several lanes.
  struct Case {
    const char* what;
    Gray image;
  };
  const Case cases[] = {
      {"white paper", paper_with_specks(3, 130, 255, 0)},
      {"one speck a run", paper_with_specks(5, 257, 255, 1)},
      {"sixteen specks a run", paper_with_specks(4, 200, 255, 16)},
      {"seventeen specks a run", paper_with_specks(4, 200, 255, 17)},
      {"black with white specks", paper_with_specks(7, 129, 0, 3)},
      {"nearly all specks", paper_with_specks(2, 191, 77, 63)},
      {"shorter than a run", paper_with_specks(1, 63, 255, 2)},
      {"busy", testing::busy_gray(9, 301)},
      {"a large page", paper_with_specks(1100, 1001, 250, 2)},
      {"a large busy page", testing::busy_gray(1000, 1200)},
  };
  for (const Case& c : cases) {
    Histogram want{};
    for (std::uint8_t v : c.image.data) ++want[v];
    for (int lanes : {1, 4}) {
      // Each run writes its own value: a kept buffer that still holds the
      // last run's mask cannot stand in for a byte that was never written.
      const auto value = static_cast<std::uint8_t>(5 + lanes);
      Gray mask(c.image.rows, c.image.cols);
      for (std::size_t i = 0; i < mask.data.size(); ++i) mask.data[i] = c.image.data[i] > 128 ? value : 0;
      EXPECT_EQ(testing::with_lanes(lanes, [&] { return calc_hist(c.image); }), want) << c.what << ", " << lanes;
      EXPECT_EQ(testing::with_lanes(lanes, [&] { return threshold(c.image, 128, value, 0); }), mask)
          << c.what << ", " << lanes;
    }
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
