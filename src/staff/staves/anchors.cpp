/*
 * Searches for staves around candidate boxes. Each candidate is shifted sideways through a few
 * offsets, the fragments that meet a slightly taller probe are chained into lines, and five lines
 * that are parallel and do not cross become an anchor; a bar line must also have its centre level
 * with one of them. The anchor's constructor then measures the line spacing at the box's x and
 * derives the row window from it. The fragments' upright rectangles are computed once and only
 * read by the parallel probes, whose results are joined in candidate order.
 */
#include "staff/staves/anchors.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/rounding.hpp"
#include "geometry/bounding_ellipse.hpp"
#include "par/pool.hpp"
#include "staff/staves/line_chains.hpp"
#include "staff/staves/line_recovery.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// An axis-aligned rectangle that rules out distant fragments before the exact rotated intersection
// is tried. Touching edges count as meeting.
struct Upright {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool meets(const Upright& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// The box's upright rectangle padded by 2 px.
Upright padded(float cx, float cy, float w, float h, float angle) {
  const float t = angle * 3.1415927f / 180.0f;
  const float c = std::fabs(std::cos(t)), s = std::fabs(std::sin(t));
  // Half extents of the rotated box plus the padding: 100 by 10 px at 0 degrees gives hx = 52 and
  // hy = 7, and at 90 degrees the two swap.
  const float hx = (c * w + s * h) / 2.0f + 2.0f;
  const float hy = (s * w + c * h) / 2.0f + 2.0f;
  return Upright{cx - hx, cx + hx, cy - hy, cy + hy};
}

Upright padded(const RotatedBoundingBox& b) { return padded(b.cx, b.cy, b.width, b.height, b.angle); }

// Offset 0 occurs three times, so five good lines found there give three equal anchors.
constexpr float kClefOffsets[] = {0, 50, 0, 100, 0, 150};
constexpr float kBarOffsets[] = {-10, -5, 0, 5, 10};

StaffAnchors probe_candidate(const std::vector<RotatedBoundingBox>& fragments, const std::vector<Upright>& rects,
                             const RotatedBoundingBox& candidate, bool clef_mode, const Array2<std::uint8_t>& mask,
                             bool log) {
  StaffAnchors out;
  const float* begin = clef_mode ? std::begin(kClefOffsets) : std::begin(kBarOffsets);
  const float* end = clef_mode ? std::end(kClefOffsets) : std::end(kBarOffsets);
  for (const float* o = begin; o != end; ++o) {
    RotatedBoundingBox box = candidate;
    box.cx += *o;
    // A quarter of the box height stands in for the staff unit: a box 80 px high gives u = 20 and
    // a probe 100 px high, reaching 10 px further at each end.
    const float u = std::round(box.height / 4.0f);
    RotatedBoundingBox probe = box;
    probe.height += u;
    const Upright probe_rect = padded(probe);
    std::vector<const RotatedBoundingBox*> picked;
    for (std::size_t i = 0; i < fragments.size(); ++i)
      if (rects[i].meets(probe_rect) && geometry::rotated_rects_intersect(fragments[i], probe))
        picked.push_back(&fragments[i]);
    std::vector<StaffLineSegment> lines = connect_staff_lines(std::move(picked), u);
    // Only a surplus is thinned by length: with u = 20, lines spanning 40 px or less go. Five or
    // fewer lines are left alone, short ones included.
    if (lines.size() >= 6)
      std::erase_if(lines, [&](const StaffLineSegment& l) { return !(l.max_x - l.min_x > 2.0f * u); });
    // Runs after the thinning, so four long lines left over from six or more can still be
    // completed to five.
    if (lines.size() == 4) {
      LineRecovery recovered = recover_line_lost_by_segmentation_traced(lines, mask, log);
      for (std::string& line : recovered.log_lines) out.log_lines.push_back(std::move(line));
      if (recovered.lines) lines = std::move(*recovered.lines);
    }
    if (lines.size() != 5) continue;
    if (!are_lines_parallel(lines, u) || are_lines_crossing(lines)) continue;
    if (!clef_mode && !begins_or_ends_on_one_staff_line(box, lines, u)) continue;
    out.anchors.emplace_back(std::move(lines), std::move(box), !clef_mode);
  }
  return out;
}

}  // namespace

StaffAnchor::StaffAnchor(std::vector<StaffLineSegment> l, RotatedBoundingBox b, bool bar)
    : lines(std::move(l)), box(std::move(b)), from_bar_line(bar) {
  // Each line is measured through its first fragment, the leftmost by centre, extended along its
  // own angle to the box's x. Lines without fragments add no y, so line_gaps can be shorter than
  // four.
  std::vector<double> ys;
  for (const StaffLineSegment& line : lines)
    if (!line.fragments.empty()) ys.push_back(get_center_extrapolated_for_box(line.fragments.front(), box.cx));
  std::stable_sort(ys.begin(), ys.end());
  double sum = 0.0;
  for (std::size_t k = 1; k < ys.size(); ++k) {
    const float gap = static_cast<float>(std::fabs(ys[k] - ys[k - 1]));
    line_gaps.push_back(gap);
    sum += gap;
  }
  unit = line_gaps.empty() ? 0.0 : sum / static_cast<double>(line_gaps.size());
  for (const StaffLineSegment& line : lines) {
    max_y = std::max(max_y, line.max_y);
    min_y = std::min(min_y, line.min_y);
  }
  if (!ys.empty()) {
    top_line_y = trunc_i32(ys.front());
    bottom_line_y = trunc_i32(ys.back());
  }
  // Five units of room on either side of the lines' extent: with unit 10, min_y 99 and max_y 141
  // the window is 49 to 191.
  window_top = trunc_i32(static_cast<double>(min_y) - 5.0 * unit);
  window_bottom = trunc_i32(static_cast<double>(max_y) + 5.0 * unit);
}

StaffAnchors find_staff_anchors(const std::vector<RotatedBoundingBox>& fragments,
                                const std::vector<RotatedBoundingBox>& candidates, bool clef_mode,
                                const Array2<std::uint8_t>& mask, bool log) {
  std::vector<Upright> rects;
  rects.reserve(fragments.size());
  for (const RotatedBoundingBox& f : fragments) rects.push_back(padded(f));
  // The workers share the inputs by reference and write only to their own result, so no locking is
  // needed as long as probe_candidate leaves its arguments unchanged.
  std::vector<StaffAnchors> per_candidate = par::map_ordered_limited(
      candidates.size(), static_cast<std::size_t>(par::kyv_threads()),
      [&](std::size_t i) { return probe_candidate(fragments, rects, candidates[i], clef_mode, mask, log); });
  StaffAnchors out;
  for (StaffAnchors& c : per_candidate) {
    for (StaffAnchor& a : c.anchors) out.anchors.push_back(std::move(a));
    for (std::string& l : c.log_lines) out.log_lines.push_back(std::move(l));
  }
  return out;
}

bool are_lines_parallel(const std::vector<StaffLineSegment>& lines, float u) {
  // The mean counts each fragment once whatever its width, so short fragments shift it even though
  // the test below exempts them.
  float sum = 0.0f;
  std::size_t count = 0;
  for (const StaffLineSegment& l : lines)
    for (const RotatedBoundingBox& f : l.fragments) {
      sum += f.angle;
      ++count;
    }
  if (count == 0) return false;
  const float mean = sum / static_cast<float>(count);
  const float limit = staff_consts().max_angle_for_lines_to_be_parallel;
  for (const StaffLineSegment& l : lines)
    for (const RotatedBoundingBox& f : l.fragments)
      if (std::fabs(f.angle - mean) > limit && f.width > 2.0f * u) return false;
  return true;
}

bool are_lines_crossing(const std::vector<StaffLineSegment>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = i + 1; j < lines.size(); ++j)
      if (lines[i].is_overlapping(lines[j])) return true;
  return false;
}

bool begins_or_ends_on_one_staff_line(const RotatedBoundingBox& box, const std::vector<StaffLineSegment>& lines,
                                      float tolerance) {
  // get_at gives at most one fragment per line, the first one covering box.cx; a line with a hole
  // there is passed over.
  for (const StaffLineSegment& l : lines)
    if (const RotatedBoundingBox* f = l.get_at(box.cx); f && std::fabs(f->cy - box.cy) < tolerance) return true;
  return false;
}

}  // namespace kyv::staff
