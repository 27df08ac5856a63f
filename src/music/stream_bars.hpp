#pragma once
// Bars of a symbol stream described by small summaries, and pictures of a
// page's bars taken after each stage that changes them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

struct StreamBar {
  Fraction length;                     // as timed_symbols measures it
  std::vector<std::string> note_keys;  // "rhythm pitch" of every note, graces and chord members too
  bool has_notes = false;              // some note or rest
  bool has_bar_line = false;
  bool bold_double_end = false;  // closed by exactly "bolddoublebarline"
  bool has_time_signature = false;

  friend bool operator==(const StreamBar&, const StreamBar&) = default;
};

using StreamBars = std::vector<StreamBar>;

// The bars of a page after one stage: one row per track or voice, one entry
// per system, absent where there is no stream to cut.
struct BarSnapshot {
  std::string label;
  std::vector<std::vector<std::optional<StreamBars>>> rows;

  friend bool operator==(const BarSnapshot&, const BarSnapshot&) = default;
};

// Absent when the symbols hold no measure (nothing but bar symbols, chord
// joiners, time signatures and notes or rests without length).
std::optional<StreamBar> bar_of_symbols(const SymbolStream& symbols);
// Newlines are skipped; each bar ends with the bar symbol that closes it.
StreamBars bars_of_stream(const SymbolStream& stream);
// Row r, entry s: the bars of streams[layout[r][s]], absent for an unset or
// out-of-range index.
BarSnapshot bars_of_streams(std::string label, const std::vector<SymbolStream>& streams,
                            const std::vector<std::vector<std::optional<std::size_t>>>& layout);
// One row per stream, cut at its newlines into exactly `systems` entries
// (padded with absent entries, or cut).
BarSnapshot bars_of_system_streams(std::string label, const std::vector<SymbolStream>& streams, std::size_t systems);

}  // namespace kyv::music
