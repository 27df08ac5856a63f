/*
 * Small synthetic pages are drawn here to check what three rules, ficta, wide_head_sign and
 * sign_shape, make of the ink around a note head. A test puts marks on a page, builds a staff with
 * heads, links decoded notes to those heads by coordinates, runs one rule, and compares the
 * returned streams and log lines. The log strings are matched exactly, so a change to their
 * wording or number format breaks tests. With a unit of 10 px, a tenth of a unit is one pixel,
 * which lets a case sit right at a limit. In places the window and shape functions are also called
 * directly, to tell the measurement apart from the rule's decision.
 */
#include "step10/ink/sign_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "staff_fixtures.hpp"
#include "step10/ink/ficta.hpp"
#include "step10/ink/sign_window.hpp"

namespace kyv::step10 {
namespace sign_rules_test {
namespace {

using fixtures::draw_sharp;
using fixtures::ink_box;
using fixtures::white_page;

// Unit 10 px, top line at y 100, bottom line (E4 in the treble) at 140.
constexpr float kTop = 100.0f;

// The link's x and y tie the note to a head of the staff, so they must lie at or near one.
// sign_ink is not set here; a test whose rule depends on it sets it afterwards.
music::EncodedSymbol linked_note(const std::string& pitch, const std::string& lift, float x, float y,
                                 const std::string& articulation = ".", const std::string& position = ".") {
  music::EncodedSymbol s("note-quarter", pitch, lift, articulation, position);
  s.ink = music::InkLink{0, 0, x, y};
  return s;
}

// A five-line staff x 0 ... 400 with heads of the given sizes at (x, y).
struct HeadSpec {
  // The default head is 1.0 by 0.8 units, well under the 1.6 units at which wide_head_sign starts
  // asking.
  float x, y, w = 10.0f, h = 8.0f;
};
// Puts the heads, in the order given, on a single staff in a single system, so tests reach it as
// systems[0].staves[0].
Systems staff_with(const std::vector<HeadSpec>& heads) {
  staff::Staff s = fixtures::straight_staff(0, 400, fixtures::lines(kTop, 10.0f));
  s.unit = 10.0f;
  for (const HeadSpec& h : heads) {
    staff::Note n;
    n.head = geometry::RotatedBoundingBox::create(Point{h.x, h.y}, {h.w, h.h}, 0.0f);
    s.symbols.push_back(n);
  }
  return fixtures::systems_of({{s}});
}

// --- Ficta ------------------------------------------------------------------------

// The head at (200, 120): the window's floor is 98.5 (the top line less
// 0.15 u), its rows 48 ... 97 and its columns 185 ... 214.
void draw_natural_over(PageImage& page) {
  ink_box(page, 197, 72, 198, 90);  // left stroke, 0.6 u higher
  ink_box(page, 202, 78, 203, 96);  // right stroke, 0.6 u lower
  // The two bars join the strokes into one piece. Without them the strokes would be two marks in
  // one window, which the table below expects to be logged as ambiguous. Both bars lie in rows 78
  // to 90, which the two strokes share.
  ink_box(page, 197, 80, 203, 81);
  ink_box(page, 197, 86, 203, 87);
}

TEST(Ficta, MarksOverTheTopHeadReadAsTheirShape) {
  struct Case {
    const char* name;
    void (*draw)(PageImage&);
    const char* line;  // empty: no line
    const char* lift;
  };
  // The cases separate three outcomes: a sign read and written to the note, ink refused with a
  // rung naming the reason, and ink too slight to log. A stroke of 14 rows (82 to 95) is still
  // logged as rung=size, while a dot of 4 rows gives no line.
  const Case cases[] = {
      {"sharp", [](PageImage& p) { draw_sharp(p, 200, 85); }, "ficta: x=200.0 y=120.0 B4 _ -> # rung=sharp", "#"},
      {"natural", draw_natural_over, "ficta: x=200.0 y=120.0 B4 _ -> N rung=natural", "N"},
      {"flat",
       [](PageImage& p) {
         // Stroke and bowl touch at columns 198 and 199, so they form one piece, and the bowl
         // fills just the lowest 8 of its 21 rows.
         ink_box(p, 197, 75, 198, 95);
         ink_box(p, 199, 88, 203, 95);
       },
       "ficta: x=200.0 y=120.0 B4 _ -> b rung=flat", "b"},
      {"staggered at one end only",
       [](PageImage& p) {
         // The tops are 6 px apart as in the natural, but both strokes end at row 92. A stagger at
         // the top alone does not make a natural, and the lift stays as decoded.
         ink_box(p, 197, 72, 198, 92);
         ink_box(p, 202, 78, 203, 92);
         ink_box(p, 197, 84, 203, 85);
       },
       "ficta: x=200.0 y=120.0 B4 rung=unread", "_"},
      {"two marks in the slot",
       [](PageImage& p) {
         ink_box(p, 197, 75, 198, 95);
         ink_box(p, 202, 75, 203, 95);
       },
       "ficta: x=200.0 y=120.0 B4 rung=ambiguous", "_"},
      {"cut by the window's top", [](PageImage& p) { ink_box(p, 199, 40, 200, 95); },
       "ficta: x=200.0 y=120.0 B4 rung=edge", "_"},
      {"too short for a sign", [](PageImage& p) { ink_box(p, 199, 82, 200, 95); },
       "ficta: x=200.0 y=120.0 B4 rung=size", "_"},
      {"a dot", [](PageImage& p) { ink_box(p, 198, 90, 201, 93); }, "", "_"},
      {"nothing", [](PageImage&) {}, "", "_"},
  };
  const Systems systems = staff_with({{200.0f, 120.0f}});
  for (const Case& c : cases) {
    PageImage page = white_page(200, 400);
    c.draw(page);
    // The link is one pixel off the head in x and y, yet the log gives 200.0 and 120.0: the
    // position reported is that of the head found, not that of the link.
    const StreamsAndLines out = ficta({{linked_note("B4", "_", 201.0f, 121.0f)}}, systems, page, true, true);
    const music::EncodedSymbol& n = out.streams[0][0];
    if (std::string(c.line).empty())
      EXPECT_TRUE(out.log_lines.empty()) << c.name;
    else
      EXPECT_EQ(out.log_lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(n.lift, c.lift) << c.name;
    // A sign that is read must change three fields together: lift, ficta and sign_ink. A refusal
    // must leave all three alone, even when it writes a log line.
    const bool read = std::string(c.lift) != "_";
    EXPECT_EQ(n.ficta, read) << c.name;
    EXPECT_EQ(n.sign_ink, read ? music::SignInk::confirmed : music::SignInk::unmeasured) << c.name;
  }
}

TEST(Ficta, ASignAlreadyBeforeTheHeadIsKeptUnlessTheRefinementIsOff) {
  PageImage page = white_page(200, 400);
  draw_sharp(page, 200, 85);
  const Systems systems = staff_with({{200.0f, 120.0f}});
  music::EncodedSymbol before = linked_note("B4", "#", 200.0f, 120.0f);
  // Together with the decoded "#", confirmed ink means the sign before the head has already been
  // found on the page.
  before.sign_ink = music::SignInk::confirmed;

  const StreamsAndLines on = ficta({{before}}, systems, page, true, true);
  EXPECT_EQ(on.log_lines, std::vector<std::string>{"ficta: x=200.0 y=120.0 B4 rung=before"});
  EXPECT_EQ(on.streams[0][0], before);

  // With the last argument false the mark over the head is read even so. The lift goes from "#" to
  // "#", so the ficta flag is what shows that the reading took place.
  const StreamsAndLines off = ficta({{before}}, systems, page, true, false);
  EXPECT_EQ(off.log_lines, std::vector<std::string>{"ficta: x=200.0 y=120.0 B4 # -> # rung=sharp"});
  EXPECT_EQ(off.streams[0][0].lift, "#");
  EXPECT_TRUE(off.streams[0][0].ficta);

  // The first flag switches the whole rule off, whatever the second one says: no log line, and the
  // symbol comes back equal.
  const StreamsAndLines disabled = ficta({{before}}, systems, page, false, true);
  EXPECT_TRUE(disabled.log_lines.empty());
  EXPECT_EQ(disabled.streams[0][0], before);
}

TEST(Ficta, ASignReadTakesTheTrillOffAndOnlyTheTopHeadIsAsked) {
  PageImage page = white_page(200, 400);
  draw_sharp(page, 200, 85);
  // A chord: heads at y 110 and 120 in one column.
  const Systems systems = staff_with({{200.0f, 110.0f}, {200.0f, 120.0f}});
  // Index 1 of the stream is the "chord" symbol that joins the two notes, hence the checks on
  // indices 0 and 2. The upper note loses its trill because the mark over it is now taken as a
  // sharp.
  const StreamsAndLines out = ficta({{linked_note("D5", "_", 200.0f, 110.0f, "trill"), music::EncodedSymbol("chord"),
                                      linked_note("B4", "_", 200.0f, 120.0f, "staccato_trill")}},
                                    systems, page, true, true);
  EXPECT_EQ(out.log_lines, std::vector<std::string>{"ficta: x=200.0 y=110.0 D5 _ -> # rung=sharp"});
  EXPECT_EQ(out.streams[0][0].articulation, "_");
  EXPECT_EQ(out.streams[0][2].lift, "_");  // the lower head is not asked
  EXPECT_EQ(out.streams[0][2].articulation, "staccato_trill");

  // The underscore both separates the parts and, standing alone, means no articulation. All
  // matching parts go, not just the first, and when nothing remains the result is "_" rather than
  // an empty string.
  EXPECT_EQ(drop_token_part("staccato_trill", "trill"), "staccato");
  EXPECT_EQ(drop_token_part("trill_accent_trill", "trill"), "accent");
  EXPECT_EQ(drop_token_part("trill", "trill"), "_");
}

TEST(Ficta, AWindowFullOfInkAndDegenerateHeadsAreSafe) {
  // Solid ink: one piece reaching every edge of the window.
  PageImage black(200, 400, 3, 0);
  const Systems systems = staff_with({{200.0f, 120.0f}});
  const StreamsAndLines solid = ficta({{linked_note("B4", "_", 200.0f, 120.0f)}}, systems, black, true, true);
  EXPECT_EQ(solid.log_lines, std::vector<std::string>{"ficta: x=200.0 y=120.0 B4 rung=edge"});

  // Heads far off the page, and links that are not numbers: windows clip to
  // nothing or no head is found; nothing is read, nothing written.
  const float huge = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Systems far = staff_with({{huge, huge}, {-huge, 50.0f}, {200.0f, -1e30f}});
  // The first three links repeat the coordinates of the heads, so those heads can be found and
  // their windows tried; the NaN link can match none. On a black page a window that still held
  // pixels would show up as ink, as the solid case above does with rung=edge.
  const StreamsAndLines out = ficta({{linked_note("B4", "_", huge, huge), linked_note("B4", "_", -huge, 50.0f),
                                      linked_note("B4", "_", 200.0f, -1e30f), linked_note("B4", "_", nan, nan)}},
                                    far, black, true, true);
  EXPECT_TRUE(out.log_lines.empty());
}

// --- Wide-head sign ---------------------------------------------------------------------

TEST(WideHeadSign, AWideHeadsWindowMovesLeftByHalfItsExtraWidth) {
  // The sign window of a head at x 200 runs from 2 u to 0.55 u left of the
  // window's x: from column 180. A head 2.2 u wide moves it 4.5 px left, onto
  // the sign's columns 176 ... 179.
  PageImage page = white_page(200, 400);
  ink_box(page, 176, 114, 179, 126);
  // Extra width is counted from 1.3 units: (22 - 13) / 2 gives the 4.5 px of this test, and (16 -
  // 13) / 2 the 1.5 px of the next.
  const Systems systems = staff_with({{200.0f, 120.0f, 22.0f, 10.0f}});
  music::EncodedSymbol whole = linked_note("B4", "#", 200.0f, 120.0f);
  whole.sign_ink = music::SignInk::absent;
  const StreamsAndLines out = wide_head_sign({{whole}}, systems, page, true, true);
  EXPECT_EQ(out.log_lines, std::vector<std::string>{"wide_head_sign: x=200.0 y=120.0 B4 # width=2.20 rung=wide"});
  // The rule settles whether the decoded sign has ink; it does not reread which sign it is, so the
  // lift must stay "#".
  EXPECT_EQ(out.streams[0][0].sign_ink, music::SignInk::confirmed);
  EXPECT_EQ(out.streams[0][0].lift, "#");
  // Control: at the unmoved x the same ink is not confirmed, so the result above is owed to the
  // shift.
  const SignWindowAnswer unshifted = sign_window_at(page, systems[0].staves[0], true, 200.0f, 120.0f, 200.0f);
  EXPECT_FALSE(unshifted.confirmed);
}

TEST(WideHeadSign, AHeadOfOnePointSixUnitsMovesTheWindowOnePointFivePixels) {
  // Ink at columns 189 ... 192 is a sign to the unmoved window (its last
  // column 194); moved 1.5 px left the window ends at column 192, and ink
  // running on to its right end is the head's own.
  PageImage page = white_page(200, 400);
  ink_box(page, 189, 114, 192, 126);
  const Systems systems = staff_with({{200.0f, 120.0f, 16.0f, 10.0f}});
  EXPECT_TRUE(sign_window_at(page, systems[0].staves[0], true, 200.0f, 120.0f, 200.0f).confirmed);
  // The last argument is the x the window is laid from. At 199.5 the window ends at column 193,
  // one past the ink, which still counts as clear. The answer therefore flips between a shift of
  // 0.5 px and one of 1.5 px.
  EXPECT_TRUE(sign_window_at(page, systems[0].staves[0], true, 200.0f, 120.0f, 199.5f).confirmed);
  music::EncodedSymbol n = linked_note("B4", "#", 200.0f, 120.0f);
  n.sign_ink = music::SignInk::absent;
  const StreamsAndLines out = wide_head_sign({{n}}, systems, page, true, true);
  EXPECT_EQ(out.log_lines, std::vector<std::string>{"wide_head_sign: x=200.0 y=120.0 B4 # width=1.60 rung=absent"});
}

TEST(WideHeadSign, OnlyWideHeadsWithAnUnconfirmedSignAreAsked) {
  const PageImage page = white_page(200, 400);
  struct Case {
    float width;
    const char* lift;
    music::SignInk ink;
    const char* line;
  };
  // On a blank page a note that is asked can be recognised by its rung=absent line. The first row
  // is asked; 15.9 px shows that the limit of 1.6 units is inclusive, and the others fail on a
  // missing sign or on ink that is unmeasured or confirmed rather than absent.
  const Case cases[] = {
      {16.0f, "#", music::SignInk::absent, "wide_head_sign: x=200.0 y=120.0 B4 # width=1.60 rung=absent"},
      {15.9f, "#", music::SignInk::absent, ""},
      {18.0f, "_", music::SignInk::absent, ""},
      {18.0f, "b", music::SignInk::unmeasured, ""},
      {18.0f, "b", music::SignInk::confirmed, ""},
  };
  for (const Case& c : cases) {
    music::EncodedSymbol n = linked_note("B4", c.lift, 200.0f, 120.0f);
    n.sign_ink = c.ink;
    const StreamsAndLines out = wide_head_sign({{n}}, staff_with({{200.0f, 120.0f, c.width, 10.0f}}), page, true, true);
    if (std::string(c.line).empty())
      EXPECT_TRUE(out.log_lines.empty()) << c.width << c.lift;
    else
      EXPECT_EQ(out.log_lines, std::vector<std::string>{c.line});
    EXPECT_EQ(out.streams[0][0].sign_ink, c.ink);
  }
}

// --- Sign shape ---------------------------------------------------------------------------

// The window of a head at (200, 120): columns 174 ... 193, rows 90 ... 149.
// Strokes 2 px wide, their left columns 8 px (0.8 u) apart.
struct StrokePair {
  int left_top, left_bottom, right_top, right_bottom;
  // A case may move the right stroke. At 185 the strokes are 4 px apart. At 193 the window's last
  // column cuts the stroke to one column, so its centre is 193 against 181.5 for the left one:
  // 11.5 px, or 1.15 units.
  int right_x = 189;
};
PageImage page_with(const StrokePair& p) {
  PageImage page = white_page(200, 400);
  ink_box(page, 181, p.left_top, 182, p.left_bottom);
  ink_box(page, p.right_x, p.right_top, p.right_x + 1, p.right_bottom);
  return page;
}

TEST(SignShape, StaggeredStrokesLeftOfTheHeadAreANatural) {
  struct Case {
    const char* name;
    StrokePair strokes;
    sign_shape_rule::ShapeVerdict verdict;
  };
  // The stem case is the natural moved 7 rows down: its right stroke then starts at row 117, 0.3
  // units above the head instead of 1 unit. In the last case the left stroke starts at row 80,
  // above the window's first row, 90.
  const Case cases[] = {
      {"natural", {104, 124, 110, 130}, sign_shape_rule::ShapeVerdict::natural},
      {"the right one a stem", {111, 131, 117, 137}, sign_shape_rule::ShapeVerdict::stem},
      {"0.4 u apart", {104, 124, 110, 130, 185}, sign_shape_rule::ShapeVerdict::two},
      {"1.15 u apart", {104, 124, 110, 130, 193}, sign_shape_rule::ShapeVerdict::two},
      {"staggered 0.3 u", {107, 127, 110, 130}, sign_shape_rule::ShapeVerdict::two},
      {"reaching the top row", {80, 124, 110, 130}, sign_shape_rule::ShapeVerdict::other},
  };
  const Systems systems = staff_with({{200.0f, 120.0f}});
  for (const Case& c : cases) {
    const PageImage page = page_with(c.strokes);
    const PixelSpan cols = pixel_span(174.0f, 194.0f, page.cols), rows = pixel_span(90.0f, 150.0f, page.rows);
    const InkMask mask = luma_mask(page, cols, rows, 128.0f);
    // 26 and 30 are the head's centre inside the mask (200 - 174 and 120 - 90), and 10 is the
    // unit. They must follow the window if it is changed, since the strokes are measured from that
    // point in units.
    const auto strokes = sign_shape_rule::shape_strokes(mask.bits, mask.width(), mask.height(), 26.0f, 30.0f, 10.0f);
    EXPECT_EQ(sign_shape_rule::shape_verdict(strokes), c.verdict) << c.name;

    music::EncodedSymbol n = linked_note("B4", "#", 200.0f, 120.0f);
    n.sign_ink = music::SignInk::confirmed;
    const StreamsAndLines out = sign_shape({{n}}, systems, page, true, true);
    // Of all the verdicts, natural alone may rewrite the note; the rest leave the decoded "#" and
    // log nothing.
    const bool natural = c.verdict == sign_shape_rule::ShapeVerdict::natural;
    EXPECT_EQ(out.streams[0][0].lift, natural ? "N" : "#") << c.name;
    EXPECT_EQ(out.log_lines.size(), natural ? 1u : 0u) << c.name;
  }
  // The natural's numbers: 0.8 u apart, the right stroke from 1 u above the head.
  const PageImage page = page_with({104, 124, 110, 130});
  const InkMask mask = luma_mask(page, pixel_span(174, 194, 400), pixel_span(90, 150, 200), 128.0f);
  const auto strokes = sign_shape_rule::shape_strokes(mask.bits, mask.width(), mask.height(), 26.0f, 30.0f, 10.0f);
  // The checks below index both strokes, so the test has to stop here if there are not two.
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_FLOAT_EQ(strokes[1].x - strokes[0].x, 0.8f);
  // Tops and bottoms are signed distances from the head, negative upwards: (104 - 120) / 10 =
  // -1.6. The bottom is the last inked row itself, (130 - 120) / 10 = 1.0.
  EXPECT_FLOAT_EQ(strokes[0].top, -1.6f);
  EXPECT_FLOAT_EQ(strokes[1].top, -1.0f);
  EXPECT_FLOAT_EQ(strokes[1].bottom, 1.0f);
}

TEST(SignShape, OnlyNotesDecodedWithASharpOrFlatAndConfirmedInkAreAsked) {
  const PageImage page = page_with({104, 124, 110, 130});
  const Systems systems = staff_with({{200.0f, 120.0f}});
  // The page holds the pair that reads as a natural above, so silence here means the note was not
  // asked. The first two rows fail on the lift, the last two on the ink.
  for (const auto& [lift, ink] :
       std::vector<std::pair<std::string, music::SignInk>>{{"N", music::SignInk::confirmed},
                                                           {"_", music::SignInk::confirmed},
                                                           {"#", music::SignInk::absent},
                                                           {"b", music::SignInk::unmeasured}}) {
    music::EncodedSymbol n = linked_note("B4", lift, 200.0f, 120.0f);
    n.sign_ink = ink;
    const StreamsAndLines out = sign_shape({{n}}, systems, page, true, true);
    EXPECT_TRUE(out.log_lines.empty()) << lift;
    EXPECT_EQ(out.streams[0][0], n);
  }
}

TEST(SignShape, HeadsOffThePageGiveEmptyWindows) {
  const PageImage black(200, 400, 3, 0);
  const float huge = std::numeric_limits<float>::max();
  const Systems systems = staff_with({{huge, 120.0f}, {-huge, 120.0f}, {200.0f, -huge}});
  Streams streams(1);
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{{huge, 120.0f}, {-huge, 120.0f}, {200.0f, -huge}}) {
    streams[0].push_back(linked_note("B4", "#", x, y));
    // Without confirmed ink the rule would pass these notes over and their windows would not be
    // tried at all.
    streams[0].back().sign_ink = music::SignInk::confirmed;
  }
  const StreamsAndLines out = sign_shape(streams, systems, black, true, true);
  EXPECT_TRUE(out.log_lines.empty());
  EXPECT_EQ(out.streams, streams);
}

TEST(SignShape, ANaturalBesideAChordGoesToTheNearestHeadWhenAsked) {
  // C4 (decoded "#", ink confirmed) on the ledger line at y 150 and E4 on the
  // bottom line at y 140; the natural, read from C4's window, is printed at E4.
  const PageImage page = page_with({124, 144, 130, 150});
  // The strokes cover rows 124 to 150, with their middle at 137: 3 px from E4 and 13 px from C4.
  // Seen from E4 they stand just as the natural case above stands to its head.
  const Systems systems = staff_with({{200.0f, 150.0f}, {200.0f, 140.0f}});
  music::EncodedSymbol c4 = linked_note("C4", "#", 200.0f, 150.0f);
  c4.sign_ink = music::SignInk::confirmed;
  // With no sign decoded, E4 is not asked itself; it can get the natural only through C4's window.
  const music::EncodedSymbol e4 = linked_note("E4", "_", 200.0f, 140.0f);
  const Streams chord{{c4, music::EncodedSymbol("chord"), e4}};

  const StreamsAndLines nearest = sign_shape(chord, systems, page, true, true);
  // The line names the head that receives the sign, and asked= names the note whose window it was
  // read from.
  EXPECT_EQ(nearest.log_lines, std::vector<std::string>{"sign_shape: x=200.0 y=140.0 E4 _ -> N rung=natural asked=C4"});
  EXPECT_EQ(nearest.streams[0][0].lift, "#");
  EXPECT_EQ(nearest.streams[0][2].lift, "N");
  EXPECT_EQ(nearest.streams[0][2].sign_ink, music::SignInk::confirmed);

  // With the last flag false the natural stays with the note that was asked: C4 changes from "#"
  // to "N", E4 is untouched, and the line has no asked= part.
  const StreamsAndLines asked = sign_shape(chord, systems, page, true, false);
  EXPECT_EQ(asked.log_lines, std::vector<std::string>{"sign_shape: x=200.0 y=150.0 C4 # -> N rung=natural"});
  EXPECT_EQ(asked.streams[0][0].lift, "N");
  EXPECT_EQ(asked.streams[0][2].lift, "_");
}

}  // namespace
}  // namespace sign_rules_test
}  // namespace kyv::step10
