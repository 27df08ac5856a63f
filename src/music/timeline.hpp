#pragma once
// Voices of a staff stream and the lengths of its measures.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

// A length with the symbol that closes it (a measure and its bar symbol) or
// follows it (a gap and the symbol after it).
struct TimedSymbol {
  Fraction time;
  std::optional<EncodedSymbol> symbol;

  friend bool operator==(const TimedSymbol&, const TimedSymbol&) = default;
};

struct TimelineEntry {
  Fraction time;
  std::optional<EncodedSymbol> symbol;
  std::optional<std::int64_t> meter;  // index of the time signature in force

  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

// "upper", "lower", both or none; grace notes make no voice.
std::vector<std::string> voices_in_stream(const SymbolStream& stream);
// The notes and rests of one voice with every symbol that is neither.
SymbolStream voice_stream(const SymbolStream& stream, const std::string& voice);

// Measures as the ear hears them: a chord counts once, at its shortest member.
std::vector<TimelineEntry> measure_timeline(const SymbolStream& stream);
std::vector<TimedSymbol> timed_symbols(const SymbolStream& stream);
// {meter of every measure_timeline entry; beat unit of every time signature}.
std::pair<std::vector<std::optional<std::int64_t>>, std::vector<std::int64_t>> timeline_lengths_and_meters(
    const SymbolStream& stream);

// Measures with every note and rest counted, chord members included.
std::vector<TimedSymbol> timed_measures(const SymbolStream& stream);
// Upper middle of the positive measure lengths; 0 when there is none.
Fraction median_measure_length(const SymbolStream& stream);
// The first stream's measures when every stream's measure lengths agree.
std::optional<std::vector<TimedSymbol>> agreed_timed_measures(const std::vector<SymbolStream>& streams);

// The clefs and signatures before the first newline, bar symbol, note or rest.
SymbolStream leading_attributes(const SymbolStream& stream);

}  // namespace kyv::music
