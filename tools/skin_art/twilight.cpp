// Twilight: dusk in lavender. A stone arch framing the moon, a dusky branch
// in flower, the bluebird on its rock, soft spots, lavender paper and a strip
// of lavender.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "art_kit.hpp"
#include "skin_art.hpp"

namespace chorvale::skin_art {

namespace {

constexpr double kPi = std::numbers::pi;
const Rgb kDuskStone = hex(0xc4b6c6);

// Paints from back to front: the opening, the ring, the keystone, then the pillars and the plinth,
// each covering the raw edges of what came before. Every measure is a fraction of the picture. At
// 611 x 760 the arch springs at row 334.4, and the ring runs from radius 183.3 to 274.95.
void arch(cairo_t* cr, double w, double h) {
  const double cx = w / 2, spring = 0.44 * h, outer = 0.45 * w, inner = 0.3 * w, bottom = 0.96 * h;
  // The opening: the evening sky with the moon and a few stars.
  cairo_save(cr);
  cairo_new_path(cr);
  // Rows grow downwards in Cairo, so going from pi to 2 pi passes over the top, from the left foot
  // to the right one.
  cairo_arc(cr, cx, spring, inner, kPi, 2 * kPi);
  cairo_line_to(cr, cx + inner, bottom);
  cairo_line_to(cr, cx - inner, bottom);
  cairo_close_path(cr);
  // The clip keeps the glow, moon and stars inside the opening until the restore below. Preserving
  // the path lets the same outline be filled with the sky.
  cairo_clip_preserve(cr);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, spring - inner, 0, bottom);
  stop(sky, 0, hex(0x435c92));
  stop(sky, 0.6, hex(0x8c7fb5));
  stop(sky, 1, hex(0xd9b8d4));
  cairo_set_source(cr, sky);
  cairo_fill(cr);
  cairo_pattern_destroy(sky);
  const double mx = cx + 0.06 * w, my = spring - 0.06 * h, mr = 0.11 * w;
  cairo_pattern_t* glow = cairo_pattern_create_radial(mx, my, mr, mx, my, mr * 2.4);
  stop(glow, 0, hex(0xfff4d6), 0.45);
  stop(glow, 1, hex(0xfff4d6), 0);
  cairo_set_source(cr, glow);
  // Paints the whole clip, which works because the gradient has faded to nothing at 2.4 moon radii
  // and stays clear beyond that.
  cairo_paint(cr);
  cairo_pattern_destroy(glow);
  cairo_arc(cr, mx, my, mr, 0, 2 * kPi);
  cairo_pattern_t* moon = cairo_pattern_create_radial(mx - mr * 0.3, my - mr * 0.3, 0, mx, my, mr);
  stop(moon, 0, hex(0xfffbea));
  stop(moon, 1, hex(0xf1e2b8));
  cairo_set_source(cr, moon);
  cairo_fill(cr);
  Random random(611);
  for (int i = 0; i < 5; ++i) {
    cairo_arc(cr, mx + random.range(-0.6, 0.5) * mr, my + random.range(-0.5, 0.6) * mr, mr * random.range(0.08, 0.18),
              0, 2 * kPi);
    source(cr, hex(0xe6d6a8), 0.6);
    cairo_fill(cr);
  }
  for (int i = 0; i < 14; ++i) {
    const double x = cx + random.range(-0.9, 0.9) * inner, y = spring + random.range(-0.9, 0.4) * inner;
    // Stars that would fall on the moon or close around it, within about 94 pixels of its centre,
    // are dropped and not drawn elsewhere, so 14 is an upper limit.
    if (std::hypot(x - mx, y - my) < mr * 1.4) continue;
    cairo_arc(cr, x, y, random.range(1.5, 3.5), 0, 2 * kPi);
    source(cr, {1, 1, 1}, 0.9);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // The ring of voussoirs with its keystone.
  cairo_new_path(cr);
  cairo_arc(cr, cx, spring, outer, kPi, 2 * kPi);
  // The inner arc runs backwards, so the outline goes out along one edge and returns along the
  // other, enclosing only the band between them.
  cairo_arc_negative(cr, cx, spring, inner, 2 * kPi, kPi);
  cairo_close_path(cr);
  filled(cr, kDuskStone, cx - outer, spring - outer, cx + outer, spring);
  source(cr, darker(kDuskStone, 0.3));
  cairo_set_line_width(cr, 0.007 * w);
  // Ten joints make eleven stones of about 16.4 degrees. The odd number puts a stone, not a joint,
  // at the crown, where the keystone is laid over it.
  for (int i = 1; i < 11; ++i) {
    const double a = kPi + kPi * i / 11;
    cairo_move_to(cr, cx + std::cos(a) * inner, spring + std::sin(a) * inner);
    cairo_line_to(cr, cx + std::cos(a) * outer, spring + std::sin(a) * outer);
  }
  cairo_stroke(cr);
  cairo_move_to(cr, cx - 0.05 * w, spring - inner + 0.01 * h);
  cairo_line_to(cr, cx + 0.05 * w, spring - inner + 0.01 * h);
  // Wider at the top than at the bottom, 0.15 against 0.1 of the width. That is enough to hide the
  // two joints beside the crown, which stand about 52 pixels apart at the inner edge and 78 at the
  // outer.
  cairo_line_to(cr, cx + 0.075 * w, spring - outer - 0.02 * h);
  cairo_line_to(cr, cx - 0.075 * w, spring - outer - 0.02 * h);
  cairo_close_path(cr);
  filled(cr, lighter(kDuskStone, 0.15), cx, spring - outer, cx, spring - inner);
  // Pillars and their bases.
  for (double side : {-1.0, 1.0}) {
    // Each pillar is as wide as the ring and stands right under one of its feet.
    const double x0 = side < 0 ? cx - outer : cx + inner;
    cairo_rectangle(cr, x0, spring, outer - inner, bottom - spring);
    filled(cr, kDuskStone, x0, 0, x0 + outer - inner, 0);
    source(cr, darker(kDuskStone, 0.3));
    cairo_set_line_width(cr, 0.006 * w);
    for (double y = spring + 0.08 * h; y < bottom; y += 0.08 * h) {
      cairo_move_to(cr, x0, y);
      cairo_line_to(cr, x0 + outer - inner, y);
    }
    cairo_stroke(cr);
    // Drawn after the pillar and centred on the springing line, so it hides the seam between ring
    // and pillar.
    cairo_rectangle(cr, x0 - 0.02 * w, spring - 0.015 * h, outer - inner + 0.04 * w, 0.03 * h);
    filled(cr, lighter(kDuskStone, 0.1), 0, spring - 0.015 * h, 0, spring + 0.015 * h);
  }
  // Starts 0.01 of the height above the pillars' end to cover it. At 760 pixels high it runs from
  // row 722 to 752.4.
  cairo_rectangle(cr, cx - outer - 0.03 * w, bottom - 0.01 * h, 2 * outer + 0.06 * w, h - bottom);
  filled(cr, darker(kDuskStone, 0.1), 0, bottom, 0, h);
}

// Shared by the rock and the bluebird: the rock works out the feet from this radius, so a
// different value in one of them would part the bird from its stone.
constexpr double kBluebirdHead = 0.058;  // head radius over the picture's width

void rock(cairo_t* cr, double w, double h, SkinPoint beak) {
  // Takes the same beak point and head radius as the bluebird's drawing, so the rock's top follows
  // the bird when its beak is moved.
  const Feet feet = birdFeet(beak.x * w, beak.y * h, kBluebirdHead * w);
  const double fc = (feet.left + feet.right) / 2, top = feet.bottom;
  const Noise noise(978);
  auto surface = [&](double x) {
    const double u = (x - fc) / (0.46 * w);
    // Exactly `top` at the middle of the feet, falling away as a parabola to 0.16 of the height at
    // 0.46 of the width to either side. The roughness is scaled by u * u * 6, so it vanishes under
    // the bird and reaches full strength about 184 pixels out.
    return top + 0.16 * h * u * u + 0.025 * h * (noise.fbm(x / w * 8, 1.5, 3) - 0.5) * std::min(1.0, u * u * 6);
  };
  const double x0 = 0.08 * w, x1 = 0.98 * w;
  const Rgb stone = hex(0x8b7f8e);
  // A taller boulder behind, to the right of where the bird stands.
  cairo_new_path(cr);
  // The boulder is painted first so that the main stone covers its lower left part.
  cairo_move_to(cr, fc + 0.02 * w, h);
  cairo_curve_to(cr, fc + 0.04 * w, top - 0.12 * h, fc + 0.14 * w, top - 0.26 * h, fc + 0.24 * w, top - 0.25 * h);
  cairo_curve_to(cr, 0.9 * w, top - 0.24 * h, 0.97 * w, top - 0.1 * h, 0.97 * w, h);
  cairo_close_path(cr);
  filled(cr, darker(stone, 0.12), fc, top - 0.25 * h, 0.97 * w, h);
  cairo_new_path(cr);
  cairo_move_to(cr, x0, h);
  for (double x = x0; x <= x1; x += 4) cairo_line_to(cr, x, std::min(h, surface(x)));
  // Steps of 4 pixels can stop short of x1, so the corner is added explicitly.
  cairo_line_to(cr, x1, h);
  cairo_close_path(cr);
  filled(cr, stone, fc - 0.2 * w, top, fc + 0.3 * w, h);
  // Facets and cracks.
  Random random(645);
  for (int i = 0; i < 6; ++i) {
    const double x = random.range(x0 + 0.1 * w, x1 - 0.1 * w);
    // Taking the lower of the surface and `top` keeps the facets below the line of the feet even
    // where the roughness rises above it.
    const double y = std::max(surface(x), top) + random.range(0.02, 0.08) * h;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + random.range(-0.08, 0.08) * w, std::min(h - 2, y + random.range(0.05, 0.12) * h));
    cairo_line_to(cr, x + random.range(0.03, 0.1) * w, std::min(h - 2, y + random.range(0.04, 0.1) * h));
    cairo_close_path(cr);
    source(cr, i % 2 ? darker(stone, 0.2) : lighter(stone, 0.15), 0.7);
    cairo_fill(cr);
  }
  // Moss along the top, away from the feet.
  for (int i = 0; i < 9; ++i) {
    const double x = random.range(x0 + 0.05 * w, x1 - 0.05 * w);
    // Tests the middle of a patch, which may itself reach 0.06 of the width, so moss stays at
    // least 0.02, about 20 pixels, from the middle of the feet. Skipped patches are not replaced.
    if (std::abs(x - fc) < 0.08 * w) continue;
    ellipsePath(cr, x, surface(x) + 0.012 * h, random.range(0.03, 0.06) * w, 0.016 * h, 0);
    source(cr, hex(0x6e8f6e), 0.9);
    cairo_fill(cr);
  }
}

}  // namespace

// Names and sizes here have to agree with the skins: writeAll stops on a name without a partner,
// and writePicture refuses a different size.
void addTwilightDrawings(std::vector<Drawing>& out, const std::map<std::string, SkinPoint>& beaks) {
  out.push_back({"skin_twilight_decor_arch", 611, 760, PictureKind::decoration, arch});
  out.push_back(
      {"skin_twilight_branch_top_left", 900, 922, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         // Created inside the lambda, so each rendering starts from the same state and grows the
         // same branch.
         Random random(900);
         Spray s;
         s.leaves = {hex(0x7d6a9a), hex(0x6c5f8a), hex(0x8f7fb0)};
         s.stem = hex(0x5a4a5e);
         s.stems = 3;
         s.angleFrom = 0.2;
         s.angleTo = 1.35;
         s.blossoms = {hex(0xe8cfdc), hex(0xf3e6ef)};
         spray(cr, w, h, s, random);
       }});
  // The fallback applies when no song gives this bird a beak. Points are fractions of the picture,
  // so 0.44, 0.42 lies near pixel 430, 271. Rock and bird share the point and the picture size,
  // which lines them up when one is laid over the other.
  const auto beak = beaks.count("skin_twilight_bluebird") ? beaks.at("skin_twilight_bluebird") : SkinPoint{0.44, 0.42};
  out.push_back({"skin_twilight_rock", 978, 645, PictureKind::decoration,
                 [beak](cairo_t* cr, double w, double h) { rock(cr, w, h, beak); }});
  out.push_back({"skin_twilight_bluebird", 978, 645, PictureKind::decoration, [beak](cairo_t* cr, double w, double h) {
                   BirdStyle s;
                   s.body = hex(0x5874ae);
                   s.wing = hex(0x435c92);
                   s.belly = hex(0xf0e6dc);
                   s.beak = hex(0x3d2b47);
                   s.breast = true;
                   s.breastColour = hex(0xc98a5a);
                   bird(cr, s, beak.x * w, beak.y * h, kBluebirdHead * w);
                 }});
  addSpots(out,
           {{"skin_twilight_decor_spot_top_left", 574, 720, 0xd9c6e0, 0xc7aed3},
            {"skin_twilight_decor_spot_top_right", 679, 720, 0xc9d0ea, 0xb2bcdf},
            {"skin_twilight_decor_spot_bottom_left", 708, 720, 0xe8cfdc, 0xdcb6c9},
            {"skin_twilight_decor_spot_bottom_right", 580, 720, 0xd3c4e6, 0xbfaadb},
            {"skin_twilight_decor_spot_player", 696, 720, 0xcdbfd6, 0xb9a6c6}},
           0xefe3ec, -0.3);
  Drawing tile{"skin_twilight_paper_tile", 1254, 1254, PictureKind::tile,
               [](cairo_t* cr, double w, double h) { paperTile(cr, w, h, hex(0xf0e4ee), hex(0xa88fa8), 2713); }};
  // Weaker and much coarser than the default grain. The settings must be changed before push_back,
  // which stores a copy.
  tile.grain = 0.035;
  tile.grainCell = 64;
  out.push_back(tile);
  Drawing strip{"skin_twilight_home_lavender", 1400, 271, PictureKind::strip, [](cairo_t* cr, double w, double h) {
                  const double ground = 0.86 * h;
                  Random random(271);
                  const Rgb flowers[] = {hex(0x8c7fb5), hex(0x9d8fc4), hex(0x7a6aa8), hex(0xa99bd0)};
                  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                  // Clumps of stems, drawn again a width to each side so the
                  // strip meets itself.
                  for (int clump = 0; clump < 40; ++clump) {
                    // Each clump keeps to its own slot of 35 pixels and lands between 20 and 80
                    // percent of it, so the first stands between columns 7 and 28. That looks
                    // loose without leaving wide gaps.
                    const double x = (clump + random.range(0.2, 0.8)) * w / 40;
                    const int stems = 7 + static_cast<int>(random.bits() % 5);
                    for (int s = 0; s < stems; ++s) {
                      // All random choices for a stem are made before the three copies are drawn.
                      // Drawing numbers inside that loop would make the copies differ and break
                      // the join at the edges.
                      const double lean = random.range(-0.45, 0.45), tall = random.range(0.35, 0.75) * h;
                      const double ex = x + std::sin(lean) * tall, ey = ground - std::cos(lean) * tall;
                      const Rgb flower = flowers[random.bits() % std::size(flowers)];
                      // A stem can lean some 88 pixels sideways and so cross an edge. If its tip
                      // lies at column 1420, the copy shifted by -1400 shows it at column 20.
                      for (double dx : {-w, 0.0, w}) {
                        cairo_move_to(cr, x + dx, ground + 4);
                        cairo_curve_to(cr, x + dx, ground - tall * 0.3, ex + dx, ey + tall * 0.3, ex + dx, ey);
                        source(cr, hex(0x7a8f6a));
                        cairo_set_line_width(cr, 3);
                        cairo_stroke(cr);
                        // Seven florets run down from the tip over roughly the top quarter of the
                        // stem, alternating two shades and shrinking from radii of 5.5 by 7.5 to
                        // about 4.2 by 5.8.
                        for (int k = 0; k < 7; ++k) {
                          const double f = k / 7.0;
                          const double px = ex + dx - std::sin(lean) * tall * 0.32 * f;
                          const double py = ey + std::cos(lean) * tall * 0.32 * f;
                          ellipsePath(cr, px, py, 5.5 - f * 1.5, 7.5 - f * 2, lean);
                          source(cr, k % 2 ? flower : lighter(flower, 0.2));
                          cairo_fill(cr);
                        }
                      }
                    }
                  }
                  // The soil goes on last to bury the stem ends, which start 4 pixels below the
                  // ground line. It overshoots both sides and shades only from top to bottom, so
                  // its left and right edges match.
                  cairo_rectangle(cr, -1, ground, w + 2, h - ground);
                  cairo_pattern_t* soil = cairo_pattern_create_linear(0, ground, 0, h);
                  stop(soil, 0, hex(0x6f7f5c));
                  stop(soil, 1, hex(0x55624a));
                  cairo_set_source(cr, soil);
                  cairo_fill(cr);
                }};
  strip.grainCell = 10;
  out.push_back(strip);
}

}  // namespace chorvale::skin_art
