/*
 * Staves are drawn as black lines on white pages and prepared as decoder canvases, and the rows
 * and columns of ink that come back are compared with positions worked out from the crop box and
 * its scale. Small helpers draw the page, run one staff and measure the canvas, while other tests
 * call the cropping, resizing and dewarping steps directly on tiny images with exact pixel
 * answers. The later tests cover error texts, page order at several lane counts, a sink that
 * throws, and dots taken out of a braced pair. Positions on a canvas carry a tolerance of a few
 * pixels, since sizes are truncated and lines are blurred by scaling.
 */
#include "step10/crops/crop_preparation.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace crop_preparation_test {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using Color = Array3<std::uint8_t>;
using fixtures::draw_lines;
using fixtures::lines;
using fixtures::straight_staff;
using fixtures::systems_of;
using fixtures::ThreadCount;

Color page_with(std::size_t rows, std::size_t cols, const std::vector<staff::Staff>& staves) {
  Color page(rows, cols, 3, 255);
  for (const staff::Staff& s : staves) draw_lines(page, s);
  return page;
}

// Rows of the canvas holding any ink, and columns likewise.
struct InkExtent {
  // The firsts start at the canvas size and the lasts at 0, so the first inked pixel replaces
  // both. A blank canvas keeps first above last, which no inked canvas can show.
  std::size_t first_row = kCanvasRows, last_row = 0, first_col = kCanvasCols, last_col = 0;
};

InkExtent ink_of(const Color& canvas) {
  InkExtent e;
  // Channel 0 alone decides, which is enough for black ink on white paper; blurred line edges
  // count as ink only below 128.
  for (std::size_t y = 0; y < canvas.rows; ++y)
    for (std::size_t x = 0; x < canvas.cols; ++x)
      if (canvas.at(y, x, 0) < 128) {
        e.first_row = std::min(e.first_row, y);
        e.last_row = std::max(e.last_row, y);
        e.first_col = std::min(e.first_col, x);
        e.last_col = std::max(e.last_col, x);
      }
  return e;
}

// The rows of staff lines: runs of rows inked over most of the given columns.
std::vector<double> line_rows(const Color& canvas, std::size_t x0, std::size_t x1) {
  std::vector<double> centres;
  std::size_t run = 0, start = 0;
  // The loop runs one row past the canvas. That extra row is never a line, so a run that reaches
  // the last real row is still closed and recorded.
  for (std::size_t y = 0; y <= canvas.rows; ++y) {
    std::size_t dark = 0;
    if (y < canvas.rows)
      for (std::size_t x = x0; x < x1; ++x) dark += canvas.at(y, x, 0) < 128;
    // A row is a line when more than half of its columns x0..x1-1 are dark: for 100..1200 that
    // takes at least 551 pixels. Stems or dots crossing a row therefore do not make it a line.
    const bool line = y < canvas.rows && dark * 2 > x1 - x0;
    // The increment happens only on line rows, because && stops early on the others. The run
    // length thus survives until the first row after the line, where the next statement reads and
    // clears it.
    if (line && run++ == 0) start = y;
    if (!line && run) {
      // The centre may fall between rows: a run of 2 from row 10 gives 10.5, a run of 3 gives 11.
      centres.push_back(static_cast<double>(start) + static_cast<double>(run - 1) / 2.0);
      run = 0;
    }
  }
  return centres;
}

// The range is half open and the test is exact: a single channel at 254 fails it, so blur spilling
// out of the staff's area is caught as well as ink.
bool white_rows(const Color& canvas, std::size_t from, std::size_t to) {
  for (std::size_t y = from; y < to; ++y)
    for (std::size_t x = 0; x < canvas.cols; ++x)
      if (canvas.at(y, x, 0) != 255 || canvas.at(y, x, 1) != 255 || canvas.at(y, x, 2) != 255) return false;
  return true;
}

// All the staves go into one system, so the index counts within that system, and the others are
// present as neighbours of the staff being prepared.
Color canvas_of(const Color& page, const std::vector<staff::Staff>& staves, std::size_t index) {
  return prepare_one_staff(page, systems_of({staves}), index, {}, {}, {});
}

TEST(CropPreparation, AWideStaffFillsTheWidthCentredInTheTop128Rows) {
  // Crop 80..1920 x 160..280: W 1280, H 83, so rows 22..104.
  const std::vector<staff::Staff> staves = {straight_staff(100.0f, 1900.0f, lines(200.0f, 10.0f))};
  const Color canvas = canvas_of(page_with(600, 2000, staves), staves, 0);
  ASSERT_EQ(canvas.rows, kCanvasRows);
  ASSERT_EQ(canvas.cols, kCanvasCols);
  EXPECT_TRUE(white_rows(canvas, 128, 256));
  const InkExtent ink = ink_of(canvas);
  // Page column 100 stands 20 px into a crop that starts at 80. With 120 crop rows shrunk to 83,
  // it lands near 20 x 83 / 120 = 13.8.
  EXPECT_NEAR(static_cast<double>(ink.first_col), 20.0 * 83.0 / 120.0, 2.0);
  EXPECT_NEAR(static_cast<double>(ink.last_col), 1830.0 * 83.0 / 120.0, 3.0);
  const std::vector<double> rows = line_rows(canvas, 100, 1200);
  ASSERT_EQ(rows.size(), 5u);
  // The middle line is at page row 220, 60 rows into the crop, and the extra half is the centre of
  // its pixel: 22 + 60.5 x 83 / 120 = 63.8.
  EXPECT_NEAR(rows[2], 22.0 + 60.5 * 83.0 / 120.0, 1.5);  // the middle line in the middle of the top half
  EXPECT_NEAR(rows[4] - rows[0], 40.0 * 83.0 / 120.0, 1.5);
}

TEST(CropPreparation, ANarrowStaffFillsTheTop128RowsAndLeavesColumnsWhite) {
  // Crop 80..720 x 160..280: H 128, W 640 / 120 x 128 = 682.
  const std::vector<staff::Staff> staves = {straight_staff(100.0f, 700.0f, lines(200.0f, 10.0f))};
  const Color canvas = canvas_of(page_with(600, 900, staves), staves, 0);
  EXPECT_TRUE(white_rows(canvas, 128, 256));
  const InkExtent ink = ink_of(canvas);
  // The staff's right end is 620 px into the crop and 620 x 128 / 120 = 661, so the last ink must
  // fall between there and the crop's edge at 682.
  EXPECT_LE(ink.last_col, 682u);
  EXPECT_GT(ink.last_col, 660u);
  const std::vector<double> rows = line_rows(canvas, 50, 600);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NEAR(rows[0], 40.5 * 128.0 / 120.0, 1.5);
  EXPECT_NEAR(rows[4], 80.5 * 128.0 / 120.0, 1.5);
}

// One staff carries ten lines, at 200..240 and 270..310, and the grand_staff flag marks it as a
// pair.
staff::Staff braced_pair(float x0, float x1) {
  std::vector<float> ys = lines(200.0f, 10.0f);
  const std::vector<float> lower = lines(270.0f, 10.0f);
  ys.insert(ys.end(), lower.begin(), lower.end());
  staff::Staff s = straight_staff(x0, x1, ys);
  s.grand_staff = true;
  return s;
}

TEST(CropPreparation, ABracedPairUsesAllRowsCentred) {
  const std::vector<staff::Staff> staves = {braced_pair(100.0f, 1900.0f)};
  // The unit is read back from the staff instead of being taken as 10, because the ten rows also
  // hold the 30 px gap between the two halves.
  const float u = staves[0].unit;
  const Color canvas = canvas_of(page_with(700, 2000, staves), staves, 0);
  const std::vector<double> rows = line_rows(canvas, 100, 1200);
  ASSERT_EQ(rows.size(), 10u);
  // Crop 200 - 4u .. 310 + 4u; fitted 1280 wide.
  const double h = std::trunc(310.0 + 4.0 * u) - std::trunc(200.0 - 4.0 * u);
  // Each corner is truncated before the subtraction, as a difference truncated only at the end
  // could be one pixel off.
  const double w = std::trunc(1900.0 + 2.0 * u) - std::trunc(100.0 - 2.0 * u);
  // With a unit of 10, for example, the crop would be 190 x 1840 and the fitted height trunc(190 /
  // 1840 x 1280) = 132, already more than the 128 rows a single staff is fitted into.
  const double fit_h = std::trunc(h / w * 1280.0);
  EXPECT_NEAR((rows[0] + rows[9]) / 2.0, 128.0, 2.0);
  EXPECT_NEAR(rows[9] - rows[0], 110.0 * fit_h / h, 2.0);
  // The fitted image is centred in 256 rows, so half of what is left over is white above it. One
  // row is given up for rounding.
  EXPECT_TRUE(white_rows(canvas, 0, static_cast<std::size_t>((256.0 - fit_h) / 2.0) - 1));
}

TEST(CropPreparation, AStaffAtThePagesTopLeftIsClampedToIt) {
  // Crop -15..920 x 0..100 is clamped to column 0: H 128, K 1.28.
  const std::vector<staff::Staff> staves = {straight_staff(5.0f, 900.0f, lines(20.0f, 10.0f))};
  const Color canvas = canvas_of(page_with(400, 1000, staves), staves, 0);
  EXPECT_TRUE(white_rows(canvas, 128, 256));
  const std::vector<double> rows = line_rows(canvas, 100, 900);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NEAR(rows[0], 20.5 * 1.28, 1.5);
  EXPECT_NEAR(rows[4], 60.5 * 1.28, 1.5);
  // This is what tells a clamped crop from a shifted one: the staff starts at page column 5, so 5
  // x 1.28 = 6.4, whereas 20 px of left pad would have put it near column 26.
  EXPECT_LT(ink_of(canvas).first_col, 12u);
}

TEST(CropPreparation, CropBoxesLeaveOutTheLastRowAndColumn) {
  Color image(10, 12, 3);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i);
  // The corners may come in either order, here the far one first. Both are clamped to the image,
  // and the far side stops at column 11 and row 9, which are themselves left out, so 12 x 10
  // pixels give 11 x 9.
  const detail::CroppedImage all = detail::crop_box(image, {100.0f, 100.0f}, {-5.0f, -5.0f});
  EXPECT_EQ(all.x, 0);
  EXPECT_EQ(all.y, 0);
  EXPECT_EQ(all.image.rows, 9u);
  EXPECT_EQ(all.image.cols, 11u);
  EXPECT_EQ(all.image.at(8, 10, 2), image.at(8, 10, 2));

  // Halves round away from zero.
  EXPECT_EQ(detail::box_from_corners(10, 12, {2.5f, 3.5f}, {7.49f, 6.5f}), (detail::Box{3, 4, 7, 7}));
  // An empty width: one column of black, where the box stands.
  const detail::CroppedImage empty = detail::crop_box(image, {50.0f, 2.0f}, {60.0f, 8.0f});
  // Columns 50 and 60 both clamp to 11, leaving no width, while rows 2..8 keep their height of 6.
  // The result still has one column, so later steps never meet an image without pixels here.
  EXPECT_EQ(empty.x, 11);
  EXPECT_EQ(empty.image.rows, 6u);
  EXPECT_EQ(empty.image.cols, 1u);
  EXPECT_EQ(empty.image, Color(6, 1, 3, 0));
  EXPECT_EQ(detail::crop_box(image, {4.0f, 4.0f}, {4.0f, 4.0f}).image, Color(1, 1, 3, 0));
}

TEST(CropPreparation, BilinearResizeOfStatedPixels) {
  Color two(1, 2, 1);
  two.data = {0, 100};
  // Pixel centres are aligned, not corners: output pixel x reads the source at (x + 0.5) / 2 -
  // 0.5, that is -0.25, 0.25, 0.75 and 1.25. The outer two are held at the edge pixels, giving 0
  // and 100.
  EXPECT_EQ(detail::resize_bilinear(two, 1, 4).data, (kyv::PixelVector<std::uint8_t>{0, 25, 75, 100}));
  Color four(1, 4, 1);
  four.data = {0, 40, 80, 120};
  // Halving reads at 0.5 and 2.5, midway between neighbours: (0 + 40) / 2 = 20 and (80 + 120) / 2
  // = 100.
  EXPECT_EQ(detail::resize_bilinear(four, 1, 2).data, (kyv::PixelVector<std::uint8_t>{20, 100}));
  EXPECT_EQ(detail::resize_bilinear(four, 1, 4), four);
  // Down a column as across a row; each source row blended into two output rows.
  Color column(2, 1, 1);
  column.data = {0, 100};
  EXPECT_EQ(detail::resize_bilinear(column, 4, 1).data, (kyv::PixelVector<std::uint8_t>{0, 25, 75, 100}));
  Color square(2, 2, 1);
  square.data = {0, 100, 100, 200};
  // Rows blend with the same weights as columns: the second output row is three quarters of 0, 25,
  // 75, 100 plus one quarter of 100, 125, 175, 200.
  EXPECT_EQ(detail::resize_bilinear(square, 4, 4).data,
            (kyv::PixelVector<std::uint8_t>{0, 25, 75, 100, 25, 50, 100, 125, 75, 100, 150, 175, 100, 125, 175, 200}));
}

TEST(CropPreparation, AResizedWindowIsThatWindowOfTheWholeResize) {
  std::mt19937 rng(3);
  Color page(50, 70, 3);
  for (auto& v : page.data) v = static_cast<std::uint8_t>(rng() % 256);
  // One factor shrinks and one enlarges, so the source positions are checked in both directions.
  for (const float k : {0.63f, 1.7f}) {
    const auto [rows, cols] = detail::scaled_size(50, 70, k);
    const Color whole = detail::resize_bilinear(page, rows, cols);
    // The right corner at 200 lies beyond the scaled width for both factors, so the window also
    // touches the clamped edge.
    const detail::Box box = detail::box_from_corners(rows, cols, {5.0f, 3.0f}, {200.0f, 20.0f});
    const Color window = detail::resized_window(page, k, box);
    ASSERT_EQ(window.cols, static_cast<std::size_t>(box.x1 - box.x0));
    ASSERT_EQ(window.rows, static_cast<std::size_t>(box.y1 - box.y0));
    for (std::size_t y = 0; y < window.rows; ++y)
      for (std::size_t x = 0; x < window.cols; ++x)
        for (std::size_t c = 0; c < 3; ++c)
          ASSERT_EQ(window.at(y, x, c),
                    whole.at(y + static_cast<std::size_t>(box.y0), x + static_cast<std::size_t>(box.x0), c));
  }
  // An empty window is one black pixel.
  EXPECT_EQ(detail::resized_window(page, 0.5f, {10, 10, 10, 20}), Color(10, 1, 3, 0));
}

// A staff whose middle line bows by `bow` px over the width.
staff::Staff bowed_staff(float width, float top, float bow) {
  std::vector<staff::StaffPoint> points;
  for (float x = 0.0f; x <= width; x += 10.0f) {
    // Half a sine wave: no shift at either end and the full bow at mid width. A positive bow moves
    // the lines down the page, all five together, so the unit stays the same along the staff.
    const float lift = bow * std::sin(x / width * 3.14159265f);
    points.push_back(*staff::StaffPoint::create(x, lines(top + lift, 10.0f), 0.0f));
  }
  return staff::Staff(std::move(points));
}

Color crop_with_middle_line(std::size_t rows, std::size_t cols, const staff::Staff& s) {
  Color crop(rows, cols, 3, 255);
  for (std::size_t x = 0; x < cols; ++x) {
    // The result is dereferenced unchecked, so the staff must cover every column of the crop. The
    // callers pass at most 400 columns for a staff that is 400 px wide.
    const staff::StaffPoint* p = s.get_at(static_cast<float>(x));
    const auto y = static_cast<std::size_t>(std::lround(p->ys[2]));
    // The bound keeps the write inside crops too short to reach the line, such as one of 11 rows
    // when the line stands at row 20 or lower.
    if (y < rows) fixtures::fill_box(crop, x, y, x, y, 0);
  }
  return crop;
}

TEST(CropPreparation, TheDewarpLevelsTheMiddleLine) {
  const staff::Staff s = bowed_staff(400.0f, 40.0f, 12.0f);
  const Color crop = crop_with_middle_line(120, 400, s);
  const Color straight = detail::dewarp_staff_crop(crop, s);
  // Between the outer points read (columns 82 and 322); beyond them the
  // bands are held level at their end points' rows.
  std::size_t lo = 1000, hi = 0;
  for (std::size_t x = 82; x <= 322; ++x) {
    std::size_t darkest = 0;
    // The strict comparison keeps the topmost of equally dark rows.
    for (std::size_t y = 0; y < straight.rows; ++y)
      if (straight.at(y, x, 0) < straight.at(darkest, x, 0)) darkest = y;
    lo = std::min(lo, darkest);
    hi = std::max(hi, darkest);
  }
  EXPECT_LE(hi - lo, 2u);
  // The control measurement: over the same columns the undewarped line runs from about row 67 to
  // row 72, so a dewarp that did nothing would miss the limit of 2 rows above.
  std::size_t bowed_lo = 1000, bowed_hi = 0;
  for (std::size_t x = 82; x <= 322; ++x) {
    const auto y = static_cast<std::size_t>(std::lround(s.get_at(static_cast<float>(x))->ys[2]));
    bowed_lo = std::min(bowed_lo, y);
    bowed_hi = std::max(bowed_hi, y);
  }
  EXPECT_GE(bowed_hi - bowed_lo, 5u);
}

TEST(CropPreparation, SmallCropsAndBandsOfTwoPointsAreNotDewarped) {
  const staff::Staff s = bowed_staff(400.0f, 0.0f, 4.0f);
  // The first size is short of rows, the second short of columns, and the third is large enough
  // but too narrow for a second point. All must come back pixel for pixel.
  for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{11, 300}, {40, 19}, {60, 100}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    const Color crop = crop_with_middle_line(rows, cols, s);
    EXPECT_EQ(detail::dewarp_staff_crop(crop, s), crop);  // 100 columns: points at x 82 only
  }
  EXPECT_EQ(detail::dewarp_staff_crop(Color(60, 300, 3, 200), staff::Staff{}), Color(60, 300, 3, 200));
}

TEST(CropPreparation, EntryErrorsAndEmptyPages) {
  const Color page(100, 100, 3, 255);
  const std::vector<staff::Staff> one = {straight_staff(10.0f, 90.0f, lines(40.0f, 5.0f))};
  // No systems at all is an error, whereas systems that hold no staves give an empty result
  // further down.
  EXPECT_THAT([&] { prepare_staffs_for_decoder(page, {}, {}, {}, {}); },
              ThrowsMessage<std::runtime_error>(StrEq("prepare_staffs_for_decoder: no multi-staffs")));
  // Index 1 is one past the end of a page with a single staff, the nearest index that must be
  // refused.
  EXPECT_THAT([&] { prepare_one_staff(page, systems_of({one}), 1, {}, {}, {}); },
              ThrowsMessage<std::runtime_error>(StrEq("prepare_one_staff: no such staff")));
  EXPECT_THAT([&] { prepare_one_staff(page, {}, 0, {}, {}, {}); },
              ThrowsMessage<std::runtime_error>(StrEq("prepare_one_staff: no such staff")));
  EXPECT_THAT([&] { prepare_pair_without_dots(page, systems_of({one}), 5, {}, {}, {}); },
              ThrowsMessage<std::runtime_error>(StrEq("prepare_pair_without_dots: no such staff")));
  // Systems without staves: nothing to prepare.
  EXPECT_TRUE(prepare_staffs_for_decoder(page, systems_of({{}, {}}), {}, {}, {}).empty());
  // A single staff is accepted by the pair entry and simply yields no dots.
  EXPECT_TRUE(prepare_pair_without_dots(page, systems_of({one}), 0, {}, {}, {}).dots.empty());
}

// Three staves in two systems of a page.
struct ThreeStaves {
  std::vector<staff::MultiStaff> systems;
  Color page;
  ThreeStaves() {
    // Narrow staves make small crops and quick tests.
    std::vector<staff::Staff> first = {straight_staff(60.0f, 260.0f, lines(300.0f, 12.0f)),
                                       straight_staff(60.0f, 260.0f, lines(100.0f, 12.0f))};
    std::vector<staff::Staff> second = {straight_staff(80.0f, 250.0f, lines(520.0f, 11.0f))};
    // The first system's staves are listed lower one first, so page order and listing order differ
    // and the index checks can tell them apart.
    page = page_with(700, 320, {first[0], first[1], second[0]});
    systems = systems_of({first, second});
  }
};

TEST(CropPreparation, EveryEntryGivesTheSameCanvasesInPageStaffOrderAtAnyLaneCount) {
  const ThreeStaves p;
  std::vector<Color> serial;
  {
    // This object lives only in the inner block, so it is gone before the loop below creates its
    // own.
    ThreadCount threads("1");
    std::vector<std::uint64_t> order;
    std::vector<std::thread::id> callers;
    prepare_staffs_for_decoder_streaming(p.page, p.systems,
                                         [&](PreparedStaff s) {
                                           order.push_back(s.index);
                                           // The vectors are filled without a lock, which holds
                                           // only while the sink runs on the calling thread; the
                                           // thread ids recorded here are checked for exactly
                                           // that.
                                           callers.push_back(std::this_thread::get_id());
                                           serial.push_back(std::move(s.canvas));
                                         },
                                         {}, {}, {});
    EXPECT_THAT(order, ElementsAre(0u, 1u, 2u));
    EXPECT_THAT(callers, ::testing::Each(std::this_thread::get_id()));
  }
  for (const Color& c : serial) EXPECT_EQ(line_rows(c, 20, 150).size(), 5u);
  // Eight lanes are more than the three staves, so some lanes have nothing to do.
  for (const char* lanes : {"2", "8"}) {
    SCOPED_TRACE(lanes);
    ThreadCount threads(lanes);
    EXPECT_EQ(prepare_staffs_for_decoder(p.page, p.systems, {}, {}, {}), serial);
  }
  // Systems sort their staves by top: staff 0 of the first system is the one at row 100.
  const Color top = canvas_of(p.page, {straight_staff(60.0f, 260.0f, lines(100.0f, 12.0f))}, 0);
  // Only the line rows are compared, as this canvas was prepared without the other staves as
  // neighbours.
  EXPECT_EQ(line_rows(top, 20, 150), line_rows(serial[0], 20, 150));
  EXPECT_EQ(prepare_one_staff(p.page, p.systems, 2, {}, {}, {}), serial[2]);
}

TEST(CropPreparation, AFailingLaneStopsTheStream) {
  const ThreeStaves p;
  ThreadCount threads("2");
  std::mutex lock;
  std::vector<std::uint64_t> handed;
  EXPECT_THROW(prepare_staffs_for_decoder_streaming(p.page, p.systems,
                                                    [&](PreparedStaff s) {
                                                      if (s.index == 1) throw std::runtime_error("sink full");
                                                      // With two lanes the sink may be entered from both
                                                      // at once, so the shared vector needs the lock. The
                                                      // throw comes before it is taken.
                                                      std::lock_guard guard(lock);
                                                      handed.push_back(s.index);
                                                    },
                                                    {}, {}, {}),
               std::runtime_error);
  // Staff 1 never gets recorded, so at most 0 and 2 remain. Which of them arrive before the
  // failure depends on timing, hence a bound and not a fixed list.
  EXPECT_LE(handed.size(), 2u);
}

TEST(CropPreparation, ABracedPairsDotsComeBackInPageCoordinates) {
  // Lines 20 px apart; the dot stands in the lower staff's first space, one
  // unit over its head.
  std::vector<float> ys = lines(200.0f, 20.0f);
  const std::vector<float> lower = lines(340.0f, 20.0f);
  ys.insert(ys.end(), lower.begin(), lower.end());
  staff::Staff pair = straight_staff(800.0f, 1200.0f, ys);
  pair.grand_staff = true;
  staff::Note head;
  head.head.cx = 1000.0f;
  // The head exists only as a symbol and is not drawn, so the dot is the only ink on the page
  // besides the lines.
  head.head.cy = 390.0f;
  pair.symbols.push_back(head);
  Color page = page_with(900, 2000, {pair});
  fixtures::fill_box(page, 996, 366, 1004, 374, 0);
  const PairCrop crop = prepare_pair_without_dots(page, systems_of({{pair}}), 0, {}, {}, {});
  ASSERT_EQ(crop.dots.size(), 1u);
  // A crop pixel is about two page pixels here.
  EXPECT_NEAR(crop.dots[0].x, 1000.0f, 2.0f);
  EXPECT_NEAR(crop.dots[0].y, 370.0f, 2.0f);
  EXPECT_NEAR(crop.dots[0].head_x, 1000.0f, 1.0f);
  // The dot is whitened in this canvas only: it is as dark as the canvas of
  // the page without the dot, and lighter than the plain canvas by the dot.
  auto dark = [](const Color& c) {
    // Ink and paper have equal channels, so dividing the count of dark samples by three gives
    // pixels.
    return std::count_if(c.data.begin(), c.data.end(), [](std::uint8_t v) { return v < 128; }) / 3;
  };
  const Color clean = page_with(900, 2000, {pair});
  const auto without_dot = dark(prepare_one_staff(clean, systems_of({{pair}}), 0, {}, {}, {}));
  const auto with_dot = dark(prepare_one_staff(page, systems_of({{pair}}), 0, {}, {}, {}));
  EXPECT_NEAR(static_cast<double>(dark(crop.canvas)), static_cast<double>(without_dot), 3.0);
  // Guards the check above: it would mean little if the dot covered only a few canvas pixels and
  // fell within its tolerance of 3.
  EXPECT_GT(with_dot - without_dot, 12);
}

TEST(CropPreparation, GreyForTheDecoder) {
  Color c(1, 3, 3);
  c.data = {255, 255, 255, 0, 0, 255, 10, 200, 90};
  // The channels are blue, green, red: pure red gives 0.299 x 255 = 76, and the last pixel 0.114 x
  // 10 + 0.587 x 200 + 0.299 x 90 = 145.45, so 145.
  EXPECT_EQ(bgr_to_gray(c).data, (kyv::PixelVector<std::uint8_t>{255, 76, 145}));
}

}  // namespace
}  // namespace crop_preparation_test
}  // namespace kyv::step10
