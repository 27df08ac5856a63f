// The page shape from hand-made staff records: units and extents, the order
// of page staves, systems, brackets and the bar xs each page staff is given.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/median.hpp"
#include "pipeline/page_text/queries.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "staff/base/records.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

staff::StaffPoint sample(float x, std::vector<float> ys) {
  staff::StaffPoint p;
  p.x = x;
  p.ys = std::move(ys);
  return p;
}

std::vector<float> lines(float top, float gap, int n) {
  std::vector<float> ys;
  for (int i = 0; i < n; ++i) ys.push_back(top + gap * static_cast<float>(i));
  return ys;
}

// A staff of `n` lines `gap` apart from `top`, sampled at x0 and x1.
staff::Staff make_staff(float top, float gap = 10.0f, int n = 5, float x0 = 100.0f, float x1 = 900.0f) {
  staff::Staff s;
  s.samples = {sample(x0, lines(top, gap, n)), sample(x1, lines(top, gap, n))};
  s.min_x = x0;
  s.max_x = x1;
  s.min_y = top;
  s.max_y = top + gap * static_cast<float>(n - 1);
  s.unit = gap;
  s.grand_staff = n == 10;
  return s;
}

staff::MultiStaff system_of_staves(std::vector<staff::Staff> staves) {
  staff::MultiStaff m;
  m.staves = std::move(staves);
  return m;
}

TEST(StaffGeomOfAStaff, UnitIsTheMedianOfTheSampleSpacings) {
  staff::Staff s = make_staff(200.0f);
  s.samples.clear();
  for (int i = 0; i < 5; ++i) s.samples.push_back(sample(100.0f + 10.0f * static_cast<float>(i), lines(200, 10, 5)));
  EXPECT_EQ(staff_geom(s), (StaffGeom{200, 240, 100, 140, 10}));

  // A first sample of one line: spacings 0, 10, 10, 10, 10, still 10, and
  // its single line still counts for the top.
  s.samples[0].ys = {195.0f};
  EXPECT_EQ(staff_geom(s), (StaffGeom{195, 240, 100, 140, 10}));

  // Two single-line samples of four: the median of 0, 0, 10, 10 is 5.
  s.samples.resize(4);
  s.samples[1].ys = {200.0f};
  EXPECT_DOUBLE_EQ(staff_geom(s).unit, 5.0);
}

TEST(StaffGeomOfAStaff, PrefersExactLinesAndFallsBackOnTheRecord) {
  staff::Staff s = make_staff(200.0f);
  s.samples[0].exact_ys = {199.5, 209.5, 219.5, 229.5, 239.5};
  EXPECT_DOUBLE_EQ(staff_geom(s).top, 199.5);

  // Samples without lines: the record's own extents and a unit of 0.
  staff::Staff bare = make_staff(300.0f);
  for (staff::StaffPoint& p : bare.samples) p.ys.clear();
  EXPECT_EQ(staff_geom(bare), (StaffGeom{300, 340, 100, 900, 0}));

  // No samples at all: the record's unit.
  bare.samples.clear();
  EXPECT_EQ(staff_geom(bare), (StaffGeom{300, 340, 100, 900, 10}));

  // Ten lines: the outer lines and one spacing.
  EXPECT_EQ(staff_geom(make_staff(100.0f, 8.0f, 10)), (StaffGeom{100, 172, 100, 900, 8}));
}

TEST(PageShape, SortsStavesStablyAndCountsTenLineStavesTwice) {
  std::vector<staff::Staff> staffs = {make_staff(500.0f), make_staff(100.0f, 10.0f, 10), make_staff(500.0f),
                                      make_staff(300.0f)};
  staffs[2].kind = staff::StaffKind::one_line;  // equal top with staff 0: keeps its place after it
  staffs[2].min_x = 50.0f;
  for (staff::StaffPoint& p : staffs[2].samples) p.x -= 50.0f;
  const std::vector<staff::MultiStaff> systems = {system_of_staves({staffs[1], staffs[3], staffs[0]}),
                                                  system_of_staves({staffs[2]})};
  const PageShape shape = make_page_shape(staffs, systems, nullptr);

  ASSERT_EQ(shape.staffs.size(), 4u);
  EXPECT_DOUBLE_EQ(shape.staffs[0].top, 100.0);
  EXPECT_DOUBLE_EQ(shape.staffs[1].top, 300.0);
  EXPECT_DOUBLE_EQ(shape.staffs[2].left, 100.0);  // staff 0, detected first
  EXPECT_DOUBLE_EQ(shape.staffs[3].left, 50.0);
  EXPECT_EQ(shape.staff_kinds, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(shape.staffs_per_system, (std::vector<std::uint64_t>{3, 1}));
  EXPECT_EQ(shape.page_staffs_per_system, (std::vector<std::uint64_t>{4, 1}));
  EXPECT_EQ(shape.staff_records, &staffs);
  EXPECT_EQ(shape.systems, &systems);
  EXPECT_EQ(shape.aux, nullptr);
  EXPECT_EQ(shape.head_positions, nullptr);
  EXPECT_EQ(shape.ink, nullptr);
  EXPECT_TRUE(shape.sung.empty());
  EXPECT_TRUE(shape.entry_xs.empty());

  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(system_of(shape, i), 0u) << i;
  EXPECT_EQ(system_of(shape, 4), 1u);
  EXPECT_EQ(system_of(shape, 5), std::nullopt);
  EXPECT_EQ(system_of(PageShape(std::vector<StaffGeom>{{}}), 0), std::nullopt);
  EXPECT_EQ(staff_at(shape, 3), shape.staffs[3]);
  EXPECT_EQ(staff_at(shape, 4), std::nullopt);
}

TEST(PageShape, MarksBracketedStavesByTheirNearestPageStaff) {
  std::vector<staff::Staff> staffs = {make_staff(100.0f), make_staff(300.0f)};
  std::vector<staff::Staff> system = staffs;
  system[0].connector_kind = staff::ConnectorKind::bracket;
  system[1].connector_kind = staff::ConnectorKind::brace;
  std::vector<staff::Staff> far = {make_staff(120.0f)};  // 20 px from page staff 0: past its unit of 10
  far[0].connector_kind = staff::ConnectorKind::bracket;
  const std::vector<staff::MultiStaff> systems = {system_of_staves(system)};
  PageShape shape = make_page_shape(staffs, systems, nullptr);
  EXPECT_EQ(shape.bracketed, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_TRUE(bracketed_at(shape, 0));
  EXPECT_FALSE(bracketed_at(shape, 1));
  EXPECT_FALSE(bracketed_at(shape, 2));

  const std::vector<staff::MultiStaff> far_systems = {system_of_staves(far)};
  EXPECT_EQ(make_page_shape(staffs, far_systems, nullptr).bracketed, (std::vector<std::uint8_t>{0, 0}));

  shape.sung = {0, 1};
  EXPECT_FALSE(sung_at(shape, 0));
  EXPECT_TRUE(sung_at(shape, 1));
  EXPECT_FALSE(sung_at(shape, 2));
}

TEST(BarXsByStaff, TheFirstFlaggedStaffOfASystemGivesItsXs) {
  const std::vector<StaffGeom> page = {{100, 140, 100, 900, 10}, {300, 340, 100, 900, 10}, {500, 540, 100, 900, 0.5}};

  // The first flagged staff has no bar lines: the system gives nothing, even
  // though a later staff has bars and its flag set.
  staff::Staff empty_flagged = make_staff(100.0f), later = make_staff(300.0f);
  empty_flagged.printed_barlines = std::vector<float>{};
  later.printed_barlines = std::vector<float>{400.0f, 700.0f};
  EXPECT_EQ(bar_xs_by_staff(page, {system_of_staves({empty_flagged, later})}),
            (std::vector<std::vector<double>>{{}, {}, {}}));

  // An unflagged first staff is passed over; both staves take the xs.
  staff::Staff unflagged = make_staff(100.0f);
  EXPECT_EQ(bar_xs_by_staff(page, {system_of_staves({unflagged, later})}),
            (std::vector<std::vector<double>>{{400, 700}, {400, 700}, {}}));

  // 1.5 units from the nearest page staff's top is out of reach; a unit
  // under 1 px reaches 1 px.
  staff::Staff off = make_staff(315.0f);
  off.printed_barlines = std::vector<float>{250.0f};
  staff::Staff near_small = make_staff(500.9f), beyond_small = make_staff(501.5f);
  near_small.printed_barlines = std::vector<float>{260.0f};
  beyond_small.printed_barlines = std::vector<float>{270.0f};
  EXPECT_EQ(bar_xs_by_staff(page, {system_of_staves({off}), system_of_staves({near_small})}),
            (std::vector<std::vector<double>>{{}, {}, {260}}));
  EXPECT_EQ(bar_xs_by_staff(page, {system_of_staves({beyond_small})}), (std::vector<std::vector<double>>{{}, {}, {}}));

  // Two systems reaching one page staff: the later one's xs win.
  staff::Staff again = make_staff(302.0f);
  again.printed_barlines = std::vector<float>{333.0f};
  EXPECT_EQ(bar_xs_by_staff(page, {system_of_staves({unflagged, later}), system_of_staves({again})})[1],
            (std::vector<double>{333}));

  EXPECT_TRUE(bar_xs_by_staff({}, {system_of_staves({later})}).empty());
}

TEST(PageShapeHelpers, MedianAndMarkedRegions) {
  EXPECT_EQ(upper_median(std::vector<double>{1, 3, 2, 4}), 3.0);
  EXPECT_EQ(upper_median(std::vector<double>{5, 1, 3}), 3.0);
  EXPECT_EQ(upper_median(std::vector<double>{}), std::nullopt);

  const MarkedRegion region{100, 200, 50, 80};
  EXPECT_TRUE(box_in_region(region, 90, 70, 150, 95));    // centre 120, rows overlap at 70..80
  EXPECT_FALSE(box_in_region(region, 180, 60, 260, 70));  // centre 220
  EXPECT_FALSE(box_in_region(region, 120, 81, 140, 90));  // below the region
  EXPECT_TRUE(box_in_region(region, 190, 20, 210, 50));   // touching its top

  // A staff without a printed octave eight marks nothing.
  const std::vector<staff::Staff> staffs = {make_staff(100.0f)};
  EXPECT_FALSE(box_in_staff_region(&staffs, 0, 0, 1000, 1000));
  EXPECT_FALSE(box_in_staff_region(nullptr, 0, 0, 1000, 1000));
}

TEST(PageShapeHelpers, ThePrintedOctaveEightUnderAClefIsAMarkedRegion) {
  // A tenor clef over columns 100 to 130 whose eight stands 1 to 3 units
  // under the bottom line (140).
  std::vector<staff::Staff> staffs = {make_staff(300.0f), make_staff(100.0f)};
  staffs[1].eight_band = staff::EightBand{95, 135, 150, 170};
  EXPECT_EQ(marked_region(staffs[1]), std::nullopt);  // looked for, not printed
  EXPECT_FALSE(box_in_staff_region(&staffs, 108, 152, 122, 166));
  staffs[1].octave_printed_eight = true;
  const std::optional<MarkedRegion> region = marked_region(staffs[1]);
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ((std::vector<float>{region->x0, region->x1, region->y0, region->y1}),
            (std::vector<float>{95, 135, 150, 170}));
  struct Case {
    double left, top, right, bottom;
    bool dropped;
  };
  for (const Case& c : std::vector<Case>{{108, 152, 122, 166, true},    // the eight itself
                                         {200, 152, 240, 166, false},   // the first syllable right of the clef
                                         {90, 172, 130, 190, false},    // a word under the band
                                         {108, 352, 122, 366, false}})  // under the other staff's clef
    EXPECT_EQ(box_in_staff_region(&staffs, c.left, c.top, c.right, c.bottom), c.dropped) << c.left << " " << c.top;
}

TEST(PageShapeHelpers, ModeValuesAndTenLineFlagsOfTheDetectedStaves) {
  // A voice, a keyboard's braced hands read apart, a bracketed choir staff,
  // and a braced pair read as one staff of ten lines.
  std::vector<staff::Staff> first = {make_staff(100.0f), make_staff(300.0f), make_staff(500.0f)};
  first[1].connector_kind = first[2].connector_kind = staff::ConnectorKind::brace;
  std::vector<staff::Staff> second = {make_staff(800.0f), make_staff(1000.0f, 10.0f, 10)};
  second[0].connector_kind = staff::ConnectorKind::bracket;
  second[1].connector_kind = staff::ConnectorKind::brace;
  const std::vector<staff::MultiStaff> systems = {system_of_staves(first), system_of_staves(second)};
  EXPECT_EQ(staff_mode(first[0]), 0);
  EXPECT_EQ(staff_mode(first[1]), 2);
  EXPECT_EQ(staff_mode(second[0]), 0);
  EXPECT_EQ(staff_mode(second[1]), 0);
  EXPECT_EQ(no_role_marks(systems), (std::vector<std::uint8_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(ten_line_flags(systems), (std::vector<std::uint8_t>{0, 0, 0, 0, 1}));
}

// A voice over a piano whose hands were read as one staff of ten lines.
struct FusedPianoPage {
  std::vector<staff::Staff> detected = {make_staff(200.0f), make_staff(400.0f, 10.0f, 10)};
  std::vector<staff::MultiStaff> systems = {system_of_staves(detected)};
  PageShape shape;
  FusedPianoPage() {
    shape.staffs = {{200, 240, 100, 900, 10}, {400, 440, 100, 900, 10}, {450, 490, 100, 900, 10}};
    shape.systems = &systems;
  }
};

TEST(PageShapeQueries, TheLowerHalfOfAFusedPairReadsTheBarLinesAbove) {
  FusedPianoPage page;
  EXPECT_EQ(page_bars_from_above(page.shape), (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(staff_geom_slots(page.shape.staffs, page.systems), (std::vector<std::optional<std::size_t>>{0, 1, 2}));
  EXPECT_EQ(staff_geom_indices(page.shape.staffs, page.systems), (std::vector<std::optional<std::size_t>>{0, 1}));

  // The same hands read as two staves: each has bar lines of its own.
  FusedPianoPage apart;
  apart.systems = {system_of_staves({make_staff(200.0f), make_staff(400.0f), make_staff(450.0f)})};
  EXPECT_EQ(page_bars_from_above(apart.shape), (std::vector<std::uint8_t>{0, 0, 0}));
  apart.shape.systems = nullptr;
  EXPECT_TRUE(page_bars_from_above(apart.shape).empty());
}

TEST(PageShapeQueries, ACaptionOverAKeyboardsBracedHandsNamesNoRole) {
  // Two systems: a voice over a piano's two hands, "Solo" printed over the
  // upper hand of both.
  std::vector<staff::MultiStaff> systems;
  PageTextPage page;
  for (const float top : {200.0f, 800.0f}) {
    systems.push_back(system_of_staves({make_staff(top), make_staff(top + 200), make_staff(top + 400)}));
    for (int k = 0; k < 3; ++k) page.staff_geoms.push_back({top + 200.0 * k, top + 40 + 200.0 * k, 100, 900, 10});
    page.result.other.push_back(fixtures::line_box("Solo", 400, 460, top + 200 - 15, 6));
  }
  using Names = std::vector<std::optional<std::string>>;
  const std::optional<std::string> none;
  EXPECT_EQ(page_part_names(page, systems), (Names{none, "Solo", none, none, "Solo", none}));
  for (staff::MultiStaff& system : systems)
    system.staves[1].connector_kind = system.staves[2].connector_kind = staff::ConnectorKind::brace;
  EXPECT_EQ(page_part_names(page, systems), Names(6));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
