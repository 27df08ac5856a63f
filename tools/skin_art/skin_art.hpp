#pragma once
// The skins' artwork: a drawing of every picture the built-in skins name, the
// checks that tie each drawing to its picture, and the writing of the WebP
// files and the three bird songs.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/skin.hpp"

namespace chorvale::skin_art {

// Decorations are shapes on a transparent ground; tiles are opaque and meet
// themselves on every side; strips stand on their bottom edge and meet
// themselves left and right. All are written as lossless WebP.
enum class PictureKind { decoration, tile, strip };

using settings::SkinPoint;

struct Drawing {
  Drawing(std::string name, int width, int height, PictureKind kind,
          std::function<void(cairo_t*, double w, double h)> draw)
      : name(std::move(name)), width(width), height(height), kind(kind), draw(std::move(draw)) {}
  std::string name;
  int width = 0;
  int height = 0;
  PictureKind kind = PictureKind::decoration;
  std::function<void(cairo_t*, double w, double h)> draw;
  double grain = 0.05;                          // strength of the grain laid over the ink
  double grainCell = 14;                        // its cells, in pixels
  std::function<double(int, int)> grainWeight;  // none: everywhere alike
};

// A decoration that is one soft spot of paint: its picture's name and size,
// the spot's colour and its blooms'.
struct SpotPicture {
  const char* name;
  int w, h;
  std::uint32_t core, bloom;
};
// One decoration for each spot: a blot fading to `edge` at its rim, turned
// by `angle`.
void addSpots(std::vector<Drawing>& out, const std::vector<SpotPicture>& spots, std::uint32_t edge, double angle);

// Every picture the skins name, once each by name.
std::map<std::string, settings::SkinPicture> allPictures(const std::vector<settings::Skin>& skins);

// Each bird's beak tip, by picture name, as the skins' songs give them.
std::map<std::string, settings::SkinPoint> beakPoints(const std::vector<settings::Skin>& skins);

// Every drawing, in no particular order; the beak points place the birds.
std::vector<Drawing> drawings(const std::vector<settings::Skin>& skins);
void addPaperDrawings(std::vector<Drawing>& out, const std::map<std::string, settings::SkinPoint>& beaks);
void addChapelDrawings(std::vector<Drawing>& out, const std::map<std::string, settings::SkinPoint>& beaks);
void addTwilightDrawings(std::vector<Drawing>& out, const std::map<std::string, settings::SkinPoint>& beaks);

// The drawing on a new ARGB32 surface with its grain laid on; the caller
// destroys it.
cairo_surface_t* render(const Drawing& drawing);

// Draws `drawing` and writes it as "<folder>/<name>.webp" for the picture
// `expected`, through a temporary file renamed into place. Refuses, writing
// nothing, when the drawing's size is not the picture's. The error text, or
// empty on success.
std::string writePicture(const std::filesystem::path& folder, const settings::SkinPicture& expected,
                         const Drawing& drawing);

// Writes every picture and song, or only the pictures named in `only` when
// it is not empty; the first error's text, or empty.
std::string writeAll(const std::filesystem::path& pictures, const std::filesystem::path& sounds,
                     const std::vector<std::string>& only = {});

}  // namespace chorvale::skin_art
