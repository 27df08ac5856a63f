#pragma once
// Slurs between equal notes of one voice read as ties.

#include <cstdint>
#include <utility>
#include <vector>

#include "music/groups.hpp"

namespace kyv::music {

// The notes a curve joins between two chords: the slurred pair (same pitch
// and lift, no grace) first, then every other note of `a` with an unused
// partner of the same pitch in `b`. Empty when there is no slurred pair.
std::vector<std::pair<std::uint64_t, std::uint64_t>> tie_pairs(const ChordGroup& a,
                                                               const std::vector<std::size_t>& a_notes,
                                                               const ChordGroup& b,
                                                               const std::vector<std::size_t>& b_notes);

// Voice by voice, pairs between neighbouring chords and across a held note
// get "tieStart"/"tieStop" (a slur part is renamed, else the tie part added).
void read_slurs_as_ties(ChordGroups& groups);

}  // namespace kyv::music
