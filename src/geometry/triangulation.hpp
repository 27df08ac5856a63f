#pragma once
// Delaunay triangulation of a point set by a sweep around a growing hull,
// with exact orientation tests and a plain in-circle test for edge flips.
#include <cstdint>
#include <limits>
#include <vector>

namespace kyv::geometry::delaunator {

inline constexpr std::uint64_t EMPTY = std::numeric_limits<std::uint64_t>::max();

struct DPoint {
  double x = 0.0;
  double y = 0.0;
};

struct Triangulation {
  std::vector<std::uint64_t> triangles;  // three point indices per triangle
  std::vector<std::uint64_t> halfedges;  // per slot: the opposite slot, or EMPTY on the hull
  std::vector<std::uint64_t> hull;       // hull points from the hull start along the ring
};

// Collinear or coincident points give no triangle and a hull ordered along the line.
Triangulation triangulate(const std::vector<DPoint>& points);

// (a.x - c.x)(b.y - c.y) - (a.y - c.y)(b.x - c.x), with an exact sign.
double orient2d(const DPoint& a, const DPoint& b, const DPoint& c);

}  // namespace kyv::geometry::delaunator
