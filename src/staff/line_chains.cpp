/*
 * Builds staff lines out of detected fragments and answers geometric questions about them.
 * connect_staff_lines sweeps the fragments from left to right and hangs each on the chains whose
 * last fragment reaches it, or starts a new chain. The other functions work on finished lines:
 * they look up the fragment at an x, merge two lines without repeating fragments, and test two
 * lines for contact.
 */
#include "staff/line_chains.hpp"

#include <algorithm>
#include <cmath>

#include "staff/thresholds.hpp"

namespace kyv::staff {
namespace {

float left_end(const RotatedBoundingBox& b) { return b.cx - b.width / 2.0f; }
float right_end(const RotatedBoundingBox& b) { return b.cx + b.width / 2.0f; }

}  // namespace

double get_center_extrapolated_for_box(const RotatedBoundingBox& box, double x) {
  constexpr double kPi = 3.141592653589793;
  // The angle is in degrees. A box centred at (100, 50) with angle 45 gives 60 at x = 110.
  return (x - box.cx) * std::tan(static_cast<double>(box.angle) * kPi / 180.0) + box.cy;
}

const RotatedBoundingBox* fragment_at(const StaffLineSegment& line, double x) {
  const double tol = staff_consts().staff_line_segment_x_tolerance;
  for (const RotatedBoundingBox& b : line.fragments) {
    const double half = static_cast<double>(b.width) / 2.0;
    // Widened ranges of neighbours can both hold x; the earlier one in the list wins. The pointer
    // refers into line.fragments and lasts only as long as that list is unchanged.
    if (b.cx - half - tol <= x && x <= b.cx + half + tol) return &b;
  }
  return nullptr;
}

StaffLineSegment merge_lines(const StaffLineSegment& a, const StaffLineSegment& b) {
  std::vector<RotatedBoundingBox> fragments = a.fragments;
  // Centres of the list so far, by x, to find a near twin without a full scan.
  std::vector<Point> taken;
  taken.reserve(a.fragments.size() + b.fragments.size());
  // A NaN would break the ordering that the sort and the binary searches rely on. Fragments
  // without a finite centre stay out of taken, match nothing, and are therefore appended.
  auto finite = [](const RotatedBoundingBox& f) { return std::isfinite(f.cx) && std::isfinite(f.cy); };
  for (const RotatedBoundingBox& f : fragments)
    if (finite(f)) taken.push_back(Point{f.cx, f.cy});
  auto by_x = [](Point p, Point q) { return p.x < q.x; };
  std::sort(taken.begin(), taken.end(), by_x);
  for (const RotatedBoundingBox& f : b.fragments) {
    bool present = false;
    for (auto it = std::lower_bound(taken.begin(), taken.end(), Point{f.cx - 0.001f, 0.0f}, by_x);
         it != taken.end() && it->x <= f.cx + 0.001f && !present; ++it)
      present = std::fabs(it->x - f.cx) < 0.001f && std::fabs(it->y - f.cy) < 0.001f;
    if (present) continue;
    fragments.push_back(f);
    // Inserting in sorted position keeps the searches valid and lets later fragments of b be
    // checked against earlier ones of b as well.
    if (finite(f))
      taken.insert(std::upper_bound(taken.begin(), taken.end(), Point{f.cx, f.cy}, by_x), Point{f.cx, f.cy});
  }
  return StaffLineSegment(a.index, std::move(fragments));
}

bool lines_overlap(const StaffLineSegment& a, const StaffLineSegment& b) {
  for (const RotatedBoundingBox& f : a.fragments)
    for (const RotatedBoundingBox& g : b.fragments)
      if (f.is_overlapping(g)) return true;
  return false;
}

std::vector<StaffLineSegment> connect_staff_lines(const std::vector<RotatedBoundingBox>& fragments, float u) {
  // Sorted by left end descending and taken from the back: ascending left
  // ends, equal ones in the reverse of their input order.
  std::vector<const RotatedBoundingBox*> order;
  order.reserve(fragments.size());
  for (const RotatedBoundingBox& f : fragments) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(),
                   [](const RotatedBoundingBox* a, const RotatedBoundingBox* b) { return left_end(*a) > left_end(*b); });

  std::vector<std::vector<RotatedBoundingBox>> chains;
  std::vector<std::size_t> active;
  float swept_to = 0.0f;
  const float reach = 5.0f * u;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const RotatedBoundingBox& f = **it;
    const float left = left_end(f);
    // Chains are pruned only after the sweep has moved more than reach since the last pruning.
    // With u = 10 that is first past left = 50, so active may hold chains already out of range;
    // the overlap test below still decides.
    if (left - swept_to > reach) {
      std::erase_if(active, [&](std::size_t c) { return !(left - right_end(chains[c].back()) < reach); });
      swept_to = left;
    }
    // For u = 10 this drops fragments under 2 wide; they neither extend nor start a chain.
    if (f.width < u / 5.0f) continue;
    bool taken = false;
    // There is no break after a match, so one fragment can join several chains.
    for (std::size_t c : active) {
      if (chains[c].back().is_overlapping_extrapolated(f, u)) {
        chains[c].push_back(f);
        taken = true;
      }
    }
    if (!taken) {
      // The size before the push is the new chain's index. Chains are not removed or reordered
      // during the sweep, which keeps the indices in active valid.
      active.push_back(chains.size());
      chains.push_back({f});
    }
  }
  // Every chain was started with a fragment, so front() exists. Sorting invalidates the indices in
  // active, which are not used from here on.
  std::stable_sort(chains.begin(), chains.end(), [](const auto& a, const auto& b) { return a.front().cy < b.front().cy; });
  std::vector<StaffLineSegment> lines;
  lines.reserve(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) lines.emplace_back(i, std::move(chains[i]));
  return lines;
}

}  // namespace kyv::staff
