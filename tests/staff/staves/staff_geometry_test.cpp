/*
 * Pins down the geometry of staves and their parts on small examples that can be worked by hand,
 * mostly five lines from y 100 to 140 with a unit of 10. Lookups go to the sample nearest in x,
 * and the distance and zone checks fail together with them when none is near. Merging, splitting,
 * extending and transforming return new staves, so those tests check the new samples and also
 * which facts and symbols come along.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"
#include "staff/base/records.hpp"
#include "staff/staves/line_segment.hpp"

namespace kyv::staff {
namespace {

using testing::box;
using testing::lines_at;
using testing::note_at;
using testing::staff_at;
using testing::upright;

TEST(StaffLookup, NearestPointWithinTolerance) {
  const Staff s = staff_at({100, 140}, 100, 10);
  ASSERT_NE(s.get_at(120), nullptr);
  EXPECT_EQ(s.get_at(120)->x, 100.0f);  // first of equals
  EXPECT_EQ(s.get_at(135)->x, 140.0f);
  EXPECT_NE(s.get_at(190), nullptr);  // 50 px is still within tolerance

  // With no sample in reach the distance is a huge finite number, not an error, so it still
  // compares as farther than a staff that is in reach.
  const Point far{200, 120};  // 60 px from every point
  EXPECT_EQ(s.get_at(far.x), nullptr);
  EXPECT_EQ(s.y_distance_to(far), 1e10f);
  EXPECT_FALSE(s.is_on_staff_zone(far));

  const Staff empty;
  EXPECT_EQ(empty.get_at(0), nullptr);
  EXPECT_EQ(empty.y_distance_to({0, 0}), 1e10f);
  EXPECT_FALSE(empty.is_on_staff_zone({0, 0}));
}

TEST(StaffLookup, DistanceAndZoneOfFiveAndOneLineStaves) {
  const Staff five = staff_at({100}, 100, 10);  // lines 100 to 140, height 40
  EXPECT_FLOAT_EQ(five.y_distance_to({100, 113}), 3.0f);
  struct Case {
    float y;
    bool on;
  };
  // The zone reaches one height of 40 px past the outer lines, from 100 - 40 = 60 to 140 + 40 =
  // 180, with both ends inside.
  for (Case c : {Case{60, true}, Case{180, true}, Case{59.9f, false}, Case{180.1f, false}})
    EXPECT_EQ(five.is_on_staff_zone({100, c.y}), c.on) << c.y;

  Staff one = staff_at({100}, 100, 10);
  // After this call distances run from the middle line at 120; to the line at 100 the distance
  // from 101 would be 1, not 19. The zone ends one new height of 10 px below the middle line, at
  // 130.
  one.mark_one_line_percussion();
  EXPECT_FLOAT_EQ(one.height, 10.0f);                     // one_line_zone_units × unit
  EXPECT_FLOAT_EQ(one.y_distance_to({100, 101}), 19.0f);  // to the printed line at 120 only
  EXPECT_TRUE(one.is_on_staff_zone({100, 130}));
  EXPECT_FALSE(one.is_on_staff_zone({100, 131}));
  EXPECT_EQ(one.printed_line_y(), 120.0f);
  EXPECT_EQ(Staff{}.printed_line_y(), 0.0f);
}

TEST(StaffPoint, PositionInHalfSpaces) {
  const StaffPoint p = lines_at(0, 100, 10);
  struct Case {
    float y;
    std::int32_t position;
  };
  // Positions count half spaces of 5 px up from the bottom line, which is 1: y 100 gives (140 -
  // 100) / 5 + 1 = 9. The count carries on off the staff, with 11 at y 90 and 0 at 145.
  for (Case c : {Case{140, 1}, Case{100, 9}, Case{135, 2}, Case{90, 11}, Case{145, 0}, Case{120, 5}})
    EXPECT_EQ(p.find_position_in_unit_sizes({0, c.y}), c.position) << c.y;
}

TEST(StaffPoint, BoundingBoxSpansTheLines) {
  const BoundingBox b = lines_at(30, 100, 10).to_bounding_box();
  EXPECT_EQ(b.x, 30.0f);
  EXPECT_EQ(b.y, 100.0f);
  EXPECT_EQ(b.width, 0.0f);
  EXPECT_EQ(b.height, 40.0f);
}

TEST(Symbol, CentresAndNotes) {
  Staff s = staff_at({0}, 100, 10);
  Note stemmed = note_at(10, 20);
  stemmed.stem = box(15, 5, 2, 30);
  s.symbols = {stemmed, BarLine{box(30, 40, 2, 50)}, Clef{upright(0, 0, 10, 20)}, Rest{upright(2, 4, 6, 8)},
               Accidental{upright(10, 10, 4, 4)}};
  const Point centres[] = {{10, 20}, {30, 40}, {5, 10}, {5, 8}, {12, 12}};
  for (std::size_t i = 0; i < s.symbols.size(); ++i) EXPECT_EQ(s.symbols[i].center(), centres[i]) << i;
  EXPECT_NE(s.symbols[0].note_mut(), nullptr);
  EXPECT_EQ(s.symbols[1].note_mut(), nullptr);
  ASSERT_EQ(s.get_notes().size(), 1u);

  const auto span = s.get_notes()[0]->stem_box();
  ASSERT_TRUE(span);
  EXPECT_FLOAT_EQ(span->x, 15.0f);
  EXPECT_FLOAT_EQ(span->top, -10.0f);
  EXPECT_FLOAT_EQ(span->bottom, 20.0f);
  EXPECT_FALSE(s.get_notes()[0]->second_stem_box());
  EXPECT_FALSE(note_at(0, 0).stem_box());
}

TEST(StaffMerge, FusesPointsTheStavesShareAfterRounding) {
  Staff upper(std::vector<StaffPoint>{lines_at(10, 100, 10), lines_at(20, 100, 10), lines_at(30, 100, 10)});
  Staff lower(std::vector<StaffPoint>{lines_at(10, 200, 10), lines_at(20.4f, 200, 10), lines_at(31, 200, 10)});
  // Samples pair up by rounded x, so 30 and 31 get different keys and drop out. The pair at 10
  // joins its ys with the upper staff's five first.
  const Staff g = upper.merge(lower);
  EXPECT_TRUE(g.grand_staff);
  ASSERT_EQ(g.samples.size(), 1u);  // 20 and 20.4 share a key but differ by more than 0.001
  EXPECT_EQ(g.samples[0].x, 10.0f);
  EXPECT_EQ(g.samples[0].ys, (std::vector<float>{100, 110, 120, 130, 140, 200, 210, 220, 230, 240}));
  EXPECT_TRUE(g.symbols.empty());
}

TEST(StaffMerge, ReconcilesTheFactsOfBothStaves) {
  struct Case {
    std::int32_t shift_a, shift_b;
    bool eight_a, eight_b;
    ConnectorKind conn_a, conn_b;
    std::int32_t shift;
    bool eight;
    ConnectorKind conn;
  };
  const auto none = ConnectorKind::none, brace = ConnectorKind::brace, bracket = ConnectorKind::bracket;
  // A shift survives when both staves have the same one, otherwise it is 0. The printed eight
  // needs such a common shift other than 0, and then one staff showing it is enough; two eights
  // over shift 0 give false. A connector of none gives way to the other kind, while brace against
  // bracket ends as none.
  for (const Case c : {Case{-1, -1, false, true, brace, brace, -1, true, brace},
                       Case{-1, 0, true, false, none, bracket, 0, false, bracket},
                       Case{0, 0, true, true, brace, bracket, 0, false, none}}) {
    Staff a = staff_at({0}, 100, 10), b = staff_at({0}, 200, 10);
    a.octave_shift = c.shift_a;
    b.octave_shift = c.shift_b;
    a.octave_printed_eight = c.eight_a;
    b.octave_printed_eight = c.eight_b;
    a.connector_kind = a.inner_connector_kind = c.conn_a;
    b.connector_kind = b.inner_connector_kind = c.conn_b;
    const Staff g = a.merge(b);
    EXPECT_EQ(g.octave_shift, c.shift);
    EXPECT_EQ(g.octave_printed_eight, c.eight);
    EXPECT_EQ(g.connector_kind, c.conn);
    EXPECT_EQ(g.inner_connector_kind, c.conn);
  }
}

TEST(StaffSplit, SharesSymbolsAtTheMidpointBetweenTheStaves) {
  Staff g = staff_at({0, 100}, 100, 10).merge(staff_at({0, 100}, 200, 10));
  // The border lies halfway between the upper staff's last line and the lower one's first, (140 +
  // 200) / 2 = 170, and a centre exactly on it goes to the lower half. The bar line's centre at
  // 250 sends it there too.
  g.symbols = {note_at(50, 170), note_at(50, 169.9f), note_at(500, 120), BarLine{box(0, 250, 2, 10)}};
  g.printed_barlines = std::vector<float>{40};
  g.dashed_barline_xs = {60};
  g.closing_barline_dashed = true;
  g.clef_extent = ClefExtent{};
  const auto halves = g.split_fused_halves();
  ASSERT_TRUE(halves);
  const auto& [upper, lower] = *halves;
  EXPECT_EQ(upper.min_y, 100.0f);
  EXPECT_EQ(lower.min_y, 200.0f);
  ASSERT_EQ(upper.symbols.size(), 1u);  // the note at 500 has no point within reach
  EXPECT_EQ(upper.symbols[0].center().y, 169.9f);
  ASSERT_EQ(lower.symbols.size(), 2u);
  EXPECT_EQ(lower.symbols[0].center().y, 170.0f);
  for (const Staff* h : {&upper, &lower}) {
    EXPECT_FALSE(h->grand_staff);
    EXPECT_EQ(h->printed_barlines, std::vector<float>{40});
    EXPECT_EQ(h->dashed_barline_xs, std::vector<float>{60});
    EXPECT_TRUE(h->closing_barline_dashed);
    EXPECT_FALSE(h->clef_extent);
  }
}

TEST(StaffSplit, RefusesWhatIsNotAFusedGrandStaff) {
  EXPECT_FALSE(staff_at({0}, 100, 10).split_fused_halves());
  Staff nine(std::vector<StaffPoint>{lines_at(0, 100, 10, 10), *StaffPoint::create(5, {}, 0)});
  // The flag alone does not make a staff divisible: one sample with nine lines refuses the whole
  // split, rather than giving halves with that sample left out.
  nine.grand_staff = true;
  nine.samples[1].ys.assign(9, 1.0f);  // a point of nine lines cannot be split
  EXPECT_FALSE(nine.split_fused_halves());
}

TEST(StaffExtend, RepeatsTheOuterPointsOutToTheBounds) {
  Staff s = staff_at({100, 200}, 100, 10);
  s.symbols.push_back(note_at(150, 120));
  s.connector_kind = ConnectorKind::brace;
  const Staff wide = s.extend_to_x_range(50, 260);
  ASSERT_EQ(wide.samples.size(), 4u);
  EXPECT_EQ(wide.min_x, 50.0f);
  EXPECT_EQ(wide.max_x, 260.0f);
  EXPECT_EQ(wide.samples.front().ys, s.samples.front().ys);
  EXPECT_EQ(wide.connector_kind, ConnectorKind::brace);
  EXPECT_TRUE(wide.symbols.empty());

  // A left bound of -1 adds no sample although it lies left of 100, and 150 falls inside the
  // staff, so neither end moves.
  const Staff same = s.extend_to_x_range(-1, 150);
  EXPECT_EQ(same.samples.size(), 2u);
  EXPECT_EQ(same.min_x, 100.0f);

  Staff one = s;
  one.mark_one_line_percussion();
  EXPECT_FLOAT_EQ(one.extend_to_x_range(0, 0).height, 10.0f);
}

TEST(StaffTransform, MapsPointsAndSymbolCentres) {
  Staff s = staff_at({100, 200}, 100, 10);
  Note n = note_at(150, 120);
  n.stem = box(155, 100, 2, 40);
  s.symbols = {n, Clef{upright(0, 0, 4, 4)}};
  s.octave_shift = -1;
  // The note moves to (150 - 90, 120 × 2) = (60, 240), and the unit follows the mapped ys, 10 × 2
  // = 20. The clef keeps its old centre.
  const Staff t = s.transform_coordinates([](Point p) { return Point{p.x - 90, p.y * 2}; });
  ASSERT_EQ(t.samples.size(), 2u);
  EXPECT_EQ(t.samples[0].x, 10.0f);
  EXPECT_EQ(t.samples[0].ys.front(), 200.0f);
  EXPECT_FLOAT_EQ(t.unit, 20.0f);
  EXPECT_EQ(t.symbols[0].center(), (Point{60, 240}));
  EXPECT_EQ(t.symbols[0].note()->stem->cx, 155.0f);  // stems are not moved
  EXPECT_EQ(t.symbols[1].center(), (Point{2, 2}));
  EXPECT_EQ(t.octave_shift, 0);  // only the kinds are carried

  const StaffPoint bare = StaffPoint::create(5, {}, 0)->transform_coordinates([](Point p) { return p; });
  EXPECT_TRUE(std::isnan(bare.x));
}

TEST(StaffLineSegment, CentreAlongTheCoveringOrNearestFragment) {
  EXPECT_FALSE(StaffLineSegment(0, {}).get_center_extrapolated(5));

  const StaffLineSegment seg(3, {box(300, 50, 100, 2, 45), box(100, 10, 100, 2)});
  EXPECT_EQ(seg.fragments.front().cx, 100.0f);  // sorted by centre x
  // The ends use a fragment's length without its angle: 300 + 100 / 2 = 350, though at 45 degrees
  // its ink stops earlier.
  EXPECT_EQ(seg.min_x, 50.0f);
  EXPECT_EQ(seg.max_x, 350.0f);
  EXPECT_FLOAT_EQ(*seg.get_center_extrapolated(155), 10.0f);     // within the tolerance of the first
  // On the 45 degree slope y is 50 + (240 - 300) = -10 here, and 50 + (500 - 300) = 250 in the
  // next check.
  EXPECT_FLOAT_EQ(*seg.get_center_extrapolated(240), -10.0f);    // the second, at 45 degrees
  EXPECT_NEAR(*seg.get_center_extrapolated(500), 250.0f, 1e-3);  // nearest centre, extrapolated
}

}  // namespace
}  // namespace kyv::staff
