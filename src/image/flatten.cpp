#include "image/flatten.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/support.hpp"

namespace kyv::image::flatten {
namespace {

std::size_t points_of(const Guide& c) { return std::min(c.xs.size(), c.ys.size()); }

// floor() without a library call for the row positions a page has; values
// beyond 2^52 (and NaN) go to std::floor.
double floor_of(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return std::floor(v);
  const double t = static_cast<double>(static_cast<std::int64_t>(v));
  return t > v ? t - 1.0 : t;
}

}  // namespace

std::pair<double, double> chord_of(const Guide& curve) {
  const std::size_t n = points_of(curve);
  if (n == 0) return {0.0, 0.0};
  double sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += curve.xs[i];
    sy += curve.ys[i];
  }
  const double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = curve.xs[i] - mx;
    sxy += dx * (curve.ys[i] - my);
    sxx += dx * dx;
  }
  const double b = sxx > 0.0 ? sxy / sxx : 0.0;
  return {my - mx * b, b};
}

double bend_of(const Guide& curve) {
  const std::size_t n = points_of(curve);
  const auto [a, b] = chord_of(curve);
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(curve.ys[i] - (a + b * curve.xs[i])));
  return worst;
}

double y_at(const Guide& curve, double x) {
  const std::size_t n = points_of(curve);
  if (n == 0) return 0.0;
  const auto& xs = curve.xs;
  const auto& ys = curve.ys;
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  std::size_t l = 1;
  while (l < n - 1 && !(x <= xs[l])) ++l;
  const double t = xs[l] > xs[l - 1] ? (x - xs[l - 1]) / (xs[l] - xs[l - 1]) : 0.0;
  return ys[l - 1] + t * (ys[l] - ys[l - 1]);
}

Color flatten(const Color& image, const std::vector<Guide>& curves) {
  Color out = image;
  const std::size_t H = image.rows, W = image.cols, ch = image.channels;
  if (curves.empty() || H < 2 || W == 0 || ch == 0) return out;

  struct Kept {
    double ref;
    std::size_t index;
  };
  std::vector<Kept> refs;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const auto [a, b] = chord_of(curves[i]);
    const double ref = a + (static_cast<double>(W) * 0.5) * b;
    if (!std::isnan(ref)) refs.push_back({ref, i});
  }
  std::stable_sort(refs.begin(), refs.end(), [](const Kept& p, const Kept& q) { return p.ref < q.ref; });
  std::vector<Kept> kept;
  for (const Kept& k : refs)
    if (kept.empty() || k.ref > kept.back().ref) kept.push_back(k);
  if (kept.empty()) return out;
  const std::size_t n = kept.size();

  // The shifts depend on the column only and the blend interval on the row
  // only, so the page is walked row by row (same arithmetic per pixel as a
  // column walk, in cache order).
  std::vector<double> shift(n * W);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t x = 0; x < W; ++x)
      shift[k * W + x] = y_at(curves[kept[k].index], static_cast<double>(x)) - kept[k].ref;
  const auto last_row = static_cast<std::int64_t>(H) - 1;
  std::size_t l = 0;
  for (std::size_t y = 0; y < H; ++y) {
    const double fy = static_cast<double>(y);
    while (l < n && kept[l].ref <= fy) ++l;
    // Above the first reference row the first staff's shift, at or below the
    // last the last one's, in between the blend of the two around the row.
    const bool blend = l != 0 && l != n;
    const double* s0 = &shift[(l == 0 ? 0 : l - 1) * W];
    const double* s1 = &shift[(blend ? l : 0) * W];
    const double t = blend ? (fy - kept[l - 1].ref) / (kept[l].ref - kept[l - 1].ref) : 0.0;
    std::uint8_t* o = out.row(y);
    for (std::size_t x = 0; x < W; ++x, o += ch) {
      const double d = blend ? s0[x] + t * (s1[x] - s0[x]) + fy : s0[x] + fy;
      const double fl = floor_of(d);
      const std::int64_t r = support::trunc_i32(fl);
      const std::int64_t e = std::clamp<std::int64_t>(r, 0, last_row);
      double f = (r >= 0 && r < last_row) ? d - fl : 0.0;
      if (!(f > 0.0)) f = 0.0;
      const std::uint8_t* p = image.row(static_cast<std::size_t>(e)) + x * ch;
      const std::uint8_t* q = f > 0.0 ? p + W * ch : p;
      for (std::size_t c = 0; c < ch; ++c) {
        // f in [0, 1) keeps the value between p + 0.5 and q + 0.5, so it is
        // positive and below 256: truncation is its floor.
        const double v = f * (static_cast<double>(q[c]) - p[c]) + p[c] + 0.5;
        o[c] = static_cast<std::uint8_t>(static_cast<int>(v));
      }
    }
  }
  return out;
}

// Its own resampler rather than geometry::PiecewiseAffineTransform::
// warp_image_bgr, which runs on one thread in single precision with a
// triangle test a pixel: a whole page's turn needs none of that.
Color level(const Color& image, double slope) {
  const std::size_t H = image.rows, W = image.cols, ch = image.channels;
  const Turn turn(slope, W, H);
  if (turn.none() || H == 0 || W == 0 || ch == 0) return image;
  Color out(H, W, ch);
  const auto rows = static_cast<std::int64_t>(H), cols = static_cast<std::int64_t>(W);
  // A source pixel's channels, or none beyond the page (white).
  auto tap = [&](std::int64_t y, std::int64_t x) -> const std::uint8_t* {
    if (y < 0 || y >= rows || x < 0 || x >= cols) return nullptr;
    return image.row(static_cast<std::size_t>(y)) + static_cast<std::size_t>(x) * ch;
  };
  auto blend = [](double p00, double p01, double p10, double p11, double tx, double ty) {
    const double top = p00 + tx * (p01 - p00), bottom = p10 + tx * (p11 - p10);
    return static_cast<std::uint8_t>(std::clamp(top + ty * (bottom - top) + 0.5, 0.0, 255.0));
  };
  support::for_each_row(H, [&](std::size_t y) {
    std::uint8_t* o = out.row(y);
    for (std::size_t x = 0; x < W; ++x, o += ch) {
      // The output row through the centre comes from the line of the slope.
      const auto [sx, sy] = turn.source(static_cast<double>(x), static_cast<double>(y));
      const double fx = std::floor(sx), fy = std::floor(sy);
      const double tx = sx - fx, ty = sy - fy;
      const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
      if (x0 >= 0 && x0 + 1 < cols && y0 >= 0 && y0 + 1 < rows) {
        const std::uint8_t* a = image.row(static_cast<std::size_t>(y0)) + static_cast<std::size_t>(x0) * ch;
        const std::uint8_t* b = image.row(static_cast<std::size_t>(y0 + 1)) + static_cast<std::size_t>(x0) * ch;
        for (std::size_t k = 0; k < ch; ++k) o[k] = blend(a[k], a[k + ch], b[k], b[k + ch], tx, ty);
        continue;
      }
      const std::uint8_t* const taps[4] = {tap(y0, x0), tap(y0, x0 + 1), tap(y0 + 1, x0), tap(y0 + 1, x0 + 1)};
      auto value = [&](int t, std::size_t k) { return taps[t] ? static_cast<double>(taps[t][k]) : 255.0; };
      for (std::size_t k = 0; k < ch; ++k) o[k] = blend(value(0, k), value(1, k), value(2, k), value(3, k), tx, ty);
    }
  });
  return out;
}

}  // namespace kyv::image::flatten
