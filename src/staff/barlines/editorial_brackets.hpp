#pragma once
// Editorial brackets drawn inside a system: bar-line columns whose upright
// runs from above one staff to below the next and hooks out sideways at both
// ends. Their x positions are appended to the staves beside them, so that
// the bar line read there can be dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/array.hpp"
#include "staff/barlines/barline_columns.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// Page rows of a stroke's row, its leftmost and rightmost ink and the width
// between them (inclusive); a row without ink has width 0.
struct StrokeRow {
  long long left = 0, right = 0, width = 0;
};

// How far, in units, a stroke's ends hook out beyond its body: the smaller
// of how much both ends widen and how far both ends reach out to one side.
// rows: the stroke's rows top to bottom; the top serif rows are those before
// top_end, the bottom ones those from bottom_begin on; 0 without either. None
// when the stroke is too short to have a body.
std::optional<float> measure_serif(const std::vector<StrokeRow>& rows, long long top_end, long long bottom_begin,
                                   float unit);

// page may be null: nothing is found then.
void find_editorial_brackets(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                             const Array3<std::uint8_t>* page, const StaffSwitches& switches);

}  // namespace kyv::staff
