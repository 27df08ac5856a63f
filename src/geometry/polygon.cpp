/*
 * Places points against closed polygons and sorts pairs of rotated rectangles into apart, partly
 * overlapping or contained. point_polygon_test asks on_polygon first, in truncated whole numbers,
 * and only then counts crossings with the original floats; the edge distance is computed only when
 * it is wanted and the point is off the boundary. polygons_overlap and all_inside use the
 * unmeasured answer. rect_intersection_kind clips one rectangle by the other and then calls
 * all_inside to tell containment from partial overlap.
 */
#include "geometry/polygon.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/rounding.hpp"

namespace kyv::geometry {
namespace {

// Point and vertices are truncated toward zero, so (3.9, 2.2) is on the boundary wherever (3, 2)
// is. The 64-bit type holds the difference of any two 32-bit coordinates.
bool on_polygon(const std::vector<kyv::Point>& v, float x, float y) {
  const std::int64_t px = trunc_i32(x);
  const std::int64_t py = trunc_i32(y);
  const std::size_t n = v.size();
  for (std::size_t i = 1; i <= n; ++i) {
    const kyv::Point& a = v[i - 1];
    const kyv::Point& b = v[i % n];
    const std::int64_t sx = trunc_i32(a.x), sy = trunc_i32(a.y);
    const std::int64_t ex = trunc_i32(b.x), ey = trunc_i32(b.y);
    // An edge that shrinks to one point needs its own test: with dx and dy both zero, the checks
    // below would accept every point.
    if (sx == ex && sy == ey) {
      if (px == sx && py == sy) return true;
      continue;
    }
    const std::int64_t dx = ex - sx, dy = ey - sy;
    if (dx * (py - sy) != dy * (px - sx)) continue;
    // Position along the edge scaled by its squared length, which avoids a division. For the edge
    // (0, 0) to (4, 0) and the point (5, 0), t is 20 against a limit of 16, so the point lies
    // beyond the end.
    const std::int64_t t = dx * (px - sx) + dy * (py - sy);
    if (t >= 0 && t <= dx * dx + dy * dy) return true;
  }
  return false;
}

float crossing_sign(const std::vector<kyv::Point>& v, float x, float y) {
  const std::size_t n = v.size();
  bool odd = false;
  for (std::size_t i = 1; i <= n; ++i) {
    const kyv::Point& a = v[i - 1];
    const kyv::Point& b = v[i % n];
    // Counts edges crossed by a ray toward greater x. Using the same strict comparison for both
    // ends skips horizontal edges and counts a vertex at the ray's height once for an edge passing
    // through it.
    if ((a.y > y) != (b.y > y) &&
        x < a.x + (y - a.y) * (b.x - a.x) / ((b.y - a.y) + std::numeric_limits<float>::epsilon()))
      odd = !odd;
  }
  return odd ? 1.0f : -1.0f;
}

float nearest_edge_distance(const std::vector<kyv::Point>& v, float x, float y) {
  float best = std::numeric_limits<float>::max();
  const std::size_t n = v.size();
  for (std::size_t i = 1; i <= n; ++i) {
    const kyv::Point& a = v[i - 1];
    const kyv::Point& b = v[i % n];
    const float ex = b.x - a.x, ey = b.y - a.y;
    const float t = (x - a.x) * ex + (y - a.y) * ey;
    const float len2 = ex * ex + ey * ey;
    float qx, qy;
    // t is not yet divided by len2, so the ends can be chosen without dividing. A zero-length edge
    // has t = 0 and takes this branch, which keeps len2 nonzero in the last one.
    if (t <= 0.0f) {
      qx = a.x, qy = a.y;
    } else if (len2 <= t) {
      qx = b.x, qy = b.y;
    } else {
      qx = a.x + ex * (t / len2), qy = a.y + ey * (t / len2);
    }
    const float dx = x - qx, dy = y - qy;
    best = std::min(best, std::sqrt(dx * dx + dy * dy));
  }
  return best;
}

bool all_inside(const std::array<kyv::Point, 4>& corners, const std::vector<kyv::Point>& polygon) {
  // A corner on the boundary tests as 0 and counts as inside, so two equal rectangles contain each
  // other.
  for (const kyv::Point& c : corners)
    if (point_polygon_test(polygon, false, c.x, c.y) < 0.0f) return false;
  return true;
}

}  // namespace

std::array<kyv::Point, 4> box_corners(float cx, float cy, float w, float h, float angle) {
  const double t = static_cast<double>(angle) * 3.141592653589793 / 180.0;
  // Sine and cosine are halved here, so multiplying by the full w and h gives half-side offsets.
  const float s = static_cast<float>(std::sin(t)) * 0.5f;
  const float c = static_cast<float>(std::cos(t)) * 0.5f;
  std::array<kyv::Point, 4> p;
  p[0] = {cx - s * h - c * w, cy + c * h - s * w};
  p[1] = {cx + s * h - c * w, cy - c * h - s * w};
  // Opposite corners mirror each other through the centre. For centre (10, 10), w = 4, h = 2 and
  // angle 0, p[0] is (8, 11) and p[2] becomes (12, 9).
  p[2] = {(cx + cx) - p[0].x, (cy + cy) - p[0].y};
  p[3] = {(cx + cx) - p[1].x, (cy + cy) - p[1].y};
  return p;
}

std::array<kyv::Point, 4> box_corners_truncated(float cx, float cy, float w, float h, float angle) {
  auto p = box_corners(cx, cy, w, h, angle);
  for (kyv::Point& q : p) {
    q.x = static_cast<float>(trunc_i32(q.x));
    q.y = static_cast<float>(trunc_i32(q.y));
  }
  return p;
}

float point_polygon_test(const std::vector<kyv::Point>& polygon, bool measure, float x, float y) {
  if (polygon.size() < 2) return measure ? 0.0f : -1.0f;
  // crossing_sign returns only 1 or -1, so 0 marks the boundary and nothing else.
  const float s = on_polygon(polygon, x, y) ? 0.0f : crossing_sign(polygon, x, y);
  if (!measure) return s;
  if (s == 0.0f) return 0.0f;
  const float d = nearest_edge_distance(polygon, x, y);
  return s > 0.0f ? d : -d;
}

bool polygons_overlap(const std::vector<kyv::Point>& p, const std::vector<kyv::Point>& q) {
  for (const kyv::Point& v : p)
    if (point_polygon_test(q, false, v.x, v.y) >= 0.0f) return true;
  for (const kyv::Point& v : q)
    if (point_polygon_test(p, false, v.x, v.y) >= 0.0f) return true;
  return false;
}

int rect_intersection_kind(const Rect5& ra, const Rect5& rb) {
  const auto a = box_corners(ra.cx, ra.cy, ra.w, ra.h, ra.angle);
  const auto b = box_corners(rb.cx, rb.cy, rb.w, rb.h, rb.angle);
  // poly starts as the corners of a and is cut by one edge of b per pass; what remains after four
  // passes is the common area.
  std::vector<kyv::Point> poly(a.begin(), a.end());
  std::vector<kyv::Point> next;
  for (int i = 0; i < 4; ++i) {
    const kyv::Point q = b[i];
    const float ex = b[(i + 1) % 4].x - q.x;
    const float ey = b[(i + 1) % 4].y - q.y;
    // The inner side depends on the corner order of box_corners with positive sides; negating one
    // side would turn it around. The small negative limit keeps corners that rounding puts just
    // outside an edge.
    auto in = [&](const kyv::Point& p) { return ex * (p.y - q.y) - ey * (p.x - q.x) >= -1e-4f; };
    auto crossing = [&](const kyv::Point& prev, const kyv::Point& cur) {
      const float den = ey * (cur.x - prev.x) - ex * (cur.y - prev.y);
      // A segment nearly parallel to the edge has no usable crossing, so cur stands in. The
      // negated comparison also catches NaN.
      if (!(std::fabs(den) >= 1e-12f)) return cur;
      const float u = (ey * (q.x - prev.x) - ex * (q.y - prev.y)) / den;
      return kyv::Point{prev.x + (cur.x - prev.x) * u, prev.y + (cur.y - prev.y) * u};
    };
    next.clear();
    for (std::size_t k = 0; k < poly.size(); ++k) {
      const kyv::Point& cur = poly[k];
      const kyv::Point& prev = poly[k == 0 ? poly.size() - 1 : k - 1];
      const bool ci = in(cur), pi = in(prev);
      if (ci && pi) {
        next.push_back(cur);
      } else if (ci) {
        next.push_back(crossing(prev, cur));
        next.push_back(cur);
      } else if (pi) {
        next.push_back(crossing(prev, cur));
      }
    }
    poly.swap(next);
    if (poly.empty()) return kNoIntersection;
  }
  // With one or two points left the rectangles merely touch or are degenerate, and containment is
  // not tried.
  if (poly.size() <= 2) return kPartialIntersection;
  const std::vector<kyv::Point> pa(a.begin(), a.end());
  const std::vector<kyv::Point> pb(b.begin(), b.end());
  if (all_inside(a, pb) || all_inside(b, pa)) return kFullIntersection;
  return kPartialIntersection;
}

}  // namespace kyv::geometry
