/*
 * Turns a mask into upright boxes, rotated boxes or ellipses. Contours are traced, fitted one by
 * one and filtered by the finder's limits; for rotated boxes and ellipses, unless skip_merging is
 * set, the survivors that overlap are then grouped by groups_of and each group is fitted again as
 * one shape. Contours are moved from the traced list into the shapes, and by gather from the
 * shapes into the merged result, so the earlier holders must not be read for them afterwards. The
 * limits apply before merging, not to the merged shapes.
 */
#include "geometry/contour_finder.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "geometry/angles.hpp"
#include "geometry/ellipse_fit.hpp"
#include "geometry/min_area_box.hpp"

namespace kyv::geometry {
namespace {

constexpr geometry::RetrievalMode kTreeMode{3};

// Two sides and the angle they belong to. They travel together because a quarter turn is only
// right with the sides exchanged.
struct Sides {
  float w;
  float h;
  float a;
};

// Brings a rectangle's angle into [-45, 45], exchanging the sides on a quarter turn.
Sides fold(float w, float h, float a) {
  // The half turns are tested first: 170 less 90 would be 80, still out of range, while 170 less
  // 180 is -10 with the sides kept. A 30 x 10 box at 80 degrees becomes 10 x 30 at -10. One step
  // is enough for angles from -225 to 225.
  if (a > 135.0f) return {w, h, a - 180.0f};
  if (a < -135.0f) return {w, h, a + 180.0f};
  if (a > 45.0f) return {h, w, a - 90.0f};
  if (a < -45.0f) return {h, w, a + 90.0f};
  return {w, h, a};
}

// NaN is asked for by name because it compares false with 0 and would pass as a good side.
bool bad_side(float v) { return std::isnan(v) || v <= 0.0f; }

bool ratio_refused(const ContourFinder& f, float w, float h) {
  // A height that is not positive gives ratio 0 instead of a division, which any positive
  // min_ratio refuses.
  const float r = h > 0.0f ? w / h : 0.0f;
  return r < f.min_ratio || r > f.max_ratio;
}

// Both limits are inclusive: an area equal to either one is kept.
bool area_refused(const ContourFinder& f, float area) { return area < f.min_area || area > f.max_area; }

bool below_min_size(const ContourFinder& f, float w, float h) {
  return f.min_size && (w < f.min_size->first || h < f.min_size->second);
}

// The calipers measure a side along the float product of an edge and the
// reciprocal of its length, which can leave a side a rounding short of its
// size: a two-row line 437 px long measures 0.99999988 px tall, and a staff
// line's whole stretch past the last bar line was refused as lower than 1 px.
// A side that short of the minimum reaches it.
constexpr float kCaliperRounding = 1e-5f;

// The allowance is relative to the minimum: for 1 px the bar is about 0.99999, so a side of
// 0.99999988 passes.
bool box_below_min_size(const ContourFinder& f, float w, float h) {
  const float keep = 1.0f - kCaliperRounding;
  return f.min_size && (w < f.min_size->first * keep || h < f.min_size->second * keep);
}

// The raw fields take the fit's own sides and angle. Callers that fold the box afterwards change
// only width, height and angle, so the raw ones still show the fit.
RotatedBoundingBox box_from_fit(const BoxFit& fit, Contours contours) {
  RotatedBoundingBox b;
  b.cx = fit.cx;
  b.cy = fit.cy;
  b.width = fit.width;
  b.height = fit.height;
  b.angle = fit.angle;
  b.contours = std::move(contours);
  b.raw_width = fit.width;
  b.raw_height = fit.height;
  b.raw_angle = fit.angle;
  return b;
}

// Union-find over box indices: each set is a tree whose root points to itself, and two boxes are
// in one group when find gives the same root.
struct DisjointSets {
  std::vector<std::size_t> parent;
  std::vector<unsigned> rank;
  explicit DisjointSets(std::size_t n) : parent(n), rank(n, 0) {
    std::iota(parent.begin(), parent.end(), std::size_t{0});
  }
  std::size_t find(std::size_t x) {
    std::size_t root = x;
    while (parent[root] != root) root = parent[root];
    // Second walk along the same path, hanging each node directly under the root so later lookups
    // are short.
    while (parent[x] != root) {
      const std::size_t next = parent[x];
      parent[x] = root;
      x = next;
    }
    return root;
  }
  void unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    // The tree of lower rank goes under the other, which keeps trees shallow; the rank grows only
    // when both were equal.
    if (rank[a] < rank[b]) std::swap(a, b);
    parent[b] = a;
    if (rank[a] == rank[b]) ++rank[a];
  }
};

// Splits the boxes into connected groups: if a overlaps b and b overlaps c, the three share a
// group even when a and c do not touch. Groups come in the order of their lowest index, with the
// members ascending.
std::vector<std::vector<std::size_t>> groups_of(const std::vector<const RotatedBoundingBox*>& boxes) {
  const std::size_t n = boxes.size();
  DisjointSets sets(n);
  auto test = [&](std::size_t a, std::size_t b) {
    // The box with the lower index always asks, so the answer for a pair does not depend on the
    // order in which the sweep meets it.
    const std::size_t j = std::min(a, b), k = std::max(a, b);
    if (boxes[j]->is_overlapping(*boxes[k])) sets.unite(j, k);
  };

  // Two boxes whose centres lie farther apart than the sum of their larger
  // sides never overlap, so only boxes whose spans [cx - side, cx + side]
  // meet in x are tested, found by a sweep over the spans' starts; the
  // components do not depend on the order in which pairs are joined. Boxes
  // without finite numbers are tested against every other box.
  std::vector<float> start(n), end(n);
  std::vector<std::size_t> swept, odd;
  for (std::size_t i = 0; i < n; ++i) {
    const RotatedBoundingBox& b = *boxes[i];
    // Widened beyond the rounding of the test's own distance.
    const float half = std::max(b.width, b.height) * 1.001f + 0.5f + std::fabs(b.cx) * 1e-6f;
    start[i] = b.cx - half;
    end[i] = b.cx + half;
    if (std::isfinite(start[i]) && std::isfinite(end[i]) && std::isfinite(b.cy))
      swept.push_back(i);
    else
      odd.push_back(i);
  }
  // Equal starts are ordered by index. Only finite starts get here; a NaN would break the strict
  // ordering that std::sort requires.
  std::sort(swept.begin(), swept.end(),
            [&](std::size_t a, std::size_t b) { return start[a] < start[b] || (start[a] == start[b] && a < b); });
  for (std::size_t p = 0; p < swept.size(); ++p) {
    const std::size_t a = swept[p];
    // The starts ascend, so the first one beyond end[a] ends the search. With spans [0, 10], [4,
    // 6] and [12, 20] only the first two are tested against each other.
    for (std::size_t q = p + 1; q < swept.size() && start[swept[q]] <= end[a]; ++q) test(a, swept[q]);
  }
  // Two such boxes meet twice here, which does no harm because unite ignores a pair already
  // joined.
  for (std::size_t a : odd)
    for (std::size_t b = 0; b < n; ++b)
      if (b != a) test(a, b);

  std::vector<std::vector<std::size_t>> groups;
  // The value n means that a root has no group yet, as no group number can reach it. With five
  // boxes where 0 joins 3 and 1 joins 4, the groups are {0, 3}, {1, 4} and {2}.
  std::vector<std::size_t> group_of_root(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t root = sets.find(i);
    if (group_of_root[root] == n) {
      group_of_root[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of_root[root]].push_back(i);
  }
  return groups;
}

// Views boxes or ellipses as plain boxes so that groups_of serves both. The pointers refer into
// kept, which must not grow or move while they are in use.
template <class Box>
std::vector<const RotatedBoundingBox*> as_boxes(const std::vector<Box>& kept) {
  std::vector<const RotatedBoundingBox*> out;
  out.reserve(kept.size());
  for (const Box& b : kept) out.push_back(&b);
  return out;
}

// The members' contours, in member order, and the points to box them by.
template <class Box>
std::pair<Contours, std::vector<kyv::Point>> gather(std::vector<Box>& kept, const std::vector<std::size_t>& members,
                                                    bool corners_for_bare) {
  Contours contours;
  std::vector<kyv::Point> points;
  for (std::size_t m : members) {
    Box& b = kept[m];
    // A box without contours would add nothing to the fit, so its corners stand in when the caller
    // asks for that.
    if (b.contours.empty() && corners_for_bare) {
      const auto c = b.calculate_edges();
      points.insert(points.end(), c.begin(), c.end());
    }
    for (Contour& c : b.contours) {
      // The points are copied before the contour is moved out. Each index is in exactly one group,
      // so no contour is taken twice.
      points.insert(points.end(), c.begin(), c.end());
      contours.push_back(std::move(c));
    }
  }
  return {std::move(contours), std::move(points)};
}

}  // namespace

std::vector<std::vector<std::size_t>> overlap_groups(const std::vector<RotatedBoundingBox>& boxes) {
  return groups_of(as_boxes(boxes));
}

// Keeps the sides and angle as the fit gives them, whereas min_area_rect folds the angle.
std::optional<RotatedBoundingBox> box_of_points(const std::vector<kyv::Point>& points) {
  const BoxFit fit = min_area_box(points);
  if (!fit.ok) return std::nullopt;
  return box_from_fit(fit, {points});
}

// The held contours are only attached to the result; the fit uses the points alone.
std::optional<RotatedBoundingBox> min_area_rect(const std::vector<kyv::Point>& points, Contours held) {
  const BoxFit fit = min_area_box(points);
  if (!fit.ok) return std::nullopt;
  RotatedBoundingBox box = box_from_fit(fit, std::move(held));
  const Sides s = fold(box.width, box.height, box.angle);
  box.width = s.w;
  box.height = s.h;
  box.angle = s.a;
  return box;
}

std::optional<RotatedBoundingBox> min_area_rect(const std::vector<kyv::Point>& points) {
  std::optional<RotatedBoundingBox> box = min_area_rect(points, {});
  if (box) box->contours = {points};
  return box;
}

// Applies none of the finder's limits and leaves the angle unfolded, unlike process_ellipse.
std::optional<BoundingEllipse> fit_ellipse(const std::vector<kyv::Point>& points) {
  const BoxFit fit = estimate_ellipse(points);
  if (!fit.ok) return std::nullopt;
  return BoundingEllipse::with_contours({fit.cx, fit.cy}, {fit.width, fit.height}, fit.angle, {points});
}

Contours ContourFinder::find_contours(const kyv::Array2<std::uint8_t>& mask) const {
  // The qualifier is needed: inside the class the plain name finds this method and hides the free
  // function.
  return geometry::find_contours(mask, kTreeMode, geometry::ApproxMethod::kTurnsOnly);
}

std::vector<BoundingBox> ContourFinder::create_bounding_boxes(const kyv::Array2<std::uint8_t>& mask) const {
  Contours contours = find_contours(mask);
  std::vector<BoundingBox> out;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    Contour& c = contours[i];
    if (c.empty()) continue;
    const Rect r = bounding_rect(c);
    if (area_refused(*this, r.width * r.height) || ratio_refused(*this, r.width, r.height)) continue;
    // The index is the contour's place in the traced list, so refused contours leave gaps in the
    // numbering.
    BoundingBox b{r.x, r.y, r.width, r.height, {}, i};
    b.contours.push_back(std::move(c));
    out.push_back(std::move(b));
  }
  return out;
}

// Expects folded sides, since the size and ratio limits tell width from height.
bool ContourFinder::keeps_rotated_sides(float w, float h) const {
  if (box_below_min_size(*this, w, h)) return false;
  // A maximum of 0 or less sets no limit for that side.
  if (max_size &&
      ((max_size->first > 0.0f && w > max_size->first) || (max_size->second > 0.0f && h > max_size->second)))
    return false;
  return !area_refused(*this, w * h) && !ratio_refused(*this, w, h);
}

std::optional<RotatedBoundingBox> ContourFinder::process_rotated_box(std::size_t contour_index, Contour contour) const {
  if (contour.size() < 3) return std::nullopt;
  const BoxFit fit = min_area_box(contour);
  if (!fit.ok) return std::nullopt;
  const Sides s = fold(fit.width, fit.height, fit.angle);
  // The sides are checked first because a NaN compares false with the limits and could slip
  // through them.
  if (bad_side(s.w) || bad_side(s.h) || !keeps_rotated_sides(s.w, s.h)) return std::nullopt;
  Contours held;
  held.push_back(std::move(contour));
  RotatedBoundingBox b = RotatedBoundingBox::with_contours({fit.cx, fit.cy}, {s.w, s.h}, s.a, std::move(held));
  b.contour_index = contour_index;
  return b;
}

std::optional<BoundingEllipse> ContourFinder::process_ellipse(std::size_t contour_index, Contour contour) const {
  if (contour.size() < 5) return std::nullopt;
  const BoxFit fit = estimate_ellipse(contour);
  if (!fit.ok) return std::nullopt;
  // Drawn from the fit before folding. A quarter turn with exchanged sides is the same ellipse, so
  // the outline still matches the folded fields.
  std::vector<kyv::Point> outline =
      ellipse2_poly({fit.cx, fit.cy}, fit.width / 2.0f, fit.height / 2.0f, fit.angle, 0, 360, 1);
  float a = RotatedBoundingBox::normalize_angle(fit.angle);
  float w = fit.width, h = fit.height;
  // Exchanges the axes on a quarter turn: 20 x 10 at a normalized 60 degrees becomes 10 x 20 at
  // -30. The ratio and size limits below then see the side nearer the horizontal as the width.
  if (a > 45.0f) {
    a -= 90.0f;
    std::swap(w, h);
  } else if (a < -45.0f) {
    a += 90.0f;
    std::swap(w, h);
  }
  // The minimum is taken exactly here, without the caliper allowance that rotated boxes get.
  if (bad_side(w) || bad_side(h) || below_min_size(*this, w, h)) return std::nullopt;
  if (max_size && (w > max_size->first || h > max_size->second)) return std::nullopt;
  // The area is the ellipse's own, not its rectangle's; exchanging the sides would not change the
  // product.
  if (area_refused(*this, detail::kPiF * fit.width * fit.height / 4.0f) || ratio_refused(*this, w, h))
    return std::nullopt;
  BoundingEllipse e;
  e.cx = fit.cx;
  e.cy = fit.cy;
  e.width = w;
  e.height = h;
  e.angle = a;
  e.contours.push_back(std::move(contour));
  e.contour_index = contour_index;
  e.polygon = std::move(outline);
  e.raw_width = fit.width;
  e.raw_height = fit.height;
  e.raw_angle = fit.angle;
  return e;
}

std::vector<RotatedBoundingBox> ContourFinder::create_rotated_bounding_boxes(
    const kyv::Array2<std::uint8_t>& mask) const {
  Contours contours = find_contours(mask);
  std::vector<RotatedBoundingBox> kept;
  for (std::size_t i = 0; i < contours.size(); ++i)
    if (auto b = process_rotated_box(i, std::move(contours[i]))) kept.push_back(std::move(*b));
  if (skip_merging) return kept;

  std::vector<RotatedBoundingBox> merged;
  // The groups are computed once, before the loop body runs, so gather can empty the kept boxes
  // without disturbing the grouping.
  for (const auto& members : groups_of(as_boxes(kept))) {
    auto [held, points] = gather(kept, members, true);
    // One fit around the points of the whole group. A box that overlaps nothing forms a group of
    // one and is fitted again too.
    const BoxFit fit = min_area_box(points);
    // When the fit fails, the whole group is left out of the result.
    if (!fit.ok) continue;
    RotatedBoundingBox b = box_from_fit(fit, std::move(held));
    const Sides s = fold(fit.width, fit.height, fit.angle);
    b.width = s.w;
    b.height = s.h;
    b.angle = s.a;
    merged.push_back(std::move(b));
  }
  return merged;
}

std::vector<BoundingEllipse> ContourFinder::create_bounding_ellipses(const kyv::Array2<std::uint8_t>& mask) const {
  Contours contours = find_contours(mask);
  std::vector<BoundingEllipse> kept;
  for (std::size_t i = 0; i < contours.size(); ++i)
    if (auto e = process_ellipse(i, std::move(contours[i]))) kept.push_back(std::move(*e));
  if (skip_merging) return kept;

  std::vector<BoundingEllipse> merged;
  for (const auto& members : groups_of(as_boxes(kept))) {
    // No corners are asked for, since process_ellipse gave each kept ellipse its contour.
    auto [held, points] = gather(kept, members, false);
    const BoxFit fit = min_area_box(points);
    if (!fit.ok) continue;
    const Sides s = fold(fit.width, fit.height, fit.angle);
    // The merged ellipse is the one inscribed in the smallest box around the group's points, not a
    // new ellipse fit. with_contours draws its outline from the folded sides.
    merged.push_back(BoundingEllipse::with_contours({fit.cx, fit.cy}, {s.w, s.h}, s.a, std::move(held)));
  }
  return merged;
}

}  // namespace kyv::geometry
