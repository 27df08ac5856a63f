#pragma once
// The printed page's geometry carried into the score: the defaults block
// (scaling, page size and margins, system and staff distances) and each
// measure's width. Tenths are MusicXML's unit: four staff spaces are 40.

#include <cstdint>
#include <vector>

#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The page's sizes and staff space from its pixel size and its staves' units
// (work pixels, brought to the page through `scale_y`, 0 counting as 1);
// invalid without a positive resolution, a size or a positive unit.
MeasuredPageLayout base_page_layout(std::uint32_t width_px, std::uint32_t height_px, const std::vector<double>& units,
                                    double dpi, double scale_y);

// Nothing is set for an invalid layout or a staff space that is not positive.
Defaults page_defaults(const GeneratorContext& context);

// All or nothing: every part must have one measure per width and its systems
// (cut at new-system prints) as long as the page's.
void apply_measure_widths(Score& score, const GeneratorContext& context);

}  // namespace kyv::musicxml
