/*
 * Grows the lines of each anchor through nearby fragments and joins anchors that share a staff
 * into one RawStaff. Growing runs in parallel because it reads only the anchors and fragments;
 * joining runs in anchor order because each step depends on the staves built so far. Joining works
 * on light records, and the RawStaff constructor fits the box at the end. The remaining methods
 * compare and merge finished staves by their extents and lines.
 */
#include "staff/staves/raw_staves.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/contour_finder.hpp"
#include "par/pool.hpp"
#include "staff/staves/line_chains.hpp"

namespace kyv::staff {
namespace {

bool near(const RotatedBoundingBox& a, const RotatedBoundingBox& b, float within) {
  return std::fabs(a.cx - b.cx) < within && std::fabs(a.cy - b.cy) < within;
}

// Every fragment of part has a fragment of whole centred within `within`.
bool holds_all(const StaffLineSegment& whole, const StaffLineSegment& part, float within) {
  // A part without fragments is held by any whole, so callers that care about empty lines test for
  // them first.
  return std::all_of(part.fragments.begin(), part.fragments.end(), [&](const RotatedBoundingBox& f) {
    return std::any_of(whole.fragments.begin(), whole.fragments.end(),
                       [&](const RotatedBoundingBox& g) { return near(f, g, within); });
  });
}

std::vector<StaffLineSegment> grown_lines(const StaffAnchor& a, const std::vector<RotatedBoundingBox>& fragments) {
  std::vector<const RotatedBoundingBox*> window;
  // A fragment belongs to the window by its centre row, both ends included, however far it reaches
  // beyond.
  for (const RotatedBoundingBox& f : fragments)
    if (static_cast<float>(a.window_top) <= f.cy && f.cy <= static_cast<float>(a.window_bottom)) window.push_back(&f);
  const std::vector<StaffLineSegment> built = connect_staff_lines(std::move(window), static_cast<float>(a.unit));
  std::vector<StaffLineSegment> grown;
  grown.reserve(a.lines.size());
  for (const StaffLineSegment& line : a.lines) {
    const StaffLineSegment* only = nullptr;
    std::size_t qualifying = 0;
    for (const StaffLineSegment& b : built) {
      // A built line is a candidate only if it covers all fragments of the anchor's line, with
      // centres less than 1 px off in x and in y.
      if (b.fragments.empty() || !holds_all(b, line, 1.0f)) continue;
      ++qualifying;
      only = &b;
    }
    // The longer line replaces the anchor's own only when the match is unique. With none or
    // several candidates the anchor's line stays, so grown keeps the count and order of a.lines.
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
  // Fewer than three points span no area, so such a staff takes the line extents below.
  if (points.size() >= 3) fit = geometry::min_area_rect(points);
  if (fit) {
    center_x = fit->cx;
    center_y = fit->cy;
    width = fit->width;
    height = fit->height;
    angle = fit->angle;
    // The extents are the centre plus or minus half the fitted sides; the angle does not enter
    // them.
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

RawStaff RawStaff::merge(const RawStaff& other) const { return merged(RawStaff(*this), RawStaff(other)); }

namespace {

// first's lines merged line by line into other's (other's fragments first),
// then other's further lines.
std::vector<StaffLineSegment> merged_lines(std::vector<StaffLineSegment>&& first,
                                           std::vector<StaffLineSegment>&& other) {
  std::vector<StaffLineSegment> lines;
  lines.reserve(std::max(first.size(), other.size()));
  // The order of the merge matters: other's line is the receiver, so its fragments come first. If
  // first has 5 lines and other 6, five are merged and the sixth is moved over by the next loop.
  for (std::size_t j = 0; j < first.size(); ++j)
    lines.push_back(j < other.size() ? other[j].merge(first[j]) : std::move(first[j]));
  for (std::size_t j = first.size(); j < other.size(); ++j) lines.push_back(std::move(other[j]));
  return lines;
}

void append_anchors(std::vector<StaffAnchor>& to, std::vector<StaffAnchor>&& more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A raw staff while anchors still join it: its box, which joining never
// reads, is fitted once when it is done.
struct Joining {
  std::size_t index = 0;
  std::vector<StaffLineSegment> lines;
  std::vector<StaffAnchor> anchors;
};

// One pair of lines decides for each staff: the first index where the staff's line has fragments.
// If that pair does not match, the search goes on to the next staff without trying further lines.
// An anchor line without fragments matches at once. Being a template, it serves both finished
// staves and those still joining.
template <class Staves>
std::optional<std::size_t> staff_holding(const StaffAnchor& anchor, const Staves& staffs) {
  for (std::size_t k = 0; k < staffs.size(); ++k) {
    const auto& s = staffs[k];
    const std::size_t n = std::min(anchor.lines.size(), s.lines.size());
    for (std::size_t j = 0; j < n; ++j) {
      if (anchor.lines[j].fragments.empty()) return k;
      if (s.lines[j].fragments.empty()) continue;
      if (holds_all(s.lines[j], anchor.lines[j], 0.001f)) return k;
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Both arguments are left moved from. The constructor fits the box again from the merged
// fragments, since neither old box covers both staves.
RawStaff merged(RawStaff&& first, RawStaff&& other) {
  append_anchors(first.anchors, std::move(other.anchors));
  return RawStaff(first.index, merged_lines(std::move(first.lines), std::move(other.lines)), std::move(first.anchors));
}

bool RawStaff::is_overlapping(const RawStaff& o) const {
  // The cheap test on the extents spares the comparison of every pair of lines for staves that lie
  // apart.
  if (max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y) return false;
  for (const StaffLineSegment& a : lines)
    for (const StaffLineSegment& b : o.lines)
      if (a.is_overlapping(b)) return true;
  return false;
}

bool RawStaff::is_same_staff_line(const RawStaff& o) const {
  if (lines.size() != o.lines.size()) return false;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    // Lines are paired by position and compared by the middle of their vertical extent, so a
    // difference of 30 px passes and 31 px does not.
    const float a = (lines[j].min_y + lines[j].max_y) / 2.0f;
    const float b = (o.lines[j].min_y + o.lines[j].max_y) / 2.0f;
    if (!(std::fabs(a - b) <= 30.0f)) return false;
  }
  if (!(min_y <= o.max_y + 30.0f && max_y >= o.min_y - 30.0f)) return false;
  // Extents 0 to 500 and 540 to 1000 leave a gap of 40 and pass; a start at 560 leaves 60 and
  // fails.
  if (max_x < o.min_x) return o.min_x - max_x <= kSideBySideOverlapPx;
  if (o.max_x < min_x) return min_x - o.max_x <= kSideBySideOverlapPx;
  // From here the extents overlap or touch. An overlap of 50 px passes at once, and a larger one
  // goes to the check line by line.
  if (std::min(max_x, o.max_x) - std::max(min_x, o.min_x) <= kSideBySideOverlapPx) return true;
  // Pieces whose lines end raggedly (a line chain broken short of the
  // others) overlap further as staves while every line still stands beside
  // its partner: they are one staff too, else it is found twice.
  for (std::size_t j = 0; j < lines.size(); ++j)
    if (std::min(lines[j].max_x, o.lines[j].max_x) - std::max(lines[j].min_x, o.lines[j].min_x) > kSideBySideOverlapPx)
      return false;
  return true;
}

std::optional<std::size_t> get_staff_for_anchor(const StaffAnchor& anchor, const std::vector<RawStaff>& staffs) {
  return staff_holding(anchor, staffs);
}

std::vector<RawStaff> find_raw_staffs_by_connecting_line_fragments(const std::vector<StaffAnchor>& anchors,
                                                                   const std::vector<RotatedBoundingBox>& fragments) {
  // Results come back by anchor position, which lets grown[i] be matched with anchors[i] below.
  std::vector<std::vector<StaffLineSegment>> grown =
      par::map_ordered_limited(anchors.size(), static_cast<std::size_t>(par::kyv_threads()),
                               [&](std::size_t i) { return grown_lines(anchors[i], fragments); });
  std::vector<Joining> joining;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (const auto k = staff_holding(anchors[i], joining)) {
      Joining& kept = joining[*k];
      // The joined record is built before the erase because kept refers to an element of the
      // vector, and the index is that of the first anchor.
      Joining joined{kept.index, merged_lines(std::move(kept.lines), std::move(grown[i])), std::move(kept.anchors)};
      joined.anchors.push_back(anchors[i]);
      joining.erase(joining.begin() + static_cast<std::ptrdiff_t>(*k));
      // A staff that gains an anchor moves to the end. This sets the order of the result and also
      // the order in which staff_holding tries the staves for later anchors.
      joining.push_back(std::move(joined));
    } else {
      joining.push_back({i, std::move(grown[i]), {anchors[i]}});
    }
  }
  std::vector<RawStaff> result;
  result.reserve(joining.size());
  for (Joining& j : joining) result.emplace_back(j.index, std::move(j.lines), std::move(j.anchors));
  return result;
}

}  // namespace kyv::staff
