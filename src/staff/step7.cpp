/*
 * Turns the contour lists of one page into the inputs of the staff core, runs the core and gathers
 * its staves with the intermediate results. Fragments are cut to size and heads joined to stems
 * first, because the bar candidates are sorted by the heads and stems they touch and then sized by
 * the median head height. The core is passed in as a function, so the preparation does not depend
 * on how staves are found.
 */
#include "staff/step7.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "core/median.hpp"
#include "geometry/contour_finder.hpp"
#include "staff/connectors/connector_boxes.hpp"
#include "staff/base/outline.hpp"

namespace kyv::staff {
namespace {

// A box rebuilt from its centre and the size and angle it was made with, so
// the overlap tests see the bare rectangle.
RotatedBoundingBox bare_box(const RotatedBoundingBox& b) {
  return RotatedBoundingBox::create(Point{b.cx, b.cy}, {b.raw_width, b.raw_height}, b.raw_angle);
}

// Gives one verdict per candidate, in candidate order. Heads are tested first, so a bar that
// touches both a head and a stem counts as touching a head. The outlines of heads and stems are
// built once and reused for every candidate.
std::vector<std::int32_t> sort_bar_candidates(const std::vector<RotatedBoundingBox>& candidates,
                                              const std::vector<NoteheadWithStem>& heads) {
  // The outlines the overlap tests of a bar and a head (bar_overlaps_notehead)
  // and of a bar and a stem (bars_overlap) compare.
  std::vector<detail::Outline> head_outlines, stem_outlines;
  head_outlines.reserve(heads.size());
  for (const NoteheadWithStem& h : heads) {
    const BoundingEllipse e =
        BoundingEllipse::create(Point{h.head.cx, h.head.cy}, {h.head.raw_width, h.head.raw_height}, h.head.raw_angle);
    head_outlines.emplace_back(e.to_polygon());
    if (h.stem) stem_outlines.emplace_back(geometry::box_points_i32(bare_box(*h.stem)));
  }
  std::vector<std::int32_t> verdicts;
  verdicts.reserve(candidates.size());
  for (const RotatedBoundingBox& c : candidates) {
    const detail::Outline bar(geometry::box_points_i32(bare_box(c)));
    auto touches = [&](const detail::Outline& o) { return bar.overlaps(o); };
    if (std::any_of(head_outlines.begin(), head_outlines.end(), touches))
      verdicts.push_back(kBarTouchesHead);
    else if (std::any_of(stem_outlines.begin(), stem_outlines.end(), touches))
      verdicts.push_back(kBarTouchesStem);
    else
      verdicts.push_back(kBarFree);
  }
  return verdicts;
}

float median_height(const std::vector<NoteheadWithStem>& heads, float fallback) {
  // A page without heads has no median, yet the bar-line size band still needs a height to scale
  // by.
  if (heads.empty()) return fallback;
  std::vector<float> heights;
  heights.reserve(heads.size());
  for (const NoteheadWithStem& h : heads) heights.push_back(h.head.height);
  std::sort(heights.begin(), heights.end());
  return static_cast<float>(middle_median(heights));
}

// The verdicts must be as many as the candidates, since both are read at the same index.
std::vector<RotatedBoundingBox> with_verdict(const std::vector<RotatedBoundingBox>& candidates,
                                             const std::vector<std::int32_t>& verdicts, std::int32_t verdict) {
  std::vector<RotatedBoundingBox> out;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (verdicts[i] == verdict) out.push_back(candidates[i]);
  return out;
}

// Each point of a cut piece as a contour of its own.
std::vector<std::vector<Point>> point_contours(const std::vector<Point>& points) {
  std::vector<std::vector<Point>> contours;
  contours.reserve(points.size());
  for (Point p : points) contours.push_back({p});
  return contours;
}

// One piece of a cut fragment, fitted to its points, its contours left to add.
RotatedBoundingBox fitted_piece(const std::vector<Point>& points, std::uint64_t tag) {
  // The tag of the cut fragment is set on either path, so each piece can still be traced to its
  // source. When no rectangle can be fitted, the upright box takes over and a piece always
  // results.
  if (auto fitted = geometry::min_area_rect(points, {})) {
    fitted->contour_index = tag;
    return std::move(*fitted);
  }
  return upright_box_of_points(points, {}, tag);
}

}  // namespace

// Each side is at least 1, so a flat row of points never gives a box without area: points (2, 5)
// and (10, 5) give centre (6, 5) and size 8 × 1.
RotatedBoundingBox upright_box_of_points(const std::vector<Point>& points, std::vector<std::vector<Point>> contours,
                                         std::uint64_t tag) {
  Point centre{0.0f, 0.0f};
  std::pair<float, float> size{1.0f, 1.0f};
  if (points.size() == 1) {
    centre = points.front();
  } else if (points.size() > 1) {
    auto [x0, x1] = std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x; });
    auto [y0, y1] = std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.y < b.y; });
    centre = Point{(x0->x + x1->x) / 2.0f, (y0->y + y1->y) / 2.0f};
    size = {std::max(x1->x - x0->x, 1.0f), std::max(y1->y - y0->y, 1.0f)};
  }
  RotatedBoundingBox box = RotatedBoundingBox::with_contours(centre, size, 0.0f, std::move(contours));
  box.contour_index = tag;
  return box;
}

// The rest of a fragment is cut again from its sorted points, and takes its
// one-point contours only once it is the last piece: building them for every
// rest made most of this step's allocations.
std::vector<RotatedBoundingBox> break_wide_fragments(const std::vector<RotatedBoundingBox>& boxes, std::size_t limit) {
  // With a limit of 100, a flat fragment with points at every whole x from 0 to 250 is cut at 100
  // and 200. The pieces span 0 to 100, 100 to 200 and 200 to 250, and the last one ends the loop
  // because it is no wider than the limit.
  const float wide = static_cast<float>(limit);
  auto by_x = [](Point a, Point b) { return a.x < b.x; };
  std::vector<RotatedBoundingBox> out;
  out.reserve(boxes.size());
  std::vector<Point> points, left, right;
  for (const RotatedBoundingBox& original : boxes) {
    if (!(original.width > wide)) {
      out.push_back(original);
      continue;
    }
    const std::uint64_t tag = original.contour_index;
    points.clear();
    for (const auto& contour : original.contours) points.insert(points.end(), contour.begin(), contour.end());
    std::optional<RotatedBoundingBox> rest;  // fitted to points once a piece is cut off
    while (!points.empty()) {
      const float cut = std::min_element(points.begin(), points.end(), by_x)->x + wide;
      left.clear();
      right.clear();
      for (Point p : points) (p.x < cut ? left : right).push_back(p);
      // The box's width decides whether to cut, but the cut itself runs along x, so the points may
      // all lie left of it. An empty left side, as with a limit of 0, would never shrink the
      // points and the loop would not end. Either way the current rest stays whole, or the
      // original box when nothing was cut yet.
      if (left.empty() || right.empty()) break;
      std::stable_sort(left.begin(), left.end(), by_x);
      // The sort puts the leftmost remaining point in front, where the next line takes it as the
      // seam.
      std::stable_sort(right.begin(), right.end(), by_x);
      left.push_back(right.front());  // the seam point belongs to both pieces
      out.push_back(fitted_piece(left, tag));
      out.back().contours = point_contours(left);
      // The rest becomes the next round's input without a copy. Each round leaves at least the
      // leftmost point behind, so the loop must end.
      points.swap(right);
      rest = fitted_piece(points, tag);
      if (!(rest->width > wide)) break;
    }
    if (!rest) {
      out.push_back(original);
      continue;
    }
    rest->contours = point_contours(points);
    out.push_back(std::move(*rest));
  }
  return out;
}

PhysicalStaffs physical_staffs_from_contours(const StaffDetectionFact& fact, const StaffCore& core) {
  // The mask is checked before any work is done, as it is dereferenced for the core below.
  if (!fact.staff_mask) throw std::invalid_argument("Step 7 was given no staff-fragment mask.");
  const StaffDetectionNumbers& n = fact.numbers;
  const ContourLists& c = fact.contours;
  PhysicalStaffs out;
  out.fragments = break_wide_fragments(c.staff_fragments, static_cast<std::size_t>(n.break_wide_limit));
  out.heads = combine_noteheads_with_stems(c.noteheads, c.stems, n.head_thicken_px);
  // Without candidates the verdict lists stay empty, and the steps below work on empty lists.
  if (!c.bar_lines.empty()) {
    out.bar_verdicts = sort_bar_candidates(c.bar_lines, out.heads);
    out.bar_candidates = with_verdict(c.bar_lines, out.bar_verdicts, kBarFree);
  }
  out.median_head_height = median_height(out.heads, n.empty_page_median_fallback);
  BoxesInBand bars = boxes_in_band(out.bar_candidates, out.median_head_height, n.bar_line_min_height_multiplier,
                                   n.bar_line_max_width_multiplier);
  out.bar_lines = std::move(bars.kept);
  out.bar_size_verdicts = std::move(bars.verdicts);
  out.clefs = c.clefs;
  // Bars that touch a stem pass the same size test but are only reported beside the result. The
  // core is given the free ones alone.
  if (!c.bar_lines.empty())
    out.stem_bar_lines =
        boxes_in_band(with_verdict(c.bar_lines, out.bar_verdicts, kBarTouchesStem), out.median_head_height,
                      n.bar_line_min_height_multiplier, n.bar_line_max_width_multiplier)
            .kept;
  DetectedStaffs found = core(*fact.staff_mask, out.fragments, c.clefs, out.bar_lines, fact.page, fact.switches);
  out.staffs = std::move(found.staffs);
  out.log_lines = std::move(found.log_lines);
  // This must follow the core, because the capture reads the staves it found as well as the page
  // image.
  if (fact.switches.eight_capture && fact.page)
    out.eights = capture_eights(*fact.page, c.clefs, out.staffs, fact.switches.octave_eight_light);
  return out;
}

}  // namespace kyv::staff
