// Every kernel gives the same bytes on one lane and on several, and at the
// plain and the vector level.
#include <gtest/gtest.h>

#include "image/background.hpp"
#include "image/bicubic.hpp"
#include "image/clahe.hpp"
#include "image/linear.hpp"
#include "image/morphology.hpp"
#include "image/preprocess.hpp"
#include "test_support.hpp"

namespace kyv::image {
namespace {

using testing::busy_color;
using testing::busy_gray;
using testing::with_lanes;

// The run on one lane is the reference for the others. The kernel is called four times, so it must
// leave its inputs unchanged and return a result that can be compared with ==.
template <class F>
void expect_same_on_any_lanes(const char* what, F&& kernel) {
  const auto one = with_lanes(1, kernel);
  for (int lanes : {2, 5, 8}) EXPECT_TRUE(with_lanes(lanes, kernel) == one) << what << " on " << lanes << " lanes";
}

TEST(Lanes, KernelsGiveTheSameBytesOnAnyNumberOfLanes) {
  // None of the sides 301, 257, 211 and 173 is a multiple of 2, 5 or 8, so whole rows or columns
  // cannot be shared out evenly among the lanes.
  const Gray g = busy_gray(301, 257);
  const Gray other = busy_gray(301, 257, 99);
  const Color c = busy_color(211, 173);
  expect_same_on_any_lanes("rgb_to_gray", [&] { return rgb_to_gray(c); });
  // One side grows and the other shrinks, so both directions are covered in one call.
  expect_same_on_any_lanes("linear resize", [&] { return resize_u8_linear_scalar(g, 517, 129); });
  expect_same_on_any_lanes("division", [&] { return divide_u8_scalar(g, other, 255.0); });
  expect_same_on_any_lanes("clahe", [&] { return apply_clahe(g); });
  expect_same_on_any_lanes("morphology", [&] { return morphology_ex(g, 3, 7, 5); });
  expect_same_on_any_lanes("background", [&] { return remove_background_from_channel(g, 40).normalized; });
  expect_same_on_any_lanes("bicubic", [&] { return resize_bicubic(c, 390, 97); });
  expect_same_on_any_lanes("preprocess", [&] { return preprocess(c, kBackgroundBlock).resized; });
}

TEST(Levels, VectorLoopsGiveThePlainLoopsBytes) {
  // The sides are odd, as are 67 and 45 below, so loops that take an even number of pixels at a
  // time are left with a remainder, which must match as well.
  const Gray g = busy_gray(203, 331);
  using simd::Level;
  for (std::size_t channels : {3u, 4u}) {
    const Color c = busy_color(67, 45, channels);
    EXPECT_EQ(detail::rgb_to_gray(c, Level::vector), detail::rgb_to_gray(c, Level::plain)) << channels;
    EXPECT_EQ(detail::rgb_to_bgr(c, Level::vector), detail::rgb_to_bgr(c, Level::plain)) << channels;
  }
  // Every colour pixel once through both grey loops.
  Color all(256, 256 * 256, 3);
  // The 24 bits of i are the three channels, the first in the top byte: i = 0x010203 gives 1, 2,
  // 3. The 2^24 pixels fill the image exactly, at about 50 MB.
  for (std::size_t i = 0; i < 256 * 256 * 256; ++i) {
    all.data[3 * i] = static_cast<std::uint8_t>(i >> 16);
    all.data[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    all.data[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  EXPECT_EQ(detail::rgb_to_gray(all, Level::vector), detail::rgb_to_gray(all, Level::plain));
  EXPECT_EQ(detail::gray_to_rgb(g, Level::vector), detail::gray_to_rgb(g, Level::plain));
  for (std::size_t tiles : {1u, 3u, 8u})
    EXPECT_EQ(detail::apply_clahe_with_params(g, 2.0f, {tiles, tiles + 1}, Level::vector),
              detail::apply_clahe_with_params(g, 2.0f, {tiles, tiles + 1}, Level::plain))
        << tiles;
  // 7 divides the 203 rows but leaves 2 of the 331 columns over; 100 divides neither side.
  for (std::size_t block : {0u, 7u, 100u}) {
    const auto v = detail::remove_background_from_channel(g, block, Level::vector);
    const auto p = detail::remove_background_from_channel(g, block, Level::plain);
    EXPECT_EQ(v.normalized, p.normalized) << block;
    EXPECT_EQ(v.background, p.background) << block;
  }
}

}  // namespace
}  // namespace kyv::image
