#pragma once
// The chords of a decoded stream as lists of note indices, and the
// articulation-token edits the ink re-reads mark notes with.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::step10::tenuto {

using ChordGroup = std::vector<std::size_t>;

// The chords of stream[first, end): every note starts a chord, except one
// joined to the note two places before it by a "chord" token.
std::vector<ChordGroup> chord_groups(const music::SymbolStream& stream, std::size_t first, std::size_t end);

// The token's non-empty parts other than "." and "_", with `mark` appended.
std::string with_mark(std::string_view token, std::string_view mark);

// Gives the symbol `mark` unless its articulation already holds it.
void add_mark(music::EncodedSymbol& symbol, std::string_view mark);

}  // namespace kyv::step10::tenuto
