#pragma once
// Corners of rotated rectangles, the position of a point against a closed
// polygon, vertex overlap of polygons and the kind of intersection of two
// rotated rectangles.
#include <array>
#include <vector>

#include "core/point.hpp"
#include "geometry/rotated_box.hpp"

namespace kyv::geometry {

// A rotated rectangle as five numbers: centre, width, height, angle in degrees.
struct Rect5 {
  float cx = 0.0f;
  float cy = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  float angle = 0.0f;
};

inline Rect5 rect_of(const RotatedBoundingBox& b) { return {b.cx, b.cy, b.width, b.height, b.angle}; }

// Corners at local offsets (-w/2, +h/2), (-w/2, -h/2), (+w/2, -h/2), (+w/2, +h/2):
// for angle 0, bottom-left, top-left, top-right, bottom-right.
std::array<kyv::Point, 4> box_corners(float cx, float cy, float w, float h, float angle);
// The same corners with each coordinate truncated toward zero (saturated, NaN gives 0).
std::array<kyv::Point, 4> box_corners_truncated(float cx, float cy, float w, float h, float angle);

// +1 inside, -1 outside, 0 on the polygon (in whole-number coordinates); with
// measure, the signed distance to the nearest edge instead. Fewer than two
// vertices: -1, or 0 with measure.
float point_polygon_test(const std::vector<kyv::Point>& polygon, bool measure, float x, float y);

// True when a vertex of either polygon lies inside or on the other. Polygons
// that cross without such a vertex are reported as not overlapping.
bool polygons_overlap(const std::vector<kyv::Point>& p, const std::vector<kyv::Point>& q);

inline constexpr int kNoIntersection = 0;
inline constexpr int kPartialIntersection = 1;
inline constexpr int kFullIntersection = 2;  // one rectangle lies entirely inside the other

// Clips one rectangle by the other: 0, 1 or 2 as above.
int rect_intersection_kind(const Rect5& a, const Rect5& b);

}  // namespace kyv::geometry
