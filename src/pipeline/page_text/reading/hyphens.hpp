#pragma once
// Hyphens and extender stubs in the ink of one lyric crop, and the look past
// a lyric box for the dash a melisma trails. Lengths are in pixels of the
// crop (or the looked-at region); u is the staff unit of the box's staff.
// The masks hold 1 for ink and 0 for paper.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"

namespace kyv::pipeline::page_text {

// A column span [x0, x1) of the crop.
using ColumnSpan = std::pair<std::int32_t, std::int32_t>;

// The spans of the dashes that are hyphens, between two letters or after the
// last one at the crop's right edge, in component order.
std::vector<ColumnSpan> find_hyphen_ccs(const Array2<std::uint8_t>& mask, bool hyphen_wide, bool hyphen_at_edge,
                                        double u);
// The lower median of the bottom rows of the crop's tall components.
std::optional<std::int32_t> crop_baseline(const Array2<std::uint8_t>& mask, double u);

// Ends exclusive.
struct StubRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const StubRect&) const = default;
};
// Flat marks running into the crop's last three columns at or below the foot
// of the letter before them: an extender line's start.
std::vector<StubRect> extender_stubs(const Array2<std::uint8_t>& mask, double u);

// Where the look past box i of the page's box rectangles stops: 6 units past
// its right edge, or the next box on its row.
std::int32_t tail_look_end(const std::vector<BoxRect>& boxes, std::size_t i, double u);

struct LookWindow {
  std::int32_t end = 0;              // page column where the look stops
  std::int32_t reach = 0;            // the box's right edge + 6 units
  std::int32_t start = 0;            // the box's right edge
  std::optional<std::int32_t> next;  // left edge of the next word box on the row
  bool operator==(const LookWindow&) const = default;
};
// The window of the centred look, crossing the dash-sized boxes of the row.
LookWindow centred_look_window(const std::vector<BoxRect>& boxes, std::size_t i, bool hyphen_box_padded, double u);

// Columns of narrow full-height runs (bar lines) in a mask.
std::vector<std::int32_t> bar_line_columns(const Array2<std::uint8_t>& mask, double u);
// The span of the first mark of a looked-at region when it is a dash whose
// foot stands above the baseline; none when a letter comes first.
std::optional<ColumnSpan> dash_in_look(const Array2<std::uint8_t>& mask, std::optional<std::int32_t> baseline,
                                       bool lift_bar_lines, double u);

}  // namespace kyv::pipeline::page_text
