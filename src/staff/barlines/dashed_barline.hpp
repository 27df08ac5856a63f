#pragma once
// The dashed bar-line test: at a column, do the gaps between a system's
// staves show a run of short dark dashes? Lengths are in system units.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/barlines/barline_columns.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

// One gap between consecutive bands: its dashes and its longest white run.
struct DashGap {
  std::size_t dashes = 0;
  float longest_white = 0.0f;
  bool operator==(const DashGap&) const = default;
};

// One entry per gap between consecutive bands; empty under two bands or
// without a positive unit.
std::vector<DashGap> dash_gaps_at(const Array3<std::uint8_t>& page, const std::vector<Span>& bands, float x,
                                  float unit);
// Whether enough gaps hold enough dashes with no long white stretch.
bool dashed_enough(const std::vector<DashGap>& gaps);
// False without a page or with the switch off.
bool is_dashed_barline_at(const MultiStaff& system, const Array3<std::uint8_t>* page, bool dashed_switch, float unit,
                          float x);

}  // namespace kyv::staff
