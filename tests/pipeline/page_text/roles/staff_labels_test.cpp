// Part labels beside, over and before staves, the first naming of a page's
// staves, the first-head xs and the system tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/staff_labels.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace staff_labels_test {
namespace {

// Four staves of unit 10, left edge at 300, tops 200 px apart from 200.
std::vector<StaffGeom> staves() {
  std::vector<StaffGeom> out;
  for (int k = 0; k < 4; ++k) out.push_back({200.0 + 200 * k, 240.0 + 200 * k, 300, 1800, 10});
  return out;
}

OtherLine label(const char* text, double x0, double x1, double y, double conf = 0.9, Role role = Role::part_label) {
  return fixtures::line_box(text, x0, x1, y, 8, conf, role);
}

StaffToken abbreviation(std::uint64_t staff, double x, double y, const char* text) {
  return fixtures::crop_at(staff, x, y, text, 20);
}

using Names = std::vector<std::optional<std::string>>;

TEST(StaffLabels, NamesBesideAStaff) {
  const auto geoms = staves();
  const auto names = [&](std::vector<OtherLine> lines) { return staff_part_names(lines, geoms, {})[0]; };
  EXPECT_EQ(names({label("Soprano", 200, 290, 210), label("Alto", 200, 290, 230)}), "Soprano/Alto");
  EXPECT_EQ(names({label("Soprano", 200, 290, 230), label("Alto", 200, 290, 210)}), "Alto/Soprano");
  EXPECT_EQ(names({label("Soprano", 200, 290, 210), label("& Alto", 200, 290, 230)}), std::nullopt);
  EXPECT_EQ(names({label("Soprano", 200, 290, 210), label("Soprano", 200, 290, 230)}), "Soprano");
  EXPECT_EQ(names({label("Soprano", 200, 290, 205), label("Alto", 200, 290, 220), label("Tenor", 200, 290, 235)}),
            std::nullopt);
  EXPECT_EQ(names({label("Soprano", 200, 290, 210), label("Piano", 200, 290, 230)}), std::nullopt);
  EXPECT_EQ(names({label("Soprano", 200, 303, 190, 0.3)}), std::nullopt);  // over the head, not confident
  // In the margin level with the staff a whole vocabulary word needs no
  // confidence; a misread one ("Sopran0") still names nothing.
  EXPECT_EQ(names({label("Soprano", 200, 290, 210, 0.3)}), "Soprano");
  EXPECT_EQ(names({label("B", 200, 290, 220, 0.43)}), "Bass");
  // A bare letter below its own floor may be a brace end or a rehearsal
  // letter; with a full stop, or as a word, it is a name at any confidence.
  EXPECT_EQ(names({label("s", 200, 290, 220, 0.3)}), std::nullopt);
  EXPECT_EQ(names({label("\u0441", 200, 290, 220, 0.3)}), std::nullopt);  // Cyrillic es
  EXPECT_EQ(names({label("B.", 200, 290, 220, 0.3)}), "Bass");
  EXPECT_EQ(names({label("Bass", 200, 290, 220, 0.3)}), "Bass");
  EXPECT_EQ(names({label("Sopran0", 200, 290, 210, 0.3)}), std::nullopt);
  // One label naming the staff's two singers, upper first.
  EXPECT_EQ(names({label("S. A.", 200, 290, 220)}), "Soprano/Alto");
  EXPECT_EQ(names({label("Tenor and Bass", 200, 290, 220)}), "Tenor/Bass");
  EXPECT_EQ(names({label("A. S.", 200, 290, 220)}), std::nullopt);                        // not in score order
  EXPECT_EQ(names({label("S A", 200, 290, 220)}), std::nullopt);                          // no label form
  EXPECT_EQ(names({label("Soprano", 200, 290, 210, 0.9, Role::unknown)}), std::nullopt);  // not a label line
  EXPECT_EQ(names({label("Soprano", 200, 302, 220)}), "Soprano");  // ends 0.2 units past the edge
  // Ends 0.3 units past the edge: not beside, but over the head when outside the lines.
  EXPECT_EQ(names({label("Soprano", 200, 303, 220)}), std::nullopt);
  EXPECT_EQ(names({label("Soprano", 200, 303, 190)}), "Soprano");
}

TEST(StaffLabels, AbbreviationCrops) {
  const auto geoms = staves();
  // T. under staves 2 and 3 alike is an echo, not a label.
  EXPECT_EQ(staff_part_names({}, geoms, {abbreviation(2, 280, 620, "T."), abbreviation(3, 280, 820, "T.")}),
            (Names{std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(staff_part_names({}, geoms, {abbreviation(2, 280, 620, "T."), abbreviation(3, 280, 820, "B.")}),
            (Names{std::nullopt, std::nullopt, "Tenor", "Bass"}));
  EXPECT_EQ(staff_part_names({}, geoms, {abbreviation(1, 280, 420, "T.1")}),
            (Names{std::nullopt, "Tenor", std::nullopt, std::nullopt}));
  // A crop needs its full stop; a page line of role part-label does not.
  EXPECT_EQ(staff_part_names({}, geoms, {abbreviation(1, 280, 420, "Tenor")})[1], std::nullopt);
  EXPECT_EQ(staff_part_names({label("Tenor", 200, 290, 420)}, geoms, {})[1], "Tenor");
}

TEST(StaffLabels, HeadAndEntryLabels) {
  const auto geoms = staves();
  EXPECT_EQ(head_label_staff(geoms, every_staff, 310, 360, 190), 0u);
  EXPECT_EQ(head_label_staff(geoms, every_staff, 310, 360, 380), 1u);            // nearer staff 1
  EXPECT_EQ(head_label_staff(geoms, every_staff, 310, 360, 220), std::nullopt);  // level with the staff
  EXPECT_EQ(head_label_staff(geoms, every_staff, 391, 420, 190), std::nullopt);  // starts past 9 units
  EXPECT_EQ(head_label_staff(geoms, every_staff, 250, 301, 190), std::nullopt);  // does not reach past the edge
  EXPECT_EQ(head_label_staff(geoms, every_staff, 310, 360, 300), 0u);  // 6 units below staff 0, 10 above staff 1
  EXPECT_EQ(head_label_staff(
                geoms, [](std::size_t s) { return s != 0; }, 310, 360, 300),
            1u);
  EXPECT_EQ(head_label_staff(geoms, every_staff, 310, 360, 200 - 125), std::nullopt);  // 12.5 units away

  const std::vector<std::optional<double>> entries = {1000.0, 600.0, std::nullopt, 1000.0};
  EXPECT_EQ(entry_label_staff(geoms, entries, every_staff, 850, 950, 180), 0u);
  EXPECT_EQ(entry_label_staff(geoms, entries, every_staff, 850, 950, 220), std::nullopt);    // inside the lines
  EXPECT_EQ(entry_label_staff(geoms, entries, every_staff, 850, 800, 180), std::nullopt);    // ends too early
  EXPECT_EQ(entry_label_staff(geoms, entries, every_staff, 1010, 1050, 180), std::nullopt);  // starts after the entry
  EXPECT_EQ(entry_label_staff(geoms, entries, every_staff, 500, 590, 380), std::nullopt);    // staff 1 enters at once
}

TEST(StaffLabels, FirstHeadsAndSystems) {
  const auto geoms = staves();
  // 10 units from the edge, the next column 50 units further: the opening goes.
  const std::vector<std::vector<double>> columns = {{900, 400}, {400, 700}, {}, {350}, {200}};
  EXPECT_EQ(label_column_xs(columns, geoms),
            (std::vector<std::optional<double>>{900.0, 400.0, std::nullopt, std::nullopt, 200.0}));
  EXPECT_EQ(system_of_each_staff(5, std::vector<std::uint64_t>{2, 3}), (std::vector<std::size_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(system_of_each_staff(5, std::vector<std::uint64_t>{2, 2}), (std::vector<std::size_t>(5, 0)));
  EXPECT_EQ(system_of_each_staff(2, std::vector<std::uint64_t>{~std::uint64_t{0}, 3}),
            (std::vector<std::size_t>(2, 0)));
  EXPECT_EQ(system_of_each_staff(3, std::nullopt), (std::vector<std::size_t>(3, 0)));
  EXPECT_TRUE(counts_differ(std::vector<std::uint64_t>{4, 3}));
  EXPECT_FALSE(counts_differ(std::vector<std::uint64_t>{4, 4}));
  EXPECT_FALSE(counts_differ(std::vector<std::uint64_t>{4}));
  EXPECT_FALSE(counts_differ(std::nullopt));
}

}  // namespace
}  // namespace staff_labels_test
}  // namespace kyv::pipeline::page_text
