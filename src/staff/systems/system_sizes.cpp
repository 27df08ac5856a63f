/*
 * Repairs groups whose staff count does not fit the page, by cutting wide ones into equal runs and
 * folding neighbouring ones together. Both splitting stages leave the cutting to append_chunks;
 * the joining stage then takes its limits from the connected groups that remain. Each stage
 * returns the groups unchanged when the page gives it nothing to go by, and the gap arithmetic
 * needs groups and staves ordered top to bottom.
 */
#include "staff/systems/system_sizes.hpp"

#include <algorithm>
#include <map>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

float box_top(const RotatedBoundingBox& b) { return b.cy - b.height / 2.0f; }
float box_bottom(const RotatedBoundingBox& b) { return b.cy + b.height / 2.0f; }

bool connected(const MultiStaff& g) { return g.staves.size() >= 2 && !g.connectors.empty(); }

bool has_one_line(const MultiStaff& g) {
  return std::any_of(g.staves.begin(), g.staves.end(), [](const Staff& s) { return s.kind == StaffKind::one_line; });
}

// A single box must span the group; two boxes that cover it only together do not count. The slack
// moves both limits inward, so a box ending slightly short of the outer staff edges still
// encloses.
bool enclosed(const MultiStaff& g) {
  if (g.staves.empty()) return false;
  const float s = staff_consts().connector_encloses_group_slack_units * g.staves.front().unit;
  const float top = g.staves.front().min_y + s;
  const float bottom = g.staves.back().max_y - s;
  return std::any_of(g.connectors.begin(), g.connectors.end(),
                     [&](const RotatedBoundingBox& b) { return box_top(b) <= top && box_bottom(b) >= bottom; });
}

// The group's staves in runs of `size`, each run with the boxes that reach it.
void append_chunks(const MultiStaff& g, std::size_t size, std::vector<MultiStaff>& out) {
  // size must be above 0, or first never advances. Both callers pass a divisor of the staff count,
  // so no short run is left over. A box that reaches two runs is kept in both.
  for (std::size_t first = 0; first < g.staves.size(); first += size) {
    const std::size_t end = std::min(first + size, g.staves.size());
    std::vector<Staff> staves(g.staves.begin() + static_cast<std::ptrdiff_t>(first),
                              g.staves.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<RotatedBoundingBox> boxes;
    for (const RotatedBoundingBox& b : g.connectors)
      if (box_top(b) <= staves.back().max_y && box_bottom(b) >= staves.front().min_y) boxes.push_back(b);
    out.emplace_back(std::move(staves), std::move(boxes));
  }
}

float gap_at(const MultiStaff& g, std::size_t k) { return g.staves[k].min_y - g.staves[k - 1].max_y; }

bool same_count(const std::vector<MultiStaff>& groups) {
  return std::all_of(groups.begin(), groups.end(),
                     [&](const MultiStaff& g) { return g.staves.size() == groups.front().staves.size(); });
}

}  // namespace

std::vector<MultiStaff> split_at_common_size(const std::vector<MultiStaff>& groups) {
  std::map<std::size_t, std::size_t> occurrences;
  for (const MultiStaff& g : groups)
    if (connected(g)) ++occurrences[g.staves.size()];
  std::size_t n = 0;
  // The map runs in ascending order, so the smallest repeated size wins: connected groups of 2, 2,
  // 4 and 4 staves give n = 2.
  for (const auto& [count, times] : occurrences)
    if (times >= 2) {
      n = count;
      break;
    }
  if (n == 0) return groups;

  bool marked = false;
  for (const MultiStaff& g : groups) {
    if (!connected(g)) continue;
    // One connected group that is no multiple of n, or that holds a one-line staff, calls off the
    // split for the whole page: sizes 2, 2, 4, 3 all stay.
    if (g.staves.size() % n != 0 || has_one_line(g)) return groups;
    if (g.staves.size() > n && !enclosed(g)) marked = true;
  }
  if (!marked) return groups;

  std::vector<MultiStaff> out;
  for (const MultiStaff& g : groups) {
    if (g.staves.size() > n && !g.connectors.empty() && g.staves.size() % n == 0 && !enclosed(g))
      append_chunks(g, n, out);
    else
      out.push_back(g);
  }
  return out;
}

std::vector<MultiStaff> split_welded_systems(const std::vector<MultiStaff>& groups) {
  const StaffThresholds& t = staff_consts();
  std::vector<std::size_t> split_by(groups.size(), 0);
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const MultiStaff& g = groups[gi];
    const std::size_t c = g.staves.size();
    if (c < 4 || !enclosed(g) || has_one_line(g)) continue;
    // Tries run lengths from 2 up and stops at the first whose gaps fit, even if the size test or
    // the witness then fails. Four staves with gaps 30, 90, 30 give inner 30 and boundary 90 at d
    // = 2, which passes for a ratio of up to 3.
    for (std::size_t d = 2; c >= 2 * d; ++d) {
      if (c % d != 0) continue;
      float inner = 0.0f;
      float boundary = std::numeric_limits<float>::max();
      for (std::size_t k = 1; k < c; ++k) {
        if (k % d == 0)
          boundary = std::min(boundary, gap_at(g, k));
        else
          inner = std::max(inner, gap_at(g, k));
      }
      if (!(inner > 0.0f && boundary >= inner * t.welded_systems_gap_ratio)) continue;
      bool witness = false;
      for (std::size_t oi = 0; oi < groups.size(); ++oi)
        if (oi != gi && groups[oi].staves.size() == d && !groups[oi].connectors.empty()) witness = true;
      if (c > t.max_staffs_one_brace_may_cover || witness) split_by[gi] = d;
      break;
    }
  }
  if (std::all_of(split_by.begin(), split_by.end(), [](std::size_t d) { return d == 0; })) return groups;

  std::vector<MultiStaff> out;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    if (split_by[gi] != 0)
      append_chunks(groups[gi], split_by[gi], out);
    else
      out.push_back(groups[gi]);
  }
  return out;
}

std::vector<MultiStaff> join_close_groups(const std::vector<MultiStaff>& groups, std::size_t max_count, float gap) {
  std::vector<MultiStaff> out;
  for (const MultiStaff& g : groups) {
    if (!out.empty()) {
      const MultiStaff& last = out.back();
      // last is checked against max_count first, so the unsigned subtraction cannot wrap.
      const bool fold = !last.staves.empty() && !g.staves.empty() &&
                        !(!last.connectors.empty() && !g.connectors.empty()) && last.staves.size() <= max_count &&
                        g.staves.size() <= max_count - last.staves.size();
      if (fold) {
        const float distance = g.staves.front().min_y - last.staves.back().max_y;
        if (distance >= 0.0f && distance <= gap) {
          // The merged group becomes the new last, so a run of single staves folds one by one
          // until the gap or the limit stops it.
          out.back() = MultiStaff::merge(last, g);
          continue;
        }
      }
    }
    out.push_back(g);
  }
  return out;
}

std::vector<MultiStaff> join_close_group_stage(const std::vector<MultiStaff>& groups, float first_unit) {
  std::size_t widest = 0;
  float gap_max = 0.0f;
  bool any = false;
  for (const MultiStaff& g : groups) {
    if (!connected(g)) continue;
    any = true;
    widest = std::max(widest, g.staves.size());
    for (std::size_t k = 1; k < g.staves.size(); ++k) gap_max = std::max(gap_max, gap_at(g, k));
  }
  if (!any) return groups;
  const float gap = gap_max + first_unit * staff_consts().system_gap_slack_units;
  std::vector<MultiStaff> r1 = join_close_groups(groups, widest, gap);
  // A lone group would pass same_count trivially, hence size() > 1. Where sizes 2, 1, 2, 1 have a
  // wide gap only in the middle, the limit of 2 folds nothing; the unlimited pass gives 3, 3 and
  // is taken.
  if (r1.size() > 1 && same_count(r1)) return r1;
  std::vector<MultiStaff> r2 = join_close_groups(groups, kNoStaffLimit, gap);
  if (r2.size() > 1 && same_count(r2)) return r2;
  return r1;
}

// Splitting goes first because a welded group would inflate both the widest size and the largest
// gap that the joining stage measures.
std::vector<MultiStaff> correct_system_sizes(const std::vector<MultiStaff>& groups, float first_unit) {
  return join_close_group_stage(split_welded_systems(split_at_common_size(groups)), first_unit);
}

}  // namespace kyv::staff
