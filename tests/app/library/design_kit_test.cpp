// The design kit's models: outlines and the points they cover, the pill
// and round buttons' numbers, the cover's hash, palettes and motifs.

#include <cmath>

#include <gtest/gtest.h>

#include "library/design/cover_art.hpp"
#include "library/design/design_kit.hpp"

namespace chorvale::library {
namespace {

using settings::ButtonShape;
using settings::SkinColor;
using N = ColorRole::Name;

TEST(ShapePath, PointsCoveredByOutlines) {
  struct Case {
    const char* name;
    ShapePath path;
    double x, y;
    bool inside;
  };
  // The path runs from the centre along one radius, round the arc and back. The arc is given as
  // centre, radius 31 and angles 0 to 90 in degrees. (10, 10) is 14.1 from the centre and inside,
  // while (25, 25) is 35.4 away and outside. (-5, 5) is only 7.1 away but lies outside the
  // quarter's angles, so it shows that a test of distance alone would not do.
  ShapePath quarter;
  quarter.move(0, 0).line(31, 0).arc(0, 0, 31, 0, 90).close();
  // Two squares, one inside the other, both drawn the same way round: the
  // inner one is covered twice and stays filled under the non-zero rule.
  ShapePath nested;
  nested.move(0, 0).line(10, 0).line(10, 10).line(0, 10).close();
  nested.move(3, 3).line(7, 3).line(7, 7).line(3, 7).close();
  // An ellipse is given by its box, corner first and then size: 26, 26, 36, 36 is a circle of
  // radius 18 centred (44, 44). (28, 28) is in that box but 22.6 from the centre, so it is not
  // covered.
  std::vector<Case> cases = {
      {"quarter disc, inside", quarter, 10, 10, true},
      {"quarter disc, beyond the arc", quarter, 25, 25, false},
      {"quarter disc, on the other side of the centre", quarter, -5, 5, false},
      {"ellipse centre", ShapePath().ellipse(26, 26, 36, 36), 44, 44, true},
      {"ellipse's box corner", ShapePath().ellipse(26, 26, 36, 36), 28, 28, false},
      {"nested, the inner square", nested, 5, 5, true},
      {"nested, between", nested, 1, 5, true},
      {"nested, outside", nested, 11, 5, false},
      {"empty path", ShapePath(), 0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path.contains(c.x, c.y), c.inside) << c.name;
}

// The inset comes off every side before the radius is chosen. A capsule takes half of the shorter
// side that remains, so 200 by 50 inset by 5 gives (50 - 10) / 2 = 20. A rounded shape takes 14,
// or that half if it is smaller. When no area remains, or a side is not a number, the radius is 0.
TEST(PillShape, CornersAndInsets) {
  struct Case {
    const char* name;
    double inset, width, height;
    ButtonShape shape;
    double radius;
  };
  std::vector<Case> cases = {
      {"rounded", 0, 200, 50, ButtonShape::rounded, 14},
      {"rounded in a short rectangle: half its height", 0, 200, 20, ButtonShape::rounded, 10},
      {"capsule: half the shorter side", 0, 200, 50, ButtonShape::capsule, 25},
      {"capsule standing up", 0, 30, 90, ButtonShape::capsule, 15},
      {"capsule inset by 5", 5, 200, 50, ButtonShape::capsule, 20},
      {"an inset of half the height leaves nothing", 25, 200, 50, ButtonShape::capsule, 0},
      {"an inset beyond half the height", 40, 200, 50, ButtonShape::rounded, 0},
      {"no width", 0, 0, 50, ButtonShape::rounded, 0},
      {"not a number", 0, NAN, 50, ButtonShape::rounded, 0},
  };
  for (const auto& c : cases) {
    PillShape shape{c.inset};
    EXPECT_DOUBLE_EQ(shape.cornerRadius(c.width, c.height, c.shape), c.radius) << c.name;
    // The path is given the full rectangle and applies the inset itself. It must be empty in
    // exactly the cases where the radius is 0, so a caller never gets a degenerate outline to
    // fill.
    EXPECT_EQ(shape.path({0, 0, c.width, c.height}, c.shape).empty(), c.radius == 0) << c.name;
  }
  PillShape none;
  auto rounded = none.path({0, 0, 200, 50}, ButtonShape::rounded);
  auto capsule = none.path({0, 0, 200, 50}, ButtonShape::capsule);
  // (3, 3) lies 15.6 from the rounded corner's centre (14, 14).
  EXPECT_FALSE(rounded.contains(3, 3));
  // (8, 8) is 8.5 from (14, 14), well within the corner's radius of 14.
  EXPECT_TRUE(rounded.contains(8, 8));
  // (8, 8) lies 24.04 from the capsule end's centre (25, 25): just inside;
  // (5, 5) is 28.3 away.
  EXPECT_TRUE(capsule.contains(8, 8));
  EXPECT_FALSE(capsule.contains(5, 5));
  // Between the two ends the top edge is straight from x 25 to 175, so a point 1 below it is
  // covered.
  EXPECT_TRUE(capsule.contains(100, 1));
  EXPECT_EQ(none.insetBy(0.5).inset, 0.5);
}

// The kind decides the colours, the border and the shadow, and the flag beside it decides the
// padding: 18 without it, 20 with it. Whole looks are compared, so a field added to Look has to be
// given its expected value here unless its default is right.
TEST(PillButtonStyle, LookByKind) {
  using Look = PillButtonStyle::Look;
  Look accent;
  accent.foreground = {N::onAccent};
  accent.horizontalPadding = 18;
  accent.fill = {N::accent};
  accent.shadow = {{N::accent, 0.32}, 12, 0, 8};
  Look outline;
  outline.foreground = {N::ink};
  outline.horizontalPadding = 20;
  outline.fill = {N::surface, 0.42};
  // The accent look above leaves its border unset. Here the border is 1 wide and inset by 0.5,
  // half its own width, which keeps the whole stroke inside the button's edge.
  outline.border = PillButtonStyle::Border{{N::line}, 1, 0.5};
  // An outline pill still has a shadow with the accent's numbers, but in the clear colour, so
  // nothing of it is seen.
  outline.shadow = {{N::clear}, 12, 0, 8};
  EXPECT_EQ((PillButtonStyle{PillKind::accent, false}.look()), accent);
  EXPECT_EQ((PillButtonStyle{PillKind::outline, true}.look()), outline);
  // These two pair kind and flag the other way round from the looks above, which shows that the
  // padding does not depend on the kind.
  EXPECT_DOUBLE_EQ((PillButtonStyle{PillKind::accent, true}.look().horizontalPadding), 20);
  EXPECT_DOUBLE_EQ((PillButtonStyle{PillKind::outline, false}.look().horizontalPadding), 18);
  // The argument is whether the button is pressed.
  EXPECT_DOUBLE_EQ(PillButtonStyle{}.opacity(true), 0.82);
  EXPECT_DOUBLE_EQ(PillButtonStyle{}.opacity(false), 1);
}

TEST(RoundIconButton, SymbolSizeAndColours) {
  struct Case {
    double size;
    int pixels;
  };
  // The symbol's size is a whole number of pixels that grows with the circle. Zero, negative and
  // NaN sizes must give 0. NaN needs care, because every ordered comparison with it is false and
  // converting it to an int is undefined.
  for (auto c : std::vector<Case>{{40, 17}, {30, 13}, {44, 18}, {0, 0}, {-3, 0}, {NAN, 0}})
    EXPECT_EQ((RoundIconButton{"gearshape", "Settings", PillKind::outline, c.size}.symbolPixels()), c.pixels) << c.size;
  RoundIconButton accent{"plus", "Add", PillKind::accent, 40}, outline{"plus", "Add", PillKind::outline, 40};
  EXPECT_EQ(accent.foreground(), (ColorRole{N::onAccent}));
  EXPECT_EQ(accent.circle(), (ColorRole{N::accent}));
  EXPECT_EQ(outline.foreground(), (ColorRole{N::ink}));
  EXPECT_EQ(outline.circle(), (ColorRole{N::pale}));
  // Unlike the outline pill, the round outline button casts a visible shadow. The card's has the
  // same colour and opacity but doubles the other numbers, 12 and 8 for 6 and 4.
  EXPECT_EQ(outline.shadow(), (ShadowLook{{N::shadow, 0.08}, 6, 0, 4}));
  EXPECT_EQ(PaperCard{}.shadow(), (ShadowLook{{N::shadow, 0.08}, 12, 0, 8}));
}

TEST(DesignScreen, FallsBackToTheLibraryScene) {
  settings::Skin skin;
  settings::SkinScene library, home;
  library.backdrop.picture.name = "library";
  home.backdrop.picture.name = "home";
  // Home is listed before the library, so a fallback that simply took the first scene would return
  // "home" for the camera and fail below.
  skin.scenes = {{settings::SceneRole::home, home}, {settings::SceneRole::library, library}};
  EXPECT_EQ(DesignScreen{settings::SceneRole::home}.sceneryIn(skin).backdrop.picture.name, "home");
  EXPECT_EQ(DesignScreen{settings::SceneRole::camera}.sceneryIn(skin).backdrop.picture.name, "library");
}

// A cover depends on its title alone, so these hashes are pinned as literals: a change to the hash
// would give existing pieces other covers. The precomposed and the combining spelling of é must
// hash alike, since they are the same text to a reader.
TEST(CoverView, HashesPalettesAndMotifs) {
  struct Case {
    const char* name;
    std::string title;
    std::uint32_t hash;
    int palette;
    // -1 leaves the motif unchecked for that title.
    int motif;
  };
  std::vector<Case> cases = {
      {"abc", "abc", 0x1A47E90B, 1, 4},
      {"empty", "", 0x811C9DC5, 4, 1},
      {"é precomposed", "\u00E9", 0x6C0B6C44, 5, 5},
      {"e and a combining acute", "e\u0301", 0x6C0B6C44, 5, 5},
      // Letter case is not folded.
      {"Abc", "Abc", 0x7CD280AB, 4, -1},
      // The byte 0xFF is no UTF-8: it counts as U+FFFD.
      {"an invalid byte",
       "a\xFF"
       "b",
       0xB94649B3, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CoverView::titleHash(c.title), c.hash) << c.name;
    auto design = CoverView::design(c.title);
    const auto& p = CoverView::palettes()[c.palette];
    EXPECT_EQ(design.background, SkinColor::hex(p.background)) << c.name;
    EXPECT_EQ(design.first, SkinColor::hex(p.first)) << c.name;
    EXPECT_EQ(design.second, SkinColor::hex(p.second)) << c.name;
    if (c.motif >= 0) {
      EXPECT_EQ(design.motif, c.motif) << c.name;
    }
  }
  // A title with the "·motif" suffix has a hash of its own, pinned here for "abc" and for the
  // empty title.
  EXPECT_EQ(CoverView::titleHash("abc\u00B7motif"), 0x19D2C33Fu);
  EXPECT_EQ(CoverView::titleHash("\u00B7motif"), 0xD6D5171Du);
  // The literal is split because a \x escape takes all the hex digits that follow it: written
  // together, the b would become part of the number.
  EXPECT_EQ(CoverView::design("a\xFF"
                              "b"),
            CoverView::design("a\uFFFD"
                              "b"));
  // The loop above compares a design with the palette table itself, so it would not notice a
  // changed colour. One entry is therefore pinned by value. It is the palette of "abc", whose
  // pixels the rendering test also reads.
  const auto& one = CoverView::palettes()[1];
  EXPECT_EQ(one.background, 0xF2DED4u);
  EXPECT_EQ(one.first, 0xC97B62u);
  EXPECT_EQ(one.second, 0xD89A80u);
}

// One point inside each shape of every motif and one outside both, from the
// motif's geometry in the 62-unit square.
TEST(CoverView, MotifShapes) {
  struct Case {
    int motif;
    PathPoint first, second, neither;
  };
  std::vector<Case> cases = {
      {0, {10, 10}, {44, 44}, {60, 5}},  // quarter disc at the origin; circle centred (44, 44), radius 18
      {1, {31, 40}, {14, 14}, {55, 5}},  // arch over x 14 to 48; circle centred (14, 14), radius 9
      {2, {43, 23}, {17, 40}, {5, 5}},   // the leaves' middles between their two curves' halfway points
      {3, {31, 26}, {31, 58}, {3, 3}},   // sun centred (31, 26), radius 17; hills above the bottom edge
      {4, {55, 55}, {8, 8}, {31, 31}},   // quarter discs at (62, 62), radius 31, and at the origin, radius 24
      {5, {22, 45}, {50, 40}, {55, 5}},  // narrow arch over x 8 to 36; circle centred (48, 40), radius 14
  };
  // Two different colours show that the first shape carries the first colour and the second shape
  // the other; with equal ones a swap would pass.
  SkinColor a = SkinColor::hex(0x111111), b = SkinColor::hex(0x222222);
  for (const auto& c : cases) {
    auto shapes = CoverView::motifShapes(c.motif, a, b);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].second, a);
    EXPECT_EQ(shapes[1].second, b);
    // Each point is tried against both shapes, so neither may spill into the other's place. For
    // motif 4, (55, 55) is 9.9 from the corner (62, 62), within 31, and 77.8 from the origin, far
    // beyond 24. (31, 31) is 43.8 from both corners and in neither disc.
    EXPECT_TRUE(shapes[0].first.contains(c.first.x, c.first.y)) << c.motif;
    EXPECT_FALSE(shapes[1].first.contains(c.first.x, c.first.y)) << c.motif;
    EXPECT_TRUE(shapes[1].first.contains(c.second.x, c.second.y)) << c.motif;
    EXPECT_FALSE(shapes[0].first.contains(c.second.x, c.second.y)) << c.motif;
    EXPECT_FALSE(shapes[0].first.contains(c.neither.x, c.neither.y)) << c.motif;
    EXPECT_FALSE(shapes[1].first.contains(c.neither.x, c.neither.y)) << c.motif;
  }
  // The scale is the shorter side over the 62-unit square, so a frame of 124 by 62 draws at 1 and
  // keeps the motif's proportions. A side of zero or NaN gives 0.
  EXPECT_DOUBLE_EQ(CoverView::scale(124, 62), 1);
  EXPECT_DOUBLE_EQ(CoverView::scale(58, 58), 58.0 / 62);
  EXPECT_EQ(CoverView::scale(0, 58), 0);
  EXPECT_EQ(CoverView::scale(NAN, 58), 0);
}

}  // namespace
}  // namespace chorvale::library
