// Paper: a sunny garden on warm paper. The sun, sprays of leaves, a branch
// with a perching bird in eleven colourings, five small animals, soft paint
// spots, the paper itself and a strip of hills.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "art_kit.hpp"
#include "skin_art.hpp"

namespace chorvale::skin_art {

namespace {

constexpr double kPi = std::numbers::pi;

// The suffix completes two picture names, the bird's and the branch's, so one entry gives a
// matching pair. The bird style goes to the bird picture and the leaf colour to the branch picture
// only.
struct Variant {
  const char* suffix;
  BirdStyle bird;
  Rgb leaf;
};

// The eleven colourings in the skins' variant order; the branch's leaves
// take the bird's colour.
std::vector<Variant> variants() {
  // Sets only the four colours that the variants differ in. The other fields of the style keep
  // their own defaults unless a caller changes them afterwards, as the robin and the swallow do
  // below.
  auto plain = [](std::uint32_t body, std::uint32_t wing, std::uint32_t belly, std::uint32_t beak) {
    BirdStyle s;
    s.body = hex(body);
    s.wing = hex(wing);
    s.belly = hex(belly);
    s.beak = hex(beak);
    return s;
  };
  BirdStyle robin = plain(0x7d6553, 0x5e4b3d, 0xefe3d2, 0x4a3a30);
  robin.breast = true;
  robin.breastColour = hex(0xd9733f);
  BirdStyle swallow = plain(0x2f3f66, 0x1f2a47, 0xf3ece0, 0x2a2420);
  swallow.breast = true;
  swallow.breastColour = hex(0xb4593f);
  swallow.tail = 1.25;
  return {
      {"", plain(0x9a7b5a, 0x6e5440, 0xe8dcc6, 0xd09a4a), hex(0x6e8f63)},
      {"_blue", plain(0x4e80b8, 0x3c6797, 0xdfe8f2, 0xd8a04c), hex(0x5f8f92)},
      {"_sage", plain(0x8fa37e, 0x6e8458, 0xeef0e2, 0xc99a52), hex(0x8fa37e)},
      {"_rose", plain(0xc77f86, 0xa05f68, 0xf4dfe0, 0xd49a4e), hex(0xc4848d)},
      {"_cream", plain(0xe3d2ae, 0xbfa77e, 0xfbf5e8, 0xc98d45), hex(0xb3ad7a)},
      {"_robin", robin, hex(0xc0803e)},
      {"_swallow", swallow, hex(0x3f6f6a)},
      {"_white", plain(0xf2efea, 0xd4cdc2, 0xffffff, 0xe0a040), hex(0xa5b0a0)},
      {"_green", plain(0x6e9a4f, 0x4f7a3a, 0xe4eccf, 0xd6a54e), hex(0x5e8f3f)},
      {"_pink", plain(0xe2a3bd, 0xc27b9b, 0xfbe6ee, 0xd69a52), hex(0xd08aa6)},
      {"_sky", plain(0x8ab4dd, 0x6e97c4, 0xeef4fa, 0xd8a24e), hex(0x78a6c8)},
  };
}

// Shared by the bird drawing and the branch drawing, which are separate pictures laid out from the
// same beak point. Both must use the same radius, or the feet worked out for the branch would no
// longer be where the bird has them. At a width of 978 it comes to about 64.5 pixels.
constexpr double kBirdHead = 0.066;  // head radius over the picture's width

// The bough under the bird's feet, with leaves of the variant's colour.
void branch(cairo_t* cr, double w, double h, SkinPoint beak, Rgb leafColour, Random& random) {
  // The beak comes in as fractions of the picture, so it is scaled here just as it is for the
  // bird. The feet then fix the height of the bough and the place its twigs are measured from.
  const double r = kBirdHead * w;
  const Feet feet = birdFeet(beak.x * w, beak.y * h, r);
  const double fc = (feet.left + feet.right) / 2, top = feet.bottom;
  // The tip starts 0.34 of the width left of the feet, but never nearer the left edge than 0.03 of
  // the width. The right end lies 12 pixels outside the picture, so the bough runs off the edge
  // and shows no cut end.
  const double x0 = std::max(0.03 * w, fc - 0.34 * w), x1 = w + 12;
  // Grows evenly from 0.02 of the height at the tip to 0.055 at the right end. For a height of 563
  // that is about 11 to 31 pixels.
  auto thick = [&](double x) { return h * (0.02 + 0.035 * (x - x0) / (x1 - x0)); };
  // Half the thickness is added at the feet so that the upper edge there is exactly at the feet's
  // bottom. Away from them the square term bends the bough down and the linear term tilts it: 0.3
  // of the width to the right it lies 0.048 of the height lower, but the same distance to the left
  // only 0.006 lower.
  auto centre = [&](double x) {
    const double u = (x - fc) / w;
    return top + thick(fc) / 2 + 0.3 * h * u * u + 0.07 * h * u;
  };
  // Twigs and leaves behind the bough.
  const Rgb bark = hex(0x8a6d52);
  // The start is an offset from the middle of the feet and the length a share of the picture's
  // width. Angles are in radians with y growing downwards, so a negative one points up: -0.95
  // rises to the right and 2.4 hangs to the left.
  struct Twig {
    double at, angle, length;
  };
  // Up and away behind the bird, and short ones hanging under the bough,
  // kept clear of the picture's foot.
  const Twig twigs[] = {{-0.27, -2.5, 0.13}, {-0.17, 2.4, 0.06}, {0.2, -0.95, 0.15},
                        {0.33, -1.45, 0.13}, {0.41, 0.55, 0.07}, {0.27, 1.3, 0.05}};
  const double floor = h - 6;
  // A leaf gets eight tries, each 0.8 the size of the one before, so the last is about 0.21 of the
  // size asked for. If that is still too low, nothing is drawn; this is also what happens to a
  // leaf whose base already lies under the floor, since shrinking cannot raise the base.
  auto fitLeaf = [&](double x, double y, double angle, double length, double half, Rgb colour) {
    // Shrinks a leaf that would reach past the foot of the picture.
    for (int tries = 0; tries < 8; ++tries) {
      // The lower of base and tip, plus an allowance for the leaf's half width. The cosine makes
      // that allowance full for a level leaf and nearly nothing for an upright one, whose width
      // spreads sideways.
      const double lowest = std::max(y, y + std::sin(angle) * length) + half * 1.2 * std::abs(std::cos(angle));
      if (lowest <= floor) {
        leaf(cr, x, y, angle, length, half, colour);
        return;
      }
      length *= 0.8;
      half *= 0.8;
    }
  };
  for (const auto& t : twigs) {
    // The clamp keeps a twig's foot on the visible bough when the feet are close to a side. The
    // height is taken from the clamped x, so the twig still starts on the centre line.
    const double x = std::clamp(fc + t.at * w, x0 + 0.04 * w, w * 0.97), y = centre(x);
    double length = t.length * w;
    // Only hanging twigs are shortened, and the test also keeps the divisor above zero. With a
    // width of 978, a floor at 557 and a start at 500, the twig at angle 1.3 has 37.4 pixels of
    // drop left, so its length falls from 48.9 to about 38.9.
    if (std::sin(t.angle) > 0) length = std::min(length, std::max(0.0, floor - 0.02 * w - y) / std::sin(t.angle));
    // Drops a twig that has become a stub, including one cut to zero length above. A dropped twig
    // takes no random numbers, so the leaves and bark lines after it come out differently than if
    // it had been drawn.
    if (length < 0.02 * w) continue;
    const double ex = x + std::cos(t.angle) * length, ey = y + std::sin(t.angle) * length;
    // Four points of a cubic curve, as x and y pairs. The third point has the same height as the
    // last, so the twig leaves the bough at a slope and levels out at its tip.
    const double curve[8] = {x, y, x + (ex - x) * 0.3, y + (ey - y) * 0.5, x + (ex - x) * 0.7, ey, ex, ey};
    taperedStroke(cr, curve, h * 0.014, h * 0.005, darker(bark, 0.05));
    // The leaf bases lie on the straight line between the twig's ends, not on its curve. The
    // middle leaf turns to the other side, and the one at the tip is tinted towards a lighter
    // colour where the other two go darker.
    for (double k : {0.45, 0.75, 1.0}) {
      const double lx = x + (ex - x) * k, ly = y + (ey - y) * k;
      const double side = k == 0.75 ? -1 : 1;
      fitLeaf(lx, ly, t.angle + side * random.range(0.5, 0.8), w * random.range(0.1, 0.13), w * 0.045,
              mix(leafColour, k == 1.0 ? lighter(leafColour, 0.5) : darker(leafColour, 0.5), 0.25));
    }
  }
  // The bough itself, tapering to its tip on the left.
  constexpr int kSteps = 80;
  cairo_new_path(cr);
  // The outline runs along the upper edge to the right and back along the lower edge, so both
  // loops must keep their directions. It ends below the tip, which is where the closing arc
  // begins; the arc then goes round the left side to the upper edge.
  for (int i = 0; i <= kSteps; ++i) {
    const double x = x0 + (x1 - x0) * i / kSteps;
    cairo_line_to(cr, x, centre(x) - thick(x) / 2);
  }
  for (int i = kSteps; i >= 0; --i) {
    const double x = x0 + (x1 - x0) * i / kSteps;
    cairo_line_to(cr, x, centre(x) + thick(x) / 2);
  }
  cairo_arc(cr, x0, centre(x0), thick(x0) / 2, kPi / 2, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, top - h * 0.01, 0, top + h * 0.08);
  stop(shade, 0, lighter(bark, 0.2));
  stop(shade, 0.5, bark);
  stop(shade, 1, darker(bark, 0.3));
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  // Bark lines along it.
  source(cr, darker(bark, 0.35), 0.7);
  cairo_set_line_width(cr, 1.6);
  for (int line = 0; line < 7; ++line) {
    // The start is held back from both ends so that the line stays on the bough: at most it
    // reaches 0.85 + 0.12 = 0.97 of the width. The offset below is at most 0.3 of the thickness
    // from the centre, while the edges are at 0.5.
    const double from = random.range(x0 + 0.03 * w, w * 0.85), len = random.range(0.05, 0.12) * w;
    const double off = random.range(-0.3, 0.3);
    for (double x = from; x < from + len; x += 6) {
      const double y = centre(x) + off * thick(x);
      if (x == from)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
  }
  // Two leaves in front at the right end.
  fitLeaf(w * 0.9, centre(w * 0.9), -2.2, w * 0.12, w * 0.045, lighter(leafColour, 0.1));
  // Unlike the twigs, these leaves are placed by the picture's width and not by the feet. They
  // come after the bough so that they cover it, and this one points downwards, so it is the one
  // most likely to be shrunk at the floor.
  fitLeaf(w * 0.94, centre(w * 0.94), 0.9, w * 0.11, w * 0.04, leafColour);
  fitLeaf(w * 0.82, centre(w * 0.82), -1.75, w * 0.12, w * 0.045, darker(leafColour, 0.08));
  fitLeaf(w * 0.72, centre(w * 0.72), -1.2, w * 0.11, w * 0.042, leafColour);
}

void sun(cairo_t* cr, double w, double h) {
  const double cx = w / 2, cy = h / 2, s = std::min(w, h);
  // Rays: rounded petals around the disc.
  for (int i = 0; i < 14; ++i) {
    // An even number of rays lets long and short ones alternate all the way round. The petals
    // start at 0.29 of the size from the centre, just outside the disc's 0.27, and the longer ones
    // reach 0.48, which keeps them inside the picture's half width of 0.5.
    const double a = 2 * kPi * i / 14 + 0.1;
    const double len = s * (i % 2 ? 0.15 : 0.19);
    leafPath(cr, cx + std::cos(a) * s * 0.29, cy + std::sin(a) * s * 0.29, a, len, s * 0.035);
    // The gradient is centred on the sun and not on the ray, so all the petals deepen with the
    // same distance from the middle, whatever their length.
    cairo_pattern_t* ray = cairo_pattern_create_radial(cx, cy, s * 0.28, cx, cy, s * 0.5);
    stop(ray, 0, hex(0xf3c260));
    stop(ray, 1, hex(0xeaa54a));
    cairo_set_source(cr, ray);
    cairo_fill(cr);
    cairo_pattern_destroy(ray);
  }
  // The disc: one even colour at the middle, deepening to the rim.
  cairo_arc(cr, cx, cy, s * 0.27, 0, 2 * kPi);
  // Inside the inner circle the gradient holds its first colour, which gives the even middle. At
  // 889 pixels that circle is about 89 in radius and the disc 240.
  cairo_pattern_t* disc = cairo_pattern_create_radial(cx, cy, s * 0.1, cx, cy, s * 0.27);
  stop(disc, 0, hex(0xf7d774));
  stop(disc, 0.7, hex(0xf3c862));
  stop(disc, 1, hex(0xe9ae4c));
  cairo_set_source(cr, disc);
  cairo_fill(cr);
  cairo_pattern_destroy(disc);
  cairo_arc(cr, cx, cy, s * 0.255, 0, 2 * kPi);
  source(cr, hex(0xdf9c43), 0.6);
  cairo_set_line_width(cr, s * 0.008);
  cairo_stroke(cr);
}

// Sets only the colours of the spray. The callers add the number of stems and the angles before
// they paint it.
Spray leafSpray(std::vector<std::uint32_t> colours, std::uint32_t stem) {
  Spray s;
  for (auto c : colours) s.leaves.push_back(hex(c));
  s.stem = hex(stem);
  return s;
}

// Draws three rings of 27 spikes over the upper half of an ellipse, since angles from pi to twice
// pi lie above the centre when y grows downwards. Each ring is 0.18 smaller and is turned by a
// third of a step, so its spikes stand in the gaps of the last one and overlap it.
void hedgehogSpikes(cairo_t* cr, double cx, double cy, double rx, double ry, Random& random) {
  for (int ring = 0; ring < 3; ++ring)
    for (int i = 0; i <= 26; ++i) {
      const double a = kPi + kPi * (i + ring * 0.33) / 26;
      const double k = 1 - ring * 0.18;
      const double bx = cx + std::cos(a) * rx * k, by = cy + std::sin(a) * ry * k;
      const double len = rx * random.range(0.2, 0.28);
      // Taking 0.35 from the angle leans the spikes anticlockwise, so those at the top point a
      // little to the left, the side the face is on.
      const double tx = bx + std::cos(a - 0.35) * len, ty = by + std::sin(a - 0.35) * len;
      const double nx = -std::sin(a) * rx * 0.05, ny = std::cos(a) * rx * 0.05;
      cairo_move_to(cr, bx - nx, by - ny);
      cairo_line_to(cr, tx, ty);
      cairo_line_to(cr, bx + nx, by + ny);
      cairo_close_path(cr);
      source(cr, ring % 2 ? hex(0x6e5a44) : hex(0x8a7058));
      cairo_fill(cr);
    }
}

// The order of the shapes is their depth: the tail goes first so that the body covers its root,
// and the head covers the foot of the ears. The head's two radii are both measured by the width,
// so its roundness does not change with the picture's proportions.
void squirrel(cairo_t* cr, double w, double h) {
  const Rgb fur = hex(0xc0703f);
  const double tail[8] = {0.6 * w, 0.82 * h, 0.95 * w, 0.75 * h, 0.92 * w, 0.12 * h, 0.7 * w, 0.14 * h};
  taperedStroke(cr, tail, 0.2 * w, 0.1 * w, lighter(fur, 0.1));
  ellipsePath(cr, 0.5 * w, 0.66 * h, 0.16 * w, 0.22 * h, -0.25);
  filled(cr, fur, 0.4 * w, 0.45 * h, 0.6 * w, 0.9 * h);
  ellipsePath(cr, 0.44 * w, 0.7 * h, 0.08 * w, 0.14 * h, -0.2);
  source(cr, hex(0xf0dcc0));
  cairo_fill(cr);
  // Ears, head, paws.
  for (double x : {0.3, 0.4}) {
    cairo_move_to(cr, x * w - 0.04 * w, 0.33 * h);
    cairo_line_to(cr, x * w + 0.005 * w, 0.2 * h);
    cairo_line_to(cr, x * w + 0.04 * w, 0.33 * h);
    cairo_close_path(cr);
    source(cr, darker(fur, 0.15));
    cairo_fill(cr);
  }
  ellipsePath(cr, 0.34 * w, 0.42 * h, 0.11 * w, 0.1 * w, 0);
  filled(cr, fur, 0.25 * w, 0.3 * h, 0.4 * w, 0.52 * h);
  ellipsePath(cr, 0.26 * w, 0.46 * h, 0.05 * w, 0.035 * w, 0.2);
  source(cr, hex(0xf0dcc0));
  cairo_fill(cr);
  eye(cr, 0.31 * w, 0.4 * h, 0.018 * w);
  cairo_arc(cr, 0.225 * w, 0.455 * h, 0.012 * w, 0, 2 * kPi);
  source(cr, hex(0x4a3a30));
  cairo_fill(cr);
  for (double x : {0.36, 0.5}) {
    ellipsePath(cr, x * w, 0.92 * h, 0.06 * w, 0.03 * h, 0);
    source(cr, darker(fur, 0.2));
    cairo_fill(cr);
  }
  ellipsePath(cr, 0.36 * w, 0.6 * h, 0.035 * w, 0.06 * h, 0.5);
  source(cr, darker(fur, 0.1));
  cairo_fill(cr);
}

void fawn(cairo_t* cr, double w, double h, Random& random) {
  const Rgb fur = hex(0xc08a55);
  source(cr, darker(fur, 0.25));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.035 * w);
  // The four legs are gathered into one path and stroked once. They begin at 0.55 of the height,
  // inside the body, which is painted next and hides their upper ends.
  for (double x : {0.4, 0.47, 0.68, 0.75}) {
    cairo_move_to(cr, x * w, 0.55 * h);
    cairo_line_to(cr, x * w + 0.01 * w, 0.93 * h);
  }
  cairo_stroke(cr);
  ellipsePath(cr, 0.58 * w, 0.5 * h, 0.22 * w, 0.13 * h, -0.05);
  filled(cr, fur, 0.4 * w, 0.38 * h, 0.7 * w, 0.65 * h);
  // Neck and head.
  ellipsePath(cr, 0.38 * w, 0.38 * h, 0.06 * w, 0.16 * h, 0.35);
  filled(cr, fur, 0.32 * w, 0.25 * h, 0.42 * w, 0.5 * h);
  ellipsePath(cr, 0.3 * w, 0.24 * h, 0.09 * w, 0.075 * w, -0.3);
  filled(cr, fur, 0.22 * w, 0.15 * h, 0.36 * w, 0.32 * h);
  ellipsePath(cr, 0.22 * w, 0.28 * h, 0.045 * w, 0.03 * w, -0.2);
  source(cr, lighter(fur, 0.3));
  cairo_fill(cr);
  for (double a : {-0.9, -0.4}) {
    ellipsePath(cr, 0.35 * w + std::cos(a) * 0.05 * w, 0.16 * h + std::sin(a) * 0.03 * w, 0.06 * w, 0.025 * w, a);
    source(cr, darker(fur, 0.1));
    cairo_fill(cr);
  }
  eye(cr, 0.28 * w, 0.22 * h, 0.016 * w);
  cairo_arc(cr, 0.185 * w, 0.28 * h, 0.012 * w, 0, 2 * kPi);
  source(cr, hex(0x3a3028));
  cairo_fill(cr);
  // White spots along the back.
  for (int i = 0; i < 11; ++i) {
    // These ranges lie inside the body's ellipse, so the centre of a spot cannot fall beside the
    // fawn. They have to move along with the body.
    const double x = random.range(0.45, 0.75) * w, y = random.range(0.42, 0.52) * h;
    ellipsePath(cr, x, y, 0.012 * w, 0.009 * w, random.range(0, kPi));
    source(cr, hex(0xfff6e6));
    cairo_fill(cr);
  }
  ellipsePath(cr, 0.8 * w, 0.43 * h, 0.03 * w, 0.02 * w, -0.6);
  source(cr, hex(0xfff6e6));
  cairo_fill(cr);
}

void hedgehog(cairo_t* cr, double w, double h, Random& random) {
  // The first coat is larger than the body and shows as a fringe behind it; the second, smaller
  // coat lies on top. Both take from the same generator, so their spike lengths differ.
  hedgehogSpikes(cr, 0.55 * w, 0.86 * h, 0.36 * w, 0.5 * h, random);
  cairo_save(cr);
  // The body is an ellipse centred at 0.86 of the height and would run past the picture's foot.
  // The clip at 0.88 leaves a dome with a flat belly, and the restore ends it before the second
  // coat, the face and the feet.
  cairo_rectangle(cr, 0, 0, w, 0.88 * h);
  cairo_clip(cr);
  ellipsePath(cr, 0.55 * w, 0.86 * h, 0.34 * w, 0.46 * h, 0);
  filled(cr, hex(0x9a7e62), 0.3 * w, 0.4 * h, 0.8 * w, 0.9 * h);
  cairo_restore(cr);
  hedgehogSpikes(cr, 0.56 * w, 0.88 * h, 0.28 * w, 0.36 * h, random);
  // The face, out in front.
  ellipsePath(cr, 0.24 * w, 0.76 * h, 0.12 * w, 0.09 * w, 0.25);
  filled(cr, hex(0xdcc29e), 0.14 * w, 0.68 * h, 0.3 * w, 0.85 * h);
  cairo_arc(cr, 0.12 * w, 0.79 * h, 0.018 * w, 0, 2 * kPi);
  source(cr, hex(0x2a2420));
  cairo_fill(cr);
  eye(cr, 0.23 * w, 0.72 * h, 0.016 * w);
  for (double x : {0.3, 0.6}) {
    ellipsePath(cr, x * w, 0.9 * h, 0.04 * w, 0.02 * h, 0);
    source(cr, hex(0x8a6e54));
    cairo_fill(cr);
  }
}

void fox(cairo_t* cr, double w, double h) {
  const Rgb fur = hex(0xd9793a);
  const double tail[8] = {0.68 * w, 0.62 * h, 0.88 * w, 0.7 * h, 0.96 * w, 0.5 * h, 0.93 * w, 0.3 * h};
  taperedStroke(cr, tail, 0.09 * w, 0.12 * w, fur);
  cairo_arc(cr, 0.93 * w, 0.29 * h, 0.055 * w, 0, 2 * kPi);
  source(cr, hex(0xfbf3e6));
  cairo_fill(cr);
  source(cr, hex(0x4a3a30));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.035 * w);
  for (double x : {0.38, 0.46, 0.6, 0.68}) {
    cairo_move_to(cr, x * w, 0.62 * h);
    cairo_line_to(cr, x * w, 0.92 * h);
  }
  cairo_stroke(cr);
  ellipsePath(cr, 0.53 * w, 0.6 * h, 0.2 * w, 0.13 * h, 0);
  filled(cr, fur, 0.35 * w, 0.45 * h, 0.7 * w, 0.75 * h);
  ellipsePath(cr, 0.36 * w, 0.64 * h, 0.07 * w, 0.09 * h, 0.3);
  source(cr, hex(0xfbf3e6));
  cairo_fill(cr);
  // Head: a wedge with a pointed muzzle and two ears.
  for (double x : {0.26, 0.36}) {
    // The ears come before the head, whose outline then covers their lower edge. The dark inner
    // triangle lies wholly inside the outer one, leaving a rim of fur.
    cairo_move_to(cr, x * w - 0.045 * w, 0.36 * h);
    cairo_line_to(cr, x * w, 0.18 * h);
    cairo_line_to(cr, x * w + 0.045 * w, 0.36 * h);
    cairo_close_path(cr);
    source(cr, darker(fur, 0.1));
    cairo_fill(cr);
    cairo_move_to(cr, x * w - 0.02 * w, 0.3 * h);
    cairo_line_to(cr, x * w, 0.22 * h);
    cairo_line_to(cr, x * w + 0.02 * w, 0.3 * h);
    cairo_close_path(cr);
    source(cr, hex(0x4a3a30));
    cairo_fill(cr);
  }
  cairo_move_to(cr, 0.4 * w, 0.34 * h);
  cairo_curve_to(cr, 0.43 * w, 0.44 * h, 0.38 * w, 0.52 * h, 0.3 * w, 0.52 * h);
  cairo_line_to(cr, 0.13 * w, 0.47 * h);
  cairo_curve_to(cr, 0.17 * w, 0.41 * h, 0.2 * w, 0.35 * h, 0.24 * w, 0.33 * h);
  cairo_close_path(cr);
  filled(cr, fur, 0.2 * w, 0.32 * h, 0.4 * w, 0.52 * h);
  // The pale underside of the muzzle reuses two points of the head's outline, at 0.3, 0.52 and
  // 0.13, 0.47, so that it follows the jaw exactly. Change those points in both places.
  cairo_move_to(cr, 0.3 * w, 0.52 * h);
  cairo_line_to(cr, 0.13 * w, 0.47 * h);
  cairo_line_to(cr, 0.3 * w, 0.44 * h);
  cairo_close_path(cr);
  source(cr, hex(0xfbf3e6));
  cairo_fill(cr);
  cairo_arc(cr, 0.135 * w, 0.468 * h, 0.016 * w, 0, 2 * kPi);
  source(cr, hex(0x2a2420));
  cairo_fill(cr);
  eye(cr, 0.28 * w, 0.4 * h, 0.016 * w);
}

void bunny(cairo_t* cr, double w, double h) {
  const Rgb fur = hex(0xb8a898);
  for (double a : {-0.25, 0.08}) {
    // One number both tilts the ear and shifts it: -0.25 puts its centre at 0.29 of the width and
    // 0.08 at 0.356. The pink inside uses the same shift and tilt, so it stays within the ear.
    ellipsePath(cr, 0.34 * w + a * 0.2 * w, 0.22 * h, 0.045 * w, 0.16 * h, a);
    filled(cr, fur, 0.3 * w, 0.05 * h, 0.4 * w, 0.4 * h);
    ellipsePath(cr, 0.34 * w + a * 0.2 * w, 0.23 * h, 0.02 * w, 0.12 * h, a);
    source(cr, hex(0xe7c4c8));
    cairo_fill(cr);
  }
  ellipsePath(cr, 0.56 * w, 0.7 * h, 0.21 * w, 0.19 * h, 0);
  filled(cr, fur, 0.4 * w, 0.5 * h, 0.75 * w, 0.9 * h);
  cairo_arc(cr, 0.77 * w, 0.68 * h, 0.05 * w, 0, 2 * kPi);
  source(cr, hex(0xfbf8f2));
  cairo_fill(cr);
  ellipsePath(cr, 0.35 * w, 0.5 * h, 0.12 * w, 0.11 * w, 0);
  filled(cr, fur, 0.25 * w, 0.38 * h, 0.45 * w, 0.62 * h);
  ellipsePath(cr, 0.5 * w, 0.89 * h, 0.09 * w, 0.035 * h, 0);
  source(cr, darker(fur, 0.12));
  cairo_fill(cr);
  ellipsePath(cr, 0.4 * w, 0.72 * h, 0.06 * w, 0.09 * h, 0);
  source(cr, lighter(fur, 0.35));
  cairo_fill(cr);
  eye(cr, 0.31 * w, 0.48 * h, 0.018 * w);
  cairo_arc(cr, 0.235 * w, 0.53 * h, 0.013 * w, 0, 2 * kPi);
  source(cr, hex(0xd98a9a));
  cairo_fill(cr);
}

void hills(cairo_t* cr, double w, double h) {
  // The noise and the tree generator have fixed seeds, so the ridges and trees are the same each
  // time the strip is drawn.
  const Noise noise(77);
  // The two frequencies are whole numbers so that both waves finish complete cycles across the
  // width and the ridge meets itself where the strip's ends join. A fraction here would leave a
  // step at the join.
  struct Layer {
    double base, amp;
    int f1, f2;
    Rgb top, bottom;
  };
  const Layer layers[] = {{0.3, 0.12, 3, 7, hex(0xc7d5bd), hex(0xb4c6a8)},
                          {0.5, 0.1, 5, 11, hex(0xa9c095), hex(0x94ad80)},
                          {0.7, 0.08, 4, 9, hex(0x8fab7c), hex(0x7f9c6e)}};
  int index = 0;
  // Layers are painted from the farthest to the nearest, each filled down to the foot, so a later
  // one covers the lower part of those before it. The index also shifts the waves and the noise,
  // which keeps the ridges from running in parallel.
  for (const auto& l : layers) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, h);
    // At the strip's width of 4344 this puts a point every 4 pixels. The two waves can move the
    // ridge by at most 0.85 of the amplitude, which for the first layer means between 0.198 and
    // 0.402 of the height, before the noise is added.
    for (int i = 0; i <= 1086; ++i) {
      const double x = w * i / 1086, u = x / w;
      const double y = h * (l.base - l.amp * (0.55 * std::sin(2 * kPi * l.f1 * u + index) +
                                              0.3 * std::sin(2 * kPi * l.f2 * u + 2 * index) +
                                              0.5 * (noise.fbm(u * 40, index * 5.0, 3, 40, 0) - 0.5)));
      cairo_line_to(cr, x, y);
    }
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, h * (l.base - l.amp), 0, h);
    stop(p, 0, l.top);
    stop(p, 1, l.bottom);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Round trees along the middle hills.
    if (index == 1) {
      Random random(91);
      for (int t = 0; t < 26; ++t) {
        // Each tree has its own slot of a 26th of the width and stays out of the outer tenth on
        // both sides. Neighbours are therefore at least 0.2 of a slot apart, about 33 pixels at
        // full width.
        const double u = (t + random.range(0.1, 0.9)) / 26;
        const double x = u * w;
        // This repeats the ridge's formula and must change together with it, or the trees would
        // float or sink. The added 0.03 of the height sets them slightly below the ridge, and the
        // nearest layer, painted later, may cover them.
        const double y = h * (l.base - l.amp * (0.55 * std::sin(2 * kPi * l.f1 * u + index) +
                                                0.3 * std::sin(2 * kPi * l.f2 * u + 2 * index) +
                                                0.5 * (noise.fbm(u * 40, index * 5.0, 3, 40, 0) - 0.5))) +
                         h * 0.03;
        const double r = h * random.range(0.04, 0.07);
        // Again a width to each side, so a tree on the edge shows whole.
        for (const double tx : {x - w, x, x + w}) {
          source(cr, hex(0x7a6a54));
          // The trunk reaches from 0.6 of the radius above the base to 0.3 below it. The crown
          // ends 0.2 above the base, so it overlaps the trunk by 0.4 and hides its top.
          cairo_rectangle(cr, tx - r * 0.12, y - r * 0.6, r * 0.24, r * 0.9);
          cairo_fill(cr);
          cairo_arc(cr, tx, y - r * 1.2, r, 0, 2 * kPi);
          filled(cr, hex(0x7f9c6e), tx - r, y - 2 * r, tx + r, y);
        }
      }
    }
    ++index;
  }
}

void spots(std::vector<Drawing>& out) {
  const Rgb edge = hex(0xf6f0e5);
  const SpotPicture list[] = {{"skin_paper_decor_spot_top_left", 791, 695, 0xc9d9ec, 0xb2c7e0},
                              {"skin_paper_decor_spot_top_right", 398, 635, 0xe8cdd6, 0xdcb3c2},
                              {"skin_paper_decor_spot_right", 599, 771, 0xd6e0cc, 0xbfceb2},
                              {"skin_paper_decor_spot_bottom_left", 764, 640, 0xefdcbc, 0xe3c79c},
                              {"skin_paper_decor_spot_player", 776, 723, 0xd5d3ea, 0xbdbadb}};
  for (const auto& s : list)
    out.push_back({s.name, s.w, s.h, PictureKind::decoration, [s, edge](cairo_t* cr, double w, double h) {
                     // The seed comes from the picture's name, so a spot looks the same whether it
                     // is drawn alone or with the others, and moving it in the list changes
                     // nothing.
                     Random random(seedOf(s.name));
                     const Noise noise(seedOf(s.name));
                     paintSpot(cr, noise, w * 0.47, h * 0.48, w * 0.37, h * 0.37, hex(s.core), edge, hex(s.bloom),
                               random);
                     // A second, paler wash laid half over the first.
                     const Noise second(seedOf(s.name) + 1);
                     paintSpot(cr, second, w * 0.6, h * 0.6, w * 0.24, h * 0.22, mix(hex(s.core), edge, 0.35), edge,
                               hex(s.core), random, 0.5);
                   }});
  out.push_back(
      {"skin_paper_decor_spot_bottom", 2172, 214, PictureKind::decoration, [edge](cairo_t* cr, double w, double h) {
         Random random(2172);
         const std::uint32_t cores[] = {0xc9d9ec, 0xe8cdd6, 0xd6e0cc, 0xefdcbc, 0xd5d3ea};
         // There are six spots for five colours, so the last repeats the first one's. The centres
         // are 0.16 of the width apart and the radius is 0.085, so neighbours overlap a little and
         // the row spans 0.015 to 0.985.
         for (int i = 0; i < 6; ++i) {
           const Noise noise(500 + i);
           const Rgb core = hex(cores[i % 5]);
           paintSpot(cr, noise, w * (0.1 + 0.16 * i), h * random.range(0.5, 0.6), w * 0.085,
                     h * random.range(0.3, 0.38), core, edge, darker(core, 0.08), random);
         }
       }});
}

}  // namespace

void addPaperDrawings(std::vector<Drawing>& out, const std::map<std::string, SkinPoint>& beaks) {
  // Beak points are looked up by the bird picture's name. A name that is not in the map gets a
  // point near the upper left, 0.1 across and 0.3 down, so the pair can still be drawn.
  auto beakOf = [&](const std::string& name) {
    const auto it = beaks.find(name);
    return it == beaks.end() ? SkinPoint{0.1, 0.3} : it->second;
  };
  Drawing sunDrawing{"skin_paper_decor_sun", 889, 889, PictureKind::decoration, sun};
  // The middle keeps the sun's own colour: no grain there.
  sunDrawing.grainWeight = [](int x, int y) {
    // The distance is in pixels from the middle of an 889 picture, so these numbers must follow if
    // the size changes. The weight is 0 up to 120 pixels, 0.5 at 160 and 1 from 200 on, which lets
    // the grain fade in before the disc's rim at 240.
    const double d = std::hypot(x - 444.5, y - 444.5);
    return std::clamp((d - 120) / 80, 0.0, 1.0);
  };
  out.push_back(sunDrawing);

  struct LeafSet {
    const char* name;
    std::vector<std::uint32_t> colours;
    std::uint32_t stem;
    bool right;
  };
  const LeafSet leafSets[] = {
      {"skin_paper_decor_leaf_top_left", {0x7fa36a, 0x6e8f63, 0x93b27a}, 0x7a6a4f, false},
      {"skin_paper_decor_leaf_top_left_rose", {0xd59aa3, 0xc47f8c, 0xe2b4b8}, 0x8a6a5f, false},
      {"skin_paper_decor_leaf_top_left_sage", {0xa3b596, 0x8fa37e, 0xb8c6a8}, 0x7d7a62, false},
      {"skin_paper_decor_leaf_top_right", {0x7fa36a, 0x6e8f63, 0x93b27a}, 0x7a6a4f, true},
      {"skin_paper_decor_leaf_top_right_olive", {0x9a9a5a, 0x848a4c, 0xb0ab6c}, 0x6e6240, true},
  };
  for (const auto& set : leafSets)
    out.push_back({set.name, 920, 920, PictureKind::decoration, [set](cairo_t* cr, double w, double h) {
                     Random random(seedOf(set.name));
                     if (set.right) {
                       // Together these two calls turn x into w - x, so the same spray grows from
                       // the right side. The order matters: scaling first would send the picture
                       // off the left edge.
                       cairo_translate(cr, w, 0);
                       cairo_scale(cr, -1, 1);
                     }
                     Spray s = leafSpray(set.colours, set.stem);
                     s.stems = 4;
                     s.angleFrom = 0.15;
                     s.angleTo = 1.4;
                     spray(cr, w, h, s, random);
                   }});
  out.push_back(
      {"skin_paper_decor_leaf_bottom", 1240, 760, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         Random random(1240);
         // Turns y into h - y, so the spray that would start at the top starts at the foot
         // instead.
         cairo_translate(cr, 0, h);
         cairo_scale(cr, 1, -1);
         Spray s = leafSpray({0x7fa36a, 0x6e8f63, 0x93b27a}, 0x7a6a4f);
         s.stems = 3;
         s.angleFrom = 0.2;
         s.angleTo = 1.1;
         s.reach = 1.15;
         s.leafLength = 0.3;
         s.spacing = 0.16;
         spray(cr, w, h, s, random);
       }});

  int index = 0;
  for (const auto& v : variants()) {
    const std::string birdName = std::string("skin_paper_decor_bird") + v.suffix;
    const std::string branchName = std::string("skin_paper_decor_branch") + v.suffix;
    // The bird and its branch take the same point, looked up once under the bird's name. This is
    // what makes the feet meet the bough when the two pictures are laid over each other.
    const SkinPoint beak = beakOf(birdName);
    out.push_back({birdName, 978, 563, PictureKind::decoration, [v, beak](cairo_t* cr, double w, double h) {
                     bird(cr, v.bird, beak.x * w, beak.y * h, kBirdHead * w);
                   }});
    // The index is copied in because it goes on counting after the drawing is stored. It gives the
    // branches the seeds 978 to 988, so putting a variant in the middle of the list also changes
    // the leaves and bark of the ones after it.
    out.push_back({branchName, 978, 563, PictureKind::decoration, [v, beak, index](cairo_t* cr, double w, double h) {
                     Random random(978 + index);
                     branch(cr, w, h, beak, v.leaf, random);
                   }});
    ++index;
  }

  out.push_back({"skin_paper_decor_animal_squirrel", 600, 480, PictureKind::decoration, squirrel});
  out.push_back(
      {"skin_paper_decor_animal_fawn", 600, 480, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         // A new generator with a fixed seed is made inside the drawing, so the spots do not
         // depend on what was painted before. The animals without random parts are passed directly
         // as functions.
         Random random(6);
         fawn(cr, w, h, random);
       }});
  out.push_back(
      {"skin_paper_decor_animal_hedgehog", 600, 480, PictureKind::decoration, [](cairo_t* cr, double w, double h) {
         Random random(7);
         hedgehog(cr, w, h, random);
       }});
  out.push_back({"skin_paper_decor_animal_fox", 600, 480, PictureKind::decoration, fox});
  out.push_back({"skin_paper_decor_animal_bunny", 600, 480, PictureKind::decoration, bunny});

  spots(out);

  Drawing paper{"skin_paper_home_paper", 1254, 1254, PictureKind::tile,
                [](cairo_t* cr, double w, double h) { paperTile(cr, w, h, hex(0xf7f1e6), hex(0xb9a98e), 1254); }};
  paper.grain = 0.035;
  paper.grainCell = 64;
  out.push_back(paper);

  // The grain weight set below is 1 down to row 210, 0.5 at row 225 and 0 from row 240 to the foot
  // at 266. Those rows are plain pixel numbers and must move if the strip's height changes.
  Drawing strip{"skin_paper_home_hills", 4344, 266, PictureKind::strip, hills};
  // The ground along the bottom is one even colour, so the strip's foot
  // reads the same wherever it is cut.
  strip.grainWeight = [](int, int y) { return std::clamp((240.0 - y) / 30.0, 0.0, 1.0); };
  strip.grainCell = 24;
  out.push_back(strip);
}

}  // namespace chorvale::skin_art
