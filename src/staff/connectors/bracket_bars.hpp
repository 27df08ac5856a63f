#pragma once
// Bracket bars traced on the page image: thick vertical bars inside a
// rectangle that end in a hook curling right at the top and at the bottom.
// A straight bar, a brace's tip and the system's hairline frame have none.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/array.hpp"

namespace kyv::staff {

// Page pixels, ends exclusive.
struct TracedBar {
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
};

// The hooked bars in a page rectangle, left to right. With any_render on, a
// bar no wider than frame_bar_units is the frame and is passed over.
std::vector<TracedBar> trace_bracket_bars(const Array3<std::uint8_t>& page, bool any_render, float left, float right,
                                          float top, float bottom, float u);

// How far right of ref_col, in staff units, the short ink runs hanging on a
// bar's end row reach (searched hook_rows_units above the row for a top end,
// below it for a bottom end); none when no such ink touches the bar's columns
// [first_col, end_col) on that row.
std::optional<float> hook_reach(const Array3<std::uint8_t>& page, std::size_t row, bool above, std::size_t first_col,
                                std::size_t end_col, std::size_t ref_col, float u);

}  // namespace kyv::staff
