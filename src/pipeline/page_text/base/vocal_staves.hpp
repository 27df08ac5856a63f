#pragma once
// How a page's staves group into systems, told from the gaps between their
// tops when the layout's own counts do not say, and which staves of a system
// carry voices: the first ones of each system.
#include <cstdint>
#include <optional>
#include <vector>

namespace kyv::pipeline::page_text {

// At least 1. A gap over 2.5 times the median gap and over the median plus
// 20 px starts a new system.
std::uint64_t staffs_per_system_by_gaps(const std::vector<double>& staff_tops);

struct SystemsLayout {
  std::uint64_t staffs_per_system = 0;
  std::uint64_t systems = 0;
  bool operator==(const SystemsLayout&) const = default;
};

// The layout's counts when they are all equal and divide the staves;
// otherwise the gaps.
SystemsLayout systems_and_staffs_per_system(std::uint64_t staff_count, const std::vector<double>& staff_tops,
                                            const std::optional<std::vector<std::uint64_t>>& per_system_counts);
// 5 and 6 give 4, 3 gives 1, any other count stays.
std::uint64_t vocal_staff_count(std::uint64_t staffs_per_system);
bool is_vocal_staff(std::uint64_t staff_index, std::uint64_t staffs_per_system, bool first_only);

}  // namespace kyv::pipeline::page_text
