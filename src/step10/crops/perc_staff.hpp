#pragma once
// One-line percussion staves: picked out of their systems to be decoded
// apart, their crops made to look like five-line staves (the percussion clef
// whitened, the four missing lines drawn around the printed one), and their
// decoded streams stripped of pitch.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// Every one-line staff of the systems alone in a system of its own, without
// connectors, in page order.
std::vector<staff::MultiStaff> one_line_staves(const std::vector<staff::MultiStaff>& systems);

// Inclusive pixel bounds.
struct ClefBox {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const ClefBox&, const ClefBox&) = default;
};

// The percussion clef near the left edge, around the printed line at row
// `printed_y`, padded by `margin_units` staff units; none when no clef-like
// run of ink starts near the edge.
std::optional<ClefBox> clef_box_of(const Array3<std::uint8_t>& image, float printed_y, float unit, float margin_units);

// Paints the percussion clef box near the left end of the printed line
// white; `staff` is in the crop's coordinates.
void perc_clef_box(Array3<std::uint8_t>& crop, const staff::Staff& staff, bool debug, float margin_units);

// Draws the staff's other four lines into the crop, `line_thickness` rows
// thick (1 to 5; any other value measures the printed line); `first_row` is
// the crop's first row in the staff's frame.
void perc_prepare_staff(Array3<std::uint8_t>& crop, const staff::Staff& staff, std::uint64_t line_thickness,
                        std::int32_t first_row);

// The k-th line y over the samples that have one: the upper middle of their
// sorted values; none without any.
std::optional<float> line_median(const staff::Staff& staff, std::size_t k);

// Height of the printed line at `row`, sampled over columns first..last: the
// median of the ink runs of 1 to 3 pixels, capped; the fallback without one.
std::int32_t measure_line_thickness(const Array3<std::uint8_t>& image, std::int32_t row, std::int32_t first,
                                    std::int32_t last);

// Paints `thickness` rows around `row` black, short of both edges.
void draw_line(Array3<std::uint8_t>& image, std::int32_t row, std::int32_t thickness);

// The unpitched stream of a one-line staff's reading: notes and rests keep
// their rhythm alone, bar lines and time signatures stay, chord joiners stay
// between the notes they join, the rest goes.
music::SymbolStream perc_decode(const music::SymbolStream& stream);

// "perc decode i=... bars=... tokens=..." on standard error when `perc_debug` is set.
void perc_decode_log(std::size_t index, const music::SymbolStream& result, bool perc_debug);
std::string perc_decode_line(std::size_t index, const music::SymbolStream& result);

// The rhythm tokens of the stream joined by ",".
std::string rhythm_tokens_text(const music::SymbolStream& stream);

}  // namespace kyv::step10
