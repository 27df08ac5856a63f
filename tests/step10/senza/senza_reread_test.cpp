#include "step10/senza/senza_reread.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "../music/helpers.hpp"
#include "music/meter.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace senza_reread_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::stream;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace sr = senza_reread;

TEST(SenzaReread, ThePageBarIsTheStrictMajorityWithARestToken) {
  struct Case {
    std::vector<sr::BarClaim> claims;
    std::optional<Fraction> bar;
  };
  for (const Case& c : {
           Case{{{Fraction(3, 2), 3}, {Fraction(3, 2), 3}, {Fraction(9, 4), 4}}, Fraction(1, 2)},
           Case{{{Fraction(1), 2}, {Fraction(1), 2}, {Fraction(3, 2), 2}, {Fraction(3, 2), 2}}, std::nullopt},
           Case{{{Fraction(5, 4), 2}, {Fraction(5, 4), 2}, {Fraction(1), 1}}, std::nullopt},  // 5/8: no rest
           Case{{{Fraction(1), 0}, {Fraction(1), 2}}, Fraction(1, 2)},                        // no cells: left out
           Case{{}, std::nullopt},
       })
    EXPECT_EQ(sr::page_bar_of(c.claims), c.bar);
}

TEST(SenzaReread, CellReadingsReplaceTheMusicAndKeepTheStreamsBarLines) {
  const Fraction half(1, 2);
  // The old bar line at 5/8 goes before the event at 3/4; an open end gets a bar line.
  std::optional<music::SymbolStream> r = sr::reread_staff(
      stream("clef_G2 note_4 note_4 note_8 barline note_2 note_4"),
      streams_of({"clef_G2 note_4 note_4 barline", "note_4 note_4", "keySignature_0 note_2 barline barline"}), half);
  ASSERT_TRUE(r);
  EXPECT_EQ(rhythms(*r), "clef_G2 note_4 note_4 note_4 barline note_4 note_2 barline");
  // Two quarter rests make one half rest; closing bar lines stay.
  r = sr::reread_staff(stream("clef_G2 note_1 barline barline"), streams_of({"rest_4 rest_4", "note_2"}), half);
  ASSERT_TRUE(r);
  EXPECT_EQ(rhythms(*r), "clef_G2 rest_2 note_2 barline barline");
  // A cell that misses the bar, or holds no event, fails the staff.
  EXPECT_FALSE(sr::reread_staff(stream("clef_G2 note_1 barline"), streams_of({"note_2 rest_4", "note_2"}), half));
  EXPECT_FALSE(sr::reread_staff(stream("clef_G2 note_1 barline"), streams_of({"clef_G2 barline", "note_2"}), half));
}

// One system of single staves, heads across x 50 to 380 and bar lines printed
// at 150 and 280 on every staff: three cells.
std::vector<staff::MultiStaff> page_of(std::size_t staves) {
  std::vector<staff::Staff> group;
  for (std::size_t i = 0; i < staves; ++i) {
    staff::Staff s = fixtures::staff_with_heads({{50, 5}, {120, 5}, {200, 5}, {260, 5}, {320, 5}, {380, 5}},
                                                100.0f + 100.0f * static_cast<float>(i));
    s.printed_barlines = std::vector<float>{150, 280};
    group.push_back(std::move(s));
  }
  return fixtures::systems_of({group});
}

// Cell readings by staff, in cell order; counts the decodes.
struct ScriptedCells {
  std::map<std::size_t, std::vector<std::string>> readings;
  std::vector<std::pair<std::size_t, StaffWindow>> calls;
  bar_reread::WindowDecode decode() {
    return [this](std::size_t staff, const StaffWindow& window) {
      const std::size_t cell = static_cast<std::size_t>(
          std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == staff; }));
      calls.emplace_back(staff, window);
      return stream(readings.at(staff).at(cell));
    };
  }
};

void expect_json_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind("senza_reread: ", 0), 0u) << line;
    const nlohmann::json parsed = nlohmann::json::parse(line.substr(14), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line;
  }
}

// kMixed's first and last bars are no shorter than the bar between them: none reads as a pickup.
constexpr const char* kMixed = "clef_G2 note_2 barline note_4 barline note_2. barline";  // no candidate
constexpr const char* kShort = "clef_G2 note_1 note_4 note_8 barline";                   // 11/8 in one bar
constexpr const char* kFits = "clef_G2 note_2 note_2 note_2 barline";                    // 3/2: no crop

TEST(SenzaReread, TheCandidateStaffIsReadCellByCell) {
  std::vector<music::SymbolStream> streams = streams_of({kMixed, kShort, kFits});
  ASSERT_TRUE(music::reads_senza_misura(streams));
  ScriptedCells cells;
  cells.readings[1] = {"clef_G2 rest_4 rest_4 barline", "clef_G2 note_4 note_4", "clef_G2 note_2 barline"};
  const std::vector<std::string> lines = sr::reread_page(streams, page_of(3), cells.decode());
  EXPECT_THAT(lines, ElementsAre(R"(senza_reread: {"bar":"1/2","cells":3,"rung":"kept","staff":1,"whole":"11/8"})"));
  expect_json_lines(lines);
  EXPECT_EQ(rhythms(streams[1]), "clef_G2 rest_2 note_4 note_4 note_2 barline");
  EXPECT_EQ(rhythms(streams[0]), rhythms(stream(kMixed)));
  ASSERT_EQ(cells.calls.size(), 3u);  // one decode per cell of the one candidate that misses its bar
  // The cells follow the printed bar lines (unit 10): 150 + 5, then 150 + 3 to 280 + 5.
  EXPECT_FLOAT_EQ(cells.calls[0].second.to, 155.0f);
  EXPECT_FLOAT_EQ(cells.calls[1].second.from, 153.0f);
  EXPECT_FLOAT_EQ(cells.calls[1].second.to, 285.0f);
}

TEST(SenzaReread, ACellOffTheBarKeepsTheStream) {
  std::vector<music::SymbolStream> streams = streams_of({kMixed, kShort, kFits});
  ScriptedCells cells;
  cells.readings[1] = {"note_2 rest_4", "note_2", "note_2"};
  const std::vector<std::string> lines = sr::reread_page(streams, page_of(3), cells.decode());
  EXPECT_THAT(lines,
              ElementsAre(R"(senza_reread: {"bar":"1/2","cells":3,"rung":"cell_off","staff":1,"whole":"11/8"})"));
  EXPECT_EQ(streams, streams_of({kMixed, kShort, kFits}));
}

TEST(SenzaReread, AReReadThatMakesThePageMeteredIsUndone) {
  // A fourth staff of 3/2: after the re-read half the bars are 3/2 long.
  std::vector<music::SymbolStream> streams = streams_of({kMixed, kShort, kFits, kFits});
  ASSERT_TRUE(music::reads_senza_misura(streams));
  ScriptedCells cells;
  cells.readings[1] = {"note_2", "note_2", "note_2"};
  const std::vector<std::string> lines = sr::reread_page(streams, page_of(4), cells.decode());
  EXPECT_THAT(lines, ElementsAre(R"(senza_reread: {"bar":"1/2","cells":3,"rung":"kept","staff":1,"whole":"11/8"})",
                                 R"(senza_reread: {"rung":"metered","staff":1})"));
  expect_json_lines(lines);
  EXPECT_EQ(streams, streams_of({kMixed, kShort, kFits, kFits}));
}

TEST(SenzaReread, PagesWithoutAGridOrAMajorityAreNotRead) {
  std::vector<music::SymbolStream> streams = streams_of({kMixed, kShort, kFits});
  std::vector<staff::MultiStaff> systems = page_of(3);
  for (staff::Staff& s : systems[0].staves) s.printed_barlines.reset();
  ScriptedCells cells;
  EXPECT_THAT(sr::reread_page(streams, systems, cells.decode()), IsEmpty());
  EXPECT_FALSE(sr::printed_bars_of(systems[0]));
  EXPECT_THAT(*sr::printed_bars_of(page_of(1)[0]), ElementsAre(150.0f, 280.0f));
  // A metered page.
  streams = streams_of({"clef_G2 note_2 barline note_2 barline note_2 barline", kShort, kFits});
  EXPECT_THAT(sr::reread_page(streams, page_of(3), cells.decode()), IsEmpty());
  EXPECT_TRUE(cells.calls.empty());
}

}  // namespace
}  // namespace senza_reread_test
}  // namespace kyv::step10
