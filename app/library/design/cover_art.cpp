/*
 * Derives a cover from a title: one hash picks the palette, a second picks the motif, and
 * motifShapes turns the motif number into two coloured outlines to be filled over the background.
 * No choice is stored, so a change to the hash, the order of the palettes or the motif numbers
 * changes the covers of existing titles.
 */
#include "library/design/cover_art.hpp"

#include <cmath>
#include <string>

#include "platform/unicode_text.hpp"

namespace chorvale::library {

namespace {

using settings::SkinColor;

}  // namespace

const std::array<CoverPalette, 6>& CoverView::palettes() {
  static const std::array<CoverPalette, 6> table{{
      {0xDCE6F2, 0x4E80B8, 0x9CC0DE},
      {0xF2DED4, 0xC97B62, 0xD89A80},
      {0xDFE8DF, 0x3F6B4C, 0x8FAE96},
      {0xF7E7CF, 0xE0A96D, 0xEFD0A4},
      {0xE0E5EF, 0x3A4C6B, 0x8FA0BD},
      {0xE7E3EC, 0x7A7196, 0xB6ADC8},
  }};
  return table;
}

std::uint32_t CoverView::titleHash(std::string_view title) {
  // Composing reads each ill-formed sequence as U+FFFD.
  std::string text = platform::text::composed(title);
  std::uint32_t h = 0x811C9DC5u;
  // The loop has no increment of its own: nextCodePoint moves i on.
  for (std::size_t i = 0; i < text.size();) {
    h ^= static_cast<std::uint32_t>(platform::text::nextCodePoint(text, i));
    h *= 16777619u;
  }
  return h;
}

CoverDesign CoverView::design(std::string_view title) {
  // The upper half of the hash is used because its lowest bit mixes nothing but the lowest bits of
  // the code points. The bare start value would give 0x811C = 33052, and 33052 % 6 = 4.
  const auto& p = palettes()[(titleHash(title) >> 16) % 6];
  std::string motif(title);
  // The suffix gives the motif its own hash, so titles that share a palette can still differ in
  // motif.
  motif += "\u00B7motif";
  return {SkinColor::hex(p.background), SkinColor::hex(p.first), SkinColor::hex(p.second),
          static_cast<int>((titleHash(motif) >> 16) % 6)};
}

// Angles are in degrees and y grows downwards: in motif 1 the arc from 180 to 360 runs from (14,
// 30) over the top at y = 13 to (48, 30). A curve names its end point first, then its two control
// points.
std::vector<std::pair<ShapePath, SkinColor>> CoverView::motifShapes(int motif, SkinColor first, SkinColor second) {
  ShapePath a, b;
  switch (motif) {
    case 0:
      a.move(0, 0).line(31, 0).arc(0, 0, 31, 0, 90).close();
      b.ellipse(26, 26, 36, 36);
      break;
    case 1:
      a.move(14, 62).line(14, 30).arc(31, 30, 17, 180, 360).line(48, 62).close();
      b.ellipse(5, 5, 18, 18);
      break;
    case 2:
      a.move(62, 0).curve(22, 46, 62, 26, 46, 44).curve(62, 0, 24, 20, 40, 2).close();
      b.move(0, 62).curve(36, 18, 0, 38, 14, 22).curve(0, 62, 32, 42, 20, 58).close();
      break;
    case 3:
      a.ellipse(14, 9, 34, 34);
      b.move(0, 46).curve(31, 44, 12, 38, 20, 50).curve(62, 42, 42, 38, 50, 50).line(62, 62).line(0, 62).close();
      break;
    case 4:
      a.move(62, 62).line(31, 62).arc(62, 62, 31, 180, 270).close();
      b.move(0, 0).line(24, 0).arc(0, 0, 24, 0, 90).close();
      break;
    default:
      a.move(8, 62).line(8, 26).arc(22, 26, 14, 180, 360).line(36, 62).close();
      b.ellipse(34, 26, 28, 28);
      break;
  }
  return {{std::move(a), first}, {std::move(b), second}};
}

double CoverView::scale(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return 0;
  // A frame of 124 by 93 gives 93 / 62 = 1.5.
  return std::min(width, height) / kUnits;
}

}  // namespace chorvale::library
