#pragma once
// A skin's tile in the Settings tab, apart from how GTK draws it: what it
// says of each built-in skin, the preview's size and layers, and the little
// two-staff score drawn in the tile skin's colours. Lengths are points; no
// length here is negative or NaN, whatever size it is asked for.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/skin.hpp"

namespace chorvale::settings {

struct ThemeTileAbout {
  SkinPicture picture;
  std::string about;
};

struct ThemeTile {
  Skin skin;
  bool on = false;
  double height = 0;  // the preview's; it is about 2.9 times as wide
  std::function<void()> pick;

  // By skin id: each built-in skin's decoration and line of description.
  static const std::map<std::string, ThemeTileAbout>& aboutTable();
  const ThemeTileAbout* about() const;

  // W = 2.9 H rounded (halves away from zero) by H.
  static SkinSize previewSize(double height);
  SkinSize previewSize() const { return previewSize(height); }
  // The layers inside the preview, from its top-left corner.
  SkinRect paperRect() const;
  SkinRect scoreRect() const;
  // The decoration's picture fitted, keeping its aspect ratio, into at most
  // 1.15 H by 0.86 H at the bottom-trailing corner; empty without a picture.
  SkinRect decorRect(double pictureWidth, double pictureHeight) const;
};

// Two five-line staves of nine notes each, with a playhead across the upper.
struct MiniStaff {
  SkinColor line, note, play, part;

  // Half staff spaces down from the top line, notes 0 to 8: upper, lower.
  static const std::array<std::array<int, 9>, 2>& noteRows();

  struct Stroke {
    SkinPoint from, to;
    double width = 0;
    SkinColor color;
  };
  struct Head {
    SkinRect box;  // the ellipse inside it is filled
    SkinColor color;
  };
  // What the score draws, back to front, on a canvas of `width` by `height`:
  // the staff lines, then each note's head before its stem, then the playhead.
  struct Drawing {
    double gap = 0;
    double lowerTop = 0;
    std::vector<Stroke> lines;
    std::vector<std::pair<Head, Stroke>> notes;  // upper staff's nine, then the lower's
    Stroke playhead;
  };
  Drawing layout(double width, double height) const;
};

// The tile skin's colours for its score.
MiniStaff miniStaffFor(const SkinColors& tile);

}  // namespace chorvale::settings
