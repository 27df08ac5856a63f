#pragma once
// The drawn cover of a piece without a page picture: a light square and two
// darker shapes of one palette, all chosen by the title alone, so that one
// title gives the same cover on every device, in every skin and after every
// restart.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "library/design/shape_path.hpp"
#include "settings/skin.hpp"

namespace chorvale::library {

struct CoverDesign {
  settings::SkinColor background, first, second;
  int motif = 0;  // 0 to 5
  bool operator==(const CoverDesign&) const = default;
};

struct CoverPalette {
  std::uint32_t background, first, second;  // 0xRRGGBB
};

struct CoverView {
  static constexpr double kUnits = 62;  // the drawing's side
  static const std::array<CoverPalette, 6>& palettes();

  // FNV-1a over the Unicode scalars of the canonically composed title, each
  // code point XORed in whole; bytes that are not UTF-8 count as U+FFFD.
  static std::uint32_t titleHash(std::string_view title);
  static CoverDesign design(std::string_view title);
  // The motif's two shapes, in drawing order, with their colours; in the
  // 62-unit square.
  static std::vector<std::pair<ShapePath, settings::SkinColor>> motifShapes(int motif, settings::SkinColor first,
                                                                            settings::SkinColor second);
  // The drawing's scale in a frame: the shorter side over 62; 0 when the
  // frame has no area or a side that is not finite.
  static double scale(double width, double height);
};

}  // namespace chorvale::library
