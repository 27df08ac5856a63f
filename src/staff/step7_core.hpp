#pragma once
// The Step 7 core: staff anchors from clefs, bar lines and row ink, raw
// staves grown from line fragments, resampled into staff records and
// filtered, incipits cut, one-line staves added and octave clefs read.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"
#include "staff/step7.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// mask: the staff mask; fragments: its boxes with wide ones broken; page may
// be null (the passes that read the page's ink are then skipped). The result's
// staves are stable-sorted by min_y; a page without staves gives none.
DetectedStaffs detect_staff(const Array2<std::uint8_t>& mask, const std::vector<RotatedBoundingBox>& fragments,
                            const std::vector<RotatedBoundingBox>& clefs,
                            const std::vector<RotatedBoundingBox>& bar_lines, const Array3<std::uint8_t>* page,
                            const StaffSwitches& switches);

// The text of the page run's refusal of a page on which Step 7 found no staff.
inline constexpr const char* kNoStaffsDetected = "No staffs detected in image";
// Throws std::runtime_error with kNoStaffsDetected when there is no staff.
void require_staves(const std::vector<Staff>& staves);

// The staves not standing at the page's edges: a staff starting right of 0.9
// of the width, starting below 0.95 of the height, or ending left of 0.2 of
// the width is dropped. size is (rows, columns).
std::vector<Staff> filter_edge_of_vision(std::vector<Staff> staves, std::pair<std::size_t, std::size_t> size);
std::vector<Staff> sort_staffs_top_to_bottom(std::vector<Staff> staves);

}  // namespace kyv::staff
