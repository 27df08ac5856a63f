/*
 * Draws synthetic pages and runs staff detection on them from end to end. DrawnPage holds a page
 * image beside its staff mask and lists of clef and bar-line boxes, so a test can change one of
 * these and leave the rest alone. The drawn coordinates then tell where the staves must be found,
 * to half a row. Other checks call the edge filter, the sort and the refusal of empty pages
 * directly, and the last test goes in through the contour step instead of ready-made boxes.
 */
#include "staff/step7_core.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "drawn_page.hpp"
#include "fixtures.hpp"
#include "staff/base/contours.hpp"
#include "staff/staves/page_bend.hpp"

namespace kyv::staff {
namespace {

using testing::DrawnPage;
using testing::DrawnStaff;

// Sets KYV_THREADS for the life of the object.
class Lanes {
 public:
  // The environment belongs to the whole process, so the earlier value is kept and put back;
  // otherwise later tests would run with this lane count. An empty saved_ means the variable was
  // not set, and the destructor then unsets it.
  explicit Lanes(int n) {
    if (const char* v = std::getenv("KYV_THREADS")) saved_ = v;
    setenv("KYV_THREADS", std::to_string(n).c_str(), 1);
  }
  ~Lanes() {
    if (saved_)
      setenv("KYV_THREADS", saved_->c_str(), 1);
    else
      unsetenv("KYV_THREADS");
  }

 private:
  std::optional<std::string> saved_;
};

// Three systems of four staves (unit 12) with clefs and bar lines every 200 px.
DrawnPage choral_page() {
  DrawnPage p(1400, 1000);
  for (int system = 0; system < 3; ++system)
    for (int staff = 0; staff < 4; ++staff) {
      DrawnStaff s;
      // The last staff starts at 100 + 2 × 440 + 3 × 100 = 1280 and its fifth line lies at 1328,
      // inside the 1400 rows.
      s.top = 100.0f + system * 440 + staff * 100;
      p.draw(s);
      p.add_clef(s);
      for (int x = 300; x <= 900; x += 200) p.add_bar_line(s, static_cast<float>(x));
    }
  return p;
}

bool same_staves(const std::vector<Staff>& a, const std::vector<Staff>& b) {
  // Sizes are checked before the indexing that depends on them. The floats are then compared
  // without a tolerance, since another lane count must not change a single result.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].samples.size() != b[i].samples.size() || a[i].kind != b[i].kind) return false;
    for (std::size_t k = 0; k < a[i].samples.size(); ++k)
      if (a[i].samples[k].x != b[i].samples[k].x || a[i].samples[k].exact_ys != b[i].samples[k].exact_ys) return false;
  }
  return true;
}

TEST(DetectStaff, TheStavesOfAChoralPageTopToBottomWhateverTheLaneCount) {
  const DrawnPage p = choral_page();
  DetectedStaffs one, eight;
  {
    Lanes lanes(1);
    one = p.detect();
  }
  {
    Lanes lanes(8);
    eight = p.detect();
  }
  ASSERT_EQ(one.staffs.size(), 12u);
  EXPECT_TRUE(same_staves(one.staffs, eight.staffs));
  EXPECT_EQ(one.log_lines, eight.log_lines);
  for (std::size_t i = 0; i < one.staffs.size(); ++i) {
    const Staff& s = one.staffs[i];
    SCOPED_TRACE(i);
    // Integer division picks the system: staff 5 lies at 100.5 + 440 + 100 = 640.5. The half comes
    // from lines two rows thick, whose middle falls between the rows.
    EXPECT_FLOAT_EQ(s.min_y, 100.5f + (i / 4) * 440 + (i % 4) * 100);
    EXPECT_FLOAT_EQ(s.unit, 12.0f);
    EXPECT_FLOAT_EQ(s.min_x, 100.0f);
    EXPECT_FLOAT_EQ(s.max_x, 900.0f);
    EXPECT_EQ(s.kind, StaffKind::five_line);
    EXPECT_EQ(s.octave_shift, 0);
    ASSERT_TRUE(s.clef_extent);
    EXPECT_FLOAT_EQ(s.clef_extent->top_units, -1.5f - 0.5f / 12.0f);  // the lines lie half a row under their drawn ys
  }
  EXPECT_FALSE(flattening_curves(one.staffs).bent);
}

TEST(DetectStaff, StavesWithoutAClefOfTheirOwn) {
  {
    SCOPED_TRACE("found from the row ink in the column of the first staff's clef");
    DrawnPage p(900, 1000);
    for (float top : {100.0f, 300.0f, 500.0f, 700.0f}) {
      DrawnStaff s;
      s.top = top;
      p.draw(s);
      if (top == 100.0f) p.add_clef(s);
    }
    const DetectedStaffs r = p.detect();
    ASSERT_EQ(r.staffs.size(), 4u);
    EXPECT_FLOAT_EQ(r.staffs[3].min_y, 700.5f);
    EXPECT_FLOAT_EQ(r.staffs[3].min_x, 100.0f);
  }
  {
    SCOPED_TRACE("anchored by bar lines only");
    DrawnPage p(700, 1000);
    for (float top : {100.0f, 300.0f}) {
      DrawnStaff s;
      s.top = top;
      p.draw(s);
      // The first bar line stands at 400, yet the staff must reach back to where its lines begin,
      // at 100.
      p.add_bar_line(s, 400);
      p.add_bar_line(s, 900);
    }
    const DetectedStaffs r = p.detect();
    ASSERT_EQ(r.staffs.size(), 2u);
    EXPECT_FLOAT_EQ(r.staffs[0].min_x, 100.0f);
    EXPECT_FALSE(r.staffs[0].clef_extent);
  }
}

// Where the print is light a staff line comes out of the staff mask one row
// thick; such lines are lines still, and a staff drawn so is found as one
// drawn two rows thick is.
TEST(DetectStaff, AStaffWhoseLinesAreOneRowThickIsFound) {
  DrawnPage p(500, 1000);
  for (int thickness : {2, 1}) {
    DrawnStaff s;
    s.top = thickness == 2 ? 100.0f : 300.0f;
    s.thickness = thickness;
    p.draw(s);
    p.add_clef(s);
  }
  const DetectedStaffs r = p.detect();
  ASSERT_EQ(r.staffs.size(), 2u);
  // A line one row thick has its middle on the row itself, so no half is added here: 300, and 300
  // + 4 × 12 = 348.
  EXPECT_FLOAT_EQ(r.staffs[1].min_y, 300.0f);
  EXPECT_FLOAT_EQ(r.staffs[1].max_y, 348.0f);
  EXPECT_FLOAT_EQ(r.staffs[1].min_x, r.staffs[0].min_x);
  EXPECT_FLOAT_EQ(r.staffs[1].max_x, r.staffs[0].max_x);
}

TEST(DetectStaff, ABentStaffIsFollowedAndThePageReadsAsBent) {
  DrawnPage p(700, 1200);
  std::vector<DrawnStaff> drawn;
  for (float top : {100.0f, 300.0f, 500.0f}) {
    DrawnStaff s;
    s.top = top;
    s.x1 = 1100;
    s.bend = 20;  // 1.7 units at the middle
    p.draw(s);
    p.add_clef(s);
    for (int x = 300; x <= 1100; x += 200) p.add_bar_line(s, static_cast<float>(x));
    drawn.push_back(s);
  }
  const DetectedStaffs r = p.detect();
  ASSERT_EQ(r.staffs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(r.staffs[i].max_x, 1100.0f);
    for (const StaffPoint& s : r.staffs[i].samples)
      EXPECT_NEAR(s.ys[2], DrawnPage::line_y(drawn[i], 2, s.x) + 0.5f, 1.0f) << "staff " << i << " x " << s.x;
  }
  EXPECT_TRUE(flattening_curves(r.staffs).bent);
}

TEST(DetectStaff, AOneLinePercussionStaffTakesItsPlaceBetweenTheStaves) {
  DrawnPage p(800, 1000);
  for (float top : {100.0f, 400.0f}) {
    DrawnStaff s;
    s.top = top;
    p.draw(s);
    p.add_clef(s);
  }
  DrawnStaff perc;
  // Six units of 12 px above the staff at 400 gives y 328. That is below the first staff's last
  // line at 148, so this staff must come out second.
  perc.top = 400 - 6 * 12;
  perc.lines = 1;
  p.draw(perc);
  for (bool with_page : {true, false}) {
    SCOPED_TRACE(with_page);
    const DetectedStaffs r = p.detect({}, with_page);
    ASSERT_EQ(r.staffs.size(), 3u);
    EXPECT_EQ(r.staffs[1].kind, StaffKind::one_line);
    EXPECT_FLOAT_EQ(r.staffs[1].printed_line_y(), 328.0f);
    EXPECT_EQ(r.staffs[2].kind, StaffKind::five_line);
    // Clef extents are measured with or without the page; the ink rise only with it.
    ASSERT_TRUE(r.staffs[2].clef_extent);
    EXPECT_EQ(r.staffs[2].clef_extent->rise_units.has_value(), with_page);
  }
}

TEST(DetectStaff, StavesShowingThroughThePaperAreDroppedOnlyWithThePage) {
  DrawnPage p(900, 1000);
  for (float top : {100.0f, 300.0f, 500.0f}) {
    DrawnStaff s;
    s.top = top;
    p.draw(s);
    p.add_clef(s);
  }
  // Black in rows 295 to 354, around the staff lines at 300 to 348, turns pale grey in the page
  // while the staff mask stays as drawn. The staff is therefore still found in the mask, and the
  // page alone shows that it is faint.
  for (std::size_t y = 295; y < 355; ++y)
    for (std::size_t x = 0; x < 1000; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        if (p.page.at(y, x, c) == 0) p.page.at(y, x, c) = 215;
  EXPECT_EQ(p.detect().staffs.size(), 2u);
  EXPECT_EQ(p.detect({}, false).staffs.size(), 3u);
}

TEST(DetectStaff, IncipitLinesAreLoggedOnlyWithTheVocalTenorTrace) {
  DrawnPage p(400, 1000);
  DrawnStaff s;
  s.top = 100;
  p.draw(s, 140, 160);  // a stub of 40 columns, then a gap of 20
  p.add_clef(s, 60);
  p.add_bar_line(s, 900);
  const DetectedStaffs quiet = p.detect();
  ASSERT_EQ(quiet.staffs.size(), 1u);
  EXPECT_FLOAT_EQ(quiet.staffs[0].min_x, 160.0f);
  EXPECT_TRUE(quiet.log_lines.empty());
  StaffSwitches sw;
  sw.vocal_tenor_debug = true;
  const DetectedStaffs traced = p.detect(sw);
  ASSERT_EQ(traced.log_lines.size(), 1u);
  // rfind with start 0 can match nowhere but at the beginning, so this tests a prefix and leaves
  // the rest of the log line free.
  EXPECT_EQ(traced.log_lines[0].rfind("incipit staff 0: min_x 100 -> 160", 0), 0u) << traced.log_lines[0];
  sw.staff_incipit = false;
  EXPECT_FLOAT_EQ(p.detect(sw).staffs[0].min_x, 100.0f);
}

TEST(DetectStaff, StavesAtThePagesEdges) {
  auto at = [](float x0, float x1, float top) { return testing::staff_at({x0, x1}, top, 10); };
  // On this page 1000 px wide a staff may start at 900 but not at 901, and may end at 200 but not
  // at 199. The last one is dropped for its place down the page, its lines running from 951 to
  // 991.
  const std::vector<Staff> kept = filter_edge_of_vision(
      {at(900, 990, 100), at(901, 990, 100), at(0, 199, 100), at(0, 200, 100), at(0, 990, 951)}, {1000, 1000});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_FLOAT_EQ(kept[0].min_x, 900.0f);
  EXPECT_FLOAT_EQ(kept[1].max_x, 200.0f);
  // The two staves at 100 tie and must keep the order they came in, 5 before 7.
  const std::vector<Staff> sorted = sort_staffs_top_to_bottom({at(0, 10, 300), at(5, 10, 100), at(7, 10, 100)});
  EXPECT_EQ(sorted[0].min_x, 5.0f);
  EXPECT_EQ(sorted[1].min_x, 7.0f);
}

TEST(DetectStaff, PagesWithoutStavesAreRefusedAndBadInputEndsQuietly) {
  DrawnPage blank(500, 500);
  blank.clefs.push_back(testing::box(100, 100, 20, 60));
  blank.bar_lines.push_back(testing::box(200, 100, 3, 50));
  EXPECT_TRUE(blank.detect().staffs.empty());
  try {
    require_staves(blank.detect().staffs);
    FAIL() << "a page without staves was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No staffs detected in image");
  }
  EXPECT_NO_THROW(require_staves(choral_page().detect().staffs));

  DrawnPage noise(400, 400);
  // The fixed seed gives the same sequence on each run, so a failure here can be repeated. About
  // three pixels in ten are inked.
  std::mt19937 random(7);
  for (std::size_t y = 0; y < 400; ++y)
    for (std::size_t x = 0; x < 400; ++x)
      if (random() % 10 < 3) noise.ink_pixel(static_cast<long>(y), static_cast<long>(x));
  for (int i = 0; i < 20; ++i) {
    const float x = static_cast<float>(random() % 400), y = static_cast<float>(random() % 400);
    noise.clefs.push_back(testing::box(x, y, 20, 60));
    noise.bar_lines.push_back(testing::box(y, x, 3, 50));
  }
  EXPECT_NO_THROW(noise.detect());

  for (auto [rows, cols] : {std::pair{1, 600}, std::pair{600, 1}}) {
    DrawnPage thin(rows, cols);
    for (long i = 0; i < 600; ++i) thin.ink_pixel(rows == 1 ? 0 : i, rows == 1 ? i : 0);
    // Both boxes are centred on the page's corner and reach outside it, on a page one pixel
    // across, which tries the bounds in rows and in columns.
    thin.clefs.push_back(testing::box(0, 0, 20, 60));
    thin.bar_lines.push_back(testing::box(0, 0, 3, 50));
    EXPECT_TRUE(thin.detect().staffs.empty()) << rows << " x " << cols;
  }
}

// Step 6 and the Step 7 entry on drawn masks: clefs in the clefs-and-keys
// mask, bar lines in the stems-and-rests mask.
TEST(DetectStaff, FromTheMasksThroughStepSixAndTheStepSevenEntry) {
  DrawnPage p(700, 1000);
  Array2<std::uint8_t> clefs(700, 1000), stems(700, 1000), heads(700, 1000), layer5(700, 1000);
  for (float top : {100.0f, 300.0f, 500.0f}) {
    DrawnStaff s;
    s.top = top;
    p.draw(s);
    testing::fill(clefs, 110, static_cast<int>(top) - 18, 134, static_cast<int>(top) + 66);
    // A bar line covers 49 rows, from the first line to the fifth 48 px below. Three on each of
    // three staves make the nine expected at the end.
    for (int x : {400, 650, 900}) testing::fill(stems, x - 1, static_cast<int>(top), x + 2, static_cast<int>(top) + 49);
  }
  ContoursFact six{{&p.mask, &heads, &layer5, &clefs, &stems}, {8, 28}, ContourFilterNumbers::product()};
  StaffDetectionFact seven;
  // The contours have to be made first, as the entry below takes its clefs and bar lines from
  // them. Both facts hold pointers into p, so p must outlive the calls.
  seven.contours = contours_from_masks(six);
  seven.staff_mask = &p.mask;
  seven.page = &p.page;
  seven.numbers = StaffDetectionNumbers::product();
  const PhysicalStaffs r = physical_staffs_from_contours(seven);
  EXPECT_EQ(r.bar_lines.size(), 9u);
  ASSERT_EQ(r.staffs.size(), 3u);
  EXPECT_FLOAT_EQ(r.staffs[2].min_y, 500.5f);
  EXPECT_FLOAT_EQ(r.staffs[2].unit, 12.0f);
}

}  // namespace
}  // namespace kyv::staff
