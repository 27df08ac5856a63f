#pragma once
// Bars repaired to the length the score agrees on, by the cheapest set of
// small rhythm edits; and chord rests cut down to their bar.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

// A note or rest with every note or rest chorded to it.
struct BarEvent {
  std::vector<std::size_t> members;  // indices into the bar
  std::vector<Fraction> lengths;     // per member; 0 when it has none
};

enum class BarEditKind : std::int32_t { detach_from_chord = 0, set_dots = 1, make_grace = 2, set_value = 3 };

struct BarEdit {
  Fraction delta;  // change of the bar's sum
  std::uint64_t cost = 0;
  BarEditKind kind = BarEditKind::detach_from_chord;
  std::uint64_t event = 0;
  std::int64_t amount = 0;   // members detached, or dots wanted
  std::uint64_t member = 0;  // member within the event (set_value)
  std::string value;         // new value text (set_value)
};

// One search state: the cheapest edits found so far that change the bar's sum
// by a given amount. `last` is the newest edit in the search's edit chain
// (-1 for none), so extending a state copies no list.
struct FitState {
  std::uint64_t cost = 0;
  std::int32_t last = -1;
};

// Search states by accumulated change of the bar's sum.
using FitStates = std::map<Fraction, FitState>;

// Cuts the voice at every bar symbol and fits bar i to agreed[i]; bars past
// the list are left alone. `unison` non-zero lets a doubled unison note drop
// its dot.
SymbolStream analyse_bars(const SymbolStream& voice, const std::vector<std::optional<Fraction>>& agreed, int unison);
SymbolStream fit_bar_to_agreed_length(SymbolStream bar, const std::optional<Fraction>& agreed, int unison);

// Same bar walk, cutting over-long chord rests instead of fitting.
SymbolStream analyse_bars_plain(const SymbolStream& voice, const std::vector<std::optional<Fraction>>& agreed);
SymbolStream cut_rests_outlasting_bar(SymbolStream bar, const std::optional<Fraction>& agreed);

std::vector<BarEvent> bar_events(const SymbolStream& bar);
// Shortest positive member length; 0 when there is none.
Fraction event_length(const std::vector<Fraction>& lengths);

// Rhythm text between the first and second "_" ("4." of "note_4.").
std::string value_field(const EncodedSymbol& symbol);
// The value field when it is a positive power of two written bare.
std::optional<std::string> plain_value(const SymbolStream& stream, std::size_t index);
bool is_voice_note_or_rest(const SymbolStream& stream, const std::string& position, std::size_t index);

}  // namespace kyv::music
