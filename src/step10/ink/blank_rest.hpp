#pragma once
// A silent bar whose stretch of the staff shows nothing but the five lines
// prints no rest: the decoder's rests stay in the music, marked not printed.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/ink/blank_rest_enums.hpp"

namespace kyv::step10 {

struct BlankConstants {
  float line_dark = 0.0f;
  float mark_dark = 0.0f;
  float edge_units = 0.0f;
  float band_units = 0.0f;
  float min_glyph_units = 0.0f;
  float min_tall_units = 0.0f;
};
const BlankConstants& load_blank_constants();
std::size_t blank_constant_count();

struct ColumnMark {
  std::size_t column = 0;  // window column
  std::size_t rows = 0;    // marked rows in it
};

struct BlankBar {
  std::size_t notes = 0;
  std::size_t rests = 0;
  float glyph = 0.0f;  // u: the widest run of marked columns
  float tall = 0.0f;   // u: the most marked rows of one column
};

// The columns darker than the bare staff (each row's median) about some row
// between the first and the last line; every column when the five lines do
// not show as five bands.
std::vector<ColumnMark> bar_marks(const std::vector<std::vector<float>>& rows);
// Gaps of one or two unmarked columns are bridged.
std::size_t widest_mark(const std::vector<ColumnMark>& marks);
BlankVerdict blank_verdict(const BlankBar& bar);

// The bar (its symbols from the first to its bar line) without the notes and
// rests of one half of a braced pair, and one rest of the bar's length on that
// half in its first chord, not printed. None where the half sings nothing, one
// rest cannot spell the bar, the half's own line is no longer than the bar
// the pair's chords give, or taking the half out would move the other half's
// onsets: a chord of the half alone, or one whose shortest member is the
// half's.
std::optional<music::SymbolStream> without_half(const music::SymbolStream& bar, const std::string& half);

StreamsAndLines blank_rest(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

}  // namespace kyv::step10
