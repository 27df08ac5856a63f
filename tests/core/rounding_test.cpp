#include "core/rounding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kyv {
namespace {

// The byte rounding as std::round gives it: halves away from zero, then
// clamped, NaN to 0.
template <class F>
std::uint8_t rounded_by_libm(F v) {
  const F r = std::round(v);
  if (!(r > F(0))) return 0;
  if (r >= F(255)) return 255;
  return static_cast<std::uint8_t>(r);
}

TEST(RoundU8, StatedValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int byte;
  } cases[] = {
      {nan, 0},          {-inf, 0},     {inf, 255},       {-3.7f, 0},    {-0.5f, 0},   {0.0f, 0},
      {0.49999997f, 0},  {0.5f, 1},     {1.49999988f, 1}, {1.5f, 2},     {2.5f, 3},    {127.5f, 128},
      {254.49998f, 254}, {254.5f, 255}, {255.0f, 255},    {300.0f, 255}, {1e30f, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_u8(c.v), c.byte) << c.v;
    EXPECT_EQ(round_u8(static_cast<double>(c.v)), c.byte) << c.v;
  }
  EXPECT_EQ(round_u8(0.49999999999999994), 0);
  EXPECT_EQ(round_u8(254.49999999999997), 254);
}

// Every value within 64 steps of each half and each whole number from -1 to
// 256, in float and in double, rounds as std::round does.
TEST(RoundU8, AgreesWithStdRoundNearEveryHalfAndWhole) {
  for (int n = -2; n <= 512; ++n) {
    const double centre = n / 2.0;
    float down = static_cast<float>(centre), up = down;
    double down_d = centre, up_d = centre;
    for (int step = 0; step < 64; ++step) {
      for (const float v : {down, up}) ASSERT_EQ(round_u8(v), rounded_by_libm(v)) << v;
      for (const double v : {down_d, up_d}) ASSERT_EQ(round_u8(v), rounded_by_libm(v)) << v;
      down = std::nextafter(down, -1e9f);
      up = std::nextafter(up, 1e9f);
      down_d = std::nextafter(down_d, -1e9);
      up_d = std::nextafter(up_d, 1e9);
    }
  }
}

}  // namespace
}  // namespace kyv
