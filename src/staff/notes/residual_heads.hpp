#pragma once
// Step 8's first pass: hollow note heads that the note-head mask missed. In
// each staff's band, small enclosed holes of paper ringed by ink that no
// segmentation mask claims, with a rim of balanced sides, become heads.
#include <array>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

struct ResidualHeads {
  std::vector<BoundingEllipse> heads;  // in the order found
  std::vector<std::string> trace_lines;
};

// others: the class-5, stems-and-rests and clefs-and-keys masks (a null one
// claims nothing); every mask given must have the page's size. fitted: the
// heads Step 6 fitted to the note-head mask (only their centres are read).
// Throws std::invalid_argument for a mask of another size.
ResidualHeads recover_unmasked_heads(const Array3<std::uint8_t>& page, const Array2<std::uint8_t>& noteheads,
                                     const std::array<const Array2<std::uint8_t>*, 3>& others,
                                     const std::vector<Staff>& staves, const std::vector<BoundingEllipse>& fitted,
                                     bool debug, const ResidualHeadsNumbers& numbers);

}  // namespace kyv::staff
