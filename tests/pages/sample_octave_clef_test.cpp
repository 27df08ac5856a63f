// The octave eight under the hymn's tenor clef, read off the grey sample page
// as the loader hands it on: a grey file comes in as three equal channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "staff/staves/octave_clefs.hpp"

namespace {

kyv::staff::Staff staff_at(float top, float gap) {
  std::vector<kyv::staff::StaffPoint> points;
  for (const float x : {210.0f, 900.0f, 1660.0f}) {
    std::vector<double> ys;
    for (int i = 0; i < 5; ++i) ys.push_back(top + gap * static_cast<float>(i));
    points.push_back(*kyv::staff::StaffPoint::create_f64(x, ys, 0.0f));
  }
  return kyv::staff::Staff(std::move(points));
}

kyv::geometry::RotatedBoundingBox clef_box(float left, float top, float right, float bottom) {
  return kyv::geometry::RotatedBoundingBox::create(kyv::Point{(left + right) / 2, (top + bottom) / 2},
                                                   {right - left, bottom - top}, 0.0f);
}

TEST(SampleOctaveClef, TheGreyHymnsTenorClefReadsItsEight) {
  const auto page = kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  ASSERT_EQ(page.channels, 3u);
  for (std::size_t i = 0; i < page.rows * page.cols; i += 997) {
    const std::uint8_t* p = &page.data[i * 3];
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "the sample page is grey";
  }
  // System 1's soprano, tenor and bass (rows in samples/README.md) with the
  // clef boxes a segmentation that sees clefs finds there.
  std::vector<kyv::staff::Staff> staves = {staff_at(250.0f, 20.75f), staff_at(647.0f, 20.75f),
                                           staff_at(834.0f, 20.75f)};
  const std::vector<kyv::geometry::RotatedBoundingBox> clefs = {clef_box(230.6f, 212.5f, 299.4f, 367.0f),
                                                                clef_box(230.6f, 609.4f, 302.2f, 784.4f),
                                                                clef_box(239.0f, 832.1f, 285.0f, 897.8f)};
  kyv::staff::vocal_tenor_clefs(page, clefs, staves, true, true, true, false);
  EXPECT_EQ(staves[0].octave_shift, 0);
  EXPECT_EQ(staves[1].octave_shift, -1);
  EXPECT_TRUE(staves[1].octave_printed_eight);
  EXPECT_EQ(staves[2].octave_shift, 0);

  // The development segmentation finds no clef, and without a clef box there is nothing to read.
  std::vector<kyv::staff::Staff> unboxed = {staff_at(647.0f, 20.75f)};
  kyv::staff::vocal_tenor_clefs(page, {}, unboxed, true, true, true, false);
  EXPECT_EQ(unboxed[0].octave_shift, 0);
}

}  // namespace
