#pragma once
// Bars written as stream texts for the re-ask and length-rule tests.
#include <string>
#include <vector>

#include "../music/helpers.hpp"
#include "step10/base/reask_bars.hpp"

namespace kyv::step10::bar_texts {

inline const std::string kWhole = "note_4 note_4 note_4 note_4 barline";
inline const std::string kThree = "note_4 note_4 note_4 barline";

// The bars of a stream, indexed by position.
inline std::vector<reask::Bar> bars_of(const music::SymbolStream& s) {
  return reask::split_bars(s, reask::positions_of(s));
}
inline std::vector<reask::Bar> bars_of(const std::string& text) { return bars_of(music::testing::stream(text)); }

}  // namespace kyv::step10::bar_texts
