#include "staff/staves/octave_clefs.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "geometry/line_fit.hpp"
#include "staff/staves/page_bend.hpp"

namespace kyv::staff {
namespace octave_clefs_test {
namespace {

using testing::box;
using testing::ink;
using testing::staff_at;

constexpr float kUnit = 20.0f;
constexpr float kTop = 100.0f, kBottom = 180.0f;

// A staff of unit 20 whose clef box (x 200 to 234) rises `rise` units over the
// top line and reaches 1.5 units under the bottom line; the 8 band under it
// covers x 197 to 237 and rows 220 to 230.
struct ClefPage {
  Array3<std::uint8_t> page = testing::white_page(400, 600);
  std::vector<RotatedBoundingBox> clefs;
  std::vector<Staff> staves = {staff_at({210, 300, 500}, kTop, kUnit)};

  explicit ClefPage(float rise = 1.5f) {
    const float top = kTop - rise * kUnit, bottom = kBottom + 1.5f * kUnit;
    clefs.push_back(box(217, (top + bottom) / 2, 34, bottom - top));
  }
  // Rows of the band holding two 2 px runs 5 px apart (a bowl) or one run of `width`.
  void bowl_rows(int first, int count) {
    for (int y = first; y < first + count; ++y) {
      ink(page, 210, y, 212, y + 1);
      ink(page, 217, y, 219, y + 1);
    }
  }
  void run_rows(int first, int count, int width) {
    for (int y = first; y < first + count; ++y) ink(page, 210, y, 210 + width, y + 1);
  }
  std::vector<std::string> read(bool bowl = true, bool light = true, bool islands = true, bool debug = true) {
    return vocal_tenor_clefs(page, clefs, staves, bowl, light, islands, debug);
  }
};

TEST(OctaveClefs, ADenseEightUnderARisingClef) {
  ClefPage p;
  p.bowl_rows(220, 10);  // density 40 / 400
  EXPECT_EQ(p.read(), std::vector<std::string>{"vocal_tenor staff 0: eight=true dots=false density=0.100 bowl=1.00 "
                                               "reach=2.50u rise=1.50u shift=-1"});
  const Staff& s = p.staves[0];
  EXPECT_EQ(s.octave_shift, -1);
  EXPECT_TRUE(s.octave_printed_eight);
  ASSERT_TRUE(s.eight_band);
  EXPECT_FLOAT_EQ(s.eight_band->x0, 197.0f);
  EXPECT_FLOAT_EQ(s.eight_band->y0, 220.0f);
  EXPECT_FLOAT_EQ(s.eight_band->y1, 230.0f);

  ClefPage bass(-0.5f);  // the clef does not rise over the top line
  bass.bowl_rows(220, 10);
  bass.read();
  EXPECT_EQ(bass.staves[0].octave_shift, 0);
  EXPECT_FALSE(bass.staves[0].eight_band);
}

TEST(OctaveClefs, TheBowlAndTheLightEight) {
  struct Case {
    const char* name;
    bool bowl_switch, light_switch;
    bool eight;
  };
  {
    // Density 0.09, bowl share 0.2.
    auto page = [] {
      ClefPage p;
      p.bowl_rows(220, 2);
      p.run_rows(222, 4, 3);
      p.run_rows(226, 4, 4);
      return p;
    };
    for (const Case& c : {Case{"bowl on", true, true, false}, Case{"bowl off", false, true, true}}) {
      SCOPED_TRACE(c.name);
      ClefPage p = page();
      p.read(c.bowl_switch, c.light_switch);
      EXPECT_EQ(p.staves[0].octave_printed_eight, c.eight);
    }
  }
  // A light 8: density 0.06, bowl share 0.4, its stroke reaching `reach` units under the bottom line.
  for (const auto& [reach, light_switch, eight] :
       {std::tuple{3.0f, true, true}, std::tuple{3.0f, false, false}, std::tuple{3.6f, true, false}}) {
    SCOPED_TRACE(::testing::Message() << "reach " << reach << " light " << light_switch);
    ClefPage p;
    ink(p.page, 216, 220, 218, static_cast<int>(kBottom + reach * kUnit));
    for (int y = 220; y < 224; ++y) ink(p.page, 222, y, 223, y + 1);
    const std::vector<std::string> log = p.read(true, light_switch);
    EXPECT_EQ(p.staves[0].octave_printed_eight, eight);
    ASSERT_EQ(log.size(), 1u);  // density over the light floor makes a line either way
    EXPECT_NE(log[0].find("density=0.060 bowl=0.40"), std::string::npos) << log[0];
  }
}

TEST(OctaveClefs, TwoDotsBesideTheClef) {
  ClefPage p;
  // The G line is row 160; dots of 6 px centred 8 px above and below it, 4 px apart in x.
  ink(p.page, 230, 149, 236, 155);
  ink(p.page, 234, 165, 240, 171);
  EXPECT_TRUE(clef_dots(p.page, p.staves[0], p.clefs, true));
  // The dots are read and named, but only a printed 8 lowers the staff.
  const std::vector<std::string> log = p.read();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("eight=false dots=true"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("shift=0"), std::string::npos) << log[0];
  EXPECT_EQ(p.staves[0].octave_shift, 0);
  EXPECT_FALSE(p.staves[0].octave_printed_eight);
  p.bowl_rows(220, 10);
  p.read();
  EXPECT_EQ(p.staves[0].octave_shift, -1);
  EXPECT_TRUE(p.staves[0].octave_printed_eight);

  // A stroke of the clef reaching into the widened window is no dot with islands on.
  ClefPage stroke;
  ink(stroke.page, 250, 148, 262, 154);
  ink(stroke.page, 234, 165, 240, 171);
  EXPECT_FALSE(clef_dots(stroke.page, stroke.staves[0], stroke.clefs, true));
}

TEST(OctaveClefs, DotsKeepClearOfTheGLine) {
  // Centres 1.5 px from the G line (row 160), under the 2 px clearance.
  const struct {
    const char* name;
    int upper_top, lower_top;
    bool dots;
  } cases[] = {
      {"both clear", 149, 165, true},
      {"upper on the line", 156, 165, false},
      {"lower on the line", 149, 159, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClefPage p;
    ink(p.page, 230, c.upper_top, 236, c.upper_top + 6);
    ink(p.page, 230, c.lower_top, 236, c.lower_top + 6);
    EXPECT_EQ(clef_dots(p.page, p.staves[0], p.clefs, true), c.dots);
    EXPECT_EQ(clef_dots(p.page, p.staves[0], p.clefs, false), c.dots);
  }
}

TEST(OctaveClefs, WithoutIslandsAStrokeCutAtTheWindowMayBeADot) {
  // The dot window ends at x 254 and its widened form at 265; the upper mark
  // is a stroke running on to x 270, cut to 4 px by the plain window.
  ClefPage p;
  ink(p.page, 250, 150, 270, 156);
  ink(p.page, 248, 165, 254, 171);
  EXPECT_FALSE(clef_dots(p.page, p.staves[0], p.clefs, true));
  EXPECT_TRUE(clef_dots(p.page, p.staves[0], p.clefs, false));
}

TEST(OctaveClefs, ARunAtTheBandsRightEdgeCountsByItsOwnWidth) {
  // The band's window spans x 197 to 237; the first run of each row ends at
  // 224, the second starts 9 px later (within the 12 px of a loop's sides).
  const struct {
    const char* name;
    int second_x0, second_x1;
    float share;
  } cases[] = {
      {"narrow, short of the edge", 233, 236, 1.0f},
      {"narrow, at the edge", 233, 237, 0.0f},
      {"wide, at the edge", 228, 237, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClefPage p;
    for (int y = 220; y < 230; ++y) {
      ink(p.page, 222, y, 224, y + 1);
      ink(p.page, c.second_x0, y, c.second_x1, y + 1);
    }
    EXPECT_FLOAT_EQ(eight_band_bowl_share(p.page, p.staves[0], p.clefs), c.share);
  }
}

TEST(OctaveClefs, QuietStavesAndStavesWithoutAClef) {
  ClefPage p;
  p.run_rows(220, 4, 1);  // density 0.01
  EXPECT_TRUE(p.read().empty());
  EXPECT_EQ(p.staves[0].octave_shift, 0);

  ClefPage far;
  far.clefs = {box(400, 140, 34, 150)};  // not at the staff's start
  far.bowl_rows(220, 10);
  EXPECT_TRUE(far.read().empty());
  measure_clef_extents(&far.page, far.clefs, far.staves);
  EXPECT_FALSE(far.staves[0].clef_extent);
}

TEST(ClefExtents, TheClefBoxAgainstTheOuterLines) {
  ClefPage p;
  ink(p.page, 215, 60, 219, 200);  // the clef's ink rises two units over the top line
  measure_clef_extents(&p.page, p.clefs, p.staves);
  ASSERT_TRUE(p.staves[0].clef_extent);
  EXPECT_FLOAT_EQ(p.staves[0].clef_extent->top_units, -1.5f);
  EXPECT_FLOAT_EQ(p.staves[0].clef_extent->bottom_units, 1.5f);
  ASSERT_TRUE(p.staves[0].clef_extent->rise_units);
  EXPECT_FLOAT_EQ(*p.staves[0].clef_extent->rise_units, 2.0f);
  measure_clef_extents(nullptr, p.clefs, p.staves);
  EXPECT_FALSE(p.staves[0].clef_extent->rise_units);
}

// A staff of three five-line samples whose middle one lies `bow` units under the others.
Staff bowed(float bow, float unit = 10.0f) {
  std::vector<StaffPoint> points;
  for (int i = 0; i < 3; ++i)
    points.push_back(testing::lines_at(100.0f * i, 100 + (i == 1 ? 1.5f * bow * unit : 0), unit));
  return Staff(std::move(points));
}

TEST(PageBend, TheMedianStaffDecides) {
  EXPECT_NEAR(flattening_curves({bowed(0.5f)}).bends.at(0), 0.5f, 1e-5);
  const struct {
    std::vector<float> bows;
    bool bent;
  } cases[] = {
      {{0.5f, 0.8f, 1.0f}, true}, {{0.5f, 0.8f}, true}, {{0.75f}, false}, {{0.2f, 0.3f, 2.0f}, false}, {{}, false}};
  for (const auto& c : cases) {
    std::vector<Staff> staves;
    for (float b : c.bows) staves.push_back(bowed(b));
    const PageBend r = flattening_curves(staves);
    EXPECT_EQ(r.bent, c.bent) << c.bows.size();
    EXPECT_EQ(r.curves.size(), c.bows.size());
  }
  const PageBend r = flattening_curves({bowed(1.0f)});
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_EQ(r.curves[0].xs, (std::vector<double>{0, 100, 200}));
  EXPECT_DOUBLE_EQ(r.curves[0].ys[1], 135.0);
}

// A straight staff sampled from x 100 to 500 whose top line starts at `top` (at x 0) and climbs `slope` a pixel.
Staff sloped(float top, float slope) {
  std::vector<StaffPoint> points;
  for (int i = 1; i <= 5; ++i) points.push_back(testing::lines_at(100.0f * i, top + slope * 100.0f * i, 10));
  return Staff(std::move(points));
}

TEST(PageBend, ATiltedPageIsLevelledAlongItsMedianSlope) {
  const std::vector<Staff> page = {sloped(100, 0.02f), sloped(300, 0.02f), sloped(500, 0.03f)};
  const PageBend r = flattening_curves(page, 1000);
  EXPECT_FALSE(r.bent);
  EXPECT_NEAR(r.tilt, 2.0f, 1e-4);  // 0.02 across 1000 px at a unit of 10
  EXPECT_TRUE(r.tilted);
  // Turned back as a whole by the median slope; the centre lines stay as measured.
  EXPECT_NEAR(r.slope, 0.02, 1e-6);
  ASSERT_EQ(r.curves.size(), 3u);
  EXPECT_EQ(r.curves[0].xs.size(), 5u);

  // A slight tilt, or no page width to measure it across, leaves the page and its centre lines alone.
  const PageBend slight = flattening_curves({sloped(100, 0.005f)}, 1000);
  EXPECT_NEAR(slight.tilt, 0.5f, 1e-4);
  EXPECT_FALSE(slight.tilted);
  EXPECT_EQ(slight.slope, 0.0);
  EXPECT_EQ(slight.curves.at(0).xs.size(), 5u);
  EXPECT_FALSE(flattening_curves(page).tilted);
}

TEST(PageBend, OnlyFiveLineStavesOfThreeSamplesOrMoreAreMeasured) {
  Staff one_line = bowed(2.0f);
  one_line.mark_one_line_percussion();
  Staff two = bowed(2.0f);
  two.samples.pop_back();
  two = Staff(two.samples);
  const Staff grand = bowed(2.0f).merge(bowed(2.0f));
  EXPECT_TRUE(flattening_curves({one_line, two, grand}).bends.empty());
  // A skewed but straight staff strays nowhere.
  std::vector<StaffPoint> skewed;
  for (int i = 0; i < 5; ++i) skewed.push_back(testing::lines_at(100.0f * i, 100.0f + 7.0f * i, 10));
  EXPECT_NEAR(flattening_curves({Staff(skewed)}).bends.at(0), 0.0f, 1e-5);
  EXPECT_DOUBLE_EQ(geometry::max_line_fit_residual({1, 1, 1}, {0, 3, 6}), 3.0);  // xs that do not vary: slope 0
  EXPECT_DOUBLE_EQ(geometry::max_line_fit_residual({}, {}), 0.0);
}

}  // namespace
}  // namespace octave_clefs_test
}  // namespace kyv::staff
