/*
 * Pools the per-staff crop verdicts by slot: staves at the same place in equal systems count their
 * sung members together, and a staff's flag then follows its slot's count. A page whose systems
 * cannot be lined up that way gets no answer instead of a guess.
 */
#include "pipeline/page_text/roles/sung_slots.hpp"

#include <algorithm>

#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

std::vector<std::uint8_t> sung_staff_flags(const PageTextResult& text, const PageShape& shape) {
  const std::vector<bool> sung = sung_staffs_by_crops(text.staffs, shape);
  return std::vector<std::uint8_t>(sung.begin(), sung.end());
}

std::optional<std::vector<bool>> sung_slots(const std::vector<StaffToken>& crops, const PageShape& shape,
                                            const RoleSwitches& switches) {
  const std::vector<bool> sung = sung_staffs_by_crops(crops, shape);
  const std::vector<std::uint64_t>& counts = shape.staffs_per_system;
  const std::size_t n = sung.size();
  if (counts.size() < 2 || counts[0] == 0) return std::nullopt;
  const std::uint64_t count = counts[0];
  if (std::any_of(counts.begin(), counts.end(), [&](std::uint64_t c) { return c != count; })) return std::nullopt;
  const std::uint64_t systems = counts.size();
  // Tests n == count * systems by division, so no product can overflow. Past this point sys *
  // count + k stays below n, and n is at least 1, which sung[n - 1] relies on.
  if (count > n || systems != n / count || n % count != 0) return std::nullopt;

  const std::uint64_t witness_systems = shape_thresholds();
  const std::uint64_t needed = switches.sung_slot_two_staves && systems >= witness_systems ? 2 : 1;
  std::vector<std::uint64_t> witnesses(count, 0);
  for (std::uint64_t sys = 0; sys < systems; ++sys)
    for (std::uint64_t k = 0; k < count; ++k)
      if (sung[sys * count + k]) ++witnesses[k];
  std::vector<bool> flags(n);
  // With four staves per system, staff 6 has slot 6 % 4 = 2 and takes that slot's count.
  for (std::size_t j = 0; j < n; ++j) flags[j] = witnesses[j % count] >= needed;
  // If the page's last staff is its slot's sole witness, it loses its flag while the slot's other
  // staves keep theirs.
  if (switches.footer_rows && systems >= witness_systems && sung[n - 1] && witnesses[(n - 1) % count] == 1)
    flags[n - 1] = false;
  return flags;
}

}  // namespace kyv::pipeline::page_text
