#pragma once
// Where the measures of a stream lie, the length most staves give each
// measure, the symbol at which a time is reached, and the refit of one pair
// of measures: the measure operations the system steps of voice assembly
// share.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "music/timeline.hpp"

namespace kyv::music {

// One measure as symbol indices. A stretch that holds nothing but newlines,
// chord joiners, time signatures and notes or rests without length is no
// measure, as in timed_symbols.
struct BarSpan {
  std::size_t first = 0;
  std::size_t end = 0;  // one past the closing symbol when closed
  bool closed = false;
  std::size_t closing = 0;  // 0 when not closed

  friend bool operator==(const BarSpan&, const BarSpan&) = default;
};

// One optional length per measure index.
using TargetLengths = std::vector<std::optional<Fraction>>;
using MeasureLists = std::vector<std::vector<TimedSymbol>>;

std::vector<BarSpan> bar_spans(const SymbolStream& stream);
// Each span without its closing symbol: (first, closing) or (first, end).
std::vector<std::pair<std::size_t, std::size_t>> bar_ranges(const SymbolStream& stream);

// Per measure index below `count`: the length the most lists not skipped give
// it, when at least two give it; equal counts go to the longer length.
TargetLengths common_bar_lengths(const MeasureLists& lists, const std::vector<std::size_t>& skipped, std::size_t count);

// The index of the first free-standing note or rest that starts exactly at
// `time`, a chord advancing by its shortest member; none at index 0.
std::optional<std::size_t> index_at_time(std::span<const EncodedSymbol> symbols, const Fraction& time);

// The stream with the bar line between two neighbouring measures removed and
// the joined measure fitted to the first one's target, when exactly one pair
// can be so fitted.
std::optional<SymbolStream> refit_one_bar_pair(const SymbolStream& stream, const TargetLengths& targets);

// How many lists, staves or ballots give each length.
using LengthTally = std::map<Fraction, std::size_t>;
// The length given most often, at least `min_count` times; equal counts go
// to the longer length.
std::optional<Fraction> most_frequent_longest(const LengthTally& tally, std::size_t min_count);
// The length given by at least two of `total` ballots and by more than half.
std::optional<Fraction> strict_majority(const LengthTally& tally, std::size_t total);

}  // namespace kyv::music
