#include "staff/staves/line_chains.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

float left_end(const RotatedBoundingBox& b) { return b.cx - b.width / 2.0f; }
float right_end(const RotatedBoundingBox& b) { return b.cx + b.width / 2.0f; }

// Whether f continues a chain that ends in last. The angle of a box fitted to
// a few pixels of line says nothing of the line's direction (a two-pixel
// stub may lean by 27 degrees), and extended along it such a stub reaches a
// neighbouring line a staff space away and carries the chain over to it: a
// fragment shorter than a staff unit is extended along its partner's angle,
// and two such fragments level.
bool continues_chain(const RotatedBoundingBox& last, const RotatedBoundingBox& f, float u) {
  if (last.width >= u && f.width >= u) return last.is_overlapping_extrapolated(f, u);
  const float angle = last.width >= u ? last.angle : f.width >= u ? f.angle : 0.0f;
  const auto along = [&](const RotatedBoundingBox& b) {
    return RotatedBoundingBox::create({b.cx, b.cy}, {b.width, b.height}, angle);
  };
  return along(last).is_overlapping_extrapolated(along(f), u);
}

}  // namespace

double get_center_extrapolated_for_box(const RotatedBoundingBox& box, double x) {
  constexpr double kPi = 3.141592653589793;
  return (x - box.cx) * std::tan(static_cast<double>(box.angle) * kPi / 180.0) + box.cy;
}

std::vector<StaffLineSegment> connect_staff_lines(const std::vector<RotatedBoundingBox>& fragments, float u) {
  std::vector<const RotatedBoundingBox*> order;
  order.reserve(fragments.size());
  for (const RotatedBoundingBox& f : fragments) order.push_back(&f);
  return connect_staff_lines(std::move(order), u);
}

std::vector<StaffLineSegment> connect_staff_lines(std::vector<const RotatedBoundingBox*> order, float u) {
  // Sorted by left end descending and taken from the back: ascending left
  // ends, equal ones in the reverse of their input order.
  std::stable_sort(order.begin(), order.end(), [](const RotatedBoundingBox* a, const RotatedBoundingBox* b) {
    return left_end(*a) > left_end(*b);
  });

  std::vector<std::vector<RotatedBoundingBox>> chains;
  std::vector<std::size_t> active;
  float swept_to = 0.0f;
  const float reach = 5.0f * u;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const RotatedBoundingBox& f = **it;
    const float left = left_end(f);
    if (left - swept_to > reach) {
      std::erase_if(active, [&](std::size_t c) { return !(left - right_end(chains[c].back()) < reach); });
      swept_to = left;
    }
    if (f.width < u / 5.0f) continue;
    bool taken = false;
    for (std::size_t c : active) {
      if (continues_chain(chains[c].back(), f, u)) {
        chains[c].push_back(f);
        taken = true;
      }
    }
    if (!taken) {
      active.push_back(chains.size());
      chains.push_back({f});
    }
  }
  std::stable_sort(chains.begin(), chains.end(),
                   [](const auto& a, const auto& b) { return a.front().cy < b.front().cy; });
  std::vector<StaffLineSegment> lines;
  lines.reserve(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) lines.emplace_back(i, std::move(chains[i]));
  return lines;
}

}  // namespace kyv::staff
