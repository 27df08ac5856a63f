// Chapel: quiet stone and coloured glass. An arched window, a sage branch,
// the dove on its ledge, soft spots, an ivy branch, a sitting cat, cream
// paper and a strip of stone balustrade.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "art_kit.hpp"
#include "skin_art.hpp"

namespace chorvale::skin_art {

namespace {

constexpr double kPi = std::numbers::pi;
const Rgb kStone = hex(0xd9cfbd);

// A pointed arch over (x0 .. x1), springing at `spring`, down to `bottom`.
void pointedArch(cairo_t* cr, double x0, double x1, double spring, double bottom) {
  // Each side is an arc centred on the opposite springing point with the span as its radius, so
  // both meet above the middle and a is always 60 degrees. A span of 100 rises 86.6. The caller
  // must leave that height above `spring`: at 563 by 760 the outer arch peaks 16 pixels below the
  // top.
  const double span = x1 - x0;
  const double rise = span * std::sqrt(3.0) / 2;
  const double a = std::asin(rise / span);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x0, bottom);
  cairo_line_to(cr, x0, spring);
  cairo_arc(cr, x1, spring, span, kPi + 0.0, kPi + a);
  cairo_arc(cr, x0, spring, span, -a, 0);
  cairo_line_to(cr, x1, bottom);
  cairo_close_path(cr);
}

// Works from back to front: frame, then everything seen through the opening under one clip, then
// the inner edge and the sill without it.
void window(cairo_t* cr, double w, double h) {
  const double spring = 0.56 * h, bottom = 0.92 * h;
  // Stone frame.
  pointedArch(cr, 0.08 * w, 0.92 * w, spring, bottom);
  filled(cr, kStone, 0.1 * w, 0, 0.9 * w, h);
  const double inset = 0.065 * w;
  const double gx0 = 0.08 * w + inset, gx1 = 0.92 * w - inset;
  // The glass: diamond quarries in five colours, lit from behind.
  cairo_save(cr);
  pointedArch(cr, gx0, gx1, spring + inset * 0.3, bottom - inset * 0.6);
  cairo_clip(cr);
  const Rgb glass[] = {hex(0x5874ae), hex(0xb0614f), hex(0xd9b25a), hex(0x6e8458), hex(0x8e8199), hex(0x8fa6bf)};
  Random random(563);
  const double cell = 0.12 * w;
  // Rows are half a cell apart and every other one is shifted by half a cell, which makes the
  // diamonds interlock. Starting at -1 and running past the far edges leaves no gaps at the
  // border. Each diamond draws a colour even when the clip hides it, so changing the loop bounds
  // recolours the window.
  for (int row = -1; row < h / (cell / 2) + 2; ++row)
    for (int col = -1; col < w / cell + 2; ++col) {
      const double cx = col * cell + (row % 2 ? cell / 2 : 0), cy = row * cell / 2;
      cairo_move_to(cr, cx, cy - cell / 2);
      cairo_line_to(cr, cx + cell / 2, cy);
      cairo_line_to(cr, cx, cy + cell / 2);
      cairo_line_to(cr, cx - cell / 2, cy);
      cairo_close_path(cr);
      const Rgb c = glass[random.bits() % std::size(glass)];
      cairo_pattern_t* lit = cairo_pattern_create_radial(cx - cell * 0.1, cy - cell * 0.1, 0, cx, cy, cell * 0.6);
      stop(lit, 0, lighter(c, 0.35));
      stop(lit, 1, c);
      cairo_set_source(cr, lit);
      // The path is kept for the dark line around the pane. The fill of a neighbour painted later
      // covers half of that line, but its own stroke then renews the shared edge.
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(lit);
      source(cr, hex(0x3a3a40));
      cairo_set_line_width(cr, 0.008 * w);
      cairo_stroke(cr);
    }
  // A roundel with a four-leaved flower high in the arch.
  const double rx = w / 2, ry = spring - 0.06 * h, rr = 0.14 * w;
  cairo_arc(cr, rx, ry, rr, 0, 2 * kPi);
  source(cr, hex(0x5874ae));
  cairo_fill(cr);
  for (int i = 0; i < 4; ++i) {
    const double a = kPi / 4 + i * kPi / 2;
    // The petals reach 0.42 + 0.4 = 0.82 of the roundel's radius, which leaves a blue margin
    // inside the stone ring.
    cairo_arc(cr, rx + std::cos(a) * rr * 0.42, ry + std::sin(a) * rr * 0.42, rr * 0.4, 0, 2 * kPi);
    source(cr, i % 2 ? hex(0xd9b25a) : hex(0xe6c978));
    cairo_fill(cr);
  }
  cairo_arc(cr, rx, ry, rr * 0.2, 0, 2 * kPi);
  source(cr, hex(0xb0614f));
  cairo_fill(cr);
  // The ring comes after the glass and flower so that it covers the edge of the disc, half its
  // width falling on either side of it.
  cairo_arc(cr, rx, ry, rr, 0, 2 * kPi);
  source(cr, kStone);
  cairo_set_line_width(cr, 0.025 * w);
  cairo_stroke(cr);
  // The mullion parts the lights below the roundel.
  cairo_rectangle(cr, rx - 0.025 * w, ry + rr, 0.05 * w, h);
  filled(cr, kStone, rx - 0.03 * w, 0, rx + 0.03 * w, 0);
  cairo_restore(cr);
  // The inner edge of the frame and the sill.
  pointedArch(cr, gx0, gx1, spring + inset * 0.3, bottom - inset * 0.6);
  source(cr, darker(kStone, 0.3));
  cairo_set_line_width(cr, 0.012 * w);
  cairo_stroke(cr);
  // The sill starts a little above the foot of the frame and sticks out 0.06 of the width on both
  // sides, so it hides the frame's lower edge.
  cairo_rectangle(cr, 0.02 * w, bottom - 0.01 * h, 0.96 * w, 0.07 * h);
  filled(cr, kStone, 0, bottom, 0, bottom + 0.07 * h);
  source(cr, darker(kStone, 0.25));
  cairo_set_line_width(cr, 0.006 * w);
  cairo_move_to(cr, 0.02 * w, bottom + 0.02 * h);
  cairo_line_to(cr, 0.98 * w, bottom + 0.02 * h);
  cairo_stroke(cr);
}

// Parts are painted from back to front, so the order of the blocks decides what covers what. Sizes
// follow w and h, apart from the small jitter of the flank stripes, which is in plain units and is
// the only use of `random`.
void cat(cairo_t* cr, double w, double h, Random& random) {
  const Rgb fur = hex(0x8c806f);
  // The tail curls round the front paws.
  const double tail[8] = {0.75 * w, 0.9 * h, 0.98 * w, 0.95 * h, 0.9 * w, 0.99 * h, 0.3 * w, 0.96 * h};
  // Painted before the body and paws, which therefore cover it wherever they overlap.
  taperedStroke(cr, tail, 0.09 * w, 0.05 * w, darker(fur, 0.1));
  ellipsePath(cr, 0.5 * w, 0.68 * h, 0.34 * w, 0.27 * h, 0);
  filled(cr, fur, 0.2 * w, 0.45 * h, 0.8 * w, 0.95 * h);
  ellipsePath(cr, 0.5 * w, 0.64 * h, 0.15 * w, 0.2 * h, 0);
  source(cr, hex(0xe9dfcf));
  cairo_fill(cr);
  for (double x : {0.38, 0.62}) {
    ellipsePath(cr, x * w, 0.93 * h, 0.09 * w, 0.035 * h, 0);
    source(cr, hex(0xe9dfcf));
    cairo_fill(cr);
  }
  // Ears, head, stripes, face.
  for (double side : {-1.0, 1.0}) {
    cairo_move_to(cr, 0.5 * w + side * 0.05 * w, 0.2 * h);
    cairo_line_to(cr, 0.5 * w + side * 0.21 * w, 0.1 * h);
    cairo_line_to(cr, 0.5 * w + side * 0.23 * w, 0.28 * h);
    cairo_close_path(cr);
    source(cr, darker(fur, 0.1));
    cairo_fill(cr);
    cairo_move_to(cr, 0.5 * w + side * 0.1 * w, 0.2 * h);
    cairo_line_to(cr, 0.5 * w + side * 0.19 * w, 0.14 * h);
    cairo_line_to(cr, 0.5 * w + side * 0.2 * w, 0.24 * h);
    cairo_close_path(cr);
    source(cr, hex(0xdcb0a8));
    cairo_fill(cr);
  }
  ellipsePath(cr, 0.5 * w, 0.27 * h, 0.25 * w, 0.14 * h, 0);
  filled(cr, fur, 0.3 * w, 0.15 * h, 0.7 * w, 0.4 * h);
  source(cr, hex(0x6f6353));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.025 * w);
  for (double x : {0.44, 0.5, 0.56}) {
    cairo_move_to(cr, x * w, 0.15 * h);
    cairo_line_to(cr, x * w + (x - 0.5) * 0.2 * w, 0.2 * h);
  }
  // Stripes alternate between the left and right flank, 0.06 of the height apart, starting on the
  // left. They share one path with the three on the forehead, so the single stroke below gives
  // them all the same colour and width.
  for (int i = 0; i < 6; ++i) {
    const double y = 0.5 * h + i * 0.06 * h, side = i % 2 ? 1 : -1;
    cairo_move_to(cr, 0.5 * w + side * 0.3 * w, y + random.range(-5, 5));
    cairo_curve_to(cr, 0.5 * w + side * 0.24 * w, y + 0.02 * h, 0.5 * w + side * 0.2 * w, y + 0.02 * h,
                   0.5 * w + side * 0.17 * w, y + 0.04 * h);
  }
  cairo_stroke(cr);
  for (double side : {-1.0, 1.0}) {
    // Both radii are taken from w, so the eyes keep their shape if the picture's proportions
    // change. The pupil has nearly the same height but under a third of the width, which makes it
    // a slit.
    ellipsePath(cr, 0.5 * w + side * 0.1 * w, 0.26 * h, 0.045 * w, 0.03 * w, side * 0.15);
    source(cr, hex(0x8fae5a));
    cairo_fill(cr);
    ellipsePath(cr, 0.5 * w + side * 0.1 * w, 0.26 * h, 0.013 * w, 0.028 * w, 0);
    source(cr, hex(0x2a2420));
    cairo_fill(cr);
  }
  cairo_move_to(cr, 0.47 * w, 0.31 * h);
  cairo_line_to(cr, 0.53 * w, 0.31 * h);
  cairo_line_to(cr, 0.5 * w, 0.33 * h);
  cairo_close_path(cr);
  source(cr, hex(0xd08a8a));
  cairo_fill(cr);
  source(cr, hex(0xf4efe6), 0.9);
  cairo_set_line_width(cr, 0.006 * w);
  for (double side : {-1.0, 1.0})
    for (double k : {-0.01, 0.01}) {
      cairo_move_to(cr, 0.5 * w + side * 0.06 * w, 0.32 * h + k * h);
      cairo_line_to(cr, 0.5 * w + side * 0.26 * w, 0.31 * h + k * 2 * h);
    }
  cairo_stroke(cr);
}

// Balusters every 140 pixels under a rail, on a plinth: 1400 pixels hold
// ten, so the strip meets itself.
void balustrade(cairo_t* cr, double w, double h) {
  // The period is a fixed number of units and does not scale with w, whereas the heights do follow
  // h.
  const double period = 140, railTop = 0.07 * h, railBottom = 0.2 * h, plinth = 0.8 * h;
  auto halfWidth = [&](double t) {
    // The vase of a baluster, top (t = 0) to foot (t = 1), as a half width.
    struct K {
      double t, v;
    };
    // The second number is a share of the period, and the first must rise from 0 to 1 because the
    // search takes the first key at or beyond t. The widest, 0.33, is 46.2 units, so two
    // neighbours 140 apart never touch.
    const K keys[] = {{0, 0.3},     {0.06, 0.3},  {0.08, 0.16}, {0.2, 0.12},
                      {0.62, 0.33}, {0.86, 0.14}, {0.92, 0.3},  {1, 0.3}};
    for (std::size_t i = 1; i < std::size(keys); ++i)
      if (t <= keys[i].t) {
        const double f = (t - keys[i - 1].t) / (keys[i].t - keys[i - 1].t);
        // Cosine easing flattens the curve at each key, so the profile has no corners there. At t
        // = 0.41, halfway between 0.2 and 0.62, the share is (0.12 + 0.33) / 2 = 0.225, or 31.5
        // units.
        const double s = (1 - std::cos(f * kPi)) / 2;
        return (keys[i - 1].v + (keys[i].v - keys[i - 1].v) * s) * period;
      }
    return 0.3 * period;
  };
  // Only whole balusters are drawn. Centres run from 70 to 1330 on a width of 1400, which leaves
  // 70 at either end and so the usual 140 across the seam.
  for (int b = 0; b < static_cast<int>(w / period); ++b) {
    const double cx = period / 2 + b * period;
    cairo_new_path(cr);
    constexpr int kSteps = 60;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      // Right after cairo_new_path() there is no current point, so the first cairo_line_to() acts
      // as a move. The left side runs down and the loop below brings the right side back up.
      cairo_line_to(cr, cx - halfWidth(t), railBottom + (plinth - railBottom) * t);
    }
    for (int i = kSteps; i >= 0; --i) {
      const double t = static_cast<double>(i) / kSteps;
      cairo_line_to(cr, cx + halfWidth(t), railBottom + (plinth - railBottom) * t);
    }
    cairo_close_path(cr);
    cairo_pattern_t* round = cairo_pattern_create_linear(cx - 0.35 * period, 0, cx + 0.35 * period, 0);
    stop(round, 0, darker(kStone, 0.25));
    stop(round, 0.35, lighter(kStone, 0.3));
    stop(round, 1, darker(kStone, 0.35));
    cairo_set_source(cr, round);
    cairo_fill(cr);
  }
  // Rail with its cap, and the plinth with its moulding.
  auto band = [&](double y0, double y1, double light, double dark) {
    // One unit wider than the picture on each side, so no softened edge shows at the seam.
    cairo_rectangle(cr, -1, y0, w + 2, y1 - y0);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    stop(p, 0, lighter(kStone, light));
    stop(p, 1, darker(kStone, dark));
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  };
  band(railTop, railTop + 0.04 * h, 0.35, 0.05);
  band(railTop + 0.04 * h, railBottom, 0.1, 0.3);
  band(plinth, plinth + 0.05 * h, 0.3, 0.1);
  band(plinth + 0.05 * h, h, 0.05, 0.25);
  source(cr, darker(kStone, 0.4), 0.8);
  cairo_set_line_width(cr, 2);
  for (double y : {railTop + 0.04 * h, railBottom, plinth + 0.05 * h}) {
    cairo_move_to(cr, -1, y);
    cairo_line_to(cr, w + 1, y);
  }
  cairo_stroke(cr);
  // Joints between the stones of the plinth, one per two balusters.
  for (double x = period; x < w; x += 2 * period) {
    cairo_move_to(cr, x, plinth + 0.05 * h);
    cairo_line_to(cr, x, h);
  }
  source(cr, darker(kStone, 0.3), 0.6);
  cairo_stroke(cr);
}

}  // namespace

// Appends to `out` without clearing it. Fixed seeds inside the callbacks make each drawing
// independent of the others and of the order in which they are painted.
void addChapelDrawings(std::vector<Drawing>& out, const std::map<std::string, SkinPoint>& beaks) {
  out.push_back({"skin_chapel_decor_window", 563, 760, PictureKind::decoration, window});
  out.push_back({"skin_chapel_branch_top_left", 920, 920, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
                   Random random(920);
                   Spray s;
                   s.leaves = {hex(0xa3b596), hex(0x8fa37e), hex(0x7d9470)};
                   s.stem = hex(0x7d7a62);
                   s.stems = 3;
                   s.angleFrom = 0.2;
                   s.angleTo = 1.3;
                   s.leafWidth = 0.22;
                   s.leafLength = 0.19;
                   // With this spacing each stem carries nine leaves, from t = 0.2 to 0.92, and
                   // one more at its tip. The three stems aim at 0.2, 0.75 and 1.3 radians before
                   // their jitter.
                   s.spacing = 0.09;
                   spray(cr, w, h, s, random);
                 }});
  // The beak position is given as a fraction of the picture and falls back to a default when the
  // map has no entry. At 560 by 536 that default is the point (11.2, 107.2).
  const auto dove = beaks.count("skin_chapel_decor_dove") ? beaks.at("skin_chapel_decor_dove") : SkinPoint{0.02, 0.2};
  // The point is captured by value, so the callback does not depend on this local or on the map
  // after the function returns.
  out.push_back({"skin_chapel_decor_dove", 560, 536, PictureKind::decoration, [dove](cairo_t* cr, double w, double h) {
                   BirdStyle s;
                   s.body = hex(0xeeebe6);
                   s.wing = hex(0xd2ccc6);
                   s.belly = hex(0xfbfaf7);
                   s.beak = hex(0xc9a29a);
                   s.tail = 1.1;
                   s.plump = 1.05;
                   const double r = 0.125 * w;
                   // The feet are asked for before the bird is drawn, because the ledge must lie
                   // beneath it in paint order and still meet its toes. With the default point, r
                   // is 70 and the ledge begins about 403 units down.
                   const Feet feet = birdFeet(dove.x * w, dove.y * h, r);
                   // A stone ledge to sit on.
                   cairo_rectangle(cr, feet.left - 0.22 * w, feet.bottom, 0.62 * w, 0.09 * h);
                   filled(cr, kStone, 0, feet.bottom, 0, feet.bottom + 0.09 * h);
                   bird(cr, s, dove.x * w, dove.y * h, r);
                 }});
  addSpots(out,
           {{"skin_chapel_decor_spot_top_left", 706, 720, 0xd5dcc5, 0xc3cdae},
            {"skin_chapel_decor_spot_top_right", 720, 698, 0xe6dccb, 0xd9cbb2},
            {"skin_chapel_decor_spot_bottom_left", 720, 606, 0xe6d2c8, 0xd9bdae},
            {"skin_chapel_decor_spot_bottom_right", 720, 681, 0xd3dbe3, 0xbdc9d6}},
           0xf4eee2, 0.3);
  out.push_back(
      {"skin_chapel_decor_leaf_branch", 648, 720, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         Random random(648);
         // Grown upward from the foot of the picture.
         cairo_translate(cr, 0.55 * w, h);
         // After this turn +x points up and +y to the right, so the corner from which spray()
         // grows becomes the foot of the branch, and angles from -0.35 to 0.35 fan out evenly
         // about the vertical.
         cairo_rotate(cr, -kPi / 2);
         Spray s;
         s.leaves = {hex(0x6e8458), hex(0x556a43), hex(0x8a9e6e)};
         s.stem = hex(0x6f6353);
         s.stems = 3;
         s.angleFrom = -0.35;
         s.angleTo = 0.35;
         s.reach = 0.92;
         s.leafLength = 0.2;
         s.leafWidth = 0.42;
         // h is passed for both sides, so the branch is sized by the height. With the real width,
         // spray() would take the shorter side, 648 instead of 720, and draw everything smaller.
         spray(cr, h, h, s, random);
       }});
  out.push_back(
      {"skin_chapel_decor_animal_cat", 383, 560, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         Random random(383);
         cat(cr, w, h, random);
       }});
  // Built as a named object because its grain settings are assigned after construction; it must be
  // complete before push_back() copies it. The strip below is handled the same way.
  Drawing tile{"skin_chapel_paper_tile", 1254, 1254, PictureKind::tile,
               [](cairo_t* cr, double w, double h) { paperTile(cr, w, h, hex(0xf6efe0), hex(0xb8a684), 4411); }};
  tile.grain = 0.035;
  tile.grainCell = 64;
  out.push_back(tile);
  Drawing strip{"skin_chapel_home_balustrade", 1400, 391, PictureKind::strip, balustrade};
  strip.grain = 0.06;
  strip.grainCell = 10;
  out.push_back(strip);
}

}  // namespace chorvale::skin_art
