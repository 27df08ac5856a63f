/*
 * Draws black blocks on a white page and checks which of them count as number headings, then how
 * the systems are split at those headings. Gap 0 lies above the first system and gap n below the
 * nth, so two systems have gaps 0 to 2. Ink runs found in a gap become bands, and
 * partitions_from_heading_bands turns bands into ranges of systems. The trace on stderr is checked
 * too, since it tells why a gap was refused.
 */
#include "staff/systems/headings.hpp"

#include <gtest/gtest.h>

namespace kyv::staff {
namespace {

constexpr float kUnit = 10.0f;
const HeadingParams kParams;

// A white grey page 1000 columns wide with two systems (rows 100..200 and
// 400..500) and blocks of text drawn into the gap between them.
struct HeadingPage {
  Array2<std::uint8_t> page{700, 1000, 255};
  Array2<std::uint8_t> mask;  // none
  std::vector<SystemExtent> systems = {{100, 200}, {400, 500}};

  // Rows [y0, y1), columns centred on the page, `width` wide, `shift` off the centre.
  HeadingPage& text(std::size_t y0, std::size_t y1, std::size_t width, long shift = 0) {
    const long x0 = 500 - static_cast<long>(width) / 2 + shift;
    for (std::size_t y = y0; y < y1; ++y)
      for (long x = x0; x < x0 + static_cast<long>(width); ++x) page.at(y, static_cast<std::size_t>(x)) = 0;
    return *this;
  }
  // Trace 1 writes a line per gap to stderr; 2 adds a line for the ink runs inside it.
  std::vector<HeadingBand> detect(std::size_t trace = 0) const {
    return detect_number_headings(systems, page, mask, kUnit, {}, kParams, trace);
  }
};

TEST(NumberHeadings, ACentredNumberWithItsSubtitleIsOneBand) {
  HeadingPage p;
  p.text(300, 326, 100).text(346, 366, 200);  // 2.6 units, then 2 units under it
  testing::internal::CaptureStderr();
  const std::vector<HeadingBand> bands = p.detect(1);
  // The capture ends before the first ASSERT, which may return early. A capture left open would
  // make the next CaptureStderr abort.
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_FLOAT_EQ(bands[0].y0, 300.0f);
  // y1 is the last row with ink: 300..365 are 66 rows, the 6.60u of the trace. The band's columns
  // come from the wider subtitle, while w=0.100 in the trace is the number's own 100 of 1000
  // columns.
  EXPECT_FLOAT_EQ(bands[0].y1, 365.0f);
  EXPECT_EQ(bands[0].gap, 1u);
  EXPECT_FLOAT_EQ(bands[0].confidence, 0.75f);
  EXPECT_FLOAT_EQ(bands[0].x0, 400.0f);
  EXPECT_FLOAT_EQ(bands[0].x1, 599.0f);
  EXPECT_NE(trace.find("heading gap=0 gap_y=0.00..100.00 band_y=0.00..0.00 band_h=0.00u w=0.000 xoff=0.000 "
                       "verdict=refuse-empty conf=0.00\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("heading gap=1 gap_y=200.00..400.00 band_y=300.00..365.00 band_h=6.60u w=0.100 xoff=0.000 "
                       "verdict=accept conf=0.75\n"),
            std::string::npos)
      << trace;
}

TEST(NumberHeadings, TextThatIsNoHeading) {
  struct Case {
    const char* name;
    HeadingPage page;
    const char* verdict;
  };
  // A height of 25 rows fails where 26 passed in the test above. Scanning starts 4 units under the
  // upper system, at row 200 + 40 = 240, so ink in that row may belong to something reaching down
  // from above. Likewise ink up to row 399 touches the system that starts at 400.
  Case cases[] = {
      {"a centred title 2.5 units tall", HeadingPage().text(300, 325, 100), "refuse-no-centred-heading"},
      {"a line 61 % of the page wide", HeadingPage().text(300, 330, 610), "refuse-no-centred-heading"},
      {"a line centred 9 % off the page's centre", HeadingPage().text(300, 330, 100, 90), "refuse-no-centred-heading"},
      {"text in the first scanned row", HeadingPage().text(240, 270, 100), "refuse-glued"},
      {"text running into the next system", HeadingPage().text(370, 400, 100), "refuse-glued"},
      {"nothing in the gap", HeadingPage(), "refuse-empty"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.page.detect(1).empty());
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(std::string("heading gap=1 ")), std::string::npos);
    EXPECT_NE(trace.find(std::string("verdict=") + c.verdict), std::string::npos) << trace;
  }
  // Staff-line ink does not count.
  HeadingPage masked;
  // This block is centred and 3 units tall, so it is the mask over the whole page that removes it.
  masked.text(300, 330, 100);
  masked.mask = Array2<std::uint8_t>(700, 1000, 255);
  EXPECT_TRUE(masked.detect().empty());
  // A gap too short for the margin under the upper system.
  HeadingPage tight;
  // The gap has 235 - 200 = 35 rows, fewer than the 40 of the margin, so there is nothing left to
  // scan.
  tight.systems = {{100, 200}, {235, 300}};
  EXPECT_TRUE(tight.text(220, 232, 100).detect().empty());
}

TEST(NumberHeadings, TwoHeadingsInOneGapAndTheTraceOfTheRuns) {
  HeadingPage p;
  p.text(250, 280, 100).text(320, 350, 100);  // 4 units apart: not joined
  testing::internal::CaptureStderr();
  const std::vector<HeadingBand> bands = p.detect(2);
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_EQ(bands.size(), 2u);
  // No system stands between the two headings, so the upper one is accepted but marked as heading
  // no music.
  EXPECT_NE(trace.find("verdict=accept-no-music"), std::string::npos);
  EXPECT_NE(
      trace.find("  heading-run gap=1 y=250..279 h=3.00u x=450..549 w=0.100 xoff=0.000 maxgap=0.00u centred+large\n"),
      std::string::npos)
      << trace;
  const std::vector<HeadingPartition> parts = partitions_from_heading_bands(2, bands);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].first_system, 1u);
  ASSERT_TRUE(parts[1].heading);
  // Of two bands in one gap the lower, next to the music, becomes the heading; the upper goes to
  // empty_headings.
  EXPECT_FLOAT_EQ(parts[1].heading->y0, 320.0f);
  ASSERT_EQ(parts[1].empty_headings.size(), 1u);
  EXPECT_FLOAT_EQ(parts[1].empty_headings[0].y0, 250.0f);
}

TEST(NumberHeadings, SideSegmentsWithLittleInkAreTrimmed) {
  HeadingPage p;
  p.text(300, 330, 100);
  // These are 3 dark pixels against 3000 in the block. If they counted, the run would start at
  // column 20 and its middle would move to about 285, far from the page's centre at 500.
  for (std::size_t y = 300; y < 303; ++y) p.page.at(y, 20) = 0;  // a speck far left
  const std::vector<InkRun> runs = gap_ink_runs(p.page, p.mask, kUnit, 240, 400, kParams);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].x0, 450u);
  EXPECT_EQ(runs[0].x1, 549u);
  EXPECT_TRUE(is_centred_short(runs[0], kParams));
  // A reversed range gives no runs. Nor does one that ends past the page's 700 rows: it is refused
  // whole, not clipped, although the text lies inside it.
  EXPECT_TRUE(gap_ink_runs(p.page, p.mask, kUnit, 400, 240, kParams).empty());
  EXPECT_TRUE(gap_ink_runs(p.page, p.mask, kUnit, 240, 800, kParams).empty());  // past the page
}

TEST(HeadingPartitions, SystemsAreCutAtTheGapsThatHoldBands) {
  auto band = [](std::size_t gap, float y0) { return HeadingBand{y0, y0 + 20, gap, 0.75f, 400, 600}; };
  const std::vector<HeadingPartition> p =
      partitions_from_heading_bands(4, {band(2, 500), band(0, 10), band(4, 900), band(7, 1), band(2, 500)});
  // The bands arrive unsorted. Gaps 0 and 2 cut the four systems into 0..1 and 2..3; gap 7 does
  // not exist among four systems, so its band is ignored.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first_system, 0u);
  EXPECT_EQ(p[0].last_system, 1u);
  ASSERT_TRUE(p[0].heading);
  EXPECT_FLOAT_EQ(p[0].heading->y0, 10.0f);
  EXPECT_EQ(p[1].first_system, 2u);
  EXPECT_EQ(p[1].last_system, 3u);
  EXPECT_FLOAT_EQ(p[1].heading->y0, 500.0f);
  // The repeated band is dropped; the band past the last system heads no music.
  ASSERT_EQ(p[1].empty_headings.size(), 1u);
  EXPECT_FLOAT_EQ(p[1].empty_headings[0].y0, 900.0f);

  const std::vector<HeadingPartition> whole = partitions_from_heading_bands(3, {});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].last_system, 2u);
  EXPECT_FALSE(whole[0].heading);
  // A band without systems has nothing to head, so no partition is made for it.
  EXPECT_TRUE(partitions_from_heading_bands(0, {band(0, 10)}).empty());
}

}  // namespace
}  // namespace kyv::staff
