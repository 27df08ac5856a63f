#pragma once
// Rests that fill gaps, and whole-bar rests re-spelled to the bar's length.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/timeline.hpp"

namespace kyv::music {

struct RestEntry {
  Fraction length;
  std::string token;
};

// The plain table (values 1 to 64 with up to two dots) or the extended one
// (tuplet values too), longest first, built once per process.
const std::vector<RestEntry>& rest_table(bool extended);
void add_rest_values(std::vector<RestEntry>& table, std::int64_t value, std::int64_t max_dots);

// No gap or bar is this long; refusing longer lengths keeps a corrupt length
// from spelling millions of rests.
inline constexpr std::int64_t kMaxRestLength = 1024;  // wholes

// Greedy spelling of a/b with one table; absent when it does not come out
// or a/b is longer than kMaxRestLength.
std::optional<SymbolStream> spell_rests(std::int64_t a, std::int64_t b, const std::vector<RestEntry>& table);

// Rests whose lengths add up to exactly a/b (b positive). Absent for a length
// of 0 or less, one no table spells, or one longer than kMaxRestLength.
std::optional<SymbolStream> rests_for(std::int64_t a, std::int64_t b);

// Each gap as rests, then the symbol after it.
std::optional<SymbolStream> fill_gaps_with_rests(const std::vector<TimedSymbol>& records);

// Every bar whose only note or rest is one long rest gets the rests of n/d.
std::optional<SymbolStream> fit_systems_to_length(const SymbolStream& stream, std::int64_t n, std::int64_t d);
// One bar of fit_systems_to_length, appended to `out`; false when its rests
// cannot be spelled.
bool fit_bar_rest(const SymbolStream& bar, std::int64_t n, std::int64_t d, SymbolStream& out);

}  // namespace kyv::music
