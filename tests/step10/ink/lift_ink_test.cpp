#include "step10/ink/lift_ink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"
#include "step10/correction_chain.hpp"

namespace kyv::step10 {
namespace lift_ink_test {
namespace {

using music::testing::stream;

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Two heads on the top line (F5 under the treble clef) at x 100 and 200, a
// sharp's ink before the first: a natural the decoder dropped under one sharp.
struct DrawnPage {
  Systems systems = fixtures::systems_of({{fixtures::staff_with_heads({{100, 9}, {200, 9}})}});
  PageImage page = fixtures::white_page(300, 400);
  DrawnPage() { fixtures::draw_sharp(page, 87, 100); }
};

TEST(LiftInk, TheSignStageWritesSignInkAndNaturals) {
  const DrawnPage d;
  struct Case {
    const char* what;
    TracksAssignment tracks;
    bool debug;
  };
  const Case cases[] = {
      {"one track", {{0}}, false},
      {"one track, debug", {{0}}, true},
      {"tracks that disagree still get the sign stage", {{0}, {std::nullopt}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StreamsAndLines r = lift_ink({stream("clef_G2 keySignature_1 note_4:F5 note_4:F5")}, d.systems, d.page,
                                       c.tracks, LiftInkOptions{}, c.debug);
    ASSERT_EQ(r.streams.size(), 1u);
    EXPECT_EQ(r.streams[0][2].lift, "N");
    EXPECT_EQ(r.streams[0][2].sign_ink, music::SignInk::confirmed);
    EXPECT_EQ(r.streams[0][3].lift, "_");
    EXPECT_EQ(r.streams[0][3].sign_ink, music::SignInk::absent);
    if (!c.debug) {
      EXPECT_TRUE(r.log_lines.empty());
      continue;
    }
    ASSERT_FALSE(r.log_lines.empty());
    EXPECT_EQ(has_line(r.log_lines, "lift_ink: voices disagree on system count \u2014 refused"), c.tracks.size() == 2);
    EXPECT_TRUE(has_line(r.log_lines,
                         "sign_staff: staff=0 grand=0 grid_lines=5 unit=10.000 min_x=0.00 fitted=2 "
                         "heads=2 symbols=4"));
    EXPECT_TRUE(has_line(r.log_lines, "lift_cancel: F5 _ -> N (blob)"));
    // The key stage runs only when the tracks agree; one key is no wander.
    const bool agree = c.tracks.size() == 1;
    EXPECT_EQ(has_line(r.log_lines, "lift_ink: tokens=1 systems=1 staffs=1"), agree);
    EXPECT_EQ(has_line(r.log_lines, "lift_ink: key keySignature_1 sys=0 staff=0 opening"), agree);
    EXPECT_EQ(has_line(r.log_lines, "lift_ink: no wander"), agree);
  }
}

TEST(LiftInk, StavesWithoutTheirLinesAndStavesPastTheStreamsAreLeftAlone) {
  DrawnPage d;
  // A second system whose staff is flagged ten-line but sampled with five.
  staff::Staff grand = fixtures::staff_with_heads({{100, 9}});
  grand.grand_staff = true;
  d.systems.push_back(fixtures::systems_of({{grand}}).front());
  music::SymbolStream second = stream("clef_G2 keySignature_1 note_4:F5");
  second[2].sign_ink = music::SignInk::absent;
  const StreamsAndLines r = lift_ink({stream("clef_G2 keySignature_1 note_4:F5"), second}, d.systems, d.page, {{0, 1}},
                                     LiftInkOptions{}, true);
  EXPECT_EQ(r.streams[0][2].lift, "N");
  EXPECT_EQ(r.streams[1][2].lift, "_");
  EXPECT_EQ(r.streams[1][2].sign_ink, music::SignInk::absent);  // kept as it was
  EXPECT_TRUE(has_line(r.log_lines, "sign_skip: staff=1 staff_not_offered reason=grandstaff_not_10_lines fitted=1"));

  // Fewer streams than staves: the walk stops at the last stream.
  const StreamsAndLines one =
      lift_ink({stream("clef_G2 keySignature_1 note_4:F5")}, d.systems, d.page, {{0}}, LiftInkOptions{}, true);
  EXPECT_EQ(one.streams.size(), 1u);
  EXPECT_FALSE(has_line(one.log_lines, "sign_skip: staff=1 staff_not_offered reason=grandstaff_not_10_lines fitted=1"));
}

}  // namespace
}  // namespace lift_ink_test
}  // namespace kyv::step10

namespace kyv::step10 {
namespace lift_ink_test {
namespace {

// Through the whole chain: the decoder read E5 for the open head on the top
// line (F5) that a sign stands before; an open head a step off is left where
// it was read. No cell at E5's own position is there, so only the link the
// ink join writes brings the sign window's answer to it.
TEST(LiftInk, TheChainPairsNotesWithCellsThroughTheInkJoinsLink) {
  const DrawnPage d;
  for (const bool join : {true, false}) {
    SCOPED_TRACE(join ? "sign_ink_join on" : "sign_ink_join off");
    config::Step10Options options;
    options.sign_ink_join = join;
    CorrectionRules rules;  // the chain's own rules, with the lift ink rule itself
    rules.lift_ink = step10::lift_ink;
    const CorrectionChainResult r = correction_chain({stream("clef_G2 keySignature_6 note_2:E5 note_4:F5")}, d.systems,
                                                     d.page, options, config::Step10Diagnostics{}, rules);
    const music::EncodedSymbol& e5 = r.streams[0][2];
    ASSERT_TRUE(e5.ink.has_value());
    EXPECT_EQ(e5.ink->x, 100.0f);
    EXPECT_EQ(e5.sign_ink, join ? music::SignInk::confirmed : music::SignInk::unmeasured);
    EXPECT_EQ(e5.lift, join ? "N" : "_");
  }
}

}  // namespace
}  // namespace lift_ink_test
}  // namespace kyv::step10
