#include "step10/crops/crop_filters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_references.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10::detail {
namespace crop_filters_test {
namespace {

using Gray = Array2<std::uint8_t>;
using Color = Array3<std::uint8_t>;
using fixtures::ThreadCount;

// White paper with dark strokes and noise: patches that look alike and patches that do not.
Gray paper_with_strokes(std::size_t rows, std::size_t cols, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 12.0);
  Gray g(rows, cols);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) {
      const bool stroke = y % 9 == 4 || (x % 13 == 6 && y % 20 < 12);
      g.at(y, x) = static_cast<std::uint8_t>(std::clamp(std::lround((stroke ? 40.0 : 235.0) + noise(rng)), 0L, 255L));
    }
  return g;
}

Color grey_colour(const Gray& g) {
  Color c(g.rows, g.cols, 3);
  for (std::size_t i = 0; i < g.data.size(); ++i) c.data[3 * i] = c.data[3 * i + 1] = c.data[3 * i + 2] = g.data[i];
  return c;
}

TEST(CropFilters, LabOfStatedColours) {
  struct Case {
    std::array<std::uint8_t, 3> bgr, lab, back;
  };
  // Worked out apart from the engine, without gamma expansion.
  const Case cases[] = {
      {{0, 0, 255}, {136, 208, 195}, {0, 0, 255}},
      {{0, 255, 0}, {224, 42, 211}, {0, 255, 1}},
      {{255, 0, 0}, {82, 207, 20}, {255, 0, 0}},
      {{10, 200, 90}, {214, 82, 200}, {10, 200, 90}},
      {{128, 128, 128}, {194, 128, 128}, {128, 128, 128}},
      {{255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
      {{0, 0, 0}, {0, 128, 128}, {0, 0, 0}},
      {{1, 1, 1}, {9, 128, 128}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bgr_to_lab(c.bgr[0], c.bgr[1], c.bgr[2]), c.lab)
        << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
    EXPECT_EQ(lab_to_bgr(c.lab[0], c.lab[1], c.lab[2]), c.back);
  }
}

TEST(CropFilters, WholeImageConversionsMatchThePixelForms) {
  std::mt19937 rng(7);
  Color image(17, 23, 3);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(rng() % 256);
  for (std::size_t i = 0; i < 40; ++i) image.data[3 * i] = image.data[3 * i + 1] = image.data[3 * i + 2];  // some grey
  const LabPlanes planes = bgr_to_lab_planes(image);
  Color back(image.rows, image.cols, 3);
  for (std::size_t i = 0; i < image.rows * image.cols; ++i) {
    const auto lab = bgr_to_lab(image.data[3 * i], image.data[3 * i + 1], image.data[3 * i + 2]);
    EXPECT_EQ(planes.l.data[i], lab[0]);
    EXPECT_EQ(planes.a.data[i], lab[1]);
    EXPECT_EQ(planes.b.data[i], lab[2]);
    const auto bgr = lab_to_bgr(lab[0], lab[1], lab[2]);
    std::copy(bgr.begin(), bgr.end(), back.data.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  EXPECT_EQ(lab_planes_to_bgr(planes), back);
}

TEST(CropFilters, NlmeansEqualsBruteForce) {
  struct Case {
    std::size_t rows, cols;
    int search;
  };
  // Two row blocks and a ragged last one; images smaller than the patch.
  for (const Case c : {Case{45, 37, 11}, Case{40, 29, 5}, Case{33, 18, 3}, Case{3, 2, 11}, Case{1, 9, 5}}) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " search " + std::to_string(c.search));
    const Gray in = paper_with_strokes(c.rows, c.cols, static_cast<unsigned>(c.rows * c.cols));
    EXPECT_EQ(nlmeans_gray(in, 10.0f, 7, c.search, false, simd::Level::plain),
              reference::nlmeans(in, 10.0f, 3, c.search / 2));
  }
  // Bytes of uniform noise: patch distances over the whole range of the weights.
  std::mt19937 rng(29);
  Gray noise(70, 53);
  for (std::uint8_t& v : noise.data) v = static_cast<std::uint8_t>(rng() % 256);
  EXPECT_EQ(nlmeans_gray(noise, 10.0f, 7, 11, false, simd::Level::plain), reference::nlmeans(noise, 10.0f, 3, 5));
  // Another strength and template take the weights that are not tabled.
  const Gray in = paper_with_strokes(30, 31, 3);
  EXPECT_EQ(nlmeans_gray(in, 25.0f, 5, 7, false, simd::Level::vector), reference::nlmeans(in, 25.0f, 2, 3));
}

TEST(CropFilters, NlmeansSearchWindowFallsBackTo11) {
  struct Case {
    std::int64_t value, window;
  };
  for (const Case c : {Case{2, 11}, Case{22, 11}, Case{3, 3}, Case{4, 4}, Case{21, 21}, Case{-5, 11}, Case{11, 11}})
    EXPECT_EQ(nlmeans_search_window(c.value), c.window) << c.value;
  // Through the chain: 22 cleans as 11 does, 4 as a 5 x 5 search.
  const Color crop = grey_colour(paper_with_strokes(40, 60, 11));
  EXPECT_EQ(clean_staff_crop(crop, false, 22), clean_staff_crop(crop, false, 11));
  EXPECT_EQ(clean_staff_crop(crop, false, 2), clean_staff_crop(crop, false, 11));
  EXPECT_EQ(bgr_to_lab_planes(crop).l.rows, 40u);
  const Gray l = bgr_to_lab_planes(crop).l;
  EXPECT_EQ(nlmeans_gray(l, 10.0f, 7, 4, false, simd::Level::plain), reference::nlmeans(l, 10.0f, 3, 2));
}

TEST(CropFilters, NlmeansOnThePoolEqualsSerial) {
  const Gray in = paper_with_strokes(150, 90, 5);
  const Gray serial = nlmeans_gray(in, 10.0f, 7, 11, false, simd::Level::plain);
  for (const char* lanes : {"1", "2", "8"}) {
    ThreadCount threads(lanes);
    EXPECT_EQ(nlmeans_gray(in, 10.0f, 7, 11, true, simd::Level::plain), serial) << lanes << " lanes";
  }
}

TEST(CropFilters, MedianEqualsSorting) {
  for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{61, 73}, {4, 3}, {1, 1}, {120, 30}, {57, 140}}) {
    Gray in = paper_with_strokes(rows, cols, static_cast<unsigned>(rows + cols));
    // A ramp under the last image: medians in every 16-value group, the
    // window's groups left behind and taken up again along a row.
    if (cols == 140)
      for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < cols; ++x)
          in.at(y, x) = static_cast<std::uint8_t>((in.at(y, x) / 4 + (x * 255) / cols * 3 / 4 + y) % 256);
    for (const int k : {3, 51}) {
      SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols) + " k " + std::to_string(k));
      EXPECT_EQ(median_filter(in, static_cast<std::size_t>(k)), reference::median(in, k));
    }
  }
  EXPECT_THROW(median_filter(Gray(3, 3, 0), 4), std::invalid_argument);
}

// Flat paper grey with strokes and Gaussian grain of the given deviation.
Gray grained(std::size_t rows, std::size_t cols, double sigma, bool strokes, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> grain(0.0, sigma > 0.0 ? sigma : 1.0);
  Gray g(rows, cols);
  for (std::size_t y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < cols; ++x) {
      const bool stroke = strokes && (y % 9 == 4 || (x % 13 == 6 && y % 20 < 12));
      const double v = (stroke ? 40.0 : 160.0) + (sigma > 0.0 ? grain(rng) : 0.0);
      g.at(y, x) = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  return g;
}

TEST(CropFilters, NoiseMeasureReadsTheGrainsDeviation) {
  struct Case {
    std::size_t rows, cols;
    double sigma;
    bool strokes;
    double expected, tolerance;
  };
  const Case cases[] = {
      {60, 200, 0.0, false, 0.0, 0.0},  // flat paper
      {60, 200, 0.0, true, 0.0, 0.0},   // clean print: edges touch under half the pixels
      {80, 300, 4.0, false, 4.0, 0.4}, {80, 300, 8.0, false, 8.0, 0.8},
      {80, 300, 8.0, true, 8.0, 1.6},  // the strokes' edges lift the median a little
      {2, 50, 8.0, false, 0.0, 0.0},   // no interior
  };
  for (const Case& c : cases)
    EXPECT_NEAR(noise_measure(grained(c.rows, c.cols, c.sigma, c.strokes, 7)), c.expected, c.tolerance)
        << c.rows << "x" << c.cols << " sigma " << c.sigma << " strokes " << c.strokes;
}

TEST(CropFilters, NoiseFloorSkipsTheDenoiserOnCleanCrops) {
  // The chain with the denoiser left out.
  const auto undenoised = [](const Color& c) {
    return unsharp_mask(remove_shadows(lab_planes_to_bgr(bgr_to_lab_planes(c))));
  };
  const Color clean = grey_colour(grained(40, 90, 0.0, true, 3));
  const Color noisy = grey_colour(paper_with_strokes(40, 90, 3));
  EXPECT_EQ(clean_staff_crop(clean, false, 11, 2.0f), undenoised(clean));
  EXPECT_EQ(clean_staff_crop(noisy, false, 11, 2.0f), clean_staff_crop(noisy, false, 11));
  EXPECT_NE(clean_staff_crop(noisy, false, 11), undenoised(noisy));
  // A floor above the grain leaves even the noisy crop alone.
  EXPECT_EQ(clean_staff_crop(noisy, false, 11, 1000.0f), undenoised(noisy));
}

TEST(CropFilters, AllWhiteStaysWhiteAndGreyStaysGrey) {
  const Color white(30, 200, 3, 255);
  EXPECT_EQ(clean_staff_crop(white, false, 11), white);

  const Color grey = grey_colour(paper_with_strokes(50, 80, 9));
  const LabPlanes lab = bgr_to_lab_planes(grey);
  EXPECT_TRUE(std::all_of(lab.a.data.begin(), lab.a.data.end(), [](std::uint8_t v) { return v == 128; }));
  EXPECT_TRUE(std::all_of(lab.b.data.begin(), lab.b.data.end(), [](std::uint8_t v) { return v == 128; }));
  const Color cleaned = clean_staff_crop(grey, false, 11);
  for (std::size_t i = 0; i < cleaned.rows * cleaned.cols; ++i) {
    ASSERT_EQ(cleaned.data[3 * i], cleaned.data[3 * i + 1]) << i;
    ASSERT_EQ(cleaned.data[3 * i], cleaned.data[3 * i + 2]) << i;
  }
  const Color empty(0, 5, 3);
  EXPECT_EQ(clean_staff_crop(empty, false, 11).cols, 5u);
}

TEST(CropFilters, ShadowRemovalDividesByTheMedianAndStretches) {
  // A uniform plane divides to 255 everywhere and has nothing to stretch.
  EXPECT_EQ(remove_shadows(Color(20, 20, 3, 90)), Color(20, 20, 3, 255));
  // Dark ink on paper that darkens from left to right: after the division the
  // paper is 255 on both sides and the ink 0.
  Color shaded(60, 120, 3);
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x < 120; ++x) {
      const auto paper = static_cast<std::uint8_t>(250 - x);
      const std::uint8_t v = y == 30 && x % 10 < 3 ? 20 : paper;
      for (std::size_t k = 0; k < 3; ++k) shaded.at(y, x, k) = v;
    }
  const Color flat = remove_shadows(shaded);
  EXPECT_EQ(flat.at(5, 2, 0), 255);
  EXPECT_EQ(flat.at(5, 117, 0), 255);
  EXPECT_EQ(flat.at(30, 0, 0), 0);
  EXPECT_LT(flat.at(30, 111, 0), 40);
  // A black background gives 0 before the stretch; the stretch keeps it the least.
  Color black_band(60, 60, 3, 200);
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x < 40; ++x)
      for (std::size_t k = 0; k < 3; ++k) black_band.at(y, x, k) = 0;
  const Color out = remove_shadows(black_band);
  EXPECT_EQ(out.at(30, 5, 0), 0);
  EXPECT_EQ(out.at(30, 55, 0), 255);
}

TEST(CropFilters, UnsharpMaskLeavesFlatImagesAndSteepensEdges) {
  EXPECT_EQ(unsharp_mask(Color(12, 30, 3, 77)), Color(12, 30, 3, 77));
  Color edge(10, 40, 3, 200);
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t x = 20; x < 40; ++x)
      for (std::size_t k = 0; k < 3; ++k) edge.at(y, x, k) = 100;
  const Color sharp = unsharp_mask(edge);
  EXPECT_EQ(sharp.at(5, 0, 0), 200);  // far from the edge: the blur is the image
  // Beside the edge the blur is 156.65 and 143.35, rounded to 157 and 143:
  // 1.5 x 200 - 0.5 x 157 and 1.5 x 100 - 0.5 x 143, halves away from zero.
  EXPECT_EQ(sharp.at(5, 19, 0), 222);
  EXPECT_EQ(sharp.at(5, 20, 0), 79);
}

}  // namespace
}  // namespace crop_filters_test
}  // namespace kyv::step10::detail
