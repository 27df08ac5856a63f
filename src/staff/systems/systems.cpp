/*
 * Builds the page's systems from staves and connector boxes. Neighbouring staves joined by a box
 * become pairs, pairs that share a staff are united, and fuse_pairs then has the groups corrected
 * in size, read, fused and sorted. Groups hold copies of staves, so same_staff has to recognise a
 * staff by its geometry. box_joins_pair makes the basic decision on which the grouping rests.
 */
#include "staff/systems/systems.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "staff/connectors/connector_boxes.hpp"
#include "staff/one_line/one_line_joins.hpp"
#include "staff/systems/system_sizes.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

bool shares_staff(const MultiStaff& a, const MultiStaff& b) {
  for (const Staff& s : a.staves)
    for (const Staff& t : b.staves)
      if (same_staff(s, t)) return true;
  return false;
}

// A group for staff i with each neighbour it is joined to, or of i alone.
std::vector<MultiStaff> pair_list(const std::vector<Staff>& staffs, const std::vector<RotatedBoundingBox>& candidates,
                                  bool short_nearby) {
  const std::uint64_t least = staff_consts().minimum_connections_to_form_combined_staff;
  std::vector<MultiStaff> pairs;
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    bool joined = false;
    for (std::size_t j : {i - 1, i + 1}) {
      if (j >= staffs.size()) continue;  // i - 1 wraps for i = 0
      std::vector<RotatedBoundingBox> joining;
      for (const RotatedBoundingBox& b : candidates)
        if (box_joins_pair(b, staffs[i], staffs[j], short_nearby)) joining.push_back(b);
      // The empty test matters if least is 0: two staves that no box joins must not form a pair.
      if (joining.size() >= least && !joining.empty()) {
        pairs.emplace_back(std::vector<Staff>{staffs[i], staffs[j]}, std::move(joining));
        joined = true;
      }
    }
    if (!joined) pairs.emplace_back(std::vector<Staff>{staffs[i]}, std::vector<RotatedBoundingBox>{});
  }
  return pairs;
}

std::vector<MultiStaff> unite(const std::vector<MultiStaff>& pairs) {
  std::vector<MultiStaff> groups;
  for (const MultiStaff& p : pairs) {
    auto old = std::find_if(groups.begin(), groups.end(), [&](const MultiStaff& g) { return shares_staff(g, p); });
    if (old == groups.end()) {
      groups.push_back(p);
      continue;
    }
    // Merging comes before the erase, which invalidates old. Pairs chain through common staves:
    // {0, 1} and {1, 2} end up in one group through staff 1.
    MultiStaff merged = MultiStaff::merge(*old, p);
    groups.erase(old);
    groups.push_back(std::move(merged));
  }
  return groups;
}

void read_group_connectors(const Array3<std::uint8_t>& page, std::vector<MultiStaff>& groups, const StaffSwitches& sw,
                           std::vector<decisions::Decision>* decisions, std::vector<ConnectorCapture>* captures) {
  SavedStaffHeights saved;
  // The changed heights serve read_connectors alone; they are put back before the captures and the
  // later steps use the groups.
  if (sw.connector_staff_start) saved = use_staff_start_heights(groups);
  read_connectors(page, groups, sw, decisions);
  if (sw.connector_staff_start) restore_staff_heights(groups, saved);
  if (sw.connector_capture && captures) {
    std::vector<ConnectorCapture> found = connector_captures(page, groups);
    captures->insert(captures->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
}

float first_y(const MultiStaff& s) { return s.staves.empty() ? 0.0f : s.staves.front().min_y; }

}  // namespace

// Compares the extents within 0.1, then the x and the number of ys of the first and last samples;
// samples in between are not compared. A staff without samples matches nothing, not even its own
// copy.
bool same_staff(const Staff& a, const Staff& b) {
  if (a.samples.empty() || a.samples.size() != b.samples.size()) return false;
  auto near = [](float p, float q, float tol) { return std::fabs(p - q) <= tol; };
  if (!near(a.min_x, b.min_x, 0.1f) || !near(a.max_x, b.max_x, 0.1f) || !near(a.min_y, b.min_y, 0.1f) ||
      !near(a.max_y, b.max_y, 0.1f))
    return false;
  const StaffPoint &af = a.samples.front(), &bf = b.samples.front();
  const StaffPoint &al = a.samples.back(), &bl = b.samples.back();
  return std::fabs(af.x - bf.x) < 0.1f && std::fabs(al.x - bl.x) < 0.1f && af.ys.size() == bf.ys.size() &&
         al.ys.size() == bl.ys.size();
}

bool box_joins_pair(const RotatedBoundingBox& box, const Staff& i, const Staff& j, bool short_nearby) {
  const StaffThresholds& t = staff_consts();
  const float margin = t.connector_left_margin_units;
  const float left = std::min(i.min_x, j.min_x) + margin * i.unit;
  const float cover_i = box_coverage(i, box);
  const float cover_j = box_coverage(j, box);
  // A box whose centre is at or left of the margin line need only touch one of the staves; one
  // further right must cover enough of both.
  const bool reaches = (box.cx <= left && std::max(cover_i, cover_j) > 0.0f) ||
                       std::min(cover_i, cover_j) >= t.connector_min_staff_reach;
  if (!reaches) return false;

  const StaffPoint* si = i.get_at(box.cx);
  const StaffPoint* sj = j.get_at(box.cx);
  // The column test below needs a sample of both staves at the box centre; without one the plain
  // box test decides.
  if (!si || !sj) return box_joins_staves(box, i, j);

  RotatedBoundingBox widened = box;
  // Tolerance for the column test: a unit of 10 adds 40 to the width, 20 on each side, and 10 to
  // the height, 5 at each end.
  widened.width += 2.0f * static_cast<float>(round_i32(2.0 * i.unit));
  widened.height += i.unit;
  const bool meets_i = box_meets_column(widened, *si);
  const bool meets_j = box_meets_column(widened, *sj);
  if (meets_i && meets_j) return true;
  // Past this line exactly one staff is met. The pair can still join when the box centre lies left
  // of the missed staff and no further right than the margin of the met one, provided the box
  // covers enough of the missed staff.
  if (!short_nearby || meets_i == meets_j) return false;
  const Staff& missed = meets_i ? j : i;
  const Staff& met = meets_i ? i : j;
  return box.cx < missed.min_x && box.cx <= met.min_x + margin * met.unit &&
         box_coverage(missed, box) >= t.connector_min_staff_reach;
}

std::vector<MultiStaff> fuse_pairs(const std::vector<Staff>& staffs, const std::vector<RotatedBoundingBox>& boxes,
                                   const Array3<std::uint8_t>* page, const StaffSwitches& switches,
                                   std::vector<decisions::Decision>* decisions, PairVerdicts* pairs,
                                   std::vector<ConnectorCapture>* captures) {
  // Also guards staffs.front() below; the output pointers are left untouched.
  if (staffs.empty()) return {};
  const std::vector<RotatedBoundingBox> candidates = filter_connector_boxes(
      connector_candidate_boxes(boxes, staffs), staffs, switches.connector_tall_frame, switches.connector_frame_in_run);
  std::vector<MultiStaff> groups = unite(pair_list(staffs, candidates, switches.connector_short_nearby));
  groups = correct_system_sizes(groups, staffs.front().unit);
  // Reads the groups as the size corrections left them, and before fuse_bound_pairs, whose facts
  // include each staff's connector_kind.
  if (page && switches.connector_shape) read_group_connectors(*page, groups, switches, decisions, captures);
  groups = fuse_bound_pairs(groups, decisions, pairs, switches.fused_head_once);
  groups = join_one_line_systems(groups, switches.perc_reach);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const MultiStaff& a, const MultiStaff& b) { return first_y(a) < first_y(b); });
  return groups;
}

}  // namespace kyv::staff
