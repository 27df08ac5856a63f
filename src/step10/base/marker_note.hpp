#pragma once
// Marker notes: the decoder sometimes writes a pitched "chord" token, a bare
// "chord" token and a note where the page prints two notes of one column.
// The pitched chord token becomes a note of that column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::step10::marker_note {

// (the marker's position, the bound note's position two symbols on).
using MarkerPair = std::pair<std::size_t, std::size_t>;

// At least two characters, the first one of "A" to "G".
bool is_pitched(const std::string& token);

std::vector<MarkerPair> find_markers(const music::SymbolStream& stream);
// {"at":…,"pitch":…,"rhythm":…,"staff":…}, compact, tokens escaped.
std::string record_json(std::uint64_t staff, const music::SymbolStream& stream, const MarkerPair& marker);
music::SymbolStream bind_markers(music::SymbolStream stream, const std::vector<MarkerPair>& markers);

// Every staff in page order: one "marker_note: " line per marker on standard
// error, then the stream rewritten. Off: nothing.
void bind_page(std::vector<music::SymbolStream>& streams, bool enabled);

}  // namespace kyv::step10::marker_note
