// The part of a staff, the page's part map and the voice of each staff.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "part_texts.hpp"
#include "pipeline/page_text/roles/part_list.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

using fixtures::group_start;
using fixtures::group_stop;
using fixtures::score_part;
using Ids = std::vector<std::string>;

TEST(PartOfStaff, PlacesInTheSystem) {
  const Ids first = {"S", "A", "T", "B"};
  const Ids one_more = {"S", "A", "T", "B", "Pno"};
  const Ids two_more = {"S", "A", "T", "B", "Pno", "Org"};
  struct Case {
    std::size_t staff, per_system;
    const Ids& ids;
    std::optional<std::string> part;
  };
  const std::vector<Case> cases = {
      {4, 6, one_more, "Pno"}, {5, 6, one_more, "Pno"}, {4, 6, two_more, "Pno"},     {5, 6, two_more, "Org"},
      {7, 4, first, "B"},      {5, 6, first, "B"},      {2, 0, first, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(part_id_of_staff(c.staff, c.per_system, first, c.ids), c.part) << c.staff << " of " << c.per_system;
  EXPECT_EQ(part_id_of_staff(1, 4, {}, {}), std::nullopt);
}

TEST(PartMapOf, OriginsWhenTheyCountEveryPart) {
  const std::string text = group_start(1, "bracket") + score_part("P1") + score_part("P2") + group_stop(1) +
                           score_part("P3", "Drums", true) + score_part("P4");
  const std::vector<PartOrigin> origins = {{0, 0}, {0, 0}, {1, 1}, {0, 2}};
  PartMap expected;
  expected.voices = {{"P1", "P2"}, {}, {"P4"}};
  expected.unpitched = {std::nullopt, "P3"};
  expected.first_group = {"P1", "P2"};
  EXPECT_EQ(part_map_of(text, origins), expected);

  // Origins of another count are ignored: a voice per pitched part, a slot
  // per percussion part.
  PartMap own;
  own.voices = {{"P1"}, {"P2"}, {"P4"}};
  own.unpitched = {"P3"};
  own.first_group = {"P1", "P2"};
  EXPECT_EQ(part_map_of(text, std::vector<PartOrigin>{{0, 0}, {0, 1}}), own);
  EXPECT_EQ(part_map_of(text, std::nullopt), own);
}

TEST(PartMapOf, FirstGroupHoldsNoPercussion) {
  const std::string only_drums =
      group_start(1, "bracket") + score_part("P1", "", true) + group_stop(1) + score_part("P2");
  EXPECT_TRUE(part_map_of(only_drums, std::nullopt).first_group.empty());
}

// Two systems of three staves, unit 10: tops 100, 200, 300 and 600, 700, 800.
std::vector<StaffGeom> two_systems() {
  std::vector<StaffGeom> out;
  for (double top : {100.0, 200.0, 300.0, 600.0, 700.0, 800.0}) out.push_back({top, top + 40, 100, 1000, 10});
  return out;
}

TEST(VoiceSlots, ByTheVoiceMapAndFromAbove) {
  const std::vector<StaffGeom> staffs = two_systems();
  const std::vector<std::uint64_t> counts = {3, 3};
  // Voice 0 at the top staves, voice 1 at the second; the third staff of each
  // system is listed by no voice (it lies 6 px, 0.6 units, off voice 2's top).
  const VoiceMap map = {{100.0, 604.0}, {200.0, 700.0}, {306.0, 806.0}};
  using Slots = std::vector<std::optional<std::size_t>>;
  EXPECT_EQ(voice_label_slots(staffs, {}, counts, map), (Slots{0, 1, 1, 0, 1, 1}));
  // A one-line staff gets none and the system counts of the other staves hold.
  EXPECT_EQ(voice_label_slots(staffs, {0, 0, 0, 1, 0, 0}, counts, map), (Slots{0, 1, 1, std::nullopt, 1, 1}));
  // Without a map no staff finds a voice.
  EXPECT_EQ(voice_label_slots(staffs, {}, counts, std::nullopt), Slots(6));
}

// A voice-map top names the five-line staff of its own system whose top is
// nearest, within half the staff's unit (5 px at unit 10).
TEST(VoiceSlots, TheStaffOfATop) {
  const std::vector<StaffGeom> staffs = two_systems();
  const std::vector<std::optional<std::size_t>> ordinals =
      pitched_system_ordinals(staffs.size(), {0, 0, 0, 1, 0, 0}, std::vector<std::uint64_t>{3, 3});
  EXPECT_EQ(ordinals, (std::vector<std::optional<std::size_t>>{0, 0, 0, std::nullopt, 1, 1}));
  struct Case {
    std::size_t ordinal;
    double y;
    std::optional<std::size_t> staff;
  };
  for (const Case& c : std::vector<Case>{{0, 100.0, 0},
                                         {0, 203.0, 1},   // 0.3 units off
                                         {0, 295.0, 2},   // half a unit off
                                         {0, 306.0, {}},  // 0.6 units off
                                         {1, 700.0, 4},
                                         {1, 600.0, {}},  // the one-line staff's top
                                         {1, 100.0, {}},  // a staff of the other system
                                         {2, 700.0, {}}})
    EXPECT_EQ(staff_of_top(staffs, ordinals, c.ordinal, c.y), c.staff) << c.ordinal << " " << c.y;
}

TEST(VoiceSlots, PitchedSystemOrdinalsSkipOneLineSystems) {
  // The first system holds only a one-line staff; the voice map's first
  // column is that of the second system.
  const std::vector<StaffGeom> staffs = {{100, 100, 100, 1000, 0}, {600, 640, 100, 1000, 10}};
  const VoiceMap map = {{600.0}};
  EXPECT_EQ(voice_label_slots(staffs, {1, 0}, std::vector<std::uint64_t>{1, 1}, map),
            (std::vector<std::optional<std::size_t>>{std::nullopt, 0}));
}

TEST(LabelTrim, ControlBytesGoNoBreakSpacesStay) {
  EXPECT_EQ(trim_label_blanks("\t \x01 \r\n"), "");
  EXPECT_EQ(trim_label_blanks("\t S. \x1f"), "S.");
  EXPECT_EQ(trim_label_blanks("\u00a0Alto "), "\u00a0Alto");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
