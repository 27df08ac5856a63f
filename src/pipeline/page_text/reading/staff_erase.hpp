#pragma once
// A copy of the page with its staff lines painted over with the paper about
// them, for the detector's second look: words printed close to or inside a
// staff are found once the lines no longer cut through them. Wherever ink
// crosses or touches a line, the line stays, so letters, stems and heads
// keep their strokes.
#include <cstdint>
#include <utility>
#include <vector>

#include "config/run_options.hpp"
#include "core/array.hpp"

namespace kyv::pipeline::page_text {

// Rows (first, last) of a staff's band: ceil(top) plus the top inset to
// floor(bottom) less the bottom inset. The caller keeps it when last >= first.
using StaffBand = std::pair<std::int32_t, std::int32_t>;
StaffBand staff_band_rows(const config::PageTextOptions& options, double top, double bottom);

// The mask with every row that no band holds cleared; all clear without bands.
Array2<std::uint8_t> band_rows_mask(const Array2<std::uint8_t>& mask, const std::vector<StaffBand>& bands);
// Runs of masked pixels (at least nostaff_minrun long) repainted with
// line_fill; the page unchanged when the mask's size differs or it has
// fewer than three channels.
Array3<std::uint8_t> repaint_masked_runs(const config::PageTextOptions& options, const Array3<std::uint8_t>& page,
                                         const Array2<std::uint8_t>& mask);
// band_rows_mask, then repaint_masked_runs. The page is in red, green, blue.
Array3<std::uint8_t> erase_staff_lines(const config::PageTextOptions& options, const Array3<std::uint8_t>& page,
                                       const Array2<std::uint8_t>& mask, const std::vector<StaffBand>& bands);

struct Fill {
  std::uint8_t c[3];
};
// What to paint at a masked pixel: its own colour where a stroke runs through
// it or ink meets it, else paper from above and below or nearby.
Fill line_fill(const Array3<std::uint8_t>& page, const Array2<std::uint8_t>& mask, std::size_t row, std::size_t col);
// The vertical run of pixels darker than nostaff.dark_lum through the pixel;
// 0 when it is not dark.
std::size_t dark_run(const Array3<std::uint8_t>& page, std::size_t row, std::size_t col);

}  // namespace kyv::pipeline::page_text
