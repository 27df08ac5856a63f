/*
 * Joins the marked pairs of five-line staves in a system into single staves. fuse_marked_pairs
 * walks the staves and, if asked, first sends each pair through drop_twin_heads, which matches
 * heads by position and removes one of each match. The inputs are not changed; the work is done on
 * copies.
 */
#include "staff/systems/pair_fusing.hpp"

#include <algorithm>
#include <cmath>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// symbol is the index in the staff's symbols, which differs from the head's place in this list as
// soon as the staff holds symbols that are not notes.
struct HeadAt {
  std::size_t symbol = 0;
  Point centre;
};

std::vector<HeadAt> heads_of(const Staff& s) {
  std::vector<HeadAt> heads;
  for (std::size_t i = 0; i < s.symbols.size(); ++i)
    if (const Note* n = s.symbols[i].note()) heads.push_back({i, Point{n->head.cx, n->head.cy}});
  return heads;
}

std::vector<Point> centres_of(const std::vector<HeadAt>& heads) {
  std::vector<Point> points;
  points.reserve(heads.size());
  for (const HeadAt& h : heads) points.push_back(h.centre);
  return points;
}

// Erases from the highest index down so that the remaining indices stay valid: for 2 and 5,
// erasing 2 first would move the other symbol to 4. Repeated indices are erased once.
void remove_symbols(Staff& s, std::vector<std::size_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    s.symbols.erase(s.symbols.begin() + static_cast<std::ptrdiff_t>(*it));
}

// Distance from y to the range, 0 inside it; first must not exceed last. For 20 to 60, y = 12
// gives 8.
float outside(float y, float first, float last) { return std::max(first - y, 0.0f) + std::max(y - last, 0.0f); }

// The fused staff of a pair: both staves merged, their symbols gathered.
Staff fused(const Staff& upper, const Staff& lower) {
  MultiStaff pair({upper, lower}, std::vector<RotatedBoundingBox>{});
  return std::move(MultiStaff::create_grandstaffs(pair).staves.front());
}

}  // namespace

bool farther_from_range(float y, float a_first, float a_last, float b_first, float b_last) {
  return outside(y, a_first, a_last) > outside(y, b_first, b_last);
}

// First fit, not nearest: a point of a takes the earliest free point of b, and the order of the
// inputs can change the pairs.
std::vector<std::pair<std::size_t, std::size_t>> match_twin_points(const std::vector<Point>& points_a,
                                                                   const std::vector<Point>& points_b) {
  const float twin = braces_consts();
  std::vector<bool> taken(points_b.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < points_a.size(); ++i)
    for (std::size_t j = 0; j < points_b.size(); ++j) {
      if (taken[j]) continue;
      if (std::fabs(points_a[i].x - points_b[j].x) <= twin && std::fabs(points_a[i].y - points_b[j].y) <= twin) {
        taken[j] = true;
        pairs.emplace_back(i, j);
        break;
      }
    }
  return pairs;
}

std::pair<Staff, Staff> drop_twin_heads(const Staff& a, const Staff& b) {
  const std::vector<HeadAt> heads_a = heads_of(a);
  const std::vector<HeadAt> heads_b = heads_of(b);
  std::vector<std::size_t> drop_a, drop_b;
  // Indices are gathered against the unchanged inputs and removed at the end, since an earlier
  // removal would shift them.
  for (const auto& [i, j] : match_twin_points(centres_of(heads_a), centres_of(heads_b))) {
    const Point c = heads_a[i].centre;
    const StaffPoint* sa = a.get_at(c.x);
    const StaffPoint* sb = b.get_at(c.x);
    // Without staff lines at this x on both staves there is nothing to compare, and both heads
    // stay.
    if (!sa || !sb || sa->ys.empty() || sb->ys.empty()) continue;
    // For a head at y 110 with lines at 20 to 60 and 130 to 170, the distances are 50 and 20, so
    // the head leaves a.
    if (farther_from_range(c.y, sa->ys.front(), sa->ys.back(), sb->ys.front(), sb->ys.back()))
      drop_a.push_back(heads_a[i].symbol);
    else
      drop_b.push_back(heads_b[j].symbol);
  }
  std::pair<Staff, Staff> out{a, b};
  remove_symbols(out.first, std::move(drop_a));
  remove_symbols(out.second, std::move(drop_b));
  return out;
}

MultiStaff fuse_marked_pairs(const MultiStaff& system, const std::vector<bool>& marks, bool twin_heads) {
  if (std::none_of(marks.begin(), marks.end(), [](bool m) { return m; })) return system;
  std::vector<Staff> staves;
  // Points into system.staves, which outlives this list. Marks are counted over this list, and the
  // one-line staves end up ahead of it in the result.
  std::vector<const Staff*> five;
  for (const Staff& s : system.staves) {
    if (s.kind == StaffKind::one_line)
      staves.push_back(s);
    else
      five.push_back(&s);
  }
  // Marks {1, 1, 0} on three staves fuse the first two and jump to the third, so the second mark
  // is not read. A mark on the last staff has no partner and does nothing.
  for (std::size_t i = 0; i < five.size();) {
    if (i < marks.size() && marks[i] && i + 1 < five.size()) {
      if (twin_heads) {
        const auto [upper, lower] = drop_twin_heads(*five[i], *five[i + 1]);
        staves.push_back(fused(upper, lower));
      } else {
        staves.push_back(fused(*five[i], *five[i + 1]));
      }
      i += 2;
    } else {
      staves.push_back(*five[i]);
      i += 1;
    }
  }
  return MultiStaff(std::move(staves), system.connectors);
}

}  // namespace kyv::staff
