/*
 * Fits an ellipse to a set of points and returns it as a centre, full axes with width <= height,
 * and an angle in degrees. Exactly five points go through a constrained eigenvector fit, and more
 * go through two linear least-squares passes, the first for the centre and the second for the axes
 * and tilt. Both paths shift the points to their mean and scale them before forming squares and
 * products, then undo this on the result. A fit sets ok as its last step, so an early return hands
 * back a result without it. The least-squares solver works on normal equations by Jacobi
 * rotations, and the polygon sampler at the end uses none of the fitting code.
 */
#include "geometry/ellipse_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "core/point.hpp"
#include "core/rounding.hpp"
#include "geometry/bounding_box.hpp"
#include "geometry/point_mean.hpp"

namespace kyv::geometry {
namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

constexpr double kPi = 3.141592653589793;
// Floor for the summed deviations, so that coincident points do not cause a division by zero when
// the scale is computed.
constexpr double kTinySpread = 1.1920928955078125e-7;  // 2^-23

double det3(const M3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Transposed cofactors: dividing them by the determinant gives the inverse. The division is left
// to the caller, which tests the determinant first.
M3 adjugate(const M3& m) {
  M3 a;
  a[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  a[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  a[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  a[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  a[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  a[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  a[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  a[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  a[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  return a;
}

M3 mul(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

M3 transpose(const M3& a) {
  M3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
  return t;
}

V3 mul(const M3& a, const V3& v) {
  V3 r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += a[i][k] * v[k];
  return r;
}

V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const V3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Roots of the characteristic cubic of m, in the order the trigonometric form gives them.
V3 eigenvalues(const M3& m) {
  const double t = m[0][0] + m[1][1] + m[2][2];
  const double mm = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) + (m[0][0] * m[2][2] - m[0][2] * m[2][0]) +
                    (m[1][1] * m[2][2] - m[1][2] * m[2][1]);
  const double d = det3(m);
  const double p = mm - t * t / 3.0;
  const double q = (9.0 * t * mm - 2.0 * t * t * t) / 27.0 - d;
  const double disc = (p / 3.0) * (p / 3.0) * (p / 3.0) + (q / 2.0) * (q / 2.0);
  const bool three_real = p < 0.0 && ((disc == 0.0 && !std::signbit(disc)) || (disc < 0.0 && std::isfinite(disc)));
  if (three_real) {
    const double r = std::sqrt(-p / 3.0);
    // Rounding can push the ratio slightly beyond 1 in magnitude, where acos would return NaN,
    // hence the clamp.
    const double phi = std::acos(std::clamp(-q / (2.0 * r * r * r), -1.0, 1.0));
    V3 out;
    for (int k = 0; k < 3; ++k) out[k] = t / 3.0 + 2.0 * r * std::cos((phi + 2.0 * kPi * k) / 3.0);
    return out;
  }
  const double sd = std::sqrt(std::fabs(disc));
  const double root = t / 3.0 + std::cbrt(-q / 2.0 + sd) + std::cbrt(-q / 2.0 - sd);
  return {root, root, root};
}

// Least squares over the conic's six coefficients, split into a quadratic part p (x^2, xy, y^2)
// and a linear part q (x, y, 1). Eliminating q leaves a 3x3 eigenproblem for p alone.
BoxFit direct_fit(const std::vector<kyv::Point>& pts) {
  BoxFit fit;
  const double n = static_cast<double>(pts.size());
  double cx = 0.0, cy = 0.0;
  for (const kyv::Point& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  cx /= n;
  cy /= n;
  double spread = 0.0;
  for (const kyv::Point& p : pts) spread += std::fabs(p.x - cx) + std::fabs(p.y - cy);
  // After scaling, the absolute deviations add up to 100 whatever the size of the shape, which
  // gives the fixed thresholds below a comparable meaning. A spread of 50, for example, gives a
  // scale of 2.
  const double scale = 100.0 / std::max(spread, kTinySpread);

  double s[6][6] = {};
  for (const kyv::Point& pt : pts) {
    const double px = (pt.x - cx) * scale;
    const double py = (pt.y - cy) * scale;
    const double row[6] = {px * px, px * py, py * py, px, py, 1.0};
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) s[i][j] += row[i] * row[j];
  }
  // Blocks of the averaged 6x6 moment matrix: s1 is quadratic by quadratic, s2 quadratic by
  // linear, s3 linear by linear.
  M3 s1, s2, s3;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      s1[i][j] = s[i][j] / n;
      s2[i][j] = s[i][j + 3] / n;
      s3[i][j] = s[i + 3][j + 3] / n;
    }
  const double ts = det3(s3);
  // The determinant of s3 vanishes when the points lie on one line, and the linear part can then
  // not be eliminated.
  if (std::fabs(ts) < 1e-30) return fit;
  M3 s3inv = adjugate(s3);
  for (auto& row : s3inv)
    for (double& v : row) v /= ts;
  const M3 s2t = transpose(s2);
  const M3 lin = mul(s3inv, s2t);  // S3^-1 S2^T
  const M3 red = mul(s2, lin);
  M3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = s1[i][j] - red[i][j];
  // Multiplies t by the inverse of the matrix of the constraint 4ac - b^2: the outer rows are
  // exchanged and halved, the middle one is negated.
  M3 m;
  for (int j = 0; j < 3; ++j) {
    m[0][j] = 0.5 * t[2][j];
    m[1][j] = -t[1][j];
    m[2][j] = 0.5 * t[0][j];
  }
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(std::fabs(det3(m)) > 1e-10)) return fit;

  const V3 lambda = eigenvalues(m);
  std::optional<V3> best;
  double best_cond = 0.0;
  for (int k = 0; k < 3; ++k) {
    M3 a = m;
    for (int i = 0; i < 3; ++i) a[i][i] -= lambda[k];
    // An eigenvector is perpendicular to the rows of m - lambda*I, so the cross product of two
    // rows yields it. If the first two are parallel the product vanishes, and rows 0 and 2 are
    // tried instead.
    V3 v = cross(a[0], a[1]);
    if (norm(v) < 1e-18) v = cross(a[0], a[2]);
    const double len = norm(v);
    if (len < 1e-18) return fit;
    for (double& c : v) c /= len;
    // 4ac - b^2 is positive for an ellipse, so the candidate with the largest value is kept.
    const double cond = 4.0 * v[0] * v[2] - v[1] * v[1];
    if (!best || cond > best_cond) {
      best = v;
      best_cond = cond;
    }
  }
  V3 p = *best;
  const double len = norm(p);
  const int negatives = (p[0] < 0) + (p[1] < 0) + (p[2] < 0);
  // Negating the coefficients leaves the curve unchanged. This must come before q is computed,
  // because q takes its sign from p.
  for (double& c : p) c = (negatives % 2 ? -c : c) / len;

  // Recovers the linear part as -S3^-1 S2^T p, the best one for the chosen quadratic part.
  V3 q = mul(lin, p);
  for (double& c : q) c = -c;

  const double u =
      p[2] * q[0] * q[0] - p[1] * q[0] * q[1] + p[0] * q[1] * q[1] + p[1] * p[1] * q[2] - 4.0 * p[0] * p[2] * q[2];
  const double l1 = std::sqrt(p[1] * p[1] + (p[0] - p[2]) * (p[0] - p[2]));
  const double l2 = p[0] + p[2];
  const double l3 = p[1] * p[1] - 4.0 * p[0] * p[2];
  const double half_a = std::sqrt(2.0) * std::sqrt(u / ((l1 - l2) * l3)) / scale;
  const double half_b = std::sqrt(2.0) * std::sqrt(-u / ((l1 + l2) * l3)) / scale;
  // This also turns away conics that are not ellipses: with l3 >= 0 the square roots or divisions
  // above give NaN or infinity.
  if (!(std::isfinite(half_a) && half_a > 0.0 && std::isfinite(half_b) && half_b > 0.0)) return fit;

  double theta;
  if (p[1] != 0.0)
    theta = 0.5 * std::atan2(p[1], p[0] - p[2]) + kPi / 2.0;
  else
    theta = p[0] < p[2] ? 0.0 : kPi / 2.0;

  const float axis_a = static_cast<float>(2.0 * half_a);
  const float axis_b = static_cast<float>(2.0 * half_b);
  const double deg = theta * 180.0 / kPi;
  // theta is the direction of axis_a, while the reported angle belongs to the shorter axis. For p
  // proportional to (1, 0, 4), theta is 0 and axis_a is twice axis_b, so the width is axis_b and
  // the angle is 90.
  double angle = axis_a > axis_b ? std::fmod(deg + 90.0, 180.0) : std::fmod(deg, 180.0);
  if (angle < 0.0) angle += 180.0;

  const Rect ext = bounding_rect(pts);
  // A nearly degenerate conic can be far larger than its points. With an extent of 10 by 4, a
  // shorter axis above 6 is rejected.
  if (std::min(axis_a, axis_b) > std::min(ext.width, ext.height) + 2.0f) return fit;

  fit.cx = static_cast<float>(cx + (2.0 * p[2] * q[0] - p[1] * q[1]) / l3 / scale);
  fit.cy = static_cast<float>(cy + (2.0 * p[0] * q[1] - p[1] * q[0]) / l3 / scale);
  fit.width = std::min(axis_a, axis_b);
  fit.height = std::max(axis_a, axis_b);
  fit.angle = static_cast<float>(angle);
  fit.ok = true;
  return fit;
}

// Solves for a general conic first, but takes just the centre from it; the axes and tilt come from
// a second fit around that centre.
BoxFit general_fit(const std::vector<kyv::Point>& pts) {
  BoxFit fit;
  const std::size_t n = pts.size();
  const auto [cx, cy] = detail::mean_point(pts);
  double spread = 0.0;
  for (const kyv::Point& p : pts) {
    spread += std::fabs(p.x - cx);
    spread += std::fabs(p.y - cy);
  }
  const double scale = 100.0 / std::max(spread, kTinySpread);

  std::vector<double> px(n), py(n);
  for (std::size_t i = 0; i < n; ++i) {
    px[i] = static_cast<double>(pts[i].x - cx) * scale;
    py[i] = static_cast<double>(pts[i].y - cy) * scale;
  }

  std::vector<double> a(n * 5);
  for (std::size_t i = 0; i < n; ++i) {
    double* row = &a[i * 5];
    row[0] = -px[i] * px[i];
    row[1] = -py[i] * py[i];
    row[2] = -px[i] * py[i];
    row[3] = px[i];
    row[4] = py[i];
  }
  // Fixing the right-hand side at a non-zero constant rules out the trivial solution with all
  // coefficients zero.
  const std::vector<double> g = solve_least_squares(a, n, 5, std::vector<double>(n, 10000.0));
  if (g.empty() || std::none_of(g.begin(), g.end(), [](double v) { return std::isfinite(v); })) return fit;

  // The centre is where the conic's gradient is zero, which gives two linear equations in rx and
  // ry.
  const std::vector<double> r = solve_least_squares({2.0 * g[0], g[2], g[2], 2.0 * g[1]}, 2, 2, {g[3], g[4]});
  const double rx = r[0], ry = r[1];

  std::vector<double> b(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = px[i] - rx, dy = py[i] - ry;
    b[i * 3] = dx * dx;
    b[i * 3 + 1] = dy * dy;
    b[i * 3 + 2] = dx * dy;
  }
  // With the centre known, three unknowns remain: h[0]*dx^2 + h[1]*dy^2 + h[2]*dx*dy = 1.
  const std::vector<double> h = solve_least_squares(b, n, 3, std::vector<double>(n, 1.0));

  const double psi = -0.5 * std::atan2(h[2], h[1] - h[0]);
  // Both forms give the difference of the quadratic form's eigenvalues; the second avoids dividing
  // by a sine near zero and keeps its sign. For h = (4, 1, 0), t is -3, ha becomes sqrt(2/8) = 0.5
  // and hb sqrt(2/2) = 1, so width is already the smaller and the angle stays 0.
  const double t = std::fabs(h[2]) > 1e-8 ? h[2] / std::sin(-2.0 * psi) : h[1] - h[0];
  double ha = std::fabs(h[0] + h[1] - t);
  double hb = std::fabs(h[0] + h[1] + t);
  if (ha > 1e-8) ha = std::sqrt(2.0 / ha);
  if (hb > 1e-8) hb = std::sqrt(2.0 / hb);

  float width = static_cast<float>(2.0 * ha / scale);
  float height = static_cast<float>(2.0 * hb / scale);
  float angle = 0.0f;
  if (width > height) {
    std::swap(width, height);
    angle = static_cast<float>(psi * 180.0 / kPi) + 90.0f;
    if (angle < -180.0f) angle += 360.0f;
    if (angle > 360.0f) angle -= 360.0f;
  }
  if (!(std::isfinite(width) && width > 0.0f && std::isfinite(height) && height > 0.0f)) return fit;

  fit.cx = cx + static_cast<float>(rx / scale);
  fit.cy = cy + static_cast<float>(ry / scale);
  fit.width = width;
  fit.height = height;
  fit.angle = angle;
  fit.ok = true;
  return fit;
}

}  // namespace

// Five points are the fewest that determine a conic; with fewer, a default BoxFit is returned.
BoxFit estimate_ellipse(const std::vector<kyv::Point>& points) {
  if (points.size() < 5) return {};
  if (points.size() == 5) return direct_fit(points);
  return general_fit(points);
}

// Minimises |matrix * x - rhs| for a row-major matrix by diagonalising its normal matrix.
// Directions with negligible singular values are left out, so a rank-deficient system still gives
// finite coefficients for ordinary finite input, and an all-zero matrix gives zeros. An empty
// result means that the sizes do not fit.
std::vector<double> solve_least_squares(const std::vector<double>& matrix, std::size_t rows, std::size_t cols,
                                        const std::vector<double>& rhs) {
  // A matrix or right-hand side shorter than its stated size has no solution
  // to offer (and would be read past its end).
  if (cols == 0 || rows > std::numeric_limits<std::size_t>::max() / cols || matrix.size() < rows * cols ||
      rhs.size() < rows)
    return {};
  const std::size_t c = cols;
  std::vector<double> nm(c * c, 0.0), z(c, 0.0), v(c * c, 0.0);
  auto N = [&](std::size_t i, std::size_t j) -> double& { return nm[i * c + j]; };
  auto V = [&](std::size_t i, std::size_t j) -> double& { return v[i * c + j]; };
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = &matrix[r * c];
    for (std::size_t i = 0; i < c; ++i) {
      z[i] += row[i] * rhs[r];
      for (std::size_t j = 0; j < c; ++j) N(i, j) += row[i] * row[j];
    }
  }
  for (std::size_t i = 0; i < c; ++i) V(i, i) = 1.0;

  // Each pass zeroes the largest off-diagonal entry, which may refill others, so the count is
  // bounded: 1000 rotations for five columns.
  const std::size_t max_rotations = 40 * c * c;
  for (std::size_t rot = 0; rot < max_rotations; ++rot) {
    std::size_t p = 0, q = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < c; ++i)
      for (std::size_t j = i + 1; j < c; ++j)
        if (std::fabs(N(i, j)) > largest) {
          largest = std::fabs(N(i, j));
          p = i;
          q = j;
        }
    // Also ends the loop for a single column, where no pair exists and largest stays -1.
    if (!(largest >= 1e-15)) break;
    const double w = (N(q, q) - N(p, p)) * 0.5 / N(p, q);
    // Tangent of the smaller rotation angle that zeroes N(p, q). For the matrix [[2, 1], [1, 2]],
    // w is 0 and t is 1, which leaves 1 and 3 on the diagonal. For a huge w the limit 0.5 / w
    // avoids squaring it.
    const double t = std::fabs(w) > 1e18 ? 0.5 / w : (w < 0.0 ? -1.0 : 1.0) / (std::fabs(w) + std::sqrt(w * w + 1.0));
    const double cs = 1.0 / std::sqrt(t * t + 1.0);
    const double sn = t * cs;
    for (std::size_t j = 0; j < c; ++j) {
      if (j == p || j == q) continue;
      const double jp = N(j, p), jq = N(j, q);
      N(j, p) = N(p, j) = cs * jp - sn * jq;
      N(j, q) = N(q, j) = sn * jp + cs * jq;
    }
    const double apq = N(p, q);
    N(p, p) -= t * apq;
    N(q, q) += t * apq;
    N(p, q) = N(q, p) = 0.0;
    // Applies the same rotation to V, whose columns end up as the eigenvectors.
    for (std::size_t j = 0; j < c; ++j) {
      const double jp = V(j, p), jq = V(j, q);
      V(j, p) = cs * jp - sn * jq;
      V(j, q) = sn * jp + cs * jq;
    }
  }

  std::vector<std::size_t> order(c);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return std::fabs(N(a, a)) > std::fabs(N(b, b)); });
  const double first = N(order[0], order[0]);
  const double tol = (first == 0.0 || std::isnan(first))
                         ? 0.0
                         : std::fabs(first) * 2.220446049250313e-16 * static_cast<double>(std::max(rows, cols));
  std::vector<double> sigma(c);
  double total = 0.0;
  for (std::size_t k = 0; k < c; ++k) {
    const double lambda = N(order[k], order[k]);
    // Eigenvalues of a normal matrix cannot be negative except by rounding, so those at or below
    // the tolerance count as zero.
    sigma[k] = lambda > tol ? std::sqrt(lambda) : 0.0;
    total += sigma[k];
  }
  std::vector<double> x(c, 0.0);
  for (std::size_t k = 0; k < c; ++k) {
    // Skipping these keeps the division by sigma squared from blowing up noise.
    if (!(sigma[k] > total * 4.440892098500626e-16)) continue;
    const std::size_t col = order[k];
    double proj = 0.0;
    for (std::size_t i = 0; i < c; ++i) proj += V(i, col) * z[i];
    const double f = proj / (sigma[k] * sigma[k]);
    for (std::size_t i = 0; i < c; ++i) x[i] += f * V(i, col);
  }
  return x;
}

// Samples the arc by whole degrees and rounds to whole pixels, dropping a point equal to the one
// before it. The arc ends may come in either order. Half axes 2 and 1 around (0, 0), from 0 to 360
// by 90, give (2,0), (0,1), (-2,0), (0,-1), (2,0): a full turn repeats its first point.
std::vector<kyv::Point> integer_ellipse_polygon(int cx, int cy, int half_a, int half_b, int rotation, int arc_start,
                                                int arc_end, int step) {
  constexpr double kDegree = 0.017453292519943295;
  // 64-bit angles keep k += inc from overflowing when an arc end is near the int limit; steps
  // below 2 become 1, so the loop always advances.
  const std::int64_t inc = step < 2 ? 1 : step;
  const std::int64_t lo = std::min(arc_start, arc_end);
  const std::int64_t hi = std::max(arc_start, arc_end);
  const double cr = std::cos(rotation * kDegree);
  const double sr = std::sin(rotation * kDegree);
  std::vector<kyv::Point> out;
  auto add = [&](std::int64_t k) {
    const double ck = std::cos(static_cast<double>(k) * kDegree);
    const double sk = std::sin(static_cast<double>(k) * kDegree);
    const kyv::Point p{static_cast<float>(round_i32(ck * half_a * cr - sk * half_b * sr + cx)),
                       static_cast<float>(round_i32(ck * half_a * sr + sk * half_b * cr + cy))};
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  };
  for (std::int64_t k = lo; k < hi; k += inc) add(k);
  // The end angle is added separately because the step need not divide the arc evenly.
  add(hi);
  return out;
}

}  // namespace kyv::geometry
