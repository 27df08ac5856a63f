#pragma once
// A whole note printed between two posts is a breve: under every bar that
// holds one decoded whole, one such figure in the page's ink makes the whole
// a breve when that gives the bar the staff's (or the page's) meter.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "step10/base/chain_types.hpp"
#include "step10/base/ink_window.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/ink/breve_head_enums.hpp"

namespace kyv::step10 {

struct BreveConstants {
  float ink_threshold = 0.0f;
  float post_min_units = 0.0f;
  float post_max_units = 0.0f;
  float gap_min_units = 0.0f;
  float gap_max_units = 0.0f;
  float row_slack_units = 0.0f;
  float join_share = 0.0f;
  float reach_units = 0.0f;
  float edge_units = 0.0f;
  std::size_t min_bars_for_a_meter = 0;
};
const BreveConstants& load_breve_constants();
std::size_t breve_constant_count();

struct Post {
  std::size_t column = 0;
  std::size_t top = 0;
  std::size_t bottom = 0;
};

struct BreveGlyph {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

struct BreveBar {
  std::size_t wholes = 0;
  std::size_t glyphs = 0;
  bool stacked = false;
  music::Fraction decoded;
  music::Fraction as_breves;
  std::optional<music::Fraction> staff_meter;
  std::optional<music::Fraction> page_meter;
};

// The first bar's start, the printed bar lines between bars, the staff's end.
std::vector<float> bar_spans(const staff::Staff& staff, const std::vector<float>& system_note_xs,
                             const std::vector<float>& bar_xs, float unit);
// The bars of a staff's stream that hold a note or a rest or close with a bar
// line: the bars the breve and rest rules read.
std::vector<reask::Bar> taken_bars(const music::SymbolStream& stream);
// The symbols of the bar whose rhythm token passes the test.
std::size_t count_in_bar(const music::SymbolStream& stream, const reask::Bar& bar, bool (*test)(std::string_view));
// No note and some rest.
bool silent_bar(const music::SymbolStream& stream, const reask::Bar& bar);
// The walk of the breve and rest rules over a page: every staff with a
// printed grid, a unit and five lines, with its page index, its system's
// head xs and its unit; staves past the last stream end the walk.
template <class Visit>
void for_each_barred_staff(const Systems& systems, std::size_t streams, Visit&& visit);

// The middle of the sorted positive bar lengths; none under the constants' count.
std::optional<music::Fraction> staff_meter(const std::vector<music::Fraction>& bar_lengths);
std::vector<BreveGlyph> breve_glyphs(const InkMask& mask, float unit);
bool rows_join(const InkMask& mask, std::size_t left_column, std::size_t right_column, std::int64_t first_row,
               std::int64_t last_row);
// A "note_1" in a chord with another "note_1" among the bar's symbols.
bool has_stacked_wholes(const music::SymbolStream& stream, const std::vector<std::uint64_t>& bar_symbols);
BreveVerdict breve_verdict(const BreveBar& bar);

StreamsAndLines breve_head(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled, bool breve_stacked);

}  // namespace kyv::step10

#include "step10/ink/breve_walk.hpp"
