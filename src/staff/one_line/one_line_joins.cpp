/*
 * Splits the systems into those made only of one-line staves and the rest, then merges the former,
 * bottom of the page first, into the system with the nearest staff below. Merged and unplaced
 * systems go to the same result list, so a higher line can join a lower one already handled.
 */
#include "staff/one_line/one_line_joins.hpp"

#include <algorithm>
#include <optional>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// An empty system does not count as one, which guarantees lowest_line at least one staff to start
// from.
bool one_line_only(const MultiStaff& s) {
  return !s.staves.empty() &&
         std::all_of(s.staves.begin(), s.staves.end(), [](const Staff& t) { return t.kind == StaffKind::one_line; });
}

// The staff with the lowest middle line, the first of equals.
const Staff& lowest_line(const MultiStaff& s) {
  const Staff* best = &s.staves.front();
  for (const Staff& t : s.staves)
    if (t.printed_line_y() > best->printed_line_y()) best = &t;
  return *best;
}

}  // namespace

std::vector<MultiStaff> join_one_line_systems(const std::vector<MultiStaff>& systems, bool perc_reach) {
  std::vector<MultiStaff> result;
  std::vector<MultiStaff> lines;
  for (const MultiStaff& s : systems) (one_line_only(s) ? lines : result).push_back(s);
  std::stable_sort(lines.begin(), lines.end(), [](const MultiStaff& a, const MultiStaff& b) {
    return lowest_line(a).printed_line_y() > lowest_line(b).printed_line_y();
  });

  const StaffThresholds& t = staff_consts();
  const float reach_units = perc_reach ? t.one_line_reach_units : t.one_line_attach_max_units;
  for (MultiStaff& p : lines) {
    const Staff& b = lowest_line(p);
    const float y = b.printed_line_y();
    const float u = b.unit;
    const float w = b.max_x - b.min_x;
    // Without a positive unit and width neither the reach nor the overlap means anything, so the
    // system stays on its own.
    if (!(u > 0.0f) || !(w > 0.0f)) {
      result.push_back(std::move(p));
      continue;
    }
    const float reach = reach_units * u;
    std::optional<std::size_t> winner;
    float best = 0.0f;
    for (std::size_t k = 0; k < result.size(); ++k) {
      for (const Staff& s : result[k].staves) {
        const bool line = s.kind == StaffKind::one_line;
        const float d = (line ? s.printed_line_y() : s.min_y) - y;
        // One-line staves are measured to their printed line, others to their top. At u = 10 a
        // five-line staff must start more than 40 px below, and either kind must share half of
        // this line's width.
        const bool near = line ? t.one_line_chain_min_units * u <= d && d <= reach : 4.0f * u < d && d <= reach;
        const float overlap = std::min(s.max_x, b.max_x) - std::max(s.min_x, b.min_x);
        if (!near || overlap < w / 2.0f) continue;
        if (!winner || d < best) {
          winner = k;
          best = d;
        }
      }
    }
    if (!winner) {
      result.push_back(std::move(p));
      continue;
    }
    MultiStaff merged = MultiStaff::merge(result[*winner], p);  // sorts its staves by min_y
    // Replacing the system in its slot keeps the order of the regular systems.
    result[*winner] = std::move(merged);
  }
  return result;
}

}  // namespace kyv::staff
