#include "staff/step7_core.hpp"

#include <gtest/gtest.h>

#include "drawn_page.hpp"

namespace kyv::staff {
namespace {

using testing::DrawnPage;
using testing::DrawnStaff;

TEST(DetectStaff, Smoke) {
  DrawnPage p(700, 1000);
  for (float top : {100.0f, 300.0f, 500.0f}) {
    DrawnStaff s;
    s.top = top;
    p.draw(s);
    p.add_clef(s);
  }
  const DetectedStaffs r = p.detect();
  for (const auto& l : r.log_lines) std::printf("%s\n", l.c_str());
  for (const Staff& s : r.staffs)
    std::printf("staff x %.1f..%.1f y %.1f..%.1f unit %.2f samples %zu kind %d\n", s.min_x, s.max_x, s.min_y, s.max_y,
                s.unit, s.samples.size(), static_cast<int>(s.kind));
  EXPECT_EQ(r.staffs.size(), 3u);
}

}  // namespace
}  // namespace kyv::staff
