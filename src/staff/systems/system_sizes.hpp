#pragma once
// Size corrections of the Step 9 groups: a connector stroke running through
// two systems printed close together makes one group of two systems, and a
// system whose connector was not found falls apart into single staves. The
// three stages look only at the geometry of staves and boxes.
#include <cstddef>
#include <limits>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// Splits connected groups whose staff count is a multiple of the page's common
// system size and that no box encloses into groups of that size.
std::vector<MultiStaff> split_at_common_size(const std::vector<MultiStaff>& groups);
// Splits an enclosed group of four staves or more whose boundary gaps at some
// divisor stand clearly wider than its inner gaps, when another group of the
// page has that size or the group is too tall for one brace.
std::vector<MultiStaff> split_welded_systems(const std::vector<MultiStaff>& groups);

inline constexpr std::size_t kNoStaffLimit = std::numeric_limits<std::size_t>::max();
// Folds each group into the one before when at most one of the two holds
// boxes, their staff counts add up to at most max_count and the second starts
// 0 to gap px below the end of the first.
std::vector<MultiStaff> join_close_groups(const std::vector<MultiStaff>& groups, std::size_t max_count, float gap);
// The joining stage: groups that fell apart are folded back at the widest
// connected size, or without a limit when only that makes all groups equal.
// first_unit is the unit of the page's first staff.
std::vector<MultiStaff> join_close_group_stage(const std::vector<MultiStaff>& groups, float first_unit);

// The three stages in order.
std::vector<MultiStaff> correct_system_sizes(const std::vector<MultiStaff>& groups, float first_unit);

}  // namespace kyv::staff
