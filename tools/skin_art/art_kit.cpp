/*
 * Draws the shared shapes and textures of the artwork onto a cairo context owned by the caller.
 * The path functions only append an outline to the current path, while the painting functions set
 * a source and fill or stroke, which consumes that path. Larger shapes are built from smaller
 * ones: spray() lays its stems with taperedStroke(), then covers them with leaf() and blossom(),
 * and paintSpot() fills outlines that blobPath() bends with Noise. Noise depends only on seed and
 * position, but Random advances with each draw, so the order of its calls is part of the picture.
 * grain() works on the pixels of an image surface instead of through a context.
 */
#include "art_kit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace chorvale::skin_art {

namespace {
constexpr double kPi = std::numbers::pi;

// Each step can be undone, so two different inputs never give the same output. Zero maps to zero,
// but Random::bits() adds its increment before mixing, so a seed of 0 does not start with a zero.
std::uint64_t mixBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The % operator keeps the sign of v, so negative cells need the correction: with period 8, -1
// gives -1 % 8 = -1 and then 7. A period of zero or less means no repetition and returns v
// unchanged.
long wrapped(long v, int period) {
  if (period <= 0) return v;
  const long m = v % period;
  return m < 0 ? m + period : m;
}

// The slope is zero at t = 0 and t = 1, so neighbouring noise cells join without a visible crease
// along the lattice lines.
double smooth(double t) { return t * t * (3 - 2 * t); }
}  // namespace

Rgb hex(std::uint32_t rgb) { return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0}; }

// t is not clamped: 0 gives a, 1 gives b, and values outside that range run past the two colours.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

void source(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void stop(cairo_pattern_t* p, double at, Rgb c, double alpha) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, alpha);
}

std::uint64_t Random::bits() {
  state_ += 0x9e3779b97f4a7c15ull;
  return mixBits(state_);
}

// The shift keeps 53 bits, as many as a double holds exactly, and the divisor is 2^53. The largest
// result is therefore (2^53 - 1) / 2^53, just under 1.
double Random::next() { return static_cast<double>(bits() >> 11) / 9007199254740992.0; }

// FNV-1a over the bytes of the name. Reading them as unsigned char matters: a signed char above
// 127 would be sign-extended before the xor and give another seed on platforms where char is
// signed.
std::uint64_t seedOf(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Hashes a lattice corner to a fixed value in [0, 1). The two axes use different multipliers, so
// (1, 2) and (2, 1) get different keys, and the casts let negative coordinates wrap in a defined
// way.
double Noise::lattice(long x, long y) const {
  const auto key = seed_ ^ (static_cast<std::uint64_t>(x) * 0x9e3779b97f4a7c15ull) ^
                   (static_cast<std::uint64_t>(y) * 0xc2b2ae3d27d4eb4full);
  return static_cast<double>(mixBits(key) >> 11) / 9007199254740992.0;
}

double Noise::at(double x, double y, int periodX, int periodY) const {
  // floor() and not a plain cast, which would round toward zero: x = -0.25 belongs to cell -1 with
  // fraction 0.75, not to cell 0 with a negative fraction.
  const double fx = std::floor(x), fy = std::floor(y);
  const long ix = static_cast<long>(fx), iy = static_cast<long>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  // Both corners are wrapped separately. With a period of 4, x = 3.5 blends columns 3 and 0, and x
  // = 4 reads column 0 again, so the values match on both sides of the seam.
  const long x0 = wrapped(ix, periodX), x1 = wrapped(ix + 1, periodX);
  const long y0 = wrapped(iy, periodY), y1 = wrapped(iy + 1, periodY);
  const double a = lattice(x0, y0), b = lattice(x1, y0), c = lattice(x0, y1), d = lattice(x1, y1);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Dividing by the summed weights keeps the result in [0, 1]: three octaves weigh 1 + 0.5 + 0.25 =
// 1.75. At least one octave is needed, since none would divide zero by zero.
double Noise::fbm(double x, double y, int octaves, int periodX, int periodY) const {
  double sum = 0, weight = 0, amplitude = 1, frequency = 1;
  for (int i = 0; i < octaves; ++i) {
    // The offsets keep the octaves from lining up on the same lattice corners. They do not disturb
    // the repeat, because a shift leaves a period alone. The period has to grow with the
    // frequency: 20 cells in the first octave become 40 in the second over the same distance, and
    // 0 stays 0.
    sum += amplitude * at(x * frequency + i * 17.3, y * frequency + i * 31.7, periodX * static_cast<int>(frequency),
                          periodY * static_cast<int>(frequency));
    weight += amplitude;
    amplitude /= 2;
    frequency *= 2;
  }
  return sum / weight;
}

// Builds a unit circle under a changed matrix. The matrix is restored before anyone strokes, so a
// later pen keeps its even width, while the path itself survives cairo_restore(). Neither radius
// may be zero, as cairo rejects a matrix that cannot be inverted.
void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry, double angle) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  cairo_scale(cr, rx, ry);
  // Without a new sub-path cairo_arc() would draw a line from the current point to the start of
  // the circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void leafPath(cairo_t* cr, double x, double y, double angle, double length, double halfWidth) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 0, 0);
  // The control points lie outside the curve, so the leaf never gets as wide as halfWidth: halfway
  // along, the edge is 0.375 * (1.25 + 1.05) = 0.86 of it from the axis.
  cairo_curve_to(cr, length * 0.22, -halfWidth * 1.25, length * 0.68, -halfWidth * 1.05, length, 0);
  cairo_curve_to(cr, length * 0.68, halfWidth * 1.05, length * 0.22, halfWidth * 1.25, 0, 0);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void blobPath(cairo_t* cr, const Noise& noise, double cx, double cy, double rx, double ry, double wobble,
              double angle) {
  constexpr int kSteps = 96;
  cairo_new_sub_path(cr);
  for (int i = 0; i <= kSteps; ++i) {
    const double a = 2 * kPi * i / kSteps;
    // Around a circle of the noise so the outline closes on itself.
    const double n = noise.fbm(3 + 1.6 * std::cos(a), 3 + 1.6 * std::sin(a), 3) - 0.5;
    // n lies within half a unit of zero, so the radius factor stays between 1 - wobble and 1 +
    // wobble; a wobble of 0.16 gives 0.84 to 1.16. The outline depends on the angle alone, not on
    // the radii, so a smaller call with the same noise yields the same shape.
    const double k = 1 + 2 * wobble * n;
    const double px = std::cos(a) * rx * k, py = std::sin(a) * ry * k;
    const double x = cx + px * std::cos(angle) - py * std::sin(angle);
    const double y = cy + px * std::sin(angle) + py * std::cos(angle);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

void leaf(cairo_t* cr, double x, double y, double angle, double length, double halfWidth, Rgb colour) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  leafPath(cr, 0, 0, 0, length, halfWidth);
  // The shading runs in the leaf's own turned frame, so the light edge turns with the leaf and
  // does not follow a light fixed in the picture. The minimum line widths further down keep the
  // veins visible on tiny leaves.
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, -halfWidth, length * 0.2, halfWidth);
  stop(shade, 0, lighter(colour, 0.22));
  stop(shade, 0.55, colour);
  stop(shade, 1, darker(colour, 0.22));
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  const Rgb vein = darker(colour, 0.3);
  source(cr, vein, 0.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.2, halfWidth * 0.09));
  cairo_move_to(cr, length * 0.02, 0);
  cairo_curve_to(cr, length * 0.4, halfWidth * 0.08, length * 0.7, -halfWidth * 0.04, length * 0.93, 0);
  cairo_stroke(cr);
  cairo_set_line_width(cr, std::max(1.0, halfWidth * 0.05));
  // The three pairs of side veins go into one stroke, so the translucent colour does not build up
  // where two of them start at the same point. The far ends draw in toward the tip: 0.57 of
  // halfWidth at t = 0.3, but 0.42 at t = 0.7.
  for (double t : {0.3, 0.5, 0.7}) {
    for (double side : {-1.0, 1.0}) {
      cairo_move_to(cr, length * t, 0);
      cairo_line_to(cr, length * (t + 0.14), side * halfWidth * 0.62 * (1.1 - t * 0.6));
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// p holds four points as x, y pairs: start, two controls, end. The curve is sampled at 49 places
// and each sample is pushed out along the normal to both sides by half the width there. Any path
// the caller has pending is dropped, and the source and fill rule stay changed afterwards.
void taperedStroke(cairo_t* cr, const double (&p)[8], double w0, double w1, Rgb colour) {
  constexpr int kSteps = 48;
  auto point = [&](double t, double& x, double& y) {
    const double u = 1 - t;
    x = u * u * u * p[0] + 3 * u * u * t * p[2] + 3 * u * t * t * p[4] + t * t * t * p[6];
    y = u * u * u * p[1] + 3 * u * u * t * p[3] + 3 * u * t * t * p[5] + t * t * t * p[7];
  };
  std::vector<double> left, right;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    double x, y, xa, ya, xb, yb;
    point(t, x, y);
    // The direction comes from two points just before and after t, held inside the curve at its
    // ends. They must not coincide, since the normal is divided by their distance; a curve shrunk
    // to a single point has no direction.
    point(std::max(0.0, t - 0.01), xa, ya);
    point(std::min(1.0, t + 0.01), xb, yb);
    double nx = -(yb - ya), ny = xb - xa;
    const double len = std::hypot(nx, ny);
    nx /= len;
    ny /= len;
    const double half = (w0 + (w1 - w0) * t) / 2;
    left.insert(left.end(), {x + nx * half, y + ny * half});
    right.insert(right.end(), {x - nx * half, y - ny * half});
  }
  cairo_new_path(cr);
  cairo_move_to(cr, left[0], left[1]);
  for (std::size_t i = 2; i < left.size(); i += 2) cairo_line_to(cr, left[i], left[i + 1]);
  cairo_arc(cr, p[6], p[7], w1 / 2, 0, 2 * kPi);
  for (std::size_t i = right.size(); i >= 2; i -= 2) cairo_line_to(cr, right[i - 2], right[i - 1]);
  cairo_close_path(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, p[0], p[1], w0 / 2, 0, 2 * kPi);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_pattern_t* shade = cairo_pattern_create_linear(p[0], p[1] - w0, p[0] + w0 * 0.4, p[1] + w0);
  stop(shade, 0, lighter(colour, 0.15));
  stop(shade, 1, darker(colour, 0.15));
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
}

// Each petal reaches from 0.05 to 1.05 of the radius, so the heart, painted last at 0.24, covers
// the place where the inner ends crowd together.
void blossom(cairo_t* cr, double x, double y, double radius, Rgb petal, Rgb heart, double turn) {
  for (int i = 0; i < 5; ++i) {
    const double a = turn + 2 * kPi * i / 5;
    ellipsePath(cr, x + std::cos(a) * radius * 0.55, y + std::sin(a) * radius * 0.55, radius * 0.5, radius * 0.34, a);
    source(cr, i % 2 ? petal : lighter(petal, 0.12));
    cairo_fill(cr);
  }
  cairo_arc(cr, x, y, radius * 0.24, 0, 2 * kPi);
  source(cr, heart);
  cairo_fill(cr);
}

void spray(cairo_t* cr, double w, double h, const Spray& style, Random& random) {
  const double size = std::min(w, h);
  struct Leaf {
    double x, y, angle, length;
    Rgb colour;
  };
  std::vector<Leaf> leaves;
  std::vector<std::array<double, 3>> flowers;
  for (int s = 0; s < style.stems; ++s) {
    // A single stem takes the middle of the angle range, which also avoids dividing by zero. Three
    // stems get 0, 0.5 and 1.
    const double f = style.stems > 1 ? static_cast<double>(s) / (style.stems - 1) : 0.5;
    const double angle = style.angleFrom + (style.angleTo - style.angleFrom) * f + random.range(-0.06, 0.06);
    const double length = style.reach * size * random.range(0.82, 1.05) * (s % 2 ? 0.86 : 1.0);
    const double bend = random.range(-0.16, 0.16) * length;
    // Stems begin slightly outside the corner, so their cut ends stay out of the picture.
    const double ox = -0.03 * size, oy = -0.03 * size;
    const double ex = ox + std::cos(angle) * length, ey = oy + std::sin(angle) * length;
    const double mx = (ox + ex) / 2 - std::sin(angle) * bend, my = (oy + ey) / 2 + std::cos(angle) * bend;
    // This is the exact cubic form of the quadratic curve through control point (mx, my). The
    // lambda `at` evaluates that same quadratic, so leaves sit on the painted stem; changing one
    // without the other would set them adrift.
    const double curve[8] = {ox, oy, (ox + 2 * mx) / 3, (oy + 2 * my) / 3, (ex + 2 * mx) / 3, (ey + 2 * my) / 3,
                             ex, ey};
    taperedStroke(cr, curve, size * 0.028, size * 0.008, style.stem);
    auto at = [&](double t, double& x, double& y, double& a) {
      const double u = 1 - t;
      x = u * u * ox + 2 * u * t * mx + t * t * ex;
      y = u * u * oy + 2 * u * t * my + t * t * ey;
      const double dx = 2 * u * (mx - ox) + 2 * t * (ex - mx), dy = 2 * u * (my - oy) + 2 * t * (ey - my);
      a = std::atan2(dy, dx);
    };
    int side = s % 2 ? 1 : -1;
    // spacing must be above zero or the loop never ends. The default 0.13 gives six leaves, at
    // 0.2, 0.33 and so on to 0.85, before the one at the tip.
    for (double t = 0.2; t <= 0.93; t += style.spacing) {
      double x, y, a;
      at(t, x, y, a);
      const double len = style.leafLength * size * (1 - 0.35 * t) * random.range(0.85, 1.1);
      const Rgb colour = style.leaves[random.bits() % style.leaves.size()];
      leaves.push_back({x, y, a + side * random.range(0.6, 0.9), len, colour});
      // Without blossoms the test stops early and draws no random number, so giving a style
      // blossoms also changes the leaves that follow. A flower points to the side of the stem
      // opposite its leaf.
      if (!style.blossoms.empty() && random.next() < 0.5) flowers.push_back({x, y, a - side * 0.9});
      side = -side;
    }
    double x, y, a;
    at(1, x, y, a);
    leaves.push_back({x - std::cos(a) * size * 0.01, y - std::sin(a) * size * 0.01, a, style.leafLength * size * 0.75,
                      style.leaves[random.bits() % style.leaves.size()]});
  }
  for (const auto& l : leaves) leaf(cr, l.x, l.y, l.angle, l.length, l.length * style.leafWidth, l.colour);
  for (const auto& f : flowers) {
    const double r = size * 0.032;
    const double x = f[0] + std::cos(f[2]) * r * 1.6, y = f[1] + std::sin(f[2]) * r * 1.6;
    blossom(cr, x, y, r, style.blossoms[random.bits() % style.blossoms.size()], hex(0xe9c46a), f[2]);
  }
}

// The factors mirror the toes drawn in bird() and must change with them: a line at 4.14 that is
// 0.17 thick ends at 4.225, and the right toe stops at 3.75 + 0.3 = 4.05.
Feet birdFeet(double tipX, double tipY, double r) { return {tipX + 2.75 * r, tipX + 4.05 * r, tipY + 4.23 * r}; }

Feet bird(cairo_t* cr, const BirdStyle& s, double tipX, double tipY, double r) {
  cairo_save(cr);
  cairo_translate(cr, tipX, tipY);
  // From here on one unit is the head's radius and the origin is the beak tip, so line widths grow
  // with the bird as well.
  cairo_scale(cr, r, r);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Tail, behind the body.
  const double t = s.tail;
  cairo_move_to(cr, 4.9, 1.8);
  cairo_line_to(cr, 4.9 + 2.4 * t, 2.45 + 0.2 * t);
  cairo_line_to(cr, 4.75 + 2.3 * t, 3.0 + 0.35 * t);
  cairo_line_to(cr, 4.7, 2.95);
  cairo_close_path(cr);
  source(cr, s.wing);
  cairo_fill(cr);
  source(cr, darker(s.wing, 0.25));
  cairo_set_line_width(cr, 0.06);
  for (double k : {0.35, 0.7}) {
    cairo_move_to(cr, 5.1, 2.3 + 0.1 * k);
    cairo_line_to(cr, 4.9 + 2.3 * t, 2.55 + 0.2 * t + 0.45 * k);
  }
  cairo_stroke(cr);
  // Legs and toes, gripping the perch at y = 4.23.
  source(cr, darker(s.beak, 0.35));
  cairo_set_line_width(cr, 0.17);
  for (double x : {3.1, 3.75}) {
    cairo_move_to(cr, x + 0.05, 3.0);
    cairo_line_to(cr, x, 4.12);
    cairo_move_to(cr, x - 0.32, 4.14);
    cairo_line_to(cr, x + 0.3, 4.14);
  }
  cairo_stroke(cr);
  // Body and neck.
  const double p = s.plump;
  // Needed twice, because filling consumes the path and the clip wants it again. Both ellipses run
  // the same way round, so under cairo's default winding rule their overlap stays filled.
  auto bodyPath = [&] {
    ellipsePath(cr, 3.45, 1.55, 2.45 * p, 1.7 * p, 0.42);
    ellipsePath(cr, 2.35, 0.55, 1.15, 0.95, 0.5);
  };
  bodyPath();
  cairo_pattern_t* shade = cairo_pattern_create_radial(2.6, 0.6, 0.3, 3.4, 1.6, 3.4);
  stop(shade, 0, lighter(s.body, 0.18));
  stop(shade, 0.6, s.body);
  stop(shade, 1, darker(s.body, 0.2));
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  // Belly and breast, inside the body.
  cairo_save(cr);
  bodyPath();
  cairo_clip(cr);
  ellipsePath(cr, 2.85, 2.35, 1.95, 1.15, 0.28);
  source(cr, s.belly);
  cairo_fill(cr);
  if (s.breast) {
    ellipsePath(cr, 2.2, 1.35, 1.25, 1.2, 0.3);
    source(cr, s.breastColour);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  // Wing, folded along the back.
  leafPath(cr, 2.75, 0.95, 0.46, 3.5 * p, 0.85 * p);
  cairo_pattern_t* wing = cairo_pattern_create_linear(2.7, 0.6, 4.6, 2.8);
  stop(wing, 0, lighter(s.wing, 0.12));
  stop(wing, 1, darker(s.wing, 0.18));
  cairo_set_source(cr, wing);
  cairo_fill(cr);
  cairo_pattern_destroy(wing);
  source(cr, darker(s.wing, 0.3));
  cairo_set_line_width(cr, 0.07);
  for (double k : {0.0, 0.35, 0.7}) {
    cairo_move_to(cr, 3.5 + k, 1.2 + k * 0.5);
    cairo_curve_to(cr, 4.2 + k, 1.75 + k * 0.4, 4.9 + k * 0.6, 2.05 + k * 0.3, 5.6 + k * 0.3, 2.3 + k * 0.2);
  }
  cairo_stroke(cr);
  // Head.
  cairo_arc(cr, 1.75, -0.05, 1, 0, 2 * std::numbers::pi);
  cairo_pattern_t* head = cairo_pattern_create_radial(1.4, -0.5, 0.1, 1.75, -0.05, 1.1);
  stop(head, 0, lighter(s.body, 0.2));
  stop(head, 1, s.body);
  cairo_set_source(cr, head);
  cairo_fill(cr);
  cairo_pattern_destroy(head);
  // The head was painted over the upper part of the breast patch, so the colour is carried on
  // here, clipped to the head's circle.
  if (s.breast) {
    cairo_save(cr);
    cairo_arc(cr, 1.75, -0.05, 1, 0, 2 * std::numbers::pi);
    cairo_clip(cr);
    ellipsePath(cr, 1.45, 0.75, 0.8, 0.6, 0.2);
    source(cr, s.breastColour);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // Beak: its tip is the origin.
  cairo_move_to(cr, 0, 0);
  cairo_curve_to(cr, 0.35, -0.2, 0.75, -0.34, 1.15, -0.36);
  cairo_line_to(cr, 1.15, 0.26);
  cairo_curve_to(cr, 0.75, 0.2, 0.35, 0.1, 0, 0);
  cairo_close_path(cr);
  cairo_pattern_t* beak = cairo_pattern_create_linear(0, -0.3, 0, 0.3);
  stop(beak, 0, lighter(s.beak, 0.15));
  stop(beak, 1, darker(s.beak, 0.2));
  cairo_set_source(cr, beak);
  cairo_fill(cr);
  source(cr, darker(s.beak, 0.45));
  cairo_set_line_width(cr, 0.05);
  cairo_move_to(cr, 0.15, 0.0);
  cairo_line_to(cr, 1.1, -0.04);
  cairo_stroke(cr);
  // Eye with its light.
  cairo_arc(cr, 1.5, -0.36, 0.19, 0, 2 * std::numbers::pi);
  source(cr, s.eye);
  cairo_fill(cr);
  cairo_arc(cr, 1.44, -0.43, 0.065, 0, 2 * std::numbers::pi);
  source(cr, {1, 1, 1});
  cairo_fill(cr);
  cairo_restore(cr);
  // Worked out anew from the arguments, so the result is in the caller's units and not in the head
  // radii used above.
  return birdFeet(tipX, tipY, r);
}

void paintSpot(cairo_t* cr, const Noise& noise, double cx, double cy, double rx, double ry, Rgb core, Rgb edge,
               Rgb bloom, Random& random, double angle) {
  blobPath(cr, noise, cx, cy, rx, ry, 0.16, angle);
  const double rr = std::max(rx, ry);
  cairo_pattern_t* wash = cairo_pattern_create_radial(cx - rx * 0.15, cy - ry * 0.1, rr * 0.05, cx, cy, rr * 1.05);
  stop(wash, 0, lighter(core, 0.1));
  stop(wash, 0.55, core);
  stop(wash, 0.85, mix(core, edge, 0.55));
  stop(wash, 1, edge);
  cairo_set_source(cr, wash);
  cairo_fill(cr);
  cairo_pattern_destroy(wash);
  // Blooms where the paint pooled, inside the blot.
  cairo_save(cr);
  // The same noise gives the same outline at 0.86 of the size, so the clip follows the rim at a
  // distance and the blooms never touch it.
  blobPath(cr, noise, cx, cy, rx * 0.86, ry * 0.86, 0.16, angle);
  cairo_clip(cr);
  for (int i = 0; i < 5; ++i) {
    const double a = random.range(0, 2 * kPi), d = random.range(0.1, 0.6);
    const double bx = cx + std::cos(a) * rx * d, by = cy + std::sin(a) * ry * d;
    const double br = rr * random.range(0.12, 0.26);
    cairo_pattern_t* b = cairo_pattern_create_radial(bx, by, 0, bx, by, br);
    stop(b, 0, bloom, 0.55);
    stop(b, 1, bloom, 0);
    cairo_set_source(cr, b);
    cairo_arc(cr, bx, by, br, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(b);
  }
  cairo_restore(cr);
}

void grain(cairo_surface_t* surface, std::uint64_t seed, double amount, double cell, bool wrap,
           const std::function<double(int, int)>& weight) {
  // Cairo may hold back drawing, so it must be flushed before the bytes are touched directly, and
  // told through cairo_surface_mark_dirty() afterwards. The code reads four bytes per pixel with
  // alpha on top, as in an ARGB32 image surface.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const Noise noise(seed);
  // Rounded to a whole number of cells, since only whole cells can repeat at the edge: 1254 pixels
  // with a cell of 64 give 20 cells of 62.7 pixels. At least one cell remains when the cell is
  // larger than the picture.
  const int cellsX = std::max(1, static_cast<int>(std::lround(w / cell)));
  const int cellsY = std::max(1, static_cast<int>(std::lround(h / cell)));
  const double sx = static_cast<double>(cellsX) / w, sy = static_cast<double>(cellsY) / h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t px;
      std::memcpy(&px, data + y * stride + x * 4, 4);
      const unsigned a = px >> 24;
      if (a == 0) continue;
      const double n = noise.fbm(x * sx, y * sy, 3, wrap ? cellsX : 0, wrap ? cellsY : 0) * 2 - 1;
      const double k = 1 + amount * n * (weight ? weight(x, y) : 1.0);
      auto scale = [&](unsigned v) {
        // Cairo stores colours already multiplied by alpha, so no channel may exceed it. With
        // alpha 128, a channel of 120 scaled by 1.2 would be 144 and is held at 128.
        return static_cast<std::uint32_t>(std::clamp(std::lround(v * k), 0L, static_cast<long>(a)));
      };
      const std::uint32_t out =
          (a << 24) | (scale((px >> 16) & 0xff) << 16) | (scale((px >> 8) & 0xff) << 8) | scale(px & 0xff);
      std::memcpy(data + y * stride + x * 4, &out, 4);
    }
  cairo_surface_mark_dirty(surface);
}

void eye(cairo_t* cr, double x, double y, double r) {
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
  source(cr, hex(0x2a2420));
  cairo_fill(cr);
  cairo_arc(cr, x - r * 0.3, y - r * 0.35, r * 0.35, 0, 2 * kPi);
  source(cr, {1, 1, 1});
  cairo_fill(cr);
}

// The points only set the direction and reach of the shading; parts of the path beyond them keep
// the nearer end colour.
void filled(cairo_t* cr, Rgb c, double x0, double y0, double x1, double y1) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  stop(p, 0, lighter(c, 0.18));
  stop(p, 1, darker(c, 0.18));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Paper with fibres: drawn again one width or height over wherever it
// crosses an edge, so the tile meets itself.
void paperTile(cairo_t* cr, double w, double h, Rgb base, Rgb fibre, std::uint64_t seed) {
  source(cr, base);
  cairo_paint(cr);
  Random random(seed);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 1400; ++i) {
    // Everything random about a fibre is drawn before the copies are made, so all nine are
    // identical. Drawing inside the inner loops would break the match at the edges.
    const double x = random.range(0, w), y = random.range(0, h), a = random.range(0, kPi);
    const double len = random.range(8, 46), bend = random.range(-6, 6);
    const bool dark = random.next() < 0.6;
    const double alpha = random.range(0.08, 0.22), width = random.range(0.6, 1.8);
    for (double dx : {-w, 0.0, w})
      for (double dy : {-h, 0.0, h}) {
        // With w = 1254, a level fibre from 1240 to 1280 is cut at the right edge, and its copy at
        // -w runs from -14 to 26 and supplies the rest on the left.
        const double sx = x + dx, sy = y + dy;
        const double ex = sx + std::cos(a) * len, ey = sy + std::sin(a) * len;
        // Only the end points are tested. The margin of 10 makes room for a bend of up to 6 and
        // half the line width.
        if (std::max(sx, ex) < -10 || std::min(sx, ex) > w + 10 || std::max(sy, ey) < -10 || std::min(sy, ey) > h + 10)
          continue;
        cairo_move_to(cr, sx, sy);
        cairo_curve_to(cr, sx + std::cos(a) * len / 3 - std::sin(a) * bend, sy + std::sin(a) * len / 3 + bend,
                       sx + std::cos(a) * len * 2 / 3, sy + std::sin(a) * len * 2 / 3, ex, ey);
        source(cr, dark ? fibre : lighter(base, 0.7), alpha);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
      }
  }
}

}  // namespace chorvale::skin_art
