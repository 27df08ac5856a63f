/*
 * Checks how volta brackets drawn as black ink above a system become volta symbols in its streams.
 * Each bracket test draws on a VoltaPage, whose staves, printed bar lines and ink share one set of
 * pixel coordinates, so the x range of a drawn bracket decides which bar it covers. The page and
 * the streams then go through vb::run, and both the rewritten streams and the log lines are
 * compared. The last test needs no page: it feeds stream_bars and insert_marks by hand.
 */
#include "step10/senza/volta_bracket.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace volta_bracket_test {
namespace {

using music::testing::rhythms;
using music::testing::stream;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace vb = volta_bracket;

// Staves of unit 10 from x 0 to 400, heads at 50, 150, 250 and 350, bar
// lines printed at 100, 200 and 300: four bars. Brackets are drawn 4 u over
// the top line (2 px thick) with hooks hanging 2 u.
struct VoltaPage {
  Systems systems;
  PageImage page{600, 420, 3, 255};
  // Tops lie 250 px apart between systems and 80 px apart between staves of a system. A staff is
  // 40 px tall, so with two staves the upper covers y 150 to 190 and the lower starts at 230.
  explicit VoltaPage(std::size_t system_count = 1, std::size_t staves = 1) {
    for (std::size_t s = 0; s < system_count; ++s) {
      std::vector<staff::Staff> group;
      for (std::size_t i = 0; i < staves; ++i) {
        staff::Staff st =
            fixtures::staff_with_heads({{50, 5}, {150, 5}, {250, 5}, {350, 5}},
                                       150.0f + 250.0f * static_cast<float>(s) + 80.0f * static_cast<float>(i));
        st.printed_barlines = std::vector<float>{100, 200, 300};
        group.push_back(std::move(st));
      }
      systems.push_back(fixtures::systems_of({group}).front());
    }
  }
  // The step of 250 must match the constructor's: system 1 has its top line at 400 and its bracket
  // line at 360.
  std::size_t line_y(std::size_t system) const { return 110 + 250 * system; }
  // fill_box paints both end rows, hence the minus one: a thickness of 2 starting at y 110
  // blackens rows 110 and 111. It does not clip, so x has to stay below 420. The drawing methods
  // return the page so that calls can be chained.
  VoltaPage& line(std::size_t x0, std::size_t x1, std::size_t system = 0, std::size_t thick = 2) {
    fixtures::fill_box(page, x0, line_y(system), x1, line_y(system) + thick - 1, 0);
    return *this;
  }
  VoltaPage& hook(std::size_t x, std::size_t system = 0, std::size_t hang = 20) {
    fixtures::fill_box(page, x, line_y(system), x, line_y(system) + hang, 0);
    return *this;
  }
  VoltaPage& bracket(std::size_t x0, std::size_t x1, bool left, bool right, std::size_t system = 0) {
    line(x0, x1, system);
    if (left) hook(x0, system);
    if (right) hook(x1, system);
    return *this;
  }
};

// Bars count from 0, so the repeat here closes bar 1, the one between the printed lines at 100 and
// 200.
constexpr const char* kRepeatAfterBar1 = "clef_G2 note_1 barline note_1 repeatEnd note_1 barline note_1 barline";
constexpr const char* kPlain = "clef_G2 note_1 barline note_1 barline note_1 barline note_1 barline";

TEST(VoltaBracket, EndingsOverOneSystem) {
  struct Case {
    const char* what;
    VoltaPage page;
    const char* stream;
    std::string after;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases;
  // The chained calls return a reference to the temporary page; std::move lets the case take over
  // its contents before the temporary dies at the end of the statement. The stop mark has to land
  // before the repeatEnd, inside the bar it closes.
  cases.push_back({"ending 1 before a repeat",
                   std::move(VoltaPage().bracket(102, 198, true, true)),
                   kRepeatAfterBar1,
                   "clef_G2 note_1 barline voltaStart note_1 voltaStop repeatEnd note_1 barline note_1 barline",
                   {"volta_bracket: number=1 from system=0 bar=1 to system=0 bar=1 stop"}});
  // Without a right hook the ending is discontinued, not stopped. It gets number 2 because it
  // stands in the bar right after the repeat.
  cases.push_back({"ending 2, open",
                   std::move(VoltaPage().bracket(202, 290, true, false)),
                   kRepeatAfterBar1,
                   "clef_G2 note_1 barline note_1 repeatEnd voltaStart note_1 voltaDiscontinue barline note_1 barline",
                   {"volta_bracket: number=2 from system=0 bar=2 to system=0 bar=2 discontinue"}});
  // The ink is that of the first case, but with neither a repeat nor a second bracket beside it
  // the stream stays as it was.
  cases.push_back({"a lone bracket", std::move(VoltaPage().bracket(102, 198, true, true)), kPlain, kPlain, {}});
  // Two brackets over neighbouring bars support each other, so no repeat is needed for them to
  // count as endings 1 and 2.
  cases.push_back({"two bar after bar",
                   std::move(VoltaPage().bracket(102, 198, true, true).bracket(202, 298, true, true)),
                   kPlain,
                   "clef_G2 note_1 barline voltaStart note_1 voltaStop barline voltaStart note_1 voltaStop barline "
                   "note_1 barline",
                   {"volta_bracket: number=1 from system=0 bar=1 to system=0 bar=1 stop",
                    "volta_bracket: number=2 from system=0 bar=2 to system=0 bar=2 stop"}});
  // Three pieces with gaps of 9 px between them and no hooks.
  cases.push_back({"a dashed line",
                   std::move(VoltaPage().line(102, 130).line(140, 170).line(180, 198)),
                   kRepeatAfterBar1,
                   kRepeatAfterBar1,
                   {}});
  // Span and hooks match the first case; only the thickness differs, 5 px against 2.
  cases.push_back({"a beam",
                   std::move(VoltaPage().line(102, 198, 0, 5).hook(102).hook(198)),
                   kRepeatAfterBar1,
                   kRepeatAfterBar1,
                   {}});
  // A stem from the line down past the window's last row is no hook.
  cases.push_back({"a stem",
                   std::move(VoltaPage().line(102, 198).hook(102, 0, 45).hook(198)),
                   kRepeatAfterBar1,
                   kRepeatAfterBar1,
                   {}});
  for (Case& c : cases) {
    const StreamsAndLines r = vb::run(streams_of({c.stream}), c.page.systems, c.page.page, true);
    EXPECT_EQ(rhythms(r.streams[0]), c.after) << c.what;
    EXPECT_EQ(r.log_lines, c.lines) << c.what;
  }
  // Page and stream repeat the first case, so the flag alone makes the difference: when false, it
  // stops the rewrite as well as the log lines.
  const VoltaPage p = std::move(VoltaPage().bracket(102, 198, true, true));
  const StreamsAndLines off = vb::run(streams_of({kRepeatAfterBar1}), p.systems, p.page, false);
  EXPECT_EQ(rhythms(off.streams[0]), kRepeatAfterBar1);
  EXPECT_THAT(off.log_lines, IsEmpty());
}

TEST(VoltaBracket, AnEndingCarriedIntoTheNextSystem) {
  VoltaPage p(2);
  // The first piece runs to the staff's right end without a right hook, and the second begins near
  // the left edge without a left hook. They are read as one ending: one log line, a start in
  // system 0 and a stop in system 1, with no discontinue between.
  p.bracket(302, 400, true, false, 0).bracket(10, 98, false, true, 1);
  const StreamsAndLines r =
      vb::run(streams_of({kPlain, "clef_G2 note_1 repeatEnd note_1 barline note_1 barline note_1 barline"}), p.systems,
              p.page, true);
  EXPECT_THAT(r.log_lines, ElementsAre("volta_bracket: number=1 from system=0 bar=3 to system=1 bar=0 stop"));
  EXPECT_EQ(rhythms(r.streams[0]), "clef_G2 note_1 barline note_1 barline note_1 barline voltaStart note_1 barline");
  EXPECT_EQ(rhythms(r.streams[1]), "clef_G2 note_1 voltaStop repeatEnd note_1 barline note_1 barline note_1 barline");
}

// The drawn bracket would mark bar 1 of the upper staff, as in the first case above. Because the
// lower stream already holds a volta, neither stream may change.
TEST(VoltaBracket, AVoltaOnALowerStaffKeepsTheSystemAsItIs) {
  VoltaPage p(1, 2);
  p.bracket(102, 198, true, true);
  const Streams streams = streams_of({kRepeatAfterBar1,
                                      "clef_F4 note_1 barline voltaStart note_1 voltaStop repeatEnd "
                                      "note_1 barline note_1 barline"});
  const StreamsAndLines r = vb::run(streams, p.systems, p.page, true);
  EXPECT_EQ(r.streams, streams);
  EXPECT_THAT(r.log_lines, IsEmpty());
}

TEST(VoltaBracket, AStartStandsInFrontOfAStopAtOnePosition) {
  const music::SymbolStream s = stream("note_1 barline barline");
  const std::vector<vb::StreamBar> bars = vb::stream_bars(s);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].first, 2u);  // an empty bar: its bar line
  // In the empty bar 1 the start and the stop both fall at symbol 2. The marks are passed stop
  // first to show that their order in the list does not decide. Bar 7 does not exist among the two
  // bars, and its mark is dropped.
  EXPECT_EQ(
      rhythms(vb::insert_marks(s, bars, {{1, vb::MarkKind::stop}, {1, vb::MarkKind::start}, {7, vb::MarkKind::start}})),
      "note_1 barline voltaStart voltaStop barline");
}

}  // namespace
}  // namespace volta_bracket_test
}  // namespace kyv::step10
