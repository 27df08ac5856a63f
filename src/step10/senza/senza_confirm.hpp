#pragma once
// The senza cuts confirmed by the music's durations: a system whose singing
// voices mostly divide into bars of one equal length has every voice's inner
// bar lines moved to those bars' boundaries; voices that do not divide evenly
// are cut nearest the bar, or lose a run the decoder wrote twice; silent
// voices get one whole-bar rest per bar.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"

namespace kyv::step10::senza_cut {

// A system run taken apart: its inner cut symbols, and every other symbol
// with the closing cut, which stands at closing_index of events.
struct SystemParts {
  music::SymbolStream inner_cuts;
  music::SymbolStream events;
  std::size_t closing_index = 0;
};

struct Boundary {
  std::size_t index = 0;  // of the event's first symbol in events
  music::Fraction onset;  // the length of everything before it
};

// A note or rest at index that is not a chord member.
bool event_starts_at(const music::SymbolStream& run, std::size_t index);
// The length of the first count symbols, read as one closed bar.
music::Fraction length_of_run(const music::SymbolStream& symbols, std::size_t count);

// None for a run with fewer than two cuts, an event after its closing cut or
// a repeat sign among its inner cuts.
std::optional<SystemParts> parts_of_system(const music::SymbolStream& run);
std::vector<Boundary> event_boundaries(const SystemParts& parts);
// positions: strictly increasing indices into events, one per inner cut.
music::SymbolStream rebuild_with_cuts(const SystemParts& parts, const std::vector<std::size_t>& positions);

// The run cut into bars of equal length; bar_length is written before the
// search, so it is set even when the split fails.
std::optional<music::SymbolStream> even_split(const music::SymbolStream& run,
                                              std::optional<music::Fraction>& bar_length);
std::optional<music::SymbolStream> cut_nearest(const music::SymbolStream& run, const music::Fraction& bar_length);
// The run without a doubled run of events excess long; none unless every
// such doubled run gives the same result.
std::optional<music::SymbolStream> drop_echo(const music::SymbolStream& run, const music::Fraction& excess);
std::optional<music::SymbolStream> echo_split(const music::SymbolStream& run, const music::Fraction& bar_length);
// The single rest that fills a bar of that length ("rest_2", "rest_4.", "rest_0").
std::optional<std::string> bar_rest_token(const music::Fraction& bar_length);

}  // namespace kyv::step10::senza_cut
