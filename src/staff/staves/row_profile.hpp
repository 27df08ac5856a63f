#pragma once
// Rows where the staff mask's ink peaks over a band of columns: the row
// profile, padded with a zero at both ends and turned into z-scores, through
// find_peaks with height 0, distance line_peak_distance_units × u and
// prominence 1.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"

namespace kyv::staff {

// Columns [first, min(end, columns)); nothing for an empty band, a mask
// without rows, or a profile without spread. Rows ascending.
std::vector<std::size_t> row_profile_peaks(const Array2<std::uint8_t>& mask, std::size_t first, std::size_t end,
                                           float u);

}  // namespace kyv::staff
