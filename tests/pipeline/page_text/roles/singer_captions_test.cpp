// Captions over choral staves: who sings from there on, joined stacks of two
// singer labels, and the roles that name a staff.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/singer_captions.hpp"
#include "pipeline/page_text/roles/transposing_labels.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

using Singers = std::optional<std::vector<std::string>>;

// n staves of unit 10, left edge at 300, tops 200 px apart from 200.
std::vector<StaffGeom> staves(int n) {
  std::vector<StaffGeom> out;
  for (int k = 0; k < n; ++k) out.push_back({200.0 + 200 * k, 240.0 + 200 * k, 300, 1800, 10});
  return out;
}

// A caption 1.5 units over staff k, from x0 on.
OtherLine over(int k, const char* text, double x0 = 400, double conf = 0.9, Role role = Role::unknown) {
  return fixtures::line_box(text, x0, x0 + 60, 185.0 + 200 * k, 6, conf, role);
}

TEST(SingerCaptions, SingersOfACaption) {
  const std::vector<std::string> satb = {"Soprano", "Alto", "Tenor", "Bass"};
  struct Case {
    const char* text;
    bool capitals;
    Singers expected;
  };
  const std::vector<Case> cases = {
      {"SATB", true, satb},
      {"S A", true, std::vector<std::string>{"Soprano", "Alto"}},
      {"TB", true, std::vector<std::string>{"Tenor", "Bass"}},
      {"\u0421\u0410", true, std::vector<std::string>{"Soprano", "Alto"}},  // Cyrillic СА
      {"Bass", true, std::vector<std::string>{"Bass"}},                     // the initials repeat s; the name reads
      {"Tenor and Bass", true, std::vector<std::string>{"Tenor", "Bass"}},
      {"st", true, std::nullopt},
      {"st", false, std::vector<std::string>{"Soprano", "Tenor"}},
      {"tutti", true, satb},
      {"Soprano I", true, std::nullopt},
      {"Soprano and Piano", true, std::nullopt},
      {"  ", true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(singers_of_caption(c.text, c.capitals), c.expected) << c.text;
}

TEST(SingerCaptions, CaptionsOverStaves) {
  const auto geoms = staves(2);
  const std::vector<OtherLine> lines = {
      over(1, "S A", 900),     over(0, "tutti", 700),
      over(0, "  Solo\t"),     over(0, "pp", 500, 0.9, Role::dynamic),  // a dynamic is no caption
      over(0, "SA", 500, 0.4),                                          // too unsure
      over(0, "SA", 290),                                               // starts left of the staff
      over(0, "12", 600),                                               // no letter
  };
  const std::vector<SingerCaption> captions = name_staffs_by_singer(lines, geoms, std::nullopt, std::nullopt, true);
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], (SingerCaption{0, 400, {}, true, "Solo", "Solo", 0.9}));
  EXPECT_EQ(captions[1], (SingerCaption{0, 700, {"Soprano", "Alto", "Tenor", "Bass"}, false, "", "tutti", 0.9}));
  EXPECT_EQ(captions[2], (SingerCaption{1, 900, {"Soprano", "Alto"}, true, "", "S A", 0.9}));

  // A staff that may carry no role keeps the caption as a mere place.
  const auto forbidden =
      name_staffs_by_singer({over(0, "Solo")}, geoms, std::vector<std::uint8_t>{1}, std::nullopt, true);
  ASSERT_EQ(forbidden.size(), 1u);
  EXPECT_EQ(forbidden[0], (SingerCaption{0, 400, {}, false, "", "Solo", 0.9}));
}

TEST(SingerCaptions, StackedLabelsJoinAndOrderIsChecked) {
  const auto geoms = staves(2);
  // One label above staff 1 and one below it, starting 1 unit apart.
  const auto stack = [&](const char* upper, const char* lower) {
    const OtherLine a = fixtures::line_box(upper, 500, 570, 385, 6, 0.9, Role::part_label);
    const OtherLine b = fixtures::line_box(lower, 510, 560, 455, 6, 0.8, Role::part_label);
    return name_staffs_by_singer({a, b}, geoms, std::nullopt, std::vector<OtherLine>{a, b}, true);
  };
  EXPECT_EQ(stack("Soprano", "Alto"),
            (std::vector<SingerCaption>{{1, 500, {"Soprano", "Alto"}, true, "", "Soprano Alto", 0.8}}));
  // A stack is joined after the order check and keeps its printed order.
  EXPECT_EQ(stack("Alto", "Soprano"),
            (std::vector<SingerCaption>{{1, 500, {"Alto", "Soprano"}, true, "", "Alto Soprano", 0.8}}));

  const auto singers = [&](const char* text, bool with_all_lines) {
    const auto all = with_all_lines ? std::optional<std::vector<OtherLine>>(std::vector<OtherLine>{}) : std::nullopt;
    return name_staffs_by_singer({over(0, text)}, geoms, std::nullopt, all, true).at(0).singers;
  };
  EXPECT_EQ(singers("TB", true), (std::vector<std::string>{"Tenor", "Bass"}));
  EXPECT_EQ(singers("BT", true), std::vector<std::string>{});
  EXPECT_EQ(singers("BT", false), (std::vector<std::string>{"Bass", "Tenor"}));
}

TEST(SingerCaptions, RolesNameStaves) {
  // Two systems of three staves.
  const auto geoms = staves(6);
  std::vector<StaffPlace> places;
  for (std::uint64_t k = 0; k < 6; ++k) places.push_back({3, k % 3, true});
  using Names = std::vector<std::optional<std::string>>;
  const std::optional<std::string> none;
  EXPECT_EQ(name_staffs({over(1, "Solo"), over(4, "Solo", 800)}, geoms, std::nullopt, places),
            (Names{none, "Solo", none, none, "Solo", none}));
  // The same role at two places of the systems names nothing.
  EXPECT_EQ(name_staffs({over(0, "Solo"), over(4, "Solo")}, geoms, std::nullopt, places), Names(6));
  // Beside a line of prose a caption is narration.
  const OtherLine prose = fixtures::line_box("and then he said unto them", 900, 1500, 200.0 + 185 + 20, 6);
  EXPECT_EQ(name_staffs({over(1, "Solo"), prose, over(4, "Solo")}, geoms, std::nullopt, places),
            (Names{none, none, none, none, "Solo", none}));
  // A staff without a valid place takes part in no naming.
  places[1].valid = false;
  EXPECT_EQ(name_staffs({over(1, "Solo")}, geoms, std::nullopt, places), Names(6));
}

TEST(TransposingLabels, EveryLabelMustNameATransposingInstrument) {
  const auto label = [](const char* text, Role role = Role::part_label) {
    return fixtures::line_box(text, 100, 250, 300, 6, 0.9, role);
  };
  struct Case {
    const char* what;
    std::vector<OtherLine> lines;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"no label", {}, false},
      {"labels that name no part", {label("Andante"), label("xq")}, false},
      {"a clarinet and a soprano", {label("Clarinet in Bb"), label("Soprano")}, false},
      {"a clarinet and a horn", {label("Clarinet in Bb"), label("Horn in F"), label("xq")}, true},
      {"a horn beside a flute in one label", {label("Horn in F and Flute")}, false},
      {"a soprano that is no part label", {label("Horn in F"), label("Soprano", Role::lyric)}, true},
      {"a clarinet printed with its flat sign", {label("Clarinet in B\xe2\x99\xad")}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(labels_name_transposition(c.lines), c.expected) << c.what;
}

}  // namespace
}  // namespace kyv::pipeline::page_text
