/*
 * Finds the convex hull of a point list and, from it, the rectangle of least area around the
 * points. convex_hull sorts point indices and joins four monotone chains between the extreme
 * points, returning indices into the caller's list. min_area_box handles hulls of one or two
 * points directly and otherwise turns a rectangle around the hull, one edge at a time, keeping the
 * smallest. The turning relies on the hull being in order around its outline, since each support
 * point only ever moves to the next index.
 */
#include "geometry/min_area_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

namespace kyv::geometry {
namespace {

using Pos = std::ptrdiff_t;

// NaN compares false both ways and yields 0.
int sign_of(double v) { return (v > 0.0) - (v < 0.0); }

bool same_point(const kyv::Point& a, const kyv::Point& b) { return a.x == b.x && a.y == b.y; }

// A strict order even with NaN coordinates (they sort last), so the sort
// stays well defined on any input.
bool coord_less(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Refers to the caller's points without copying them, so it must not outlive them. Positions are
// ranks in sorted, not indices into pts.
struct Hull {
  const std::vector<kyv::Point>& pts;
  std::vector<std::size_t> sorted;

  const kyv::Point& at(Pos p) const { return pts[sorted[static_cast<std::size_t>(p)]]; }

  // One monotone chain of the scan from start toward end; positions into the sorted list.
  std::vector<Pos> chain(Pos start, Pos end, int nsign, int sign2) const {
    const Pos incr = end > start ? 1 : -1;
    if (start == end || same_point(at(start), at(end))) return {start};
    // The stack ends with prev, cur and the candidate next. With only two positions next already
    // lies past end, so the return below must come before the loop reads it.
    std::vector<Pos> stack = {start, start + incr, start + 2 * incr};
    Pos prev = start, cur = start + incr, next = start + 2 * incr;
    if (cur == end) return {start, end};
    while (next != end + incr) {
      const double by = static_cast<double>(at(next).y) - at(cur).y;
      // A step in the nsign direction of y leads away from the chain's end height, so that
      // candidate is skipped.
      if (sign_of(by) == nsign) {
        next += incr;
        stack.back() = next;
        continue;
      }
      const double ax = static_cast<double>(at(cur).x) - at(prev).x;
      const double ay = static_cast<double>(at(cur).y) - at(prev).y;
      const double bx = static_cast<double>(at(next).x) - at(cur).x;
      const double convexity = bx * ay - by * ax;
      const std::size_t top = stack.size() - 1;
      // The turn at cur has the wanted sense, so cur stays for now and all three positions
      // advance. The test on ax and ay rejects a cur that merely repeats prev.
      if (sign_of(convexity) == sign2 && (ax != 0.0 || ay != 0.0)) {
        prev = cur;
        cur = next;
        next += incr;
        stack.push_back(next);
      } else if (prev == start) {
        cur = next;
        stack[1] = cur;
        next += incr;
        stack[2] = next;
      } else {
        // cur lies inside or on the chain: drop it, step back one point and test the same next
        // again, since the earlier turn may now be wrong too. As prev is not start here, the stack
        // is deep enough for top - 3.
        stack[top - 1] = next;
        cur = prev;
        prev = stack[top - 3];
        stack.pop_back();
      }
    }
    // The loop ends with a candidate one past end on top.
    stack.pop_back();
    return stack;
  }
};

void emit(std::vector<Pos>& out, const std::vector<Pos>& forward, const std::vector<Pos>& backward) {
  // Each chain leaves out one end so that shared corners appear once: forward loses its last
  // position, backward its first. Forward {5, 3, 2} with backward {0, 1, 2} gives 5, 3, 2, 1, and
  // 0 comes from the next pair.
  for (std::size_t i = 0; i + 1 < forward.size(); ++i) out.push_back(forward[i]);
  for (std::size_t i = backward.size(); i-- > 1;) out.push_back(backward[i]);
}

// Starts a hull whose indices run monotonically around it at its smallest
// index (rising) or its largest (falling).
void rotate_to_index_order(std::vector<std::size_t>& h) {
  const std::size_t m = h.size();
  std::size_t lt = 0, pmin = 0, pmax = 0;
  for (std::size_t i = 1; i < m; ++i) {
    if (h[i - 1] < h[i]) ++lt;
    if (h[i] < h[pmin]) pmin = i;
    if (h[i] > h[pmax]) pmax = i;
    // Two rises and two falls already rule out a rotated monotone sequence.
    if (lt > 1 && lt + 2 <= i) return;
  }
  // In such a sequence the smallest and largest index are neighbours, counting last and first as
  // adjacent. For {3, 4, 0, 1} the largest is directly followed by the smallest, so the result
  // starts there: {0, 1, 3, 4}.
  const std::size_t gap = pmax > pmin ? pmax - pmin : pmin - pmax;
  if (!(gap == 1 || gap == m - 1) || !(lt <= 1 || lt + 2 >= m)) return;
  const bool ascending = (pmax + 1) % m == pmin;
  const std::size_t i0 = ascending ? pmin : pmax;
  if (i0 == 0) return;
  std::vector<std::size_t> copy(m);
  for (std::size_t k = 0; k < m; ++k) copy[k] = h[(i0 + k) % m];
  // h is replaced only after the whole rotated copy proves strictly ordered.
  for (std::size_t k = 1; k < m; ++k)
    if (ascending ? !(copy[k - 1] < copy[k]) : !(copy[k - 1] > copy[k])) return;
  h = std::move(copy);
}

float degrees_of(double dy, double dx) {
  // The angle is rounded to single precision before the conversion to degrees, which affects the
  // last digits.
  const float radians = static_cast<float>(std::atan2(dy, dx));
  return static_cast<float>(static_cast<double>(radians) * 180.0 / 3.141592653589793);
}

}  // namespace

std::vector<std::size_t> convex_hull(const std::vector<kyv::Point>& points) {
  const std::size_t n = points.size();
  if (n == 0) return {};
  if (n == 1) return {0};

  Hull hull{points, std::vector<std::size_t>(n)};
  std::iota(hull.sorted.begin(), hull.sorted.end(), std::size_t{0});
  std::sort(hull.sorted.begin(), hull.sorted.end(), [&](std::size_t a, std::size_t b) {
    const kyv::Point& p = points[a];
    const kyv::Point& q = points[b];
    if (coord_less(p.x, q.x)) return true;
    if (coord_less(q.x, p.x)) return false;
    if (coord_less(p.y, q.y)) return true;
    if (coord_less(q.y, p.y)) return false;
    // Breaking ties by index makes the order total, so equal points always sort the same way,
    // lowest index first.
    return a < b;
  });

  const Pos last = static_cast<Pos>(n) - 1;
  // Equal ends of the sorted list mean that all points coincide.
  if (same_point(hull.at(0), hull.at(last))) return {hull.sorted[0]};

  Pos miny = 0, maxy = 0;
  for (Pos p = 1; p <= last; ++p) {
    if (hull.at(p).y < hull.at(miny).y) miny = p;
    if (hull.at(p).y > hull.at(maxy).y) maxy = p;
  }

  std::vector<Pos> out;
  // The outline runs from the rightmost point over the largest y to the leftmost, then over the
  // smallest y back again.
  const auto u1 = hull.chain(last, maxy, -1, -1);
  const auto u2 = hull.chain(0, maxy, -1, 1);
  emit(out, u1, u2);
  // stop is the hull point next to the leftmost on the upper side and check its counterpart below;
  // when they coincide, the lower chains would repeat the upper ones.
  std::optional<Pos> stop;
  if (u2.size() > 2)
    stop = u2[1];
  else if (u1.size() > 2)
    stop = u1[u1.size() - 2];

  auto l1 = hull.chain(0, miny, 1, -1);
  auto l2 = hull.chain(last, miny, 1, 1);
  if (stop) {
    std::optional<Pos> check;
    if (l1.size() > 2)
      check = l1[1];
    else if (l1.size() + l2.size() > 2)
      check = l2[2 - l1.size()];
    // All points on one line: the lower chains add only their ends.
    if (check && (*check == *stop || same_point(hull.at(*check), hull.at(*stop)))) {
      if (l1.size() > 2) l1.resize(2);
      if (l2.size() > 2) l2.resize(2);
    }
  }
  emit(out, l1, l2);

  std::vector<std::size_t> indices;
  indices.reserve(out.size());
  for (Pos p : out) indices.push_back(hull.sorted[static_cast<std::size_t>(p)]);
  if (indices.size() >= 3) rotate_to_index_order(indices);
  return indices;
}

BoxFit min_area_box(const std::vector<kyv::Point>& points) {
  BoxFit fit;
  if (points.empty()) return fit;
  // A box of points that are not all finite would be numbers without meaning.
  for (const kyv::Point& q : points)
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return fit;
  const std::vector<std::size_t> h = convex_hull(points);
  const std::size_t m = h.size();
  std::vector<kyv::Point> p(m);
  for (std::size_t i = 0; i < m; ++i) p[i] = points[h[i]];

  if (m == 1) {
    fit.cx = p[0].x;
    fit.cy = p[0].y;
    fit.ok = true;
    return fit;
  }
  if (m == 2) {
    fit.cx = (p[0].x + p[1].x) * 0.5f;
    fit.cy = (p[0].y + p[1].y) * 0.5f;
    // Differences are taken in double so that squaring large floats does not overflow. Points
    // (0,0) and (3,4) give centre (1.5, 2) and width 5.
    const double dx = static_cast<double>(p[1].x) - p[0].x;
    const double dy = static_cast<double>(p[1].y) - p[0].y;
    fit.width = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    fit.angle = degrees_of(dy, dx);
    fit.ok = true;
    return fit;
  }

  std::vector<kyv::Point> e(m);
  std::vector<float> inv(m);
  for (std::size_t i = 0; i < m; ++i) {
    const kyv::Point& a = p[i];
    const kyv::Point& b = p[(i + 1) % m];
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    e[i] = {static_cast<float>(dx), static_cast<float>(dy)};
    inv[i] = static_cast<float>(1.0 / std::sqrt(dx * dx + dy * dy));
  }

  // If no two successive edges turn, the outline is flat and has no rectangle to measure.
  bool turns = false;
  for (std::size_t i = 0; i < m && !turns; ++i) {
    const kyv::Point& prev = e[(i + m - 1) % m];
    const double cross = static_cast<double>(prev.x) * e[i].y - static_cast<double>(prev.y) * e[i].x;
    turns = cross != 0.0;
  }
  if (!turns) return fit;

  std::size_t q[4] = {0, 0, 0, 0};  // smallest y, largest x, largest y, smallest x
  for (std::size_t i = 1; i < m; ++i) {
    if (p[i].y < p[q[0]].y) q[0] = i;
    if (p[i].x > p[q[1]].x) q[1] = i;
    if (p[i].y > p[q[2]].y) q[2] = i;
    if (p[i].x < p[q[3]].x) q[3] = i;
  }

  float best = std::numeric_limits<float>::max();
  bool found = false;
  float ba = 0, bb = 0, bw = 0, bh = 0;
  std::size_t ql = 0, qt = 0;
  // Each step lays one side of the rectangle along one hull edge; m steps make up a quarter turn,
  // after which the same rectangles would return.
  for (std::size_t step = 0; step < m; ++step) {
    // The edges leaving the four support points are turned by multiples of 90 degrees into a
    // common direction, which makes them comparable. The one furthest clockwise needs the smallest
    // turn and is taken next.
    const kyv::Point r[4] = {e[q[0]], {e[q[1]].y, -e[q[1]].x}, {-e[q[2]].x, -e[q[2]].y}, {-e[q[3]].y, e[q[3]].x}};
    int k = 0;
    for (int i = 1; i < 4; ++i)
      if (r[k].x * r[i].y - r[k].y * r[i].x < 0.0f) k = i;
    const float lx = e[q[k]].x * inv[q[k]];
    const float ly = e[q[k]].y * inv[q[k]];
    float a, b;
    switch (k) {
      case 0:
        a = lx, b = ly;
        break;
      case 1:
        a = ly, b = -lx;
        break;
      case 2:
        a = -lx, b = -ly;
        break;
      default:
        a = -ly, b = lx;
        break;
    }
    // Both ends of the chosen edge lie on the same side, so moving on before measuring does not
    // change the extents.
    q[k] = (q[k] + 1) % m;
    const float width = a * (p[q[1]].x - p[q[3]].x) + b * (p[q[1]].y - p[q[3]].y);
    const float height = a * (p[q[2]].y - p[q[0]].y) - b * (p[q[2]].x - p[q[0]].x);
    const float area = width * height;
    // On equal areas the later rectangle wins: corners (0,0), (4,0), (4,2), (0,2) give width 2,
    // height 4 and angle 90. NaN and infinite areas fail the comparison.
    if (area <= best) {
      best = area;
      found = true;
      ba = a, bb = b, bw = width, bh = height;
      // The supports keep moving, so the two that fix the corner are saved with the best
      // rectangle.
      ql = q[3];
      qt = q[0];
    }
  }
  if (!found) return fit;  // no finite area: coordinates that are not numbers

  // The corner (px, py) is where the side through p[ql] meets the one through p[qt]. In the
  // example above k1 = 0 and k2 = -4 give (4, 0), and half of the side vectors (0, 2) and (-4, 0)
  // leads to the centre (2, 1).
  const float k1 = ba * p[ql].x + bb * p[ql].y;
  const float k2 = ba * p[qt].y - bb * p[qt].x;
  // Dividing by the squared length corrects for a direction that rounding left not quite of unit
  // length.
  const float idet = 1.0f / (ba * ba + bb * bb);
  const float px = idet * (ba * k1 - bb * k2);
  const float py = idet * (bb * k1 + ba * k2);
  const float wsx = ba * bw, wsy = bb * bw;
  const float hsx = -bb * bh, hsy = ba * bh;
  fit.cx = px + (wsx + hsx) * 0.5f;
  fit.cy = py + (wsy + hsy) * 0.5f;
  fit.width = static_cast<float>(std::sqrt(static_cast<double>(wsx) * wsx + static_cast<double>(wsy) * wsy));
  fit.height = static_cast<float>(std::sqrt(static_cast<double>(hsx) * hsx + static_cast<double>(hsy) * hsy));
  fit.angle = degrees_of(wsy, wsx);
  fit.ok = true;
  return fit;
}

}  // namespace kyv::geometry
