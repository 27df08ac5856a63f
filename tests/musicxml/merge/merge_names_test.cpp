// The part matching by printed names: how staves are keyed by the names the
// pages print, how unlabelled staves find their part, how the parts are
// ordered, and the fold of like-named parts the continuation opened twice.
#include "musicxml/merge/merge_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::musicxml::merge {
namespace merge_names_test {
namespace {

using Map = std::vector<std::vector<std::uint64_t>>;

// A staff: its printed name and source, clef ("G2", "F4"; "" for none), one
// pitch (C4 is 48), and its place in a split part.
struct Plan {
  std::string name;
  std::string source = "label";
  std::string clef = "G2";
  std::int64_t pitch = 60;
  std::int32_t symbol = 0;
  std::size_t count = 1, number = 1;
};

PageStaff staff(const Plan& plan) {
  PageStaff s;
  s.summary.name = plan.name;
  s.summary.name_source = plan.source;
  if (!plan.clef.empty()) s.summary.clef = {true, plan.clef.substr(0, 1), plan.clef.substr(1), 0};
  s.summary.pitches = {plan.pitch};
  s.summary.group_symbol = plan.symbol;
  s.staff_count = plan.count;
  s.staff_number = plan.number;
  return s;
}

std::vector<std::vector<PageStaff>> pages_of(const std::vector<std::vector<Plan>>& plans) {
  std::vector<std::vector<PageStaff>> out;
  for (const auto& page : plans) {
    std::vector<PageStaff>& staves = out.emplace_back();
    for (const Plan& p : page) staves.push_back(staff(p));
  }
  return out;
}

Plan unlabelled(std::string clef = "G2", std::int64_t pitch = 60) { return {"", "", std::move(clef), pitch}; }

std::vector<std::string> names_of(const std::vector<StaffSummary>& parts) {
  std::vector<std::string> out;
  for (const StaffSummary& p : parts) out.push_back(p.name);
  return out;
}

TEST(NameFoldKey, FoldsOnlyNamesWithBytesPastAscii) {
  EXPECT_EQ(name_fold_key("Tenór"),
            "Tenr\x04"
            "5");
  EXPECT_EQ(name_fold_key("Tenòr"), name_fold_key("Tenór"));
  EXPECT_EQ(name_fold_key("Tenor"), "");
  EXPECT_EQ(name_fold_key("Aé"), "");  // skeleton under 3 bytes
}

TEST(LabelIndex, AddsAnEmptyRowForANewKey) {
  LabelTable table;
  EXPECT_EQ(label_index(table, "Soprano"), 0u);
  EXPECT_EQ(label_index(table, "Alto"), 1u);
  EXPECT_EQ(label_index(table, "Soprano"), 0u);
  EXPECT_THAT(table.labels, ::testing::ElementsAre("Soprano", "Alto"));
  EXPECT_EQ(table.positions.size(), 2u);
  EXPECT_EQ(table.summaries[1], StaffSummary{});
}

TEST(AlignPageStaves, MapsEveryStaffByItsPrintedNameAndPlace) {
  const std::int64_t c5 = 60, a4 = 57, c3 = 36;
  struct Case {
    const char* what;
    std::vector<std::vector<Plan>> pages;
    Map continued;
    std::size_t parts_in;
    Map mapped;
    std::size_t parts_out;
  };
  const std::vector<Case> cases = {
      // Every staff a key of its own from its continued part; the second
      // staff of part 0 on page 1 is a part of its own, placed between.
      {"no labels",
       {{unlabelled("G2", c5), unlabelled("F4", c3)},
        {unlabelled("G2", c5), unlabelled("G2", c5), unlabelled("F4", c3)}},
       {{0, 1}, {0, 0, 1}},
       2,
       {{0, 2}, {0, 1, 2}},
       3},
      // The second Soprano of page 0 is "Soprano#2"; page 1's unlabelled
      // staff fits it by height and range, whatever the continuation said.
      {"a second Soprano",
       {{{"Soprano"}, {"Soprano"}, {"Alto", "label", "G2", a4}},
        {{"Soprano"}, unlabelled(), {"Alto", "label", "G2", a4}}},
       {{0, 1, 2}, {0, 2, 1}},
       3,
       {{0, 1, 2}, {0, 1, 2}},
       3},
      // "Soprano/Alto" where both names label two staves counts as
      // unlabelled: no part of its own.
      {"a combined name",
       {{{"Soprano"}, {"Alto", "label", "G2", a4}},
        {{"Soprano"}, {"Alto", "label", "G2", a4}},
        {{"Soprano/Alto", "label", "G2", a4}}},
       {{0, 1}, {0, 1}, {1}},
       2,
       {{0, 1}, {0, 1}, {1}},
       2},
      // With Alto printed once, "Soprano/Alto" stays a name of its own.
      {"a combined name kept",
       {{{"Soprano"}, {"Alto", "label", "G2", a4}}, {{"Soprano"}}, {{"Soprano/Alto", "label", "G2", a4}}},
       {{0, 1}, {0}, {0}},
       2,
       {{0, 2}, {0}, {1}},
       3},
      // "Tenòr" once reads as "Tenór" three times; "Tenor" stays apart.
      {"folded spellings",
       {{{"Tenór"}}, {{"Tenór"}}, {{"Tenór"}}, {{"Tenòr"}}, {{"Tenor"}}},
       {{0}, {0}, {0}, {0}, {0}},
       1,
       {{0}, {0}, {0}, {0}, {1}},
       2},
      // A page printing the piano as two one-staff parts takes the keys of
      // the page printing it as one part of two staves, by name and clef.
      {"a piano widened",
       {{{"Piano", "label", "G2", c5, 0, 2, 1}, {"Piano", "label", "F4", c3, 0, 2, 2}},
        {{"Piano", "label", "G2", c5}, {"Piano", "label", "F4", c3}}},
       {{0, 1}, {0, 1}},
       2,
       {{0, 1}, {0, 1}},
       2},
      // Every candidate conflicts (a braced staff against a bracketed part):
      // the staff keeps its continued part's key while the page leaves it
      // free...
      {"costs too high, part key",
       {{{"Soprano", "label", "G2", c5, 2}, {"Alto", "label", "G2", a4, 2}},
        {{"Soprano", "label", "G2", c5, 2}, {"", "", "G2", a4, 1}}},
       {{0, 1}, {0, 1}},
       2,
       {{0, 1}, {0, 1}},
       2},
      // ... and a key of its own when its continued part has none.
      {"costs too high, own key",
       {{{"Soprano", "label", "G2", c5, 2}, {"Alto", "label", "G2", a4, 2}},
        {{"Soprano", "label", "G2", c5, 2}, {"", "", "G2", a4, 1}}},
       {{0, 1}, {0, 2}},
       3,
       {{0, 1}, {0, 2}},
       3},
  };
  for (const Case& c : cases) {
    const auto pages = pages_of(c.pages);
    Map mappings = c.continued;
    std::vector<StaffSummary> parts(c.parts_in);
    align_page_staves(pages, mappings, parts);
    EXPECT_EQ(mappings, c.mapped) << c.what;
    EXPECT_EQ(parts.size(), c.parts_out) << c.what;
  }
}

TEST(AlignPageStaves, OrdersByVotesThenMeanHeightThenFirstMet) {
  const auto pages = pages_of({{{"A"}, {"B"}, {"C"}, {"D"}, {"E"}}, {{"F"}, {"G"}, {"H"}}});
  Map mappings = {{0, 1, 2, 3, 4}, {0, 1, 2}};
  std::vector<StaffSummary> parts(5);
  align_page_staves(pages, mappings, parts);
  // B and F both stand above two parts: F stands higher. C and G both stand
  // at half height: C was met first. D stands higher than H.
  EXPECT_THAT(names_of(parts), ::testing::ElementsAre("A", "F", "B", "C", "G", "D", "H", "E"));
  EXPECT_EQ(mappings, (Map{{0, 2, 3, 5, 7}, {1, 4, 6}}));
}

TEST(FoldPartsByName, FoldsLikeNamedPartsThatNoPageStacks) {
  // Per page, per staff: its name (source "label"; "~" marks "inferred")
  // and the canonical part it continues.
  struct Staff {
    std::string name;
    std::uint64_t part;
    std::size_t count = 1, number = 1;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Staff>> pages;
    std::size_t parts;
    Map mapped;
    std::vector<std::string> kept;  // the names of the canonical parts left
  };
  const std::vector<Case> cases = {
      {"Bass Drum",
       {{{"Soprano", 0}, {"Bass Drum", 2}},
        {{"Alto", 1}, {"Bass Drum", 2}},
        {{"Tenor", 3}, {"Bass", 4}},
        {{"Bass Drum", 5}, {"Flute", 6}}},
       7,
       {{0, 2}, {1, 2}, {3, 4}, {2, 5}},
       {"p0", "p1", "p2", "p3", "p4", "p6"}},
      {"Soprano Solo beside itself",
       {{{"Soprano Solo", 1}, {"Bass", 0}}, {{"Soprano Solo", 1}, {"Soprano Solo", 6}}, {{"Soprano Solo", 4}}},
       7,
       {{1, 0}, {1, 5}, {1}},
       {"p0", "p1", "p2", "p3", "p5", "p6"}},
      {"an inconsistent part",
       {{{"Solo", 0}}, {{"Soprano Solo", 0}}, {{"Soprano Solo", 1}}, {{"Solo", 2}}},
       3,
       {{0}, {0}, {1}, {2}},
       {"p0", "p1", "p2"}},
      {"inferred names", {{{"~Bass Drum", 0}}, {{"~Bass Drum", 1}}}, 2, {{0}, {1}}, {"p0", "p1"}},
      {"split parts",
       {{{"Piano", 0, 2, 1}, {"Piano", 1, 2, 2}}, {{"Piano", 2, 2, 1}}, {{"Piano", 3, 2, 2}, {"Flute", 4}}},
       5,
       {{0, 1}, {0}, {1, 2}},
       {"p0", "p1", "p4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<PageStaff>> pages;
    Map mappings;
    for (const auto& page : c.pages) {
      pages.emplace_back();
      mappings.emplace_back();
      for (const Staff& s : page) {
        const bool inferred = s.name.starts_with("~");
        pages.back().push_back(staff(
            {inferred ? s.name.substr(1) : s.name, inferred ? "inferred" : "label", "G2", 60, 0, s.count, s.number}));
        mappings.back().push_back(s.part);
      }
    }
    std::vector<StaffSummary> parts(c.parts);
    for (std::size_t k = 0; k < c.parts; ++k) parts[k].name = "p" + std::to_string(k);
    fold_parts_by_name(pages, mappings, parts);
    EXPECT_EQ(mappings, c.mapped) << c.what;
    EXPECT_EQ(names_of(parts), c.kept) << c.what;
  }
}

}  // namespace
}  // namespace merge_names_test
}  // namespace kyv::musicxml::merge
