#pragma once
// Small edits of decoded symbols. Each returns an edited copy.

#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

std::string join_articulations(const std::vector<std::string>& names);
// The names sorted by bytes, repeats merged, joined by "_".
std::string join_sorted_articulations(std::vector<std::string> names);

// Own names plus the given ones, sorted by bytes, without repeats. An empty
// list leaves the articulation as it is.
EncodedSymbol with_articulations(const EncodedSymbol& symbol, const std::vector<std::string>& names);

// Takes the given names (every name with `all`) out of the articulation:
// {names taken, in order; the copy}. An emptied articulation becomes EMPTY.
std::pair<std::vector<std::string>, EncodedSymbol> with_articulation_list(const EncodedSymbol& symbol,
                                                                          const std::vector<std::string>& names,
                                                                          bool all);

EncodedSymbol with_upper_position(const EncodedSymbol& symbol);

// Writes a tuplet number of a note or rest as its plain value (12 as 8,
// 10 as 8, 14 as 8) and clears hidden_tuplet.
EncodedSymbol with_normalised_rhythm(const EncodedSymbol& symbol);
bool rhythm_needs_normalising(const EncodedSymbol& symbol);

// The five tokens joined by single blanks, for log and warning lines.
std::string symbol_text(const EncodedSymbol& symbol);

}  // namespace kyv::music
