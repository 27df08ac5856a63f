#pragma once
// Internal: the working state the two stages of the one-line staff pass share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/rounding.hpp"
#include "staff/one_line/line_trace.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff::detail {

struct AcceptedLine {
  Staff staff;
  std::optional<LineTrace> trace;  // the trace the staff was made from, if any
};

struct PercLogEntry {
  float key = 0.0f;  // the printed line y of the staff it tells of
  std::string text;
};

struct OneLinePass {
  const Array2<std::uint8_t>& mask;
  const std::vector<Staff>& staffs;
  const std::vector<RotatedBoundingBox>& fragments;
  const Array3<std::uint8_t>* page;
  bool perc_debug = false;
  bool perc_reach = true;
  float u = 0.0f;
  float middle_x = 0.0f;
  std::vector<std::size_t> candidate_rows;  // top to bottom, as the peaks came
  std::vector<AcceptedLine> accepted;
  std::vector<PercLogEntry> log;

  float reach_units() const;
  int page_ink_floor() const;
};

bool is_five_line(const Staff& s);
const StaffPoint& nearest_sample(const Staff& s, float x);
// The line y at index min(n - 1, line) of a sample with n lines.
float line_of(const StaffPoint& p, std::size_t line);
// The candidate span against the anchor's x extent [ax0, ax1].
bool fits_anchor(float x0, float x1, float ax0, float ax1, float u);
// Appends " pair=" and y rounded to every entry keyed at `from`, which moves to `to`.
void move_log_key(std::vector<PercLogEntry>& log, float from, float to, float paired_y);

void run_traced_stage(OneLinePass& pass);

// A one-line staff sampled every 10 px from the grid column at or left of x0
// to one step past x1, its printed line at y_at(x) at each sample.
template <class YAt>
std::optional<Staff> one_line_staff_along(float x0, float x1, float unit, YAt y_at) {
  if (!(x0 < x1) || !(unit > 0.0f)) return std::nullopt;
  const std::int64_t a = std::int64_t{trunc_i32(x0)} / 10 * 10;
  const std::int64_t b = std::int64_t{trunc_i32(x1)} / 10 * 10 + 10;
  std::vector<StaffPoint> points;
  for (std::int64_t x = a; x <= b; x += 10) {
    const float y = y_at(x);
    auto p = StaffPoint::create(static_cast<float>(x), {y - 2 * unit, y - unit, y, y + unit, y + 2 * unit}, 0.0f);
    if (!p) return std::nullopt;
    points.push_back(std::move(*p));
  }
  Staff s(std::move(points));
  s.mark_one_line_percussion();
  return s;
}

}  // namespace kyv::staff::detail
