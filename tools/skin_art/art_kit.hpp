#pragma once
// The drawing kit of the skins' artwork: colours, a seeded random source and
// noise of our own, and the few shapes every picture is built from (leaves,
// sprays of leaves, birds, paint spots). Everything is plain cairo; the same
// seed always draws the same pixels.

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace chorvale::skin_art {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb hex(std::uint32_t rgb);
Rgb mix(Rgb a, Rgb b, double t);
inline Rgb lighter(Rgb c, double t) { return mix(c, {1, 1, 1}, t); }
inline Rgb darker(Rgb c, double t) { return mix(c, {0.12, 0.1, 0.1}, t); }
void source(cairo_t* cr, Rgb c, double alpha = 1);
void stop(cairo_pattern_t* p, double at, Rgb c, double alpha = 1);

// SplitMix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t bits();
  // Uniform in [0, 1).
  double next();
  double range(double from, double to) { return from + (to - from) * next(); }

 private:
  std::uint64_t state_;
};

std::uint64_t seedOf(std::string_view name);

// Value noise in [0, 1] on a unit lattice. A period of n > 0 cells makes it
// repeat every n cells along that axis, so a tile can meet itself.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : seed_(seed) {}
  double at(double x, double y, int periodX = 0, int periodY = 0) const;
  // Octaves of doubling frequency, each half as strong; periods double too.
  double fbm(double x, double y, int octaves, int periodX = 0, int periodY = 0) const;

 private:
  double lattice(long x, long y) const;
  std::uint64_t seed_;
};

// Paths.
void ellipsePath(cairo_t* cr, double cx, double cy, double rx, double ry, double angle = 0);
// A pointed leaf from its base along `angle` (radians, clockwise from +x).
void leafPath(cairo_t* cr, double x, double y, double angle, double length, double halfWidth);
// A closed outline about (cx, cy) whose radius wanders by `wobble` (a
// fraction) with the noise, periodic in the angle so it closes smoothly.
void blobPath(cairo_t* cr, const Noise& noise, double cx, double cy, double rx, double ry, double wobble,
              double angle = 0);

// A leaf shaded across its width, with its midrib and side veins.
void leaf(cairo_t* cr, double x, double y, double angle, double length, double halfWidth, Rgb colour);
// A tapering stroke along a cubic Bézier, from width w0 to w1.
void taperedStroke(cairo_t* cr, const double (&p)[8], double w0, double w1, Rgb colour);
// A small five-petalled flower.
void blossom(cairo_t* cr, double x, double y, double radius, Rgb petal, Rgb heart, double turn);

struct Spray {
  std::vector<Rgb> leaves;
  Rgb stem;
  int stems = 3;
  double angleFrom = 0.25, angleTo = 1.3;  // radians, clockwise from +x
  double reach = 0.85;                     // of the shorter side
  double leafLength = 0.2;                 // of the shorter side
  double leafWidth = 0.38;                 // half width over length
  double spacing = 0.13;                   // of a stem's length
  std::vector<Rgb> blossoms;               // none: leaves only
};
// Stems with leaves from the top-left corner into the picture; mirror the
// context to grow them from another corner.
void spray(cairo_t* cr, double w, double h, const Spray& style, Random& random);

struct BirdStyle {
  Rgb body, wing, belly, beak;
  Rgb eye = hex(0x2a2420);
  bool breast = false;  // a breast patch of `breastColour`, as a robin's
  Rgb breastColour{};
  double tail = 1;  // tail length factor
  double plump = 1;
};
struct Feet {
  double left = 0, right = 0, bottom = 0;  // pixels
};
// A perching bird facing left whose beak tip lies exactly at (tipX, tipY);
// `r` is its head's radius. Returns where its feet rest.
Feet bird(cairo_t* cr, const BirdStyle& style, double tipX, double tipY, double r);
// Where bird() would put the feet, without drawing.
Feet birdFeet(double tipX, double tipY, double r);

// A soft paint spot: an uneven opaque blot whose colour fades toward `edge`
// at its rim, with a few blooms of `bloom` inside.
void paintSpot(cairo_t* cr, const Noise& noise, double cx, double cy, double rx, double ry, Rgb core, Rgb edge,
               Rgb bloom, Random& random, double angle = 0);

// A dark eye with its light.
void eye(cairo_t* cr, double x, double y, double r);
// Fills the current path with `c`, lighter at (x0, y0) and darker at (x1, y1).
void filled(cairo_t* cr, Rgb c, double x0, double y0, double x1, double y1);
// Paper with fibres, opaque, meeting itself on every side; its mottling is
// the grain laid over it.
void paperTile(cairo_t* cr, double w, double h, Rgb base, Rgb fibre, std::uint64_t seed);

// Grain over whatever is inked: every colour is scaled by up to `amount`
// either way with the noise of cells about `cell` pixels wide. Alpha is left
// alone, so nothing transparent gains a haze. With `wrap` the noise repeats
// over the picture's width and height; `weight` (0 to 1 by pixel) fades it.
void grain(cairo_surface_t* surface, std::uint64_t seed, double amount, double cell, bool wrap,
           const std::function<double(int x, int y)>& weight = {});

}  // namespace chorvale::skin_art
