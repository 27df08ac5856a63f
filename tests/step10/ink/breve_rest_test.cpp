/*
 * Runs breve_rest on synthetic one-staff pages and checks both of its results, the symbol streams
 * and the log lines. RestPage supplies the geometry: its printed lines cut the staff into spans
 * that stand for the bars of the decoded text, and block draws ink into one of them. The tests
 * cover the rewrite, the verdicts that are logged or stay silent, and the staves that are passed
 * over. In all of them a text changes only under rung=bar.
 */
#include "step10/ink/breve_rest.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace breve_rest_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A staff of unit 10 (lines 100 to 140 left undrawn, x 0 to 400), heads at
// 30, 130, 230 and 330, bar lines printed at the given xs.
struct RestPage {
  Systems systems;
  PageImage page{200, 420, 3, 255};
  // The lines make one span more than their number: the default three give 0-100, 100-200, 200-300
  // and 300-400, so a text needs four bars to line up.
  explicit RestPage(std::vector<float> printed = {100, 200, 300}) {
    staff::Staff s = fixtures::staff_with_heads({{30, 5}, {130, 5}, {230, 5}, {330, 5}});
    s.printed_barlines = std::move(printed);
    systems = fixtures::systems_of({{s}});
  }
  // A block `w` px wide and 10 px (1 u) tall from column x, each column
  // `slant` rows lower than the one before.
  RestPage& block(std::size_t x, std::size_t w, std::size_t slant = 0) {
    // Box corners are inclusive, so rows 110 to 119 make the 10 px. With a slant of 1, a block 6
    // px wide spreads over rows 110 to 124.
    for (std::size_t c = 0; c < w; ++c) fixtures::fill_box(page, x + c, 110 + c * slant, x + c, 119 + c * slant, 0);
    return *this;
  }
};

// Bar 1, counted from 0, is the only one without a note; its four rest_1 are the rests=4 and
// decoded=4 of the log.
constexpr const char* kFourTwo =
    "clef_G2 note_0 note_0 barline rest_1 rest_1 rest_1 rest_1 barline note_0 note_0 barline note_0 note_0 barline";

TEST(BreveRest, ASilentBarWithOneBlockGetsABreveRest) {
  RestPage p;
  p.block(147, 6);  // 1.0 u by 0.6 u
  // No page meter is passed, so the bar length has to come from the staff itself.
  StreamsAndLines r = breve_rest(streams_of({kFourTwo}), p.systems, p.page, std::nullopt, true);
  EXPECT_EQ(rhythms(r.streams[0]),
            "clef_G2 note_0 note_0 barline rest_0 barline note_0 note_0 barline note_0 note_0 barline");
  EXPECT_THAT(r.log_lines, ElementsAre("breve_rest: staff=0 bar=1 rests=4 blocks=1 decoded=4 rung=bar"));
  r = breve_rest(streams_of({kFourTwo}), p.systems, p.page, std::nullopt, false);
  EXPECT_EQ(rhythms(r.streams[0]), kFourTwo);
  EXPECT_THAT(r.log_lines, IsEmpty());
}

TEST(BreveRest, VerdictsOfASilentBar) {
  struct Case {
    const char* what;
    RestPage page;
    const char* stream;
    PageMeter meter;
    std::vector<std::string> lines;
  };
  const char* four_four = "clef_G2 note_1 barline rest_2 rest_2 barline note_1 barline note_1 barline";
  const char* two_bars = "clef_G2 note_0 note_0 barline rest_1 barline";
  std::vector<Case> cases;
  // rest_2 rest_2 decodes to 1 where four rest_1 gave 4, so the block is logged but the rests
  // stay.
  cases.push_back({"4/4",
                   std::move(RestPage().block(147, 6)),
                   four_four,
                   std::nullopt,
                   {"breve_rest: staff=0 bar=1 rests=2 blocks=1 decoded=1 rung=short"}});
  cases.push_back({"two blocks",
                   std::move(RestPage().block(130, 6).block(160, 6)),
                   kFourTwo,
                   std::nullopt,
                   {"breve_rest: staff=0 bar=1 rests=4 blocks=2 decoded=4 rung=ambiguous"}});
  // An empty list means that this ink does not count as a block, so even a silent bar logs
  // nothing. The next two cases are 0.2 u and 1.2 u wide, on either side of the accepted 0.6 u.
  cases.push_back({"slanted", std::move(RestPage().block(147, 6, 1)), kFourTwo, std::nullopt, {}});
  cases.push_back({"a stem", std::move(RestPage().block(147, 2)), kFourTwo, std::nullopt, {}});
  cases.push_back({"too wide", std::move(RestPage().block(147, 12)), kFourTwo, std::nullopt, {}});
  cases.push_back({"no staff meter, no page meter",
                   std::move(RestPage({100}).block(147, 6)),
                   two_bars,
                   std::nullopt,
                   {"breve_rest: staff=0 bar=1 rests=1 blocks=1 decoded=1 rung=unmetered"}});
  // Only the page meter differs from the case before, and it alone turns unmetered into bar.
  cases.push_back({"the page meter",
                   std::move(RestPage({100}).block(147, 6)),
                   two_bars,
                   Fraction(4),
                   {"breve_rest: staff=0 bar=1 rests=1 blocks=1 decoded=1 rung=bar"}});
  // Three lines give four spans for five bars, so the silent bar cannot be paired with a span. The
  // next case has the same mismatch but no silent bar, and logs nothing.
  cases.push_back({"five bars, three lines",
                   std::move(RestPage().block(147, 6)),
                   "clef_G2 note_0 barline rest_0 barline note_0 barline note_0 barline note_0 barline",
                   std::nullopt,
                   {"breve_rest: staff=0 bars=5 spans=4 unaligned"}});
  cases.push_back({"five bars, none silent",
                   std::move(RestPage().block(147, 6)),
                   "clef_G2 note_0 barline note_0 barline note_0 barline note_0 barline note_0 barline",
                   std::nullopt,
                   {}});
  for (const Case& c : cases) {
    const StreamsAndLines r = breve_rest(streams_of({c.stream}), c.page.systems, c.page.page, c.meter, true);
    EXPECT_EQ(r.log_lines, c.lines) << c.what;
    // The empty check must come first, because lines[0] does not exist in an empty list.
    if (c.lines.empty() || c.lines[0].find("rung=bar") == std::string::npos) {
      EXPECT_EQ(rhythms(r.streams[0]), c.stream) << c.what;
    }
  }
  EXPECT_EQ(breve_rest_constant_count(), 7u);
}

TEST(BreveRest, StavesItCannotReadPassThrough) {
  RestPage p;
  p.block(147, 6);
  // Each copy differs by one field from the page that gets its rest in the first test, so that
  // field alone must stop the rewrite.
  Systems no_grid = p.systems, ten_line = p.systems;
  no_grid[0].staves[0].printed_barlines.reset();
  ten_line[0].staves[0].grand_staff = true;
  for (const Systems* s : {&no_grid, &ten_line}) {
    const StreamsAndLines r = breve_rest(streams_of({kFourTwo}), *s, p.page, std::nullopt, true);
    EXPECT_EQ(rhythms(r.streams[0]), kFourTwo);
    EXPECT_THAT(r.log_lines, IsEmpty());
  }
}

}  // namespace
}  // namespace breve_rest_test
}  // namespace kyv::step10
