#pragma once
// The chord_length rule: chords read with members of different lengths take
// their shortest member's length; a bar over its meter by half of one chord
// of halves has that chord halved; a bar short of its meter by half of one
// undotted chord whose head prints an augmentation dot has that chord dotted;
// a bar over its meter by the dot of one rest read dotted beside a dotted
// note of its staff has that rest's dot taken off.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10::chord_length {

// Stream indices of each chord's members, in order; a lone note is a chord of one.
std::vector<std::vector<std::size_t>> chords(const music::SymbolStream& stream);

struct NoteValue {
  std::int64_t value = 0;  // 0 is a breve
  std::size_t dots = 0;
  friend bool operator==(const NoteValue&, const NoteValue&) = default;
};
// "note_", digits, then only dots; at least six characters.
std::optional<NoteValue> parse_note(const std::string& token);
// 1/value with its dots; a breve (value 0) is two wholes.
music::Fraction note_length(std::int64_t value, std::size_t dots);

// Step 1's proposals: one optional new rhythm token per symbol.
std::vector<std::optional<std::string>> shortest_member(const music::SymbolStream& stream);

// Steps 1 and 2.
music::SymbolStream shorten_and_halve(music::SymbolStream stream, bool enabled, bool paired,
                                      const std::optional<music::Fraction>& page_meter);
// One flag per symbol: a dot is printed right of the note's head.
std::vector<bool> dots_in_ink(const music::SymbolStream& stream, const staff::Staff& staff,
                              const Array3<std::uint8_t>& page);
// Step 3.
music::SymbolStream dot_short_bars(music::SymbolStream stream, const std::vector<bool>& dots, bool enabled, bool paired,
                                   const std::optional<music::Fraction>& page_meter);

// The decoder reads the dot printed after a note's head also on a rest
// that starts with it in the other voice. Braced pairs take it too.
music::SymbolStream undot_rests(music::SymbolStream stream, bool enabled,
                                const std::optional<music::Fraction>& page_meter);

}  // namespace kyv::step10::chord_length
