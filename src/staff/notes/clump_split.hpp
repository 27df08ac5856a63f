#pragma once
// Clumps of note heads cut into single heads: the segmentation often returns
// a chord stack, a second or a cluster as one blob. Its width in staff units
// says whether heads stand side by side, its height how many are stacked.
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/heads.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// An upright integer box in page pixels, x1 and y1 exclusive.
struct ClumpBox {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ClumpBox&) const = default;
};

// ((x0 + x1) / 2, (y0 + y1) / 2), each rounded to the nearest integer, ties to even.
Point box_centre(const ClumpBox& box);

// The box with its rows cut to those holding mask ink, from the row above the
// first to the last; unchanged without ink or outside the mask.
ClumpBox trim_to_ink_rows(const ClumpBox& box, const Array2<std::uint8_t>& mask);

// Deepest recursion of a cut; a clump needing more is left whole.
inline constexpr int kClumpCutDepth = 32;

// The recursive cut: side by side while the box is nearer two head widths
// than one, then stacked by its height. A unit of 1 px or less cuts nothing
// (a head is then no wider than a pixel or two); a box 1 px wide or narrower
// is never cut side by side.
std::vector<ClumpBox> split_clump_box(const ClumpBox& box, const Array2<std::uint8_t>& mask,
                                      const NotesAttachmentNumbers& numbers, const StaffSwitches& switches, float unit);

// One head record per printed head, in cut order; the record itself when it
// is not cut (or when the staff's unit is 1 px or less).
std::vector<NoteheadWithStem> split_clumps_of_noteheads(const NoteheadWithStem& head, const Array2<std::uint8_t>& mask,
                                                        const Staff& staff, const StaffSwitches& switches,
                                                        const NotesAttachmentNumbers& numbers);

}  // namespace kyv::staff
