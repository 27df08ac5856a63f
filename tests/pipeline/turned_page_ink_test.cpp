// The SATB sample page read level, and again turned by 2.5 degrees about its
// centre, through the development models: on the turned picture every note
// of the ink map must stand on its head and every staff box must hold its
// staff. Where the heads and staves are printed there is known from the
// level page's map and the rotation that made the turned picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "config/run_options.hpp"
#include "image/flatten.hpp"
#include "imageio/imageio.hpp"
#include "pipeline/processor.hpp"

namespace kyv::pipeline {
namespace {

constexpr double kDegrees = 2.5;

config::RunOptions options() {
  config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

struct Point {
  double x = 0, y = 0;
};

// The picture's rotation, as the test makes it: the turned picture at q
// shows the level picture at c + R(a) (q - c), so a point p of the level
// picture lies at c + R(-a) (p - c) on the turned one.
struct Rotation {
  double cx, cy, cos_a, sin_a;
  Point of(Point p) const {
    const double du = p.x - cx, dv = p.y - cy;
    return {cx + du * cos_a + dv * sin_a, cy - du * sin_a + dv * cos_a};
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double nearest(const std::vector<Point>& points, Point p) {
  double best = std::numeric_limits<double>::infinity();
  for (const Point& q : points) best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
  return best;
}

InkMap ink_of(Processor& processor, const Array3<std::uint8_t>& image) {
  PageRun run;
  run.options = options();
  PageResult result = processor.run_page(image, run);
  EXPECT_TRUE(result.ink_map.has_value());
  return result.ink_map.value_or(InkMap{});
}

TEST(TurnedPageInk, NotesStandOnTheirHeadsAndStaffBoxesHoldTheirStaves) {
  const Array3<std::uint8_t> level = imageio::load_rgb(KYV_SAMPLE_PAGE);
  const double a = kDegrees * M_PI / 180.0;
  const Array3<std::uint8_t> turned = image::flatten::level(level, std::tan(a));
  const Rotation rotation{(static_cast<double>(level.cols) - 1) / 2, (static_cast<double>(level.rows) - 1) / 2,
                          std::cos(a), std::sin(a)};

  Processor processor(KYV_DEV_MODELS, options());
  const InkMap flat = ink_of(processor, level);
  const InkMap tilted = ink_of(processor, turned);
  ASSERT_EQ(flat.pages.size(), 1u);
  ASSERT_EQ(tilted.pages.size(), 1u);
  ASSERT_FALSE(flat.notes.empty());
  ASSERT_FALSE(tilted.notes.empty());
  EXPECT_EQ(flat.pages[0].frame.turn_slope, 0.0);
  // The engine found the tilt and turned the page back by it.
  const PageFrame& frame = tilted.pages[0].frame;
  EXPECT_NEAR(std::atan(frame.turn_slope) * 180.0 / M_PI, -kDegrees, 0.25);

  // The staff space on the picture, from the level page's staves.
  std::vector<double> units;
  for (const InkLayerEntry& e : flat.staves)
    if (e.kind == "staff" && e.unit) units.push_back(*e.unit / flat.pages[0].frame.scale_x);
  ASSERT_FALSE(units.empty());
  const double unit = median(units);

  std::vector<Point> heads;
  for (const InkNote& n : flat.notes) heads.push_back(rotation.of({n.page_x, n.page_y}));
  std::vector<double> off, off_level;
  for (const InkNote& n : tilted.notes) {
    off.push_back(nearest(heads, {n.page_x, n.page_y}) / unit);
    // The same work point brought back as if the page had not been turned.
    off_level.push_back(nearest(heads, {page_x(frame, n.work_x), page_y(frame, n.work_y)}) / unit);
  }
  const auto within = [&](double limit) {
    return static_cast<double>(std::count_if(off.begin(), off.end(), [&](double d) { return d <= limit; })) /
           static_cast<double>(off.size());
  };
  std::printf(
      "turned by %.1f degrees: %zu notes (%zu level), unit %.2f px; off their heads by a median %.3f units "
      "(%.3f without the turn), %.1f %% within half a unit\n",
      kDegrees, tilted.notes.size(), flat.notes.size(), unit, median(off), median(off_level), 100.0 * within(0.5));
  EXPECT_GT(median(off_level), 1.0);  // the tilt is large enough to matter
  EXPECT_LT(median(off), 0.2);
  EXPECT_GE(within(0.5), 0.95);

  // Each staff of the level page, turned, lies inside a staff box of the
  // turned page's map, within half a staff space.
  std::size_t held = 0, staves = 0;
  for (const InkLayerEntry& s : flat.staves) {
    if (s.kind != "staff") continue;
    ++staves;
    const Point corners[4] = {rotation.of({s.page_x0, s.page_y0}), rotation.of({s.page_x1, s.page_y0}),
                              rotation.of({s.page_x0, s.page_y1}), rotation.of({s.page_x1, s.page_y1})};
    const bool inside = std::any_of(tilted.staves.begin(), tilted.staves.end(), [&](const InkLayerEntry& t) {
      if (t.kind != "staff") return false;
      const double slack = 0.5 * unit;
      return std::all_of(std::begin(corners), std::end(corners), [&](Point c) {
        return c.x >= t.page_x0 - slack && c.x <= t.page_x1 + slack && c.y >= t.page_y0 - slack &&
               c.y <= t.page_y1 + slack;
      });
    });
    held += inside ? 1 : 0;
  }
  std::printf("%zu of %zu staves held by a staff box of the turned page\n", held, staves);
  EXPECT_EQ(held, staves);
}

}  // namespace
}  // namespace kyv::pipeline
