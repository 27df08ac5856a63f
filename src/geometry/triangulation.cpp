/*
 * Builds a Delaunay triangulation from a seed triangle, adding the other points in order of
 * distance from its circumcentre. Each new point is joined to the hull edges it sees, and edge
 * flips then restore the Delaunay property around it. Slot s of the flat arrays stands for the
 * edge from triangles[s] to the next corner of the same triangle, and halfedges names its twin.
 * The hull is a linked ring over point indices, with an angular hash that only shortens the search
 * for a visible edge. Without a seed triangle the points are ordered along a line instead.
 */
#include "geometry/triangulation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kyv::geometry::delaunator {
namespace {

constexpr double kDuplicate = 4.440892098500626e-16;  // 2^-51

double dist2(const DPoint& a, const DPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Offset of the circumcentre of a, b, c from a.
DPoint circum_offset(const DPoint& a, const DPoint& b, const DPoint& c) {
  const double dx = b.x - a.x, dy = b.y - a.y, ex = c.x - a.x, ey = c.y - a.y;
  const double bl = dx * dx + dy * dy, cl = ex * ex + ey * ey;
  // The divisor is twice the signed area. For a = (0,0), b = (2,0), c = (0,2), k is 0.125 and the
  // offset (1,1). When the divisor is 0 the radius becomes infinite or not a number, and
  // seed_points passes over it because r < best_r fails.
  const double k = 0.5 / (dx * ey - dy * ex);
  return {(ey * bl - dy * cl) * k, (dx * cl - ex * bl) * k};
}

double circumradius2(const DPoint& a, const DPoint& b, const DPoint& c) {
  const DPoint o = circum_offset(a, b, c);
  return o.x * o.x + o.y * o.y;
}

// True when p lies strictly inside the circle through a, b, c, provided orient2d(a, b, c) is
// negative. For (0,0), (0,1), (1,0) and p = (1,1) the value is 0, so a square keeps the diagonal
// it has instead of being flipped back and forth.
bool illegal(const DPoint& a, const DPoint& b, const DPoint& c, const DPoint& p) {
  const double dx = a.x - p.x, dy = a.y - p.y, ex = b.x - p.x, ey = b.y - p.y, fx = c.x - p.x, fy = c.y - p.y;
  const double ap = dx * dx + dy * dy, bp = ex * ex + ey * ey, cp = fx * fx + fy * fy;
  return dx * (ey * cp - bp * fy) - dy * (ex * cp - bp * fx) + ap * (ex * fy - ey * fx) < 0.0;
}

// Maps a direction to 0..1 without trigonometry, rising steadily around the circle: (-1,0) gives
// 0, (0,-1) 0.25, (1,0) 0.5 and (0,1) 0.75. A zero vector gives 0/0, which key sends to slot 0.
double pseudo_angle(double dx, double dy) {
  const double p = dx / (std::fabs(dx) + std::fabs(dy));
  return dy > 0.0 ? (3.0 - p) / 4.0 : (1.0 + p) / 4.0;
}

// Ascending by key, keys that are not numbers last, ties by index, so the
// sort is well defined on any input.
void sort_by_key(std::vector<std::uint64_t>& ids, const std::vector<double>& key) {
  std::sort(ids.begin(), ids.end(), [&](std::uint64_t a, std::uint64_t b) {
    const double ka = key[a], kb = key[b];
    const bool na = std::isnan(ka), nb = std::isnan(kb);
    if (na != nb) return nb;
    if (!na && ka != kb) return ka < kb;
    return a < b;
  });
}

// Seeds: the point nearest the middle of the points' box, its nearest
// neighbour, and the point making the smallest circumcircle with them; EMPTY
// where there is none.
void seed_points(const std::vector<DPoint>& p, std::uint64_t& i0, std::uint64_t& i1, std::uint64_t& i2) {
  const std::size_t n = p.size();
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const DPoint& q : p) {
    min_x = std::min(min_x, q.x);
    min_y = std::min(min_y, q.y);
    max_x = std::max(max_x, q.x);
    max_y = std::max(max_y, q.y);
  }
  const DPoint mid{(min_x + max_x) / 2.0, (min_y + max_y) / 2.0};

  auto nearest = [&](const DPoint& to, std::uint64_t skip) {
    std::uint64_t best = EMPTY;
    double best_d = std::numeric_limits<double>::infinity();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i == skip) continue;
      const double d = dist2(to, p[i]);
      // Zero distances are passed over so that the second seed differs in position from the first;
      // a point exactly on the middle is therefore not taken as first seed.
      if (d > 0.0 && d < best_d) {
        best = i;
        best_d = d;
      }
    }
    return best;
  };
  i0 = nearest(mid, EMPTY);
  i1 = i0 == EMPTY ? EMPTY : nearest(p[i0], i0);
  i2 = EMPTY;
  if (i1 != EMPTY) {
    double best_r = std::numeric_limits<double>::infinity();
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i == i0 || i == i1) continue;
      const double r = circumradius2(p[i0], p[i1], p[i]);
      if (r < best_r) {
        i2 = i;
        best_r = r;
      }
    }
  }
}

// State of one sweep. hull_tri_[v] is the slot of the hull edge leaving v, and hull_next_[v] turns
// EMPTY once v has left the hull. The points are held by reference and run moves the result out,
// so an instance serves one call.
class Builder {
 public:
  explicit Builder(const std::vector<DPoint>& pts) : p_(pts) {}

  Triangulation run();

 private:
  std::size_t key(const DPoint& q) const {
    const double a = pseudo_angle(q.x - cx_, q.y - cy_);
    const double slot = std::floor(a * static_cast<double>(hash_size_));
    if (!(slot >= 0.0)) return 0;  // a point on the centre itself
    return static_cast<std::size_t>(std::fmod(slot, static_cast<double>(hash_size_)));
  }

  // The edges i0-i1, i1-i2 and i2-i0 take slots t, t+1 and t+2, with a, b and c as twins. t is a
  // multiple of 3, which legalize relies on to find the other corners of a slot's triangle.
  std::uint64_t add_triangle(std::uint64_t i0, std::uint64_t i1, std::uint64_t i2, std::uint64_t a, std::uint64_t b,
                             std::uint64_t c) {
    const std::uint64_t t = out_.triangles.size();
    out_.triangles.push_back(i0);
    out_.triangles.push_back(i1);
    out_.triangles.push_back(i2);
    out_.halfedges.push_back(a);
    out_.halfedges.push_back(b);
    out_.halfedges.push_back(c);
    if (a != EMPTY) out_.halfedges[a] = t;
    if (b != EMPTY) out_.halfedges[b] = t + 1;
    if (c != EMPTY) out_.halfedges[c] = t + 2;
    return t;
  }

  void link(std::uint64_t x, std::uint64_t y) {
    out_.halfedges[x] = y;
    if (y != EMPTY) out_.halfedges[y] = x;
  }

  std::uint64_t legalize(std::uint64_t a);
  void collinear();

  const std::vector<DPoint>& p_;
  Triangulation out_;
  std::vector<std::uint64_t> hull_next_, hull_prev_, hull_tri_, hash_;
  std::uint64_t hull_start_ = 0;
  std::size_t hash_size_ = 1;
  double cx_ = 0.0, cy_ = 0.0;
  std::vector<std::uint64_t> pending_;
};

// Flips edges until the triangles around the new point are Delaunay; the
// explicit stack visits the edges in the order of the recursive definition,
// and the result is the slot that the last visited edge gives.
std::uint64_t Builder::legalize(std::uint64_t start) {
  std::uint64_t result = EMPTY;
  pending_.clear();
  pending_.push_back(start);
  auto& tri = out_.triangles;
  auto& he = out_.halfedges;
  while (!pending_.empty()) {
    const std::uint64_t a = pending_.back();
    pending_.pop_back();
    const std::uint64_t b = he[a];
    const std::uint64_t a0 = a - a % 3;
    const std::uint64_t ar = a0 + (a + 2) % 3;
    if (b == EMPTY) {
      result = ar;
      continue;
    }
    const std::uint64_t al = a0 + (a + 1) % 3;
    const std::uint64_t b0 = b - b % 3;
    const std::uint64_t bl = b0 + (b + 2) % 3;
    const std::uint64_t p0 = tri[ar], pr = tri[a], pl = tri[al], p1 = tri[bl];
    if (!illegal(p_[p0], p_[pr], p_[pl], p_[p1])) {
      result = ar;
      continue;
    }
    // The flip replaces the shared edge pr-pl by p0-p1 within the same six slots, so the arrays do
    // not grow. Slot al keeps its edge, which is why run can still record t as a hull slot after
    // legalize.
    tri[a] = p1;
    tri[b] = p0;
    const std::uint64_t hbl = he[bl];
    const std::uint64_t har = he[ar];
    if (hbl == EMPTY) {
      // The flipped edge was on the hull: the hull point that named it names a now.
      std::uint64_t e = hull_start_;
      for (std::size_t steps = 0; steps < hull_prev_.size() && e != EMPTY; ++steps) {
        if (hull_tri_[e] == bl) {
          hull_tri_[e] = a;
          break;
        }
        e = hull_prev_[e];
        if (e == hull_start_) break;
      }
    }
    link(a, hbl);
    link(b, har);
    link(ar, bl);
    const std::uint64_t br = b0 + (b + 1) % 3;
    // br goes below a so that it is visited last: the edge from p0 to pr now sits in slot b, and
    // that is the slot br yields as the result for hull_tri_.
    pending_.push_back(br);
    pending_.push_back(a);
  }
  return result;
}

// Orders by x, or by y where x equals that of point 0, and keeps equal keys once. Points (0,0),
// (2,0), (1,0), (2,0) have keys 0, 2, 1, 2 and give the hull 0, 2, 1.
void Builder::collinear() {
  const std::size_t n = p_.size();
  std::vector<double> key(n);
  for (std::size_t i = 0; i < n; ++i) {
    key[i] = p_[i].x - p_[0].x;
    if (key[i] == 0.0) key[i] = p_[i].y - p_[0].y;
  }
  std::vector<std::uint64_t> ids(n);
  std::iota(ids.begin(), ids.end(), std::uint64_t{0});
  sort_by_key(ids, key);
  double highest = -std::numeric_limits<double>::infinity();
  for (std::uint64_t i : ids)
    if (key[i] > highest) {
      out_.hull.push_back(i);
      highest = key[i];
    }
}

Triangulation Builder::run() {
  const std::size_t n = p_.size();
  if (n == 0) return std::move(out_);

  std::uint64_t i0 = EMPTY, i1 = EMPTY, i2 = EMPTY;
  seed_points(p_, i0, i1, i2);
  if (i2 == EMPTY) {
    collinear();
    return std::move(out_);
  }
  // Gives the seed the negative orientation that illegal and the visibility tests assume.
  if (orient2d(p_[i0], p_[i1], p_[i2]) > 0.0) std::swap(i1, i2);

  const DPoint off = circum_offset(p_[i0], p_[i1], p_[i2]);
  cx_ = p_[i0].x + off.x;
  cy_ = p_[i0].y + off.y;

  std::vector<double> dists(n);
  // With farther points coming later, a new distinct point is, apart from rounding, outside the
  // hull built so far and sees one of its edges.
  for (std::size_t i = 0; i < n; ++i) dists[i] = dist2(p_[i], {cx_, cy_});
  std::vector<std::uint64_t> ids(n);
  std::iota(ids.begin(), ids.end(), std::uint64_t{0});
  sort_by_key(ids, dists);

  hash_size_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(static_cast<double>(n))));
  hash_.assign(hash_size_, EMPTY);
  hull_next_.assign(n, 0);
  hull_prev_.assign(n, 0);
  hull_tri_.assign(n, 0);
  hull_next_[i0] = i1;
  hull_next_[i1] = i2;
  hull_next_[i2] = i0;
  hull_prev_[i2] = i1;
  hull_prev_[i0] = i2;
  hull_prev_[i1] = i0;
  hull_tri_[i0] = 0;
  hull_tri_[i1] = 1;
  hull_tri_[i2] = 2;
  hull_start_ = i0;
  hash_[key(p_[i0])] = i0;
  hash_[key(p_[i1])] = i1;
  hash_[key(p_[i2])] = i2;

  const std::size_t max_triangles = n < 3 ? 1 : 2 * n - 5;
  out_.triangles.reserve(max_triangles * 3);
  out_.halfedges.reserve(max_triangles * 3);
  add_triangle(i0, i1, i2, EMPTY, EMPTY, EMPTY);

  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t i = ids[k];
    const DPoint& q = p_[i];
    if (k > 0) {
      const DPoint& prev = p_[ids[k - 1]];
      if (std::fabs(q.x - prev.x) <= kDuplicate && std::fabs(q.y - prev.y) <= kDuplicate) continue;
    }
    if (i == i0 || i == i1 || i == i2) continue;

    // A live hull point near the new point's angle.
    std::uint64_t s = EMPTY;
    const std::size_t k0 = key(q);
    for (std::size_t j = 0; j < hash_size_; ++j) {
      const std::uint64_t c = hash_[(k0 + j) % hash_size_];
      if (c != EMPTY && hull_next_[c] != EMPTY) {
        s = c;
        break;
      }
    }
    if (s == EMPTY) s = hull_start_;

    // The first hull edge the point sees.
    const std::uint64_t start = hull_prev_[s];
    std::uint64_t e = start;
    bool visible = false;
    for (;;) {
      const std::uint64_t nx = hull_next_[e];
      if (orient2d(q, p_[e], p_[nx]) > 0.0) {
        visible = true;
        break;
      }
      e = nx;
      if (e == start) break;
    }
    if (!visible) continue;  // inside the hull within rounding, or not a number

    std::uint64_t t = add_triangle(e, i, hull_next_[e], EMPTY, EMPTY, hull_tri_[e]);
    hull_tri_[i] = legalize(t + 2);
    hull_tri_[e] = t;

    std::uint64_t nx = hull_next_[e];
    for (std::uint64_t qn = hull_next_[nx]; orient2d(q, p_[nx], p_[qn]) > 0.0; qn = hull_next_[nx]) {
      t = add_triangle(nx, i, qn, hull_tri_[i], EMPTY, hull_tri_[nx]);
      hull_tri_[i] = legalize(t + 2);
      // Takes nx off the ring; hash entries that still name it are skipped by the lookup above.
      hull_next_[nx] = EMPTY;
      nx = qn;
    }
    // Edges before e can be visible only if the walk began on a visible edge; otherwise the edge
    // before e was already tested and failed.
    if (e == start) {
      for (std::uint64_t qp = hull_prev_[e]; orient2d(q, p_[qp], p_[e]) > 0.0; qp = hull_prev_[e]) {
        t = add_triangle(qp, i, e, EMPTY, hull_tri_[e], hull_tri_[qp]);
        legalize(t + 2);
        hull_tri_[qp] = t;
        hull_next_[e] = EMPTY;
        e = qp;
      }
    }

    hull_start_ = e;
    hull_prev_[i] = e;
    hull_next_[e] = i;
    hull_prev_[nx] = i;
    hull_next_[i] = nx;
    hash_[key(q)] = i;
    hash_[key(p_[e])] = e;
  }

  std::uint64_t e = hull_start_;
  do {
    out_.hull.push_back(e);
    e = hull_next_[e];
  } while (e != hull_start_ && out_.hull.size() <= n);
  return std::move(out_);
}

}  // namespace

Triangulation triangulate(const std::vector<DPoint>& points) { return Builder(points).run(); }

}  // namespace kyv::geometry::delaunator
