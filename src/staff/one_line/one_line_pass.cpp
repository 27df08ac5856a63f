/*
 * Holds the limits, sample lookups and log edits of the one-line pass. perc_reach switches the
 * reach and the ink floor together, and move_log_key keeps debug lines in step with a staff whose
 * line has moved.
 */
#include "staff/one_line/one_line_pass.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace detail {

float OneLinePass::reach_units() const {
  const StaffThresholds& t = staff_consts();
  return perc_reach ? t.one_line_reach_units : t.one_line_attach_max_units;
}

int OneLinePass::page_ink_floor() const {
  const StaffThresholds& t = staff_consts();
  return perc_reach ? t.one_line_reach_min_page_ink : t.one_line_min_page_ink;
}

bool is_five_line(const Staff& s) { return s.kind != StaffKind::one_line; }

// Needs at least one sample; the first of equally near ones wins.
const StaffPoint& nearest_sample(const Staff& s, float x) {
  const StaffPoint* best = &s.samples.front();
  for (const StaffPoint& p : s.samples)
    if (std::fabs(p.x - x) < std::fabs(best->x - x)) best = &p;
  return *best;
}

// An index past the end gives the last line; ys must not be empty.
float line_of(const StaffPoint& p, std::size_t line) { return p.ys[std::min(p.ys.size() - 1, line)]; }

bool fits_anchor(float x0, float x1, float ax0, float ax1, float u) {
  const StaffThresholds& t = staff_consts();
  const float w = ax1 - ax0;
  if (!(w > 0.0f)) return false;
  const float least = t.one_line_min_width_ratio * w;
  // Both ends must line up as well, so a line much longer than its anchor fails despite full
  // overlap.
  return x1 - x0 >= least && std::min(ax1, x1) - std::max(ax0, x0) >= least &&
         std::fabs(x0 - ax0) <= t.one_line_x_align_units * u && std::fabs(x1 - ax1) <= t.one_line_x_align_units * u;
}

void move_log_key(std::vector<PercLogEntry>& log, float from, float to, float paired_y) {
  for (PercLogEntry& e : log) {
    // Keys are compared exactly, so from must be the very value stored.
    if (e.key != from) continue;
    e.key = to;
    e.text += " pair=" + std::to_string(static_cast<long long>(std::round(paired_y)));
  }
}

}  // namespace detail
}  // namespace kyv::staff
