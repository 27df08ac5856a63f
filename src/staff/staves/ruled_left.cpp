/*
 * Extends the lines of staves found only through bar lines to the left, as far as their ink goes.
 * For each such staff, fragments near its rows form a band, and walk_left follows each of the five
 * lines through it. The walks are then trimmed to a common left end and checked for even spacing.
 * Any failed check returns nothing, and the staff stays unchanged.
 */
#include "staff/staves/ruled_left.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "staff/staves/line_chains.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

float left_end(const RotatedBoundingBox& b) { return b.cx - b.width / 2.0f; }
float right_end(const RotatedBoundingBox& b) { return b.cx + b.width / 2.0f; }

// The box with the leftmost left end among those at least `wide` wide, or
// among all when none is; the first of equals. Null for an empty list.
const RotatedBoundingBox* leftmost(const std::vector<RotatedBoundingBox>& boxes, float wide) {
  const RotatedBoundingBox* best_wide = nullptr;
  const RotatedBoundingBox* best_any = nullptr;
  for (const RotatedBoundingBox& b : boxes) {
    if (!best_any || left_end(b) < left_end(*best_any)) best_any = &b;
    // Short boxes give an unreliable direction when extended, so a wide one is preferred even if a
    // shorter one starts further left.
    if (b.width >= wide && (!best_wide || left_end(b) < left_end(*best_wide))) best_wide = &b;
  }
  return best_wide ? best_wide : best_any;
}

struct Walk {
  float left = 0.0f;                      // the left end reached
  std::vector<RotatedBoundingBox> taken;  // the boxes the walk added, in order
};

// Repeats passes over the band until one adds no box. Each box added starts left of j, so j moves
// left with each pass that adds any. The line must have fragments, because the result of leftmost
// is dereferenced.
Walk walk_left(const StaffLineSegment& line, const std::vector<RotatedBoundingBox>& band, float u) {
  RotatedBoundingBox reference = *leftmost(line.fragments, 2.0f * u);
  std::vector<RotatedBoundingBox> working = line.fragments;
  float j = left_end(reference);
  Walk walk;
  for (;;) {
    float new_left = j;
    std::optional<RotatedBoundingBox> wide;
    for (const RotatedBoundingBox& b : band) {
      // With u = 10 a box must be at least 2 px wide, start left of j and end no more than 50 px
      // before it.
      if (b.width < u / 5.0f || !(left_end(b) < j) || right_end(b) < j - 5.0f * u) continue;
      // working holds the line's own fragments and those taken so far, so a box in the band is not
      // added twice.
      const bool present = std::any_of(working.begin(), working.end(), [&](const RotatedBoundingBox& w) {
        return std::fabs(w.cx - b.cx) <= 0.001f && std::fabs(w.cy - b.cy) <= 0.001f;
      });
      if (present) continue;
      // Heights are compared in the middle of the gap: a right end at 80 and j = 100 give 90. When
      // the box reaches past j, the comparison is made at j itself.
      const double probe = std::min(j, (right_end(b) + j) / 2.0f);
      if (std::fabs(get_center_extrapolated_for_box(b, probe) - get_center_extrapolated_for_box(reference, probe)) >
          u / 3.0f)
        continue;
      working.push_back(b);
      walk.taken.push_back(b);
      new_left = std::min(new_left, left_end(b));
      if (b.width >= 2.0f * u && (!wide || left_end(b) < left_end(*wide))) wide = b;
    }
    // j and the reference change only between passes, so boxes within one pass are judged against
    // the same line end.
    if (wide) reference = std::move(*wide);
    if (new_left < j) {
      j = new_left;
      continue;
    }
    break;
  }
  walk.left = j;
  return walk;
}

}  // namespace

std::vector<RotatedBoundingBox> staff_pieces_from_where_every_line_has_ink(std::vector<RotatedBoundingBox> boxes,
                                                                           float x) {
  // A box that straddles x is kept whole; only boxes ending before x go.
  std::erase_if(boxes, [&](const RotatedBoundingBox& b) { return !(right_end(b) >= x); });
  return boxes;
}

std::optional<std::vector<StaffLineSegment>> staff_lines_ruled_left_to_their_ink(
    const std::vector<StaffLineSegment>& lines, const std::vector<RotatedBoundingBox>& band, float u) {
  if (lines.size() != 5) return std::nullopt;
  for (const StaffLineSegment& l : lines)
    if (l.fragments.empty()) return std::nullopt;
  std::vector<Walk> walks;
  for (const StaffLineSegment& l : lines) walks.push_back(walk_left(l, band, u));
  const auto [lo, hi] =
      std::minmax_element(walks.begin(), walks.end(), [](const Walk& a, const Walk& b) { return a.left < b.left; });
  // The five ends may differ by at most 5 units, else one line has run on alone or stopped short.
  if (hi->left - lo->left > 5.0f * u) return std::nullopt;
  // The common end is the rightmost of the five. With ends at 98, 100, 101, 102 and 110 it is 110,
  // and a walked box from 98 to 105 is dropped.
  const float common = hi->left;

  std::vector<StaffLineSegment> ruled;
  std::vector<double> left_ys;
  for (std::size_t k = 0; k < 5; ++k) {
    // The line's own fragments are kept in full; only the boxes added by the walk are trimmed.
    std::vector<RotatedBoundingBox> list = lines[k].fragments;
    for (RotatedBoundingBox& b : staff_pieces_from_where_every_line_has_ink(walks[k].taken, common))
      list.push_back(std::move(b));
    float least = std::numeric_limits<float>::max();
    for (const RotatedBoundingBox& b : list) least = std::min(least, left_end(b));
    // Each line is measured at its own left end, through its leftmost wide box.
    left_ys.push_back(get_center_extrapolated_for_box(*leftmost(list, 2.0f * u), least));
    ruled.emplace_back(lines[k].index, std::move(list));
  }
  auto least_min_x = [](const std::vector<StaffLineSegment>& ls) {
    float m = std::numeric_limits<float>::max();
    for (const StaffLineSegment& l : ls) m = std::min(m, l.min_x);
    return m;
  };
  // Unless the staff's left edge has moved outward, there is nothing to gain from the new lines.
  if (!(least_min_x(ruled) < least_min_x(lines))) return std::nullopt;
  const StaffThresholds& t = staff_consts();
  for (std::size_t k = 1; k < 5; ++k) {
    const double d = left_ys[k] - left_ys[k - 1];
    if (d < t.ruled_left_line_spacing_min_units * u || d > t.ruled_left_line_spacing_max_units * u) return std::nullopt;
  }
  return ruled;
}

std::vector<RawStaff> rule_bar_line_anchored_staffs_left(std::vector<RawStaff> staves,
                                                         const std::vector<RotatedBoundingBox>& fragments) {
  for (RawStaff& s : staves) {
    // all_of is true for an empty list, so staves without anchors must be passed over before it
    // and before the division by their count.
    if (s.anchors.empty()) continue;
    if (!std::all_of(s.anchors.begin(), s.anchors.end(), [](const StaffAnchor& a) { return a.from_bar_line; }))
      continue;
    double sum = 0.0;
    for (const StaffAnchor& a : s.anchors) sum += a.unit;
    const auto u = static_cast<float>(sum / static_cast<double>(s.anchors.size()));
    if (!(u > 0.0f) || !std::isfinite(u)) continue;
    std::vector<RotatedBoundingBox> band;
    for (const RotatedBoundingBox& f : fragments)
      if (s.min_y - u <= f.cy && f.cy <= s.max_y + u) band.push_back(f);
    // The staff is built anew rather than given new lines, so that its box and extents are fitted
    // to the added fragments.
    if (auto ruled = staff_lines_ruled_left_to_their_ink(s.lines, band, u))
      s = RawStaff(s.index, std::move(*ruled), s.anchors);
  }
  return staves;
}

}  // namespace kyv::staff
