/*
 * Copies the vertical range of every staff into one flat list and writes it back by position.
 * Nothing in the list names its staff, so the systems and staves must keep their order and number
 * between the two calls.
 */
#include "staff/connector_reading.hpp"

namespace kyv::staff {

SavedStaffHeights use_staff_start_heights(std::vector<MultiStaff>& systems) {
  SavedStaffHeights saved;
  for (const MultiStaff& system : systems)
    for (const Staff& s : system.staves) saved.emplace_back(s.min_y, s.max_y);
  return saved;
}

void restore_staff_heights(std::vector<MultiStaff>& systems, const SavedStaffHeights& saved) {
  std::size_t k = 0;
  for (MultiStaff& system : systems)
    for (Staff& s : system.staves) {
      // A short list ends the whole walk: two saved pairs for three staves restore the first two
      // and leave the third as it stands.
      if (k == saved.size()) return;
      s.min_y = saved[k].first;
      s.max_y = saved[k].second;
      ++k;
    }
}

void read_connectors(const Array3<std::uint8_t>& /*page*/, std::vector<MultiStaff>& /*systems*/, bool /*debug*/,
                     bool /*any_render*/, bool /*row_gap*/, bool /*brace_halves*/, bool /*beside_line*/,
                     bool /*beside_frame*/, bool /*lean*/, bool /*inside*/, bool /*half_bracket*/,
                     bool /*lone_brace*/, bool /*bowed_halves*/, std::vector<decisions::Decision>* /*decisions*/) {}

std::vector<ConnectorCapture> connector_captures(const Array3<std::uint8_t>& /*page*/,
                                                 const std::vector<MultiStaff>& /*systems*/) {
  return {};
}

}  // namespace kyv::staff
