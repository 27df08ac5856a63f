#pragma once
// Measures of the band under a staff's opening clef where the small 8 of an
// octave-lower treble clef hangs, and the capture records of those measures.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// A clef box taken by its upright bounds.
struct ClefBounds {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The tallest clef box whose centre lies at the staff's start, between its
// outer lines (with the search margins); none for a staff without samples,
// lines or a positive unit.
std::optional<ClefBounds> find_clef_box(const Staff& staff, const std::vector<RotatedBoundingBox>& clefs);
// The band under the bottom line, across the clef box.
std::optional<EightBand> eight_band(const Staff& staff, const std::vector<RotatedBoundingBox>& clefs);

// Ink share of the band; the share of its rows that hold the loop of an 8;
// how far down (in units under the bottom line) the ink filling the band's
// middle runs on. Each is -1 without a colour page, a band or a usable staff,
// and 0 when the band's window is empty.
float eight_band_density(const Array3<std::uint8_t>& page, const Staff& staff,
                         const std::vector<RotatedBoundingBox>& clefs);
float eight_band_bowl_share(const Array3<std::uint8_t>& page, const Staff& staff,
                            const std::vector<RotatedBoundingBox>& clefs);
float eight_reach(const Array3<std::uint8_t>& page, const Staff& staff, const std::vector<RotatedBoundingBox>& clefs);
// How far, in units, ink rises without a break over the top line in the columns [left_x, right_x).
float ink_above_staff(const Array3<std::uint8_t>& page, const Staff& staff, float left_x, float right_x);

// One staff's octave-eight facts with the page around its clef; positions are
// relative to the crop's origin.
struct EightCapture {
  std::uint64_t staff = 0;  // index in the page's staff list
  std::uint64_t origin_x = 0, origin_y = 0;
  Array3<std::uint8_t> crop;
  float unit = 0.0f;
  float start_x = 0.0f, end_x = 0.0f;
  std::vector<float> lines;
  ClefBounds clef;
  float density = 0.0f;
  float bowl = 0.0f;
  std::optional<float> rise;
  float reach = 0.0f;
  bool eight = false;      // the staff's octave_printed_eight as already written
  std::int32_t shift = 0;  // the staff's octave_shift as already written
};

// A record for every staff that has a clef box, in staff order; the reach is
// measured only with the light switch on and a density that can be a light 8.
std::vector<EightCapture> capture_eights(const Array3<std::uint8_t>& page, const std::vector<RotatedBoundingBox>& clefs,
                                         const std::vector<Staff>& staves, bool octave_eight_light);

}  // namespace kyv::staff
