#pragma once
// A filled outline as plain steps (move, line, arc, ellipse, cubic curve,
// close), in a frame whose y grows downwards. Widgets turn the steps into
// drawing calls; tests ask the outline which points it covers.

#include <vector>

#include "settings/skin.hpp"

namespace chorvale::library {

struct PathPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PathPoint&) const = default;
};

struct PathStep {
  enum class Kind { move, line, arc, ellipse, curve, close };
  Kind kind = Kind::move;
  // move, line: the point. arc: the centre, radius, from and to angle in
  // degrees (growing clockwise on screen). ellipse: its bounding rectangle.
  // curve: the end point, then the two control points.
  double v[6] = {0, 0, 0, 0, 0, 0};
  bool operator==(const PathStep&) const = default;
};

class ShapePath {
 public:
  // An arc with a current point first draws a line to its start, as a pen
  // would; an ellipse is a closed outline of its own.
  ShapePath& move(double x, double y);
  ShapePath& line(double x, double y);
  ShapePath& arc(double cx, double cy, double radius, double fromDegrees, double toDegrees);
  ShapePath& ellipse(double x, double y, double width, double height);
  ShapePath& curve(double x, double y, double c1x, double c1y, double c2x, double c2y);
  ShapePath& close();

  // A rectangle with circular corners, the radius cut to half the shorter
  // side; empty for a rectangle without area or with a number that is not
  // finite.
  static ShapePath roundedRect(const settings::SkinRect& rect, double radius);

  const std::vector<PathStep>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }

  // The outline as closed polygons, arcs and curves in short straight
  // pieces (at most two degrees of arc, 48 pieces of curve).
  std::vector<std::vector<PathPoint>> polygons() const;
  // Whether the outline covers the point, by the non-zero winding rule.
  bool contains(double x, double y) const;

  bool operator==(const ShapePath&) const = default;

 private:
  ShapePath& add(PathStep::Kind kind, std::initializer_list<double> values);
  std::vector<PathStep> steps_;
};

}  // namespace chorvale::library
