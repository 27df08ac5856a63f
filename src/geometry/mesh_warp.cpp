/*
 * Triangulates the source points, carries the same triangles over to the destination points, and
 * maps points or whole images between the two. estimate must fill the mesh before the maps mean
 * anything; an empty mesh maps each point to itself. Images are warped backwards: each output
 * pixel finds its destination triangle, goes through that triangle's map back into the source, and
 * blends up to four input pixels there. build_warp_tris prepares the triangles once per image,
 * resample walks the pixels, and the two image methods supply only the blending.
 */
#include "geometry/mesh_warp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/rounding.hpp"
#include "geometry/triangulation.hpp"

namespace kyv::geometry {
namespace {

using Affine = PiecewiseAffineTransform::AffineTransform;

// t points at the first of three consecutive indices, which must be valid for pts; nothing is
// checked here.
std::array<kyv::Point, 3> corners(const std::vector<kyv::Point>& pts, const std::uint64_t* t) {
  return {pts[t[0]], pts[t[1]], pts[t[2]]};
}

// Bilinear taps around a source position; taps outside the image take no part.
struct Taps {
  // Only the first count entries of index and weight are filled; the rest hold leftovers or
  // nothing.
  std::size_t index[4];
  float weight[4];
  int count = 0;
  float total = 0.0f;
};

[[gnu::always_inline]] inline bool gather_taps(float sx, float sy, std::size_t rows, std::size_t cols, Taps& taps) {
  const float w = static_cast<float>(cols), h = static_cast<float>(rows);
  // Written as a negated conjunction so that NaN is refused too. It must come before the casts
  // below, since converting NaN or a huge float to an integer is undefined. Positions up to one
  // pixel outside still pass because a neighbour may lie inside.
  if (!(sx >= -1.0f && sy >= -1.0f && sx <= w && sy <= h)) return false;
  const float fx0 = std::floor(sx), fy0 = std::floor(sy);
  const float fx = sx - fx0, fy = sy - fy0;
  const std::int64_t x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
  const std::int64_t xs[4] = {x0, x0 + 1, x0, x0 + 1};
  const std::int64_t ys[4] = {y0, y0, y0 + 1, y0 + 1};
  // The four weights sum to 1 before clipping. For sx = 2.25, sy = 5.5 they are 0.375, 0.125,
  // 0.375 and 0.125.
  const float ws[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  taps.count = 0;
  taps.total = 0.0f;
  for (int k = 0; k < 4; ++k) {
    if (xs[k] < 0 || ys[k] < 0 || xs[k] >= static_cast<std::int64_t>(cols) || ys[k] >= static_cast<std::int64_t>(rows))
      continue;
    taps.index[taps.count] = static_cast<std::size_t>(ys[k]) * cols + static_cast<std::size_t>(xs[k]);
    taps.weight[taps.count] = ws[k];
    taps.total += ws[k];
    ++taps.count;
  }
  // Callers divide by total, so a position with hardly any weight inside is refused. At sx = -0.25
  // on a whole row, only column 0 counts, with weight 0.75, and dividing by 0.75 restores its full
  // value. At sx = -1 the total is 0 and the pixel keeps the fill.
  return taps.total > 1e-6f;
}

// Calls sample(x, y, taps) for every output pixel that takes its value from
// the input; the others keep the fill value.
// Barycentric containment along ca - c0 and cb - c0, split so that a
// resampling run computes each triangle's half once.
struct Containment {
  float x0, y0, e1x, e1y, e2x, e2y, d11, d12, d22, g;
  Containment(kyv::Point c0, kyv::Point ca, kyv::Point cb)
      : x0(c0.x), y0(c0.y), e1x(ca.x - c0.x), e1y(ca.y - c0.y), e2x(cb.x - c0.x), e2y(cb.y - c0.y) {
    d11 = e1x * e1x + e1y * e1y;
    d12 = e1x * e2x + e1y * e2y;
    d22 = e2x * e2x + e2y * e2y;
    // For a triangle without area the divisor is 0 and g is infinite; zero times infinity then
    // gives NaN, which fails the comparisons in holds.
    g = 1.0f / (d11 * d22 - d12 * d12);
  }
  bool holds(float x, float y) const {
    const float wx = x - x0, wy = y - y0;
    const float d1w = e1x * wx + e1y * wy, d2w = e2x * wx + e2y * wy;
    const float u = (d22 * d1w - d12 * d2w) * g;
    const float v = (d11 * d2w - d12 * d1w) * g;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
  }
};

// The first and last of the columns 0 .. cols - 1 that lie in [lo, hi]; none
// when no column does (or a bound is NaN).
std::optional<std::pair<std::size_t, std::size_t>> column_span(float lo, float hi, std::size_t cols) {
  if (cols == 0 || !(lo <= hi)) return std::nullopt;
  const double last = static_cast<double>(cols - 1);
  // Clamping in double happens before the cast, so infinite bounds become the first and last
  // column. With 10 columns, -8.5 to 3.2 gives 0 to 3, while 4.2 to 4.8 gives 5 and 4, hence none.
  const double first = std::max(0.0, std::ceil(static_cast<double>(lo)));
  const double end = std::min(last, std::floor(static_cast<double>(hi)));
  if (!(first <= end)) return std::nullopt;
  return std::pair{static_cast<std::size_t>(first), static_cast<std::size_t>(end)};
}

// Calls sample(at, taps) for every output pixel that takes its value from
// the input; the others keep the fill value. Each output row looks only at
// the table rows whose y range holds it, in table order.
template <class Sample>
void resample(const PiecewiseAffineTransform& t, std::size_t rows, std::size_t cols, Sample&& sample) {
  const std::vector<WarpTri> table = t.build_warp_tris();
  std::vector<Containment> inside;
  inside.reserve(table.size());
  for (const WarpTri& w : table)
    inside.emplace_back(kyv::Point{w.x0, w.y0}, kyv::Point{w.x1, w.y1}, kyv::Point{w.x2, w.y2});
  // A row's triangles come into play at the first column their box holds and
  // leave after its last one; the columns test only the ones in play, still
  // in table order, so the first triangle holding a pixel is the one the
  // whole table would give.
  std::vector<std::size_t> active;
  // One list per column of the triangles whose box begins there. Clearing the lists for each row
  // keeps their storage.
  std::vector<std::vector<std::size_t>> starting(cols);
  std::vector<std::size_t> last_col(table.size());
  Taps taps;
  for (std::size_t y = 0; y < rows; ++y) {
    const float fy = static_cast<float>(y);
    for (std::vector<std::size_t>& s : starting) s.clear();
    for (std::size_t k = 0; k < table.size(); ++k) {
      const WarpTri& w = table[k];
      if (!(w.y_min <= fy && fy <= w.y_max)) continue;
      const auto span = column_span(w.x_min, w.x_max, cols);
      if (!span) continue;
      starting[span->first].push_back(k);
      // Entries from earlier rows may be stale, but only triangles started in this row enter
      // active, and those have just been written.
      last_col[k] = span->second;
    }
    active.clear();
    for (std::size_t x = 0; x < cols; ++x) {
      // Inserting by table index keeps active sorted, which is what makes the first hit below the
      // lowest-numbered triangle.
      for (std::size_t k : starting[x]) active.insert(std::upper_bound(active.begin(), active.end(), k), k);
      std::erase_if(active, [&](std::size_t k) { return last_col[k] < x; });
      const float fx = static_cast<float>(x);
      // Without a containing triangle the pixel samples its own position.
      float sx = fx, sy = fy;
      for (std::size_t k : active) {
        const WarpTri& w = table[k];
        if (!inside[k].holds(fx, fy)) continue;
        sx = w.a * fx + w.b * fy + w.c;
        sy = w.d * fx + w.e * fy + w.f;
        break;
      }
      if (gather_taps(sx, sy, rows, cols, taps)) sample(y * cols + x, taps);
    }
  }
}

}  // namespace

// Exchanging ca and cb only exchanges u and v, so the callers' differing corner orders give the
// same answer as the image loop.
bool in_triangle(kyv::Point p, kyv::Point c0, kyv::Point ca, kyv::Point cb) {
  return Containment(c0, ca, cb).holds(p.x, p.y);
}

Affine Affine::from_triangle(const std::array<kyv::Point, 3>& p, const std::array<kyv::Point, 3>& q) {
  // det is twice the signed area of p. The linear part is solved from the sides meeting at p[2],
  // and c and f then pin p[2] onto q[2], so they need a, b, d and e first. Sending (0,0), (1,0),
  // (0,1) to (2,3), (4,3), (2,6) gives det = 1, x' = 2x + 2 and y' = 3y + 3.
  const float det = (p[0].x - p[2].x) * (p[1].y - p[2].y) - (p[1].x - p[2].x) * (p[0].y - p[2].y);
  Affine m;
  if (std::fabs(det) < 1e-10f) return m;
  const float k = 1.0f / det;
  m.a = k * ((p[1].y - p[2].y) * (q[0].x - q[2].x) - (p[0].y - p[2].y) * (q[1].x - q[2].x));
  m.b = k * ((p[0].x - p[2].x) * (q[1].x - q[2].x) - (p[1].x - p[2].x) * (q[0].x - q[2].x));
  m.c = q[2].x - m.a * p[2].x - m.b * p[2].y;
  m.d = k * ((p[1].y - p[2].y) * (q[0].y - q[2].y) - (p[0].y - p[2].y) * (q[1].y - q[2].y));
  m.e = k * ((p[0].x - p[2].x) * (q[1].y - q[2].y) - (p[1].x - p[2].x) * (q[0].y - q[2].y));
  m.f = q[2].y - m.d * p[2].x - m.e * p[2].y;
  return m;
}

std::optional<std::string> PiecewiseAffineTransform::estimate(const std::vector<kyv::Point>& source_points,
                                                              std::vector<kyv::Point> destination_points) {
  // Both refusals come before any member is written.
  if (source_points.size() != destination_points.size()) return "Source and destination point counts must match";
  if (source_points.size() < 3) return "At least 3 points are required";
  // A caller may pass this object's own source list to keep it and change only the destinations;
  // the copy is then skipped.
  if (&source_points != &source) source = source_points;
  destination = std::move(destination_points);

  std::vector<delaunator::DPoint> dpts;
  dpts.reserve(source.size());
  for (const kyv::Point& p : source) dpts.push_back({p.x, p.y});
  // Only the source points shape the mesh. The destination borrows its triangles, so strongly
  // moved points can make destination triangles overlap, and list order then decides which one
  // wins.
  triangles = delaunator::triangulate(dpts).triangles;

  affines.clear();
  affines.reserve(triangles.size() / 3);
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
    affines.push_back(
        AffineTransform::from_triangle(corners(source, &triangles[t]), corners(destination, &triangles[t])));
  return std::nullopt;
}

kyv::Point PiecewiseAffineTransform::transform_point(kyv::Point p) const {
  // The second condition keeps t / 3 inside affines, because the members are public and the lists
  // can differ in length.
  for (std::size_t t = 0; t + 2 < triangles.size() && t / 3 < affines.size(); t += 3) {
    const auto c = corners(source, &triangles[t]);
    if (in_triangle(p, c[0], c[2], c[1])) return affines[t / 3].apply(p);
  }
  return p;
}

kyv::Point PiecewiseAffineTransform::inverse_transform_point(kyv::Point p) const {
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const auto q = corners(destination, &triangles[t]);
    // Containment is tested in the destination, and the way back is computed from the corners on
    // the spot, so affines is not used.
    if (in_triangle(p, q[0], q[2], q[1]))
      return AffineTransform::from_triangle(q, corners(source, &triangles[t])).apply(p);
  }
  return p;
}

std::vector<WarpTri> PiecewiseAffineTransform::build_warp_tris() const {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<WarpTri> table;
  table.reserve(triangles.size() / 3);
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const auto q = corners(destination, &triangles[t]);
    const Affine back = AffineTransform::from_triangle(q, corners(source, &triangles[t]));
    WarpTri w{-kInf,  kInf,   -kInf,  kInf,   q[0].x, q[0].y, q[1].x, q[1].y,
              q[2].x, q[2].y, back.a, back.b, back.c, back.d, back.e, back.f};
    // u and v are the sides leaving q[0]. l - m * m equals l times the squared sine of the angle
    // between them, so the test below passes when that sine exceeds about 0.032, an angle of
    // roughly 1.8 degrees. A zero-length side makes l zero and fails it.
    const float ux = q[1].x - q[0].x, uy = q[1].y - q[0].y, vx = q[2].x - q[0].x, vy = q[2].y - q[0].y;
    const float l = (ux * ux + uy * uy) * (vx * vx + vy * vy);
    const float m = ux * vx + uy * vy;
    // A triangle that is nearly a line keeps an unbounded box: only the
    // containment test decides for it.
    if (l - m * m > 0.001f * l) {
      const float x0 = std::min({q[0].x, q[1].x, q[2].x}), x1 = std::max({q[0].x, q[1].x, q[2].x});
      const float y0 = std::min({q[0].y, q[1].y, q[2].y}), y1 = std::max({q[0].y, q[1].y, q[2].y});
      // The box merely preselects triangles, so it is widened to avoid losing pixels that the
      // rounded containment test would accept. A 100 by 50 triangle grows by 0.01 * 100 + 8 = 9
      // pixels on each side.
      const float grow = 0.01f * std::max(x1 - x0, y1 - y0) + 8.0f;
      w.x_min = x0 - grow;
      w.x_max = x1 + grow;
      w.y_min = y0 - grow;
      w.y_max = y1 + grow;
    }
    table.push_back(w);
  }
  return table;
}

kyv::Array2<std::uint8_t> PiecewiseAffineTransform::warp_image(const kyv::Array2<std::uint8_t>& image,
                                                               std::uint8_t fill) const {
  kyv::Array2<std::uint8_t> out(image.rows, image.cols, fill);
  resample(*this, image.rows, image.cols, [&](std::size_t at, const Taps& taps) {
    float sum = 0.0f;
    for (int k = 0; k < taps.count; ++k) sum += taps.weight[k] * image.data[taps.index[k]];
    // Dividing by the weight actually used stops border pixels from darkening.
    out.data[at] = round_u8(sum / taps.total);
  });
  return out;
}

kyv::Array3<std::uint8_t> PiecewiseAffineTransform::warp_image_bgr(const kyv::Array3<std::uint8_t>& image,
                                                                   std::uint8_t fill) const {
  if (image.channels < 3) throw std::invalid_argument("A colour warp needs an image of three channels or more.");
  kyv::Array3<std::uint8_t> out(image.rows, image.cols, 3, fill);
  // Input is read with its own channel stride and output written with a stride of 3, so a fourth
  // channel is stepped over and dropped.
  const std::size_t ch = image.channels;
  resample(*this, image.rows, image.cols, [&](std::size_t at, const Taps& taps) {
    for (std::size_t c = 0; c < 3; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < taps.count; ++k) sum += taps.weight[k] * image.data[taps.index[k] * ch + c];
      out.data[at * 3 + c] = round_u8(sum / taps.total);
    }
  });
  return out;
}

}  // namespace kyv::geometry
