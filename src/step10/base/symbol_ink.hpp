#pragma once
// What the ink re-reads wrote on a decoded symbol, as the length rules read it:
// the centre of the printed head it was matched to, and the beams printed on
// its stem.
#include <cstdint>
#include <optional>

#include "core/point.hpp"
#include "music/symbol.hpp"

namespace kyv::step10 {

inline std::optional<Point> head_centre_of(const music::EncodedSymbol& s) {
  if (!s.ink) return std::nullopt;
  return Point{s.ink->x, s.ink->y};
}

// The stem rule keeps the beam count it read at the stem's tip in head_mark.
inline std::optional<std::uint8_t> printed_beams_of(const music::EncodedSymbol& s) { return s.head_mark; }

}  // namespace kyv::step10
