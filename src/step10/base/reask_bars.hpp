#pragma once
// Bars of a staff's decoded stream held against the meter of their section.
#include <cstdint>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"

namespace kyv::step10::reask {

struct Bar {
  music::Fraction length;  // chords at their shortest member, graces nothing
  bool timed = false;      // holds a note or rest
  bool closed = false;     // ends with its own bar line or repeat
  bool time_signature = false;
  std::vector<std::uint64_t> indices;  // the caller's index of each symbol
  friend bool operator==(const Bar&, const Bar&) = default;
};

struct Claim {
  std::uint64_t bar = 0;
  music::Fraction found;
  music::Fraction expected;
  friend bool operator==(const Claim&, const Claim&) = default;
};

// The first n symbols (n the shorter list) cut into bars; newlines belong to
// no bar, and a stretch the bar measure makes nothing of gives no bar.
std::vector<Bar> split_bars(const music::SymbolStream& symbols, const std::vector<std::uint64_t>& indices);
// 0, 1, 2 ... for a stream's symbols.
std::vector<std::uint64_t> positions_of(const music::SymbolStream& symbols);

// The bars whose length misses their section's meter. A first-system staff's
// first bar is claimed only when long (an upbeat may be short); a
// last-system staff's last bar is not claimed when short.
std::vector<Claim> bars_off_meter(const std::vector<Bar>& bars, bool first_system, bool last_system);

// For the staves of one system (their bars, and the claims each makes on its
// own), the bars to read again and the length each should have. A system's
// bar lines stand in every staff, so where its staves hold as many bars and
// all but one agree on a bar's length, that one is claimed at their length:
// in the first bar of the page's first system and the last bar of its last
// system when it is shorter (a pickup, or the bar completing it, read long),
// in any other bar when it is the system's meter (the length most of its
// bars hold). A staff's own claim is expected at the
// system's length where there is one, and dropped where every other staff
// reads the bar as this one does (its meter, from a few bars, was misjudged).
std::vector<std::vector<Claim>> system_claims(const std::vector<std::vector<Bar>>& bars,
                                              std::vector<std::vector<Claim>> own, bool first_system, bool last_system);

}  // namespace kyv::step10::reask
