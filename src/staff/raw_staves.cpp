/*
 * Grows staff anchors into whole staffs. The lines of each anchor are first rebuilt from the
 * fragments in its vertical window, independently of the other anchors. The anchors are then taken
 * in order, and each joins the first staff that get_staff_for_anchor finds for it or starts a new
 * one. That second step cannot be reordered freely, since each lookup reads the staffs left by
 * earlier anchors. Joining merges lines index by index and builds a new RawStaff, whose
 * constructor fits the box again.
 */
#include "staff/raw_staves.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/contour_finder.hpp"
#include "par/pool.hpp"
#include "staff/line_chains.hpp"

namespace kyv::staff {
namespace {

bool near(const RotatedBoundingBox& a, const RotatedBoundingBox& b, float within) {
  return std::fabs(a.cx - b.cx) < within && std::fabs(a.cy - b.cy) < within;
}

// Every fragment of part has a fragment of whole centred within `within`.
bool holds_all(const StaffLineSegment& whole, const StaffLineSegment& part, float within) {
  // A part without fragments is held by any whole, because all_of is true on an empty range.
  return std::all_of(part.fragments.begin(), part.fragments.end(), [&](const RotatedBoundingBox& f) {
    return std::any_of(whole.fragments.begin(), whole.fragments.end(),
                       [&](const RotatedBoundingBox& g) { return near(f, g, within); });
  });
}

std::vector<StaffLineSegment> grown_lines(const StaffAnchor& a, const std::vector<RotatedBoundingBox>& fragments) {
  std::vector<RotatedBoundingBox> window;
  for (const RotatedBoundingBox& f : fragments)
    if (static_cast<float>(a.window_top) <= f.cy && f.cy <= static_cast<float>(a.window_bottom)) window.push_back(f);
  const std::vector<StaffLineSegment> built = connect_staff_lines(window, static_cast<float>(a.unit));
  std::vector<StaffLineSegment> grown;
  grown.reserve(a.lines.size());
  for (const StaffLineSegment& line : a.lines) {
    const StaffLineSegment* only = nullptr;
    std::size_t qualifying = 0;
    for (const StaffLineSegment& b : built) {
      if (b.fragments.empty() || !holds_all(b, line, 1.0f)) continue;
      ++qualifying;
      only = &b;
    }
    // The rebuilt line is used only when exactly one contains the anchor's line. With none, or
    // with several to choose between, the anchor's own line is kept.
    grown.push_back(qualifying == 1 ? *only : line);
  }
  return grown;
}

}  // namespace

RawStaff::RawStaff(std::size_t i, std::vector<StaffLineSegment> l, std::vector<StaffAnchor> a)
    : index(i), lines(std::move(l)), anchors(std::move(a)) {
  std::vector<Point> points;
  for (const StaffLineSegment& line : lines)
    for (const RotatedBoundingBox& f : line.fragments)
      for (const auto& contour : f.contours) points.insert(points.end(), contour.begin(), contour.end());
  std::optional<RotatedBoundingBox> fit;
  // A rectangle needs at least three contour points; with fewer, or when no fit comes back, the
  // box is taken from the extents of the lines below.
  if (points.size() >= 3) fit = geometry::min_area_rect(points);
  if (fit) {
    center_x = fit->cx;
    center_y = fit->cy;
    width = fit->width;
    height = fit->height;
    angle = fit->angle;
    // The extents come from the fitted width and height without turning them by angle, so for a
    // tilted staff they only approximate the upright bounds.
    min_x = center_x - width / 2.0f;
    max_x = center_x + width / 2.0f;
    min_y = center_y - height / 2.0f;
    max_y = center_y + height / 2.0f;
    return;
  }
  min_x = std::numeric_limits<float>::max();
  max_x = -std::numeric_limits<float>::max();
  min_y = std::numeric_limits<float>::max();
  max_y = -std::numeric_limits<float>::max();
  for (const StaffLineSegment& line : lines) {
    min_x = std::min(min_x, line.min_x);
    max_x = std::max(max_x, line.max_x);
    min_y = std::min(min_y, line.min_y);
    max_y = std::max(max_y, line.max_y);
  }
  center_x = (min_x + max_x) / 2.0f;
  center_y = (min_y + max_y) / 2.0f;
  width = max_x - min_x;
  height = max_y - min_y;
  angle = 0.0f;
}

// Both operands are copied first, because merged empties what it is given.
RawStaff RawStaff::merge(const RawStaff& other) const { return merged(RawStaff(*this), RawStaff(other)); }

namespace {

// The merge of first with a staff of these lines and anchors (whose own box is never needed).
RawStaff merged_with(RawStaff&& first, std::vector<StaffLineSegment>&& other_lines,
                     std::vector<StaffAnchor>&& other_anchors) {
  std::vector<StaffLineSegment> lines;
  lines.reserve(std::max(first.lines.size(), other_lines.size()));
  // Lines pair up by index, and the surplus lines of the longer staff are carried over unmerged.
  for (std::size_t j = 0; j < first.lines.size(); ++j)
    lines.push_back(j < other_lines.size() ? other_lines[j].merge(first.lines[j]) : std::move(first.lines[j]));
  for (std::size_t j = first.lines.size(); j < other_lines.size(); ++j) lines.push_back(std::move(other_lines[j]));
  std::vector<StaffAnchor> anchors = std::move(first.anchors);
  anchors.insert(anchors.end(), std::make_move_iterator(other_anchors.begin()),
                 std::make_move_iterator(other_anchors.end()));
  // The result keeps the first staff's index, and its anchors come before the other's.
  return RawStaff(first.index, std::move(lines), std::move(anchors));
}

}  // namespace

RawStaff merged(RawStaff&& first, RawStaff&& other) {
  return merged_with(std::move(first), std::move(other.lines), std::move(other.anchors));
}

bool RawStaff::is_overlapping(const RawStaff& o) const {
  // A cheap test on the boxes that spares the pairwise comparison of lines when the staffs are
  // clearly apart.
  if (max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y) return false;
  for (const StaffLineSegment& a : lines)
    for (const StaffLineSegment& b : o.lines)
      if (a.is_overlapping(b)) return true;
  return false;
}

bool RawStaff::is_same_staff_line(const RawStaff& o) const {
  if (lines.size() != o.lines.size()) return false;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const float a = (lines[j].min_y + lines[j].max_y) / 2.0f;
    const float b = (o.lines[j].min_y + o.lines[j].max_y) / 2.0f;
    if (!(std::fabs(a - b) <= 30.0f)) return false;
  }
  if (!(min_y <= o.max_y + 30.0f && max_y >= o.min_y - 30.0f)) return false;
  if (max_x < o.min_x) return o.min_x - max_x <= 50.0f;
  if (o.max_x < min_x) return min_x - o.max_x <= 50.0f;
  // Staffs that run side by side for long are not pieces of one line. Against a staff ending at x
  // = 500, one starting at 460 overlaps by 40 and passes, while one starting at 400 overlaps by
  // 100 and fails. A gap may likewise be at most 50.
  return std::min(max_x, o.max_x) - std::max(min_x, o.min_x) <= 50.0f;
}

std::optional<std::size_t> get_staff_for_anchor(const StaffAnchor& anchor, const std::vector<RawStaff>& staffs) {
  for (std::size_t k = 0; k < staffs.size(); ++k) {
    const RawStaff& s = staffs[k];
    const std::size_t n = std::min(anchor.lines.size(), s.lines.size());
    for (std::size_t j = 0; j < n; ++j) {
      // The first index where both lines have fragments decides for this staff, hence the break.
      // An anchor line without fragments reached before that matches at once, while an empty staff
      // line is passed over.
      if (anchor.lines[j].fragments.empty()) return k;
      if (s.lines[j].fragments.empty()) continue;
      if (holds_all(s.lines[j], anchor.lines[j], 0.001f)) return k;
      break;
    }
  }
  return std::nullopt;
}

std::vector<RawStaff> find_raw_staffs_by_connecting_line_fragments(const std::vector<StaffAnchor>& anchors,
                                                                   const std::vector<RotatedBoundingBox>& fragments) {
  // The costly regrowing runs in parallel, as it reads only the anchors and fragments; grown[i]
  // belongs to anchors[i].
  std::vector<std::vector<StaffLineSegment>> grown = par::map_ordered_limited(
      anchors.size(), static_cast<std::size_t>(par::kyv_threads()),
      [&](std::size_t i) { return grown_lines(anchors[i], fragments); });
  std::vector<RawStaff> result;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (const auto k = get_staff_for_anchor(anchors[i], result)) {
      RawStaff joined = merged_with(std::move(result[*k]), std::move(grown[i]), {anchors[i]});
      // The joined staff moves to the end, which changes the order in which later anchors search
      // and in which staffs are returned.
      result.erase(result.begin() + static_cast<std::ptrdiff_t>(*k));
      result.push_back(std::move(joined));
    } else {
      result.emplace_back(i, std::move(grown[i]), std::vector<StaffAnchor>{anchors[i]});
    }
  }
  return result;
}

}  // namespace kyv::staff
