#pragma once
// Ink that disturbs the decoder on a braced pair's crop: a line of page text
// printed over the pair, and the staccato dots over the lower staff's heads.
// Both work on a blue, green, red crop in place, with the fused staff mapped
// into the crop's coordinates.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10::text_erase {

struct Counts {
  std::uint64_t glyphs = 0;      // components erased as text
  std::uint64_t candidates = 0;  // components of glyph size
  std::uint64_t pixels = 0;      // pixels whitened
};

// A head of the lower staff; a head whose stem direction is present and up
// takes no staccato dot above it.
struct Head {
  float x = 0.0f;
  float y = 0.0f;
  bool no_dot_above = false;
};

struct Dot {
  float x = 0.0f;  // centre
  float y = 0.0f;
  float head_x = 0.0f;  // the x of the head it belongs to
};

// One component tested as a dot: centre, box in staff units, share of the box inked.
struct Blob {
  float x = 0.0f;
  float y = 0.0f;
  float width_units = 0.0f;
  float height_units = 0.0f;
  float fill = 0.0f;
};

// Whitens every row of glyphs standing over the pair's top line.
Counts erase_text(Array3<std::uint8_t>& crop, const staff::Staff& staff);

// The notes of the lower staff of a ten-line staff, in note order.
std::vector<Head> lower_heads(const staff::Staff& staff);

// Finds the staccato dots over the heads, whitens them and returns them.
std::vector<Dot> erase_dots(Array3<std::uint8_t>& crop, const staff::Staff& staff, const std::vector<Head>& heads);

// The index of the head that takes the blob as its staccato dot, if any.
std::optional<std::size_t> match_dot(const Blob& blob, const std::vector<Head>& heads, float unit);

}  // namespace kyv::step10::text_erase
