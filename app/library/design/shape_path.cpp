/*
 * Stores an outline as a list of steps and works out its geometry only when asked. The builder
 * calls append one step each and return the path, so they chain in drawing order. polygons()
 * replays the steps with a current point, like a pen, and contains() counts crossings over the
 * result. Nothing is cached, so each contains() call flattens the whole outline again.
 */
#include "library/design/shape_path.hpp"

#include <algorithm>
#include <cmath>

namespace chorvale::library {

namespace {

constexpr double kDegrees = M_PI / 180;
constexpr int kCurvePieces = 48;
constexpr double kArcPiece = 2;  // degrees

bool finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

// Copies the values into the step's six slots without a bounds check, so a caller may pass six at
// most, as curve does. Unused slots stay 0, which keeps the defaulted comparison of steps
// meaningful.
ShapePath& ShapePath::add(PathStep::Kind kind, std::initializer_list<double> values) {
  PathStep step;
  step.kind = kind;
  std::copy(values.begin(), values.end(), step.v);
  steps_.push_back(step);
  return *this;
}

ShapePath& ShapePath::move(double x, double y) { return add(PathStep::Kind::move, {x, y}); }
ShapePath& ShapePath::line(double x, double y) { return add(PathStep::Kind::line, {x, y}); }
ShapePath& ShapePath::arc(double cx, double cy, double radius, double fromDegrees, double toDegrees) {
  return add(PathStep::Kind::arc, {cx, cy, radius, fromDegrees, toDegrees});
}
ShapePath& ShapePath::ellipse(double x, double y, double width, double height) {
  return add(PathStep::Kind::ellipse, {x, y, width, height});
}
ShapePath& ShapePath::curve(double x, double y, double c1x, double c1y, double c2x, double c2y) {
  return add(PathStep::Kind::curve, {x, y, c1x, c1y, c2x, c2y});
}
ShapePath& ShapePath::close() { return add(PathStep::Kind::close, {}); }

ShapePath ShapePath::roundedRect(const settings::SkinRect& r, double radius) {
  ShapePath p;
  // Written as !(width > 0), so zero and negative sizes both give the empty path.
  if (!finite({r.x, r.y, r.width, r.height, radius}) || !(r.width > 0) || !(r.height > 0)) return p;
  // A 100 by 40 rectangle with radius 30 gets k = 20, and its left and right lines shrink to no
  // length. A negative radius becomes 0.
  double k = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  double right = r.x + r.width, bottom = r.y + r.height;
  // Runs clockwise from the top edge. With y growing downwards 270 degrees points up, so each arc
  // starts where the line before it ended.
  p.move(r.x + k, r.y)
      .line(right - k, r.y)
      .arc(right - k, r.y + k, k, 270, 360)
      .line(right, bottom - k)
      .arc(right - k, bottom - k, k, 0, 90)
      .line(r.x + k, bottom)
      .arc(r.x + k, bottom - k, k, 90, 180)
      .line(r.x, r.y + k)
      .arc(r.x + k, r.y + k, k, 180, 270)
      .close();
  return p;
}

std::vector<std::vector<PathPoint>> ShapePath::polygons() const {
  std::vector<std::vector<PathPoint>> out;
  std::vector<PathPoint> current;
  auto finish = [&] {
    // Fewer than three points enclose no area and are dropped.
    if (current.size() > 2) out.push_back(current);
    current.clear();
  };
  for (const auto& s : steps_) {
    const double* v = s.v;
    switch (s.kind) {
      case PathStep::Kind::move:
        finish();
        current.push_back({v[0], v[1]});
        break;
      case PathStep::Kind::line:
        current.push_back({v[0], v[1]});
        break;
      case PathStep::Kind::arc: {
        double span = v[4] - v[3];
        // A 90 degree corner gives 45 pieces and 46 points; a span of 0 still gives one piece.
        int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(span) / kArcPiece)));
        for (int i = 0; i <= pieces; ++i) {
          double t = (v[3] + span * i / pieces) * kDegrees;
          current.push_back({v[0] + v[2] * std::cos(t), v[1] + v[2] * std::sin(t)});
        }
        break;
      }
      case PathStep::Kind::ellipse: {
        finish();
        double rx = v[2] / 2, ry = v[3] / 2, cx = v[0] + rx, cy = v[1] + ry;
        for (int i = 0; i < 180; ++i) {
          double t = i * kArcPiece * kDegrees;
          current.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
        }
        finish();
        break;
      }
      case PathStep::Kind::curve: {
        // Without a current point the curve starts at its own end point.
        PathPoint p0 = current.empty() ? PathPoint{v[0], v[1]} : current.back();
        for (int i = 1; i <= kCurvePieces; ++i) {
          double t = static_cast<double>(i) / kCurvePieces, u = 1 - t;
          double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          current.push_back({a * p0.x + b * v[2] + c * v[4] + d * v[0], a * p0.y + b * v[3] + c * v[5] + d * v[1]});
        }
        break;
      }
      case PathStep::Kind::close: {
        // The next step starts where this outline began.
        PathPoint start = current.empty() ? PathPoint{} : current.front();
        // Empties the list, which is why the start was copied first.
        finish();
        current.push_back(start);
        break;
      }
    }
  }
  finish();
  return out;
}

bool ShapePath::contains(double x, double y) const {
  int winding = 0;
  for (const auto& polygon : polygons()) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const auto& a = polygon[i];
      const auto& b = polygon[(i + 1) % polygon.size()];
      double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
      // Half-open tests count a vertex shared by two edges once and skip level edges. In a
      // clockwise square from 0 to 10, the point (5, 5) has side 50 on the right edge, so the
      // winding becomes 1.
      if (a.y <= y && b.y > y && side > 0) ++winding;
      if (a.y > y && b.y <= y && side < 0) --winding;
    }
  }
  return winding != 0;
}

}  // namespace chorvale::library
