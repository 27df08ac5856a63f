/*
 * Groups a stream's notes into chords by index and edits articulation tokens, where parts are
 * joined by "_".
 */
#include "step10/base/mark_tokens.hpp"

#include <algorithm>

namespace kyv::step10::tenuto {

std::vector<ChordGroup> chord_groups(const music::SymbolStream& stream, std::size_t first, std::size_t end) {
  std::vector<ChordGroup> groups;
  end = std::min(end, stream.size());
  for (std::size_t i = first; i < end; ++i) {
    if (!music::is_note_token(stream[i].rhythm)) continue;
    // Looking back two symbols stays inside the range. Symbols note, chord, note, chord, note from
    // index 0 give one group {0, 2, 4}.
    if (i >= first + 2 && stream[i - 1].rhythm == "chord" && music::is_note_token(stream[i - 2].rhythm) &&
        !groups.empty() && groups.back().back() == i - 2)
      groups.back().push_back(i);
    else
      groups.push_back({i});
  }
  return groups;
}

std::string with_mark(std::string_view token, std::string_view mark) {
  std::string out;
  for (const std::string& part : music::articulation_parts(token)) {
    if (part.empty() || part == "." || part == "_") continue;
    out += part;
    // Every kept part brings its own separator, so with nothing kept the result is the mark alone.
    out += '_';
  }
  out += mark;
  return out;
}

void add_mark(music::EncodedSymbol& symbol, std::string_view mark) {
  if (!music::has_articulation_part(symbol, mark)) symbol.articulation = with_mark(symbol.articulation, mark);
}

}  // namespace kyv::step10::tenuto
