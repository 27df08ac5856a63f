#pragma once
// A page printed without a meter: every voice re-cut, system by system, at
// the bar lines printed across the system. Decoded bar lines that have a
// printed partner stay, the others go, and a "barline" is inserted where the
// printed grid has a bar the decoder did not write. Partners are found by the
// share of note heads left of each bar line (rung heads) or by the bar line's
// place across the system against its place in the run of symbols (rung tokens).
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/senza/cut_tokens.hpp"

namespace kyv::step10::senza_cut {

using Streams = std::vector<music::SymbolStream>;
using Systems = std::vector<staff::MultiStaff>;

enum class SenzaRung : std::uint8_t { tokens = 0, heads = 1 };
const char* rung_name(SenzaRung rung);

struct SystemCut {
  music::SymbolStream cut_run;  // the run after the cut, or the input run when nothing was cut
  bool rewritten = false;
  std::vector<float> printed_xs;
  std::vector<float> split_xs;
  std::vector<float> segment_lost_xs;
  bool trailing_inset = false;
  std::uint64_t notes = 0;
  std::uint64_t decoded_inners = 0;
  std::uint64_t dropped = 0;
  std::uint64_t inserted = 0;
  bool duplicated = false;
  SenzaRung rung = SenzaRung::tokens;
};

struct SenzaResult {
  Streams voices;
  std::vector<std::string> lines;
};

// Per system run (a last run without "newline" included): its cut symbols
// minus one, 0 for a run without any.
std::vector<std::size_t> inner_cut_counts(const music::SymbolStream& stream);

// xs with the inner ones of more added, sorted ascending.
std::vector<float> add_inner_bar_xs(std::vector<float> xs, const std::vector<float>& more,
                                    const std::vector<float>& head_xs, float unit);

// The inner printed bar lines of a staff with printed_barlines, and those
// with its inner witnessed bar lines added (sorted): where a senza cut splits.
struct GridSplits {
  InnerBarXs printed;
  std::vector<float> split_xs;
};
GridSplits grid_splits(const staff::Staff& grid, const std::vector<float>& head_xs, float unit);

// The index of a cut at that share of the run: never before the first
// symbol, never past cap, never inside a chord or beside another cut.
std::size_t split_index(const music::SymbolStream& run, std::size_t cap, double share);
// A cut at index moved out of the chord it falls in, to the side that
// holds more of the chord's notes.
std::size_t split_beside_chord(const music::SymbolStream& run, std::size_t index, std::size_t cap);
// For each cut index, the share of the run's notes before it.
std::vector<float> note_shares(const music::SymbolStream& run, const std::vector<std::size_t>& cut_indices);

SystemCut cut_system(const music::SymbolStream& run, const staff::MultiStaff& system, bool by_heads);
std::vector<std::string> system_log_lines(std::size_t system_index, const SystemCut& cut);
std::pair<music::SymbolStream, std::vector<std::string>> cut_voice(const music::SymbolStream& stream,
                                                                   const Systems& systems, bool debug, bool by_heads);

// Nothing is cut when the page does not read senza misura, when no system
// carries a printed grid, when a voice's systems are not the page's, or when
// the cut voices disagree on a system's number of inner bar lines.
SenzaResult cut_voices(Streams voices, const Systems& systems, bool is_senza, bool debug, bool by_heads);

// The cuts moved to where the voices divide evenly, doubled runs dropped and
// silent voices given whole-bar rests (the steps are in senza_confirm.hpp).
SenzaResult confirm_cuts(Streams voices, bool debug, bool echo, const Streams& voices_before_cut);

}  // namespace kyv::step10::senza_cut
