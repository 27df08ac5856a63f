#pragma once
// Two-note tremolos: both halves are read at their full written value, so a
// bar holding one lasts too long. Marking the halves halves them; a lone note
// read from the tremolo beams between them is marked to be dropped.

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "music/groups.hpp"

namespace kyv::music {

struct TremoloPair {
  SymbolRef first;
  SymbolRef second;
  std::optional<SymbolRef> beam_note;  // absent sorts before present

  friend auto operator<=>(const TremoloPair&, const TremoloPair&) = default;
};

// The groups with pairs marked "tremoloStart"/"tremoloStop" (and beam notes
// "tremoloBeams" with the beam-note rule) until, beam notes left out, they
// last exactly n/d; none when they already last n/d or less, or no marking
// gets there. The input is not changed.
std::optional<ChordGroups> fit_bar_with_tremolos(const ChordGroups& groups, std::int64_t n, std::int64_t d,
                                                 bool beam_note_rule);
// Removes every "tremoloBeams" symbol, then every empty group.
void drop_tremolo_beams(ChordGroups& groups);
Fraction length_without_tremolo_beams(const ChordGroups& groups);
// One of them lists "tremolo", the rhythms are equal and neither is a grace.
bool is_tremolo_pair(const EncodedSymbol& a, const EncodedSymbol& b);
// A note between a tremolo's halves with no head of its own on the page and
// the pitch of one of them.
bool is_tremolo_beam_note(const EncodedSymbol& first, const EncodedSymbol& middle, const EncodedSymbol& second);

// The second half of a tremolo read in a group that starts before the first
// half ends, and the group where it sounds.
struct TremoloStopMove {
  std::uint64_t group = 0;
  std::uint64_t index = 0;
  std::uint64_t target = 0;

  friend auto operator<=>(const TremoloStopMove&, const TremoloStopMove&) = default;
};

// Largest (group, index, target) first, so applying them in order (copy the
// symbol, erase it, append it to the target) keeps later positions valid.
std::vector<TremoloStopMove> plan_tremolo_stop_moves(const ChordGroups& bar);
void apply_tremolo_stop_moves(ChordGroups& bar, const std::vector<TremoloStopMove>& moves);

}  // namespace kyv::music
