/*
 * Works out the geometry of a theme tile's preview and of the small two-staff score, as plain
 * rectangles, lines and colours for a caller to draw. The tile's rectangles all derive from its
 * height and share the coordinates of previewSize, with y growing downwards. The staff is laid out
 * separately from a width and height of its own, with colours that miniStaffFor takes from a skin.
 */
#include "library/theme_tile.hpp"

#include <algorithm>
#include <cmath>

namespace chorvale::settings {

namespace {

// Sizes from outside (a window's, a caller's) are never negative or NaN here.
double length(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

// Margins larger than the outer size give a width or height of 0, never a negative one.
SkinRect inset(SkinSize outer, double leading, double top, double trailing, double bottom) {
  return {leading, top, std::max(0.0, outer.width - leading - trailing), std::max(0.0, outer.height - top - bottom)};
}

}  // namespace

const std::map<std::string, ThemeTileAbout>& ThemeTile::aboutTable() {
  static const std::map<std::string, ThemeTileAbout> table{
      {"paper", {{"skin_paper_decor_bird", 978, 563}, "Warm paper, a blue accent and a home bird"}},
      {"chapel", {{"skin_chapel_decor_dove", 560, 536}, "Cream and gold, sage leaves and a dove"}},
      {"twilight", {{"skin_twilight_decor_arch", 611, 760}, "Lavender dusk, the moon in a stone arch"}},
  };
  return table;
}

// Null for a skin without an entry; otherwise a pointer into the static table, which stays valid.
const ThemeTileAbout* ThemeTile::about() const {
  const auto& table = aboutTable();
  auto found = table.find(skin.id);
  return found == table.end() ? nullptr : &found->second;
}

SkinSize ThemeTile::previewSize(double height) {
  const double h = length(height);
  return {std::round(2.9 * h), h};
}

// The trailing margin grows with the height to leave room for the picture: at height 100 the
// preview is 290 wide and the paper 290 - 6 - 95 = 189.
SkinRect ThemeTile::paperRect() const {
  const double h = length(height);
  return inset(previewSize(), 6, 6, 0.95 * h, 6);
}

SkinRect ThemeTile::scoreRect() const {
  const double h = length(height);
  return inset(previewSize(), 12, 11, 0.95 * h + 6, 11);
}

SkinRect ThemeTile::decorRect(double pictureWidth, double pictureHeight) const {
  const double w = length(pictureWidth), ph = length(pictureHeight);
  if (w == 0 || ph == 0) return {};
  const double h = length(height);
  // The smaller ratio fits both limits and keeps the picture's proportions. At height 100 a 978 by
  // 563 picture is bound by its width: it becomes 115 by about 66 and starts at x = 290 - 4 - 115
  // = 171.
  const double scale = std::min(1.15 * h / w, 0.86 * h / ph);
  const SkinSize size = previewSize();
  const SkinSize fitted{w * scale, ph * scale};
  return {std::max(0.0, size.width - 4 - fitted.width), std::max(0.0, size.height - 3 - fitted.height), fitted.width,
          fitted.height};
}

// Note positions in half gaps down from the staff's top line: even numbers sit on a line, odd ones
// in a space.
const std::array<std::array<int, 9>, 2>& MiniStaff::noteRows() {
  static const std::array<std::array<int, 9>, 2> rows{{{5, 3, 4, 1, 2, 4, 0, 1, 3}, {2, 4, 3, 5, 1, 3, 4, 2, 5}}};
  return rows;
}

MiniStaff::Drawing MiniStaff::layout(double width, double height) const {
  const double w = length(width), h = length(height);
  Drawing drawing;
  // Height 56 gives a gap of 4, so the lower staff starts at 40 and its fifth line lands on 56.
  // From height 63 the gap stays 4.5 and only the space between the staves grows.
  const double d = std::min(h / 14, 4.5);
  drawing.gap = d;
  drawing.lowerTop = h - 4 * d;
  const double tops[2] = {0, drawing.lowerTop};
  for (int staff = 0; staff < 2; ++staff)
    for (int k = 0; k < 5; ++k)
      drawing.lines.push_back({{0, tops[staff] + k * d}, {w, tops[staff] + k * d}, 0.7, line});
  for (int staff = 0; staff < 2; ++staff) {
    const auto& row = noteRows()[staff];
    for (int i = 0; i < 9; ++i) {
      const double x = (i + 0.6) * w / 9;
      const double y = tops[staff] + d * row[i] / 2;
      SkinColor color = note;
      if (staff == 0 && i == 3) color = part;
      if (staff == 0 && i == 5) color = play;
      // Half the stem's width of 0.8 is taken off, so its outer edge meets the right edge of the
      // note head.
      const double stemX = x + 0.6 * d - 0.4;
      drawing.notes.push_back(
          {{{x - 0.6 * d, y - 0.45 * d, 1.2 * d, 0.9 * d}, color}, {{stemX, y}, {stemX, y - 2.6 * d}, 0.8, color}});
    }
  }
  // Spans the upper staff with one gap to spare at both ends, so it begins above the drawing's own
  // top at y = -d.
  drawing.playhead = {{w / 2, -d}, {w / 2, 5 * d}, 1.2, play};
  return drawing;
}

MiniStaff miniStaffFor(const SkinColors& tile) {
  SkinColor line = tile.inkMuted;
  line.opacity = 0.55;
  return {line, tile.ink, tile.accent, tile.pink};
}

}  // namespace chorvale::settings
