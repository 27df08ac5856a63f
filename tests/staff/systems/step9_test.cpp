// The Step 9 entry on drawn masks: the connector mask is opened from the
// class 5 mask less the staff lines, and its boxes group the staves.
#include "staff/systems/step9.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "fixtures.hpp"

namespace kyv::staff {
namespace {

using testing::fill;
using testing::staff_at;

// Staves of unit 10 from x 100 to 900 with their top lines at `tops`, their
// lines in both masks as the segmentation often gives them.
void draw_staves(std::initializer_list<float> tops, std::vector<Staff>& staves, Array2<std::uint8_t>& layer5,
                 Array2<std::uint8_t>& staff_mask) {
  for (float top : tops) {
    staves.push_back(staff_at({100, 300, 500, 700, 900}, top, 10));
    for (int k = 0; k < 5; ++k) {
      const int y = static_cast<int>(top) + 10 * k;
      fill(staff_mask, 100, y, 901, y + 2);
      fill(layer5, 100, y, 901, y + 2);
    }
  }
}

struct DrawnSystems {
  std::vector<Staff> staves;
  Array2<std::uint8_t> layer5{400, 1000, 0};
  Array2<std::uint8_t> staff_mask{400, 1000, 0};

  // Two staves, lines 100..140 and 200..240.
  DrawnSystems() { draw_staves({100.0f, 200.0f}, staves, layer5, staff_mask); }
};

TEST(Step9, AStrokeAtTheStaffStartJoinsTheStavesIntoOneSystem) {
  DrawnSystems d;
  fill(d.layer5, 95, 100, 99, 242);  // the system's line at its left end
  StaffSwitches debug;
  debug.braces_debug = true;
  const SystemsFound found = group_staffs_into_systems(d.staves, d.layer5, d.staff_mask, {}, nullptr, debug, {});
  ASSERT_EQ(found.systems.size(), 1u);
  ASSERT_EQ(found.systems[0].connectors.size(), 1u);
  EXPECT_NEAR(found.systems[0].connectors[0].cx, 96.5, 1.0);
  // The pair record has the system's two five-line staves. Without a page no
  // connector is read, and on a page no wider than two the ceiling fuses them.
  ASSERT_EQ(found.pair_reading.systems.size(), 1u);
  EXPECT_EQ(found.pair_reading.systems[0].size(), 2u);
  EXPECT_EQ(found.pair_reading.fuse_at[0], (std::vector<bool>{true, false}));
  ASSERT_EQ(found.systems[0].staves.size(), 1u);
  EXPECT_TRUE(found.systems[0].staves[0].grand_staff);
  ASSERT_EQ(found.decisions.size(), 1u);
  EXPECT_EQ(found.decisions.back().verdict, "bound by ceiling");
  EXPECT_TRUE(found.connector_captures.empty());
}

TEST(Step9, WithoutConnectorInkEveryStaffIsASystem) {
  DrawnSystems d;
  // A stroke beside one staff only joins nothing.
  fill(d.layer5, 95, 100, 99, 125);
  const SystemsFound found = group_staffs_into_systems(d.staves, d.layer5, d.staff_mask, {}, nullptr, {}, {});
  ASSERT_EQ(found.systems.size(), 2u);
  EXPECT_EQ(found.systems[0].staves[0].min_y, 100.0f);
  EXPECT_EQ(found.pair_reading.systems.size(), 2u);

  const SystemsFound none = group_staffs_into_systems({}, d.layer5, d.staff_mask, {}, nullptr, {}, {});
  EXPECT_TRUE(none.systems.empty());
  EXPECT_TRUE(none.pair_reading.systems.empty());
}

TEST(Step9, ASystemLineDilatedIntoTheNextSystemsIsCutBetweenThem) {
  // Two systems of four staves; each system's left line reaches two units past
  // its outer lines, and the two stand 18 rows apart, so that the mask's
  // dilation joins them into one stroke over eight staves.
  std::vector<Staff> staves;
  Array2<std::uint8_t> layer5(1000, 1000, 0), staff_mask(1000, 1000, 0);
  draw_staves({60.0f, 170.0f, 280.0f, 390.0f, 520.0f, 630.0f, 740.0f, 850.0f}, staves, layer5, staff_mask);
  fill(layer5, 95, 40, 99, 452);
  fill(layer5, 95, 470, 99, 912);
  const SystemsFound found = group_staffs_into_systems(staves, layer5, staff_mask, {}, nullptr, {}, {});
  ASSERT_EQ(found.systems.size(), 2u);
  EXPECT_EQ(found.systems[0].staves.front().min_y, 60.0f);
  EXPECT_EQ(found.systems[1].staves.front().min_y, 520.0f);
  EXPECT_EQ(found.systems[1].staves.back().max_y, 890.0f);
}

// As choirs print them: each pair's staves 9 units apart for the words
// between them, the pairs only 6 apart, and each bracket reaching 1.5 units
// past its outer lines, so that its stroke and the next one's stand 30 rows
// apart and the mask's dilation joins them into one stroke over four staves.
struct BracketedPairs {
  std::vector<Staff> staves;
  Array2<std::uint8_t> layer5{600, 1000, 0};
  Array2<std::uint8_t> staff_mask{600, 1000, 0};

  BracketedPairs() {
    draw_staves({60.0f, 190.0f, 290.0f, 420.0f}, staves, layer5, staff_mask);
    fill(layer5, 92, 45, 99, 245);
    fill(layer5, 92, 275, 99, 475);
  }
};

TEST(Step9, TwoBracketedPairsCloserThanTheDilationStayTwoSystems) {
  struct Case {
    const char* what;
    void (*draw)(Array2<std::uint8_t>&);
  };
  const Case cases[] = {
      {"straight bars", [](Array2<std::uint8_t>&) {}},
      // Each bracket's hook turns right, away from the other's, and the next
      // system's bar number stands under the upper bar: between the pairs no
      // row is left empty, yet no stroke runs from one pair into the other.
      {"hooks turning aside and a bar number between them",
       [](Array2<std::uint8_t>& layer5) {
         for (int i = 0; i < 10; ++i) {
           fill(layer5, 99 + i, 238 + i, 101 + i, 245 + i);
           fill(layer5, 99 + i, 268 - i, 101 + i, 275 - i);
         }
         fill(layer5, 92, 250, 99, 270);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BracketedPairs d;
    c.draw(d.layer5);
    const SystemsFound found = group_staffs_into_systems(d.staves, d.layer5, d.staff_mask, {}, nullptr, {}, {});
    ASSERT_EQ(found.systems.size(), 2u);
    // Without a page the pair ladder's ceiling fuses each pair into one staff.
    EXPECT_EQ(found.systems[0].staves.front().min_y, 60.0f);
    EXPECT_EQ(found.systems[0].staves.back().max_y, 230.0f);
    EXPECT_EQ(found.systems[1].staves.front().min_y, 290.0f);
    EXPECT_EQ(found.systems[1].staves.back().max_y, 460.0f);
    ASSERT_EQ(found.pair_reading.systems.size(), 2u);
    EXPECT_EQ(found.pair_reading.systems[0].size(), 2u);
    EXPECT_EQ(found.pair_reading.systems[1].size(), 2u);
  }
}

TEST(Step9, TwoBracketedPairsJoinedByTheSystemsLineStayOneSystem) {
  // The same two pairs as one system: its left line, standing clear of the
  // brackets, runs from the first staff to the last.
  BracketedPairs d;
  fill(d.layer5, 112, 60, 115, 460);
  const SystemsFound found = group_staffs_into_systems(d.staves, d.layer5, d.staff_mask, {}, nullptr, {}, {});
  EXPECT_EQ(found.systems.size(), 1u);
}

}  // namespace
}  // namespace kyv::staff
