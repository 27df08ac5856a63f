#pragma once
// Octave-lower treble clefs of choral tenor parts: a small 8 printed under
// the clef, or two stacked dots beside it, read from the page image; and the
// extent of each staff's clef against its outer lines.
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"
#include "staff/staves/octave_capture.hpp"

namespace kyv::staff {

// 8-connected ink pixels of a window, in raster order of their first pixel.
struct InkIsland {
  float cx = 0.0f, cy = 0.0f;                        // mean of its pixels
  float width = 0.0f, height = 0.0f;                 // in pixels
  bool touches_left = false, touches_right = false;  // reaches the window's side
};

// Writes octave_shift, octave_printed_eight and eight_band on every staff;
// returns one "vocal_tenor staff " line per staff of interest when debug is set.
std::vector<std::string> vocal_tenor_clefs(const Array3<std::uint8_t>& page,
                                           const std::vector<RotatedBoundingBox>& clefs, std::vector<Staff>& staves,
                                           bool octave_eight_bowl, bool octave_eight_light, bool octave_dot_island,
                                           bool debug);
// Writes clef_extent on every staff: none without a clef box at its start;
// the ink rise only with a page image.
void measure_clef_extents(const Array3<std::uint8_t>* page, const std::vector<RotatedBoundingBox>& clefs,
                          std::vector<Staff>& staves);

// Two dot-sized islands stacked either side of the G line beside the clef.
bool clef_dots(const Array3<std::uint8_t>& page, const Staff& staff, const std::vector<RotatedBoundingBox>& clefs,
               bool dot_island);
std::vector<InkIsland> ink_islands(const Array3<std::uint8_t>& page, float x0, float x1, float y0, float y1);
bool is_dot_sized(const InkIsland& island, float unit);

}  // namespace kyv::staff
