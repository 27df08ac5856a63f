/*
 * Works out how many staves make up a system and which of them are vocal.
 * systems_and_staffs_per_system prefers the given counts and falls back on the gaps; its staves
 * per system is what is_vocal_staff expects.
 */
#include "pipeline/page_text/base/vocal_staves.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"

namespace kyv::pipeline::page_text {

std::uint64_t staffs_per_system_by_gaps(const std::vector<double>& staff_tops) {
  if (staff_tops.size() < 2) return 1;
  std::vector<double> gaps;
  for (std::size_t i = 0; i + 1 < staff_tops.size(); ++i) gaps.push_back(staff_tops[i + 1] - staff_tops[i]);
  // Two or more tops leave at least one gap, so the median exists. Tops 0, 100, 200, 500, 600, 700
  // have median gap 100; only 300 passes 250 and 120, giving 2 systems of 3.
  const double m = *upper_median(gaps);
  std::uint64_t systems = 1;
  for (double g : gaps)
    if (g > 2.5 * m && g > m + 20) ++systems;
  // Halves round up: 5 staves in 2 systems give 3.
  const double per = static_cast<double>(staff_tops.size()) / static_cast<double>(systems);
  return static_cast<std::uint64_t>(std::floor(per + 0.5));
}

SystemsLayout systems_and_staffs_per_system(std::uint64_t staff_count, const std::vector<double>& staff_tops,
                                            const std::optional<std::vector<std::uint64_t>>& per_system_counts) {
  if (per_system_counts && !per_system_counts->empty()) {
    const std::vector<std::uint64_t>& counts = *per_system_counts;
    if (std::all_of(counts.begin(), counts.end(), [&](std::uint64_t c) { return c == counts.front(); })) {
      const std::uint64_t c = counts.size();
      const std::uint64_t q = staff_count / c;
      if (q * c == staff_count) return {q, c};
    }
  }
  const std::uint64_t b = std::max<std::uint64_t>(1, staffs_per_system_by_gaps(staff_tops));
  // Too few staves for one full system still count as one, never zero.
  if (staff_count < b) return {b, 1};
  return {b, staff_count / b};
}

std::uint64_t vocal_staff_count(std::uint64_t staffs_per_system) {
  if (staffs_per_system == 5 || staffs_per_system == 6) return 4;
  if (staffs_per_system == 3) return 1;
  return staffs_per_system;
}

bool is_vocal_staff(std::uint64_t staff_index, std::uint64_t staffs_per_system, bool first_only) {
  // Guards the modulo below against zero.
  if (staffs_per_system == 0) return false;
  if (first_only) return staff_index % staffs_per_system == 0;
  return staff_index % staffs_per_system < vocal_staff_count(staffs_per_system);
}

}  // namespace kyv::pipeline::page_text
