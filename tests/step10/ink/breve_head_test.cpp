/*
 * Checks how a breve printed as two joined posts is found in the ink and turns a decoded whole
 * (note_1) into a breve (note_0). The first tests feed hand-made masks and numbers to the steps:
 * finding figures, cutting the staff into bars, settling its meter. The later ones run breve_head
 * on a drawn page, where the figure's bar, the wholes decoded there and the meter together decide
 * the rung written to the log.
 */
#include "step10/ink/breve_head.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace breve_head_test {
namespace {

using music::Fraction;
using music::testing::rhythms;
using music::testing::streams_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A mask of w x h with the given vertical runs (column, first row, last row)
// and horizontal runs (row, first column, last column) set.
InkMask mask_of(std::size_t w, std::size_t h, const std::vector<std::array<std::size_t, 3>>& columns,
                const std::vector<std::array<std::size_t, 3>>& rows = {}) {
  // Bits are stored row by row, and the runs below include their last index, so rows 10 to 27 set
  // 18 bits.
  InkMask m{{0, w}, {0, h}, std::vector<std::uint8_t>(w * h, 0)};
  for (const auto& [c, r0, r1] : columns)
    for (std::size_t r = r0; r <= r1; ++r) m.bits[r * w + c] = 1;
  for (const auto& [r, c0, c1] : rows)
    for (std::size_t c = c0; c <= c1; ++c) m.bits[r * w + c] = 1;
  return m;
}

// Two posts of rows 10 to 27 (1.8 u at unit 10), `gap` columns apart from
// column 10, joined by their first and last rows.
InkMask figure(std::size_t gap, std::size_t first = 10, std::size_t last = 27) {
  // With gap 20 the posts stand in columns 10 and 30, 2 u apart. The mask's 50 rows end at 49,
  // which lets a case push the figure against the bottom edge.
  return mask_of(60, 50, {{10, first, last}, {10 + gap, first, last}}, {{first, 10, 10 + gap}, {last, 10, 10 + gap}});
}

TEST(BreveHead, PostsAndTheirPairing) {
  // Asserted first, as the next line takes element 0 and an empty result would have none.
  ASSERT_EQ(breve_glyphs(figure(20), 10.0f).size(), 1u);
  const BreveGlyph g = breve_glyphs(figure(20), 10.0f)[0];
  EXPECT_EQ(g.left, 10.0f);
  EXPECT_EQ(g.right, 30.0f);
  EXPECT_EQ(g.top, 10.0f);
  EXPECT_EQ(g.bottom, 27.0f);
  struct Case {
    const char* what;
    InkMask mask;
  };
  // Each case spoils one property of the accepted figure. Rows 10 to 21 are 12 rows, 1.2 u, and 10
  // to 34 are 25 rows, 2.5 u. The two touching an edge keep the right height of 18 rows and are
  // still refused, since a run cut by the mask may go on beyond it.
  for (const Case& c :
       {Case{"1 u apart", figure(10)}, Case{"3 u apart", figure(30)}, Case{"runs of 1.2 u", figure(20, 10, 21)},
        Case{"runs of 2.5 u", figure(20, 10, 34)}, Case{"touching the top row", figure(20, 0, 17)},
        Case{"touching the bottom row", figure(20, 32, 49)},
        Case{"not joined", mask_of(60, 50, {{10, 10, 27}, {30, 10, 27}})}})
    EXPECT_THAT(breve_glyphs(c.mask, 10.0f), IsEmpty()) << c.what;
  // A unit of zero or NaN yields no figures, as no distance can be measured in it.
  EXPECT_THAT(breve_glyphs(figure(20), 0.0f), IsEmpty());
  EXPECT_THAT(breve_glyphs(figure(20), std::nanf("")), IsEmpty());
  EXPECT_FALSE(rows_join(figure(20), 10, 11, 10, 27));  // no column between
  // The last row lies before the first, so there is no row that could join the posts.
  EXPECT_FALSE(rows_join(figure(20), 10, 30, 5, -1));
}

TEST(BreveHead, BarSpansLeaveOutTheSystemsOwnBarLines) {
  // The result lists bar edges, sorted though the lines come unsorted: 30 - 10 = 20 starts the
  // first bar, 32 is kept, and 25 and 395 go, being 5 from the start and from the staff's end at
  // 400. Without heads the first bar starts at the staff's left edge.
  const staff::Staff s = fixtures::staff_with_heads({});
  // First head at 30, unit 10: the first bar starts at 20; a line at 25 or 395 is the system's own.
  EXPECT_THAT(bar_spans(s, {30, 200}, {395, 32, 25}, 10.0f), ElementsAre(20.0f, 32.0f, 400.0f));
  EXPECT_THAT(bar_spans(s, {}, {200}, 10.0f), ElementsAre(0.0f, 200.0f, 400.0f));
  // Two bars of two wholes among the four settle the meter; when the lengths are 2, 1 and 0, no
  // length repeats and there is none.
  EXPECT_EQ(staff_meter({Fraction(2), Fraction(1), Fraction(2), Fraction(0)}), Fraction(2));
  EXPECT_EQ(staff_meter({Fraction(2), Fraction(1), Fraction(0)}), std::nullopt);
}

// A staff of unit 10 (lines 100 to 140, x 0 to 400) with heads at 30, 130,
// 230 and 330, bar lines printed at 100, 200 and 300 and a breve figure drawn
// in the second bar; the lines themselves are left undrawn.
struct BrevePage {
  Systems systems;
  PageImage page{200, 420, 3, 255};
  // Fewer bar lines make fewer bars: {100} leaves two, and the figure at x 140 to 161 still falls
  // in the second.
  explicit BrevePage(std::vector<float> printed = {100, 200, 300}) {
    staff::Staff s = fixtures::staff_with_heads({{30, 5}, {130, 5}, {230, 5}, {330, 5}});
    s.printed_barlines = std::move(printed);
    systems = fixtures::systems_of({{s}});
    fixtures::fill_box(page, 140, 112, 141, 129, 0);  // posts
    fixtures::fill_box(page, 160, 112, 161, 129, 0);
    fixtures::fill_box(page, 140, 112, 161, 113, 0);  // joined at the top and the bottom
    fixtures::fill_box(page, 140, 128, 161, 129, 0);
  }
};

// The page meter is left out, so the staff's own bars must supply it: decoded lengths 2, 1, 2, 2
// give two wholes, which the second bar reaches once its whole becomes a breve.
TEST(BreveHead, AWholeBetweenPostsBecomesABreveInATwoWholeStaff) {
  const BrevePage p;
  const StreamsAndLines r =
      breve_head(streams_of({"clef_G2 note_0 barline note_1 barline note_0 barline note_0 barline"}), p.systems, p.page,
                 std::nullopt, true, true);
  EXPECT_EQ(rhythms(r.streams[0]), "clef_G2 note_0 barline note_0 barline note_0 barline note_0 barline");
  EXPECT_THAT(r.log_lines, ElementsAre("breve_head: staff=0 bar=1 wholes=1 glyphs=1 decoded=1 rung=breve"));
  // Switched off, the same input comes back unchanged and nothing is logged, although the figure
  // is there.
  const StreamsAndLines off =
      breve_head(streams_of({"clef_G2 note_0 barline note_1 barline note_0 barline note_0 barline"}), p.systems, p.page,
                 std::nullopt, false, true);
  EXPECT_EQ(rhythms(off.streams[0]), "clef_G2 note_0 barline note_1 barline note_0 barline note_0 barline");
  EXPECT_THAT(off.log_lines, IsEmpty());
}

TEST(BreveHead, VerdictsOfTheFiguresBar) {
  // The cases hold pointers to these two pages, so both must outlive the loop.
  const BrevePage two_bars(std::vector<float>{100});
  const BrevePage four_bars;
  struct Case {
    const char* stream;
    const BrevePage* page;
    PageMeter meter;
    bool stacked_guard;
    std::string rhythms;
    std::vector<std::string> lines;
  };
  // The first two cases differ only in the page meter: two wholes allow the breve, none leaves the
  // bar off-meter. A chord counts as one whole (wholes=1), and with the guard off both its members
  // are rewritten. Two wholes in a row count as two against one figure, and neither is changed.
  for (const Case& c : {
           // Two bars: no staff meter, so the page meter decides.
           Case{"clef_G2 note_0 barline note_1 barline",
                &two_bars,
                Fraction(2),
                true,
                "clef_G2 note_0 barline note_0 barline",
                {"breve_head: staff=0 bar=1 wholes=1 glyphs=1 decoded=1 rung=breve"}},
           Case{"clef_G2 note_0 barline note_1 barline",
                &two_bars,
                std::nullopt,
                true,
                "clef_G2 note_0 barline note_1 barline",
                {"breve_head: staff=0 bar=1 wholes=1 glyphs=1 decoded=1 rung=off-meter"}},
           // Stacked wholes print one figure: the guard keeps them.
           Case{"clef_G2 note_0 barline note_1 chord note_1 barline note_0 barline note_0 barline",
                &four_bars,
                std::nullopt,
                true,
                "clef_G2 note_0 barline note_1 chord note_1 barline note_0 barline note_0 barline",
                {"breve_head: staff=0 bar=1 wholes=1 glyphs=1 decoded=1 rung=stacked"}},
           Case{"clef_G2 note_0 barline note_1 chord note_1 barline note_0 barline note_0 barline",
                &four_bars,
                std::nullopt,
                false,
                "clef_G2 note_0 barline note_0 chord note_0 barline note_0 barline note_0 barline",
                {"breve_head: staff=0 bar=1 wholes=1 glyphs=1 decoded=1 rung=breve"}},
           Case{"clef_G2 note_0 barline note_1 note_1 barline note_0 barline note_0 barline",
                &four_bars,
                std::nullopt,
                true,
                "clef_G2 note_0 barline note_1 note_1 barline note_0 barline note_0 barline",
                {"breve_head: staff=0 bar=1 wholes=2 glyphs=1 decoded=2 rung=ambiguous"}},
           // A whole in a bar without a figure writes no line.
           Case{"clef_G2 note_1 barline note_0 barline note_0 barline note_0 barline",
                &four_bars,
                std::nullopt,
                true,
                "clef_G2 note_1 barline note_0 barline note_0 barline note_0 barline",
                {}},
           Case{"clef_G2 note_1 barline note_1 barline note_1 barline note_1 barline note_1 barline note_1 barline",
                &four_bars,
                std::nullopt,
                true,
                "clef_G2 note_1 barline note_1 barline note_1 barline note_1 barline note_1 barline note_1 barline",
                {"breve_head: staff=0 bars=6 spans=4 unaligned"}},
       }) {
    const StreamsAndLines r =
        breve_head(streams_of({c.stream}), c.page->systems, c.page->page, c.meter, true, c.stacked_guard);
    EXPECT_EQ(rhythms(r.streams[0]), c.rhythms) << c.stream;
    EXPECT_EQ(r.log_lines, c.lines) << c.stream;
  }
}

TEST(BreveHead, VerdictNumbersAndWords) {
  // A bar without wholes is settled before its figures matter; with one whole counted, the missing
  // figure becomes the reason.
  BreveBar bar;
  EXPECT_EQ(breve_rung_name(breve_verdict(bar)), "no-whole");
  bar.wholes = 1;
  EXPECT_EQ(breve_rung_name(breve_verdict(bar)), "no-glyph");
  // Numbers on either side of the verdicts still get a printable word.
  EXPECT_EQ(breve_rung_name(static_cast<BreveVerdict>(6)), "?");
  EXPECT_EQ(breve_rung_name(static_cast<BreveVerdict>(-1)), "?");
  EXPECT_EQ(breve_constant_count(), 10u);
}

}  // namespace
}  // namespace breve_head_test
}  // namespace kyv::step10
