#pragma once
// Fusing of the staff pairs the pair ladder binds into one part. Step 8 may
// have given one printed head to both staves of a pair where their ledger
// zones overlap; such a twin head stays only with the staff whose lines stand
// nearer it before the two fuse.
#include <cstddef>
#include <utility>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// The system with every marked slot fused: slot i joins its i-th and (i+1)-th
// five-line staves, and a fused staff's lower staff is never fused again. The
// one-line staves are never fused. With twin_heads on each twin head is kept
// once. A system with no slot marked comes back unchanged.
MultiStaff fuse_marked_pairs(const MultiStaff& system, const std::vector<bool>& marks, bool twin_heads);

// The two staves with each twin head (centres within the braces table's
// twin_px in x and y) kept only on the staff whose line span at that x lies
// nearer it; the upper staff a keeps it on a tie.
std::pair<Staff, Staff> drop_twin_heads(const Staff& a, const Staff& b);

// For each point of a in order, the first point of b not yet taken within
// twin_px in both x and y: (index in a, index in b).
std::vector<std::pair<std::size_t, std::size_t>> match_twin_points(const std::vector<Point>& points_a,
                                                                   const std::vector<Point>& points_b);

// Whether y lies strictly farther outside [a_first, a_last] than outside [b_first, b_last].
bool farther_from_range(float y, float a_first, float a_last, float b_first, float b_last);

}  // namespace kyv::staff
