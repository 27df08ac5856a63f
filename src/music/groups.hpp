#pragma once
// A voice stream cut into chord groups (the "chord" joiners taken out) and
// bars of chord groups, the unit every clean-up pass works on; their lengths;
// and the articulation-part operations the passes mark notes with.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

// The members of one chord column in stream order.
using ChordGroup = std::vector<EncodedSymbol>;
using ChordGroups = std::vector<ChordGroup>;
// A bar closed by a bar line ends with that bar line's group; the last bar of
// a voice may be open.
using Bar = std::vector<ChordGroup>;
using Bars = std::vector<Bar>;

// A symbol of a list of chord groups.
struct SymbolRef {
  std::uint64_t group = 0;
  std::uint64_t index = 0;

  friend auto operator<=>(const SymbolRef&, const SymbolRef&) = default;
};

// A pass's stream with the log lines it wrote, in order.
struct StreamWithLines {
  SymbolStream stream;
  std::vector<std::string> lines;
  // Set when a stage failed: the stream is then the voice as it stood before
  // that stage, and later stages did not run.
  std::optional<std::string> error;
};

// A "chord" before the first symbol joins the first two; one at the end is lost.
ChordGroups chord_groups(SymbolStream stream);
// Joiners are made afresh; empty groups give nothing.
SymbolStream stream_of_groups(ChordGroups groups);
// A group whose first member is a bar line or repeat sign closes its bar.
Bars bars_of_groups(const ChordGroups& groups);
ChordGroups groups_of_bars(Bars bars);

// A note or rest that is not a grace.
bool is_timed(const EncodedSymbol& symbol);
bool is_timed_group(const ChordGroup& group);
// Sum over the groups of each group's shortest positive note or rest length.
Fraction measure_length(std::span<const ChordGroup> groups);
// measure_length of the group alone.
Fraction group_length(const ChordGroup& group);
// The upper middle of the bars' lengths, zero-length bars included; 0 for none.
Fraction middle_bar_length(const Bars& bars);

std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line a buffer of `buffer` bytes holds: at most buffer - 1 characters,
// the rest cut; nothing is written past the buffer.
std::string bounded_printf_string(std::size_t buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Articulation parts: the pieces of the articulation token between "_"
// (has_articulation_part tests them).
// Drops empty and "." parts, turns every "tremolo" into the name, adds the
// name, sorts and merges repeats.
void add_articulation_part(EncodedSymbol& symbol, const std::string& name);
// Renames every part equal to `from`, then sorts and merges repeats (also when
// nothing was renamed); empty parts are kept.
void replace_articulation_part(EncodedSymbol& symbol, std::string_view from, const std::string& to);

// The five tokens equal byte for byte; other fields are not compared.
bool same_tokens(const EncodedSymbol& a, const EncodedSymbol& b);
// Position tokens of the notes and rests (graces too), each once, in order of
// first appearance.
std::vector<std::string> voices_of_groups(const ChordGroups& groups);

}  // namespace kyv::music
