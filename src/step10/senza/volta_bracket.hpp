#pragma once
// Brackets printed over a system's top staff are endings: thin level lines
// with hooks hanging from their ends, tied to the top staff's decoded bars
// through the printed bar lines, carried from one system into the next and
// numbered from the repeat signs around them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/senza/volta_bracket_enums.hpp"

namespace kyv::step10::volta_bracket {

struct VoltaConstants {
  float ink_threshold = 0, window_top_units = 0, window_bottom_units = 0, window_side_units = 0,
        staff_above_clear_units = 0, max_thick_units = 0;
  std::size_t level_slack_rows = 0, gap_columns = 0;
  float fragment_min_units = 0, hook_reach_units = 0, hook_min_units = 0, hook_max_units = 0, band_bottom_units = 0,
        band_top_units = 0, min_length_units = 0, snap_units = 0, level_units = 0, dash_gap_units = 0, half_bar = 0;
};
const VoltaConstants& load_volta_constants();

struct StreamBar {
  std::size_t first = 0;     // the bar's first content symbol
  std::size_t bar_line = 0;  // the symbol that closes it
  bool repeat_end = false;
  bool has_volta = false;
};

struct InkRun {
  std::size_t first_column = 0, last_column = 0, top_row = 0, bottom_row = 0;
};

// A run kept in window coordinates, its ends moved onto its hooks.
struct KeptRun {
  InkRun run;
  bool left_hook = false, right_hook = false;
};

struct LevelRun {
  float x0 = 0, x1 = 0;
  float rise = 0;  // u over the top staff line
  bool left_hook = false, right_hook = false;
};

struct VoltaSystem {
  float unit = 0;
  float x_min = 0, x_max = 0;
  float first_note_x = 0;
  std::vector<float> bar_xs;
  std::vector<StreamBar> bars;
  std::vector<LevelRun> runs;
};

struct BracketSpan {
  std::size_t from_bar = 0, to_bar = 0;
  bool left_hook = false, right_hook = false, runs_on = false;
};

struct Ending {
  std::size_t system_from = 0, bar_from = 0, system_to = 0, bar_to = 0;
  bool closed = false;
  int number = 0;
};

struct VoltaMark {
  std::size_t bar = 0;
  MarkKind kind = MarkKind::start;
};

// bits: one per window pixel, row-major, width x rows.
std::vector<KeptRun> level_runs(const std::vector<bool>& bits, std::size_t width, std::size_t rows, float unit);
bool hook_at(const std::vector<bool>& bits, std::size_t width, std::size_t rows, std::size_t max_thick,
             const InkRun& run, std::size_t column, float unit);
std::vector<StreamBar> stream_bars(const music::SymbolStream& stream);
std::vector<BracketSpan> system_brackets(const VoltaSystem& system);
std::vector<Ending> page_endings(const std::vector<VoltaSystem>& systems);
music::SymbolStream insert_marks(const music::SymbolStream& stream, const std::vector<StreamBar>& bars,
                                 const std::vector<VoltaMark>& marks);

StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

}  // namespace kyv::step10::volta_bracket
