/*
 * Turns each raw staff into a Staff by measuring its five lines at a row of x positions.
 * resample_staff sorts the anchors from left to right and gives each the stretch up to the
 * midpoints with its neighbours. sample_from_anchor takes the anchor's line heights as a
 * reference, and point_at measures one x, rejects doubtful lines and fills them in from the
 * others. Staves share no state, so they are resampled in parallel.
 */
#include "staff/staves/resample.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/rounding.hpp"
#include "par/pool.hpp"
#include "staff/staves/line_chains.hpp"

namespace kyv::staff {
namespace {

constexpr std::int32_t kStep = 10;

// To the 10 px grid, a half going to the even multiple.
std::int32_t grid_snapped(float v) { return trunc_i32(std::rint(v / 10.0f) * 10.0f); }

std::int32_t midpoint(const StaffAnchor& a, const StaffAnchor& b) {
  return trunc_i32((static_cast<double>(a.box.cx) + b.box.cx) / 2.0);
}

// The end is excluded: from 200 to 230 gives 200, 210 and 220. An empty or reversed range gives no
// positions.
std::vector<std::int32_t> grid(std::int64_t from, std::int64_t to) {
  std::vector<std::int32_t> xs;
  for (std::int64_t x = from; x < to; x += kStep) xs.push_back(static_cast<std::int32_t>(x));
  return xs;
}

// Needs five entries in anchor_ys and at least one line in r, both checked by sample_from_anchor.
// The result is empty when no line has a fragment at xi or when every measured line is rejected.
std::optional<StaffPoint> point_at(const StaffAnchor& a, const RawStaff& r, const std::vector<double>& anchor_ys,
                                   std::int32_t xi) {
  const double x = xi;
  const double tol = a.unit / 2.0;
  const std::size_t n = r.lines.size();
  std::vector<std::optional<double>> ys(n);
  float angle_sum = 0.0f;
  std::size_t angles = 0;
  bool any = false;
  for (std::size_t j = 0; j < n; ++j)
    if (const RotatedBoundingBox* f = r.lines[j].get_at(x)) {
      ys[j] = get_center_extrapolated_for_box(*f, x);
      angle_sum += f->angle;
      ++angles;
      any = true;
    }
  if (!any) return std::nullopt;

  // Two lines closer than half a unit: the positions of the difference, not
  // of the lines that gave it, are marked missing.
  std::vector<double> present;
  for (const auto& y : ys)
    if (y) present.push_back(*y);
  std::vector<bool> missing(n);
  for (std::size_t j = 0; j < n; ++j) missing[j] = !ys[j];
  for (std::size_t k = 0; k + 1 < present.size(); ++k)
    if (present[k + 1] - present[k] < tol) {
      missing[k] = true;
      if (k + 1 < n) missing[k + 1] = true;
    }
  // The anchor's heights are those at its own centre, not at x. A line more than half a unit away
  // from them is treated as missing and filled in below.
  for (std::size_t j = 0; j < std::min<std::size_t>(5, n); ++j)
    if (!missing[j] && std::fabs(*ys[j] - anchor_ys[j]) > tol) missing[j] = true;

  // Walks in one direction and sets each missing line one unit from the last line known. With unit
  // 10 and heights 100, missing, 120, missing, missing, the forward pass gives 110, 130 and 140.
  auto fill = [&](std::size_t from, std::ptrdiff_t step) {
    std::optional<std::size_t> last;
    for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(from); j >= 0 && j < static_cast<std::ptrdiff_t>(n);
         j += step) {
      const auto e = static_cast<std::size_t>(j);
      if (!missing[e]) {
        last = e;
      } else if (last) {
        ys[e] = *ys[*last] + a.unit * (static_cast<double>(e) - static_cast<double>(*last));
        missing[e] = false;
        last = e;
      }
    }
  };
  fill(0, 1);
  // The forward pass cannot fill lines above the first one known, so this second pass runs upward
  // from the bottom.
  fill(n - 1, -1);
  if (std::find(missing.begin(), missing.end(), true) != missing.end()) return std::nullopt;

  std::vector<double> out;
  out.reserve(n);
  for (const auto& y : ys) out.push_back(*y);
  // The mean covers each fragment found at x, including those whose line was later rejected.
  const float angle = angles == 0 ? 0.0f : angle_sum / static_cast<float>(angles);
  return StaffPoint::create_f64(static_cast<float>(xi), std::move(out), angle);
}

}  // namespace

std::vector<StaffPoint> sample_from_anchor(const StaffAnchor& anchor, const RawStaff& raw,
                                           const std::vector<std::int32_t>& xs) {
  std::vector<double> anchor_ys;
  for (const StaffLineSegment& line : anchor.lines)
    if (!line.fragments.empty())
      anchor_ys.push_back(get_center_extrapolated_for_box(line.fragments.front(), anchor.box.cx));
  std::vector<StaffPoint> points;
  // A line without fragments adds no height, so an anchor with even one such line yields no
  // points: the heights would no longer match the line positions.
  if (anchor_ys.size() != 5 || raw.lines.empty()) return points;
  for (std::int32_t x : xs)
    if (auto p = point_at(anchor, raw, anchor_ys, x)) points.push_back(std::move(*p));
  return points;
}

Staff resample_staff(const RawStaff& raw) {
  if (raw.anchors.empty() || raw.lines.size() != 5) {
    std::vector<float> ys;
    // The five heights divide the extent evenly: 100 to 140 gives 100, 110, 120, 130 and 140.
    for (int k = 0; k < 5; ++k) ys.push_back(raw.min_y + static_cast<float>(k) * (raw.max_y - raw.min_y) / 4.0f);
    std::vector<StaffPoint> points;
    if (auto p = StaffPoint::create(raw.center_x, ys, 0.0f)) points.push_back(std::move(*p));
    return Staff(std::move(points));
  }
  std::vector<const StaffAnchor*> anchors;
  for (const StaffAnchor& a : raw.anchors) anchors.push_back(&a);
  // Midpoints are taken between neighbours in this list, so the order by centre is required.
  // Pointers are sorted, which leaves raw.anchors as it was.
  std::stable_sort(anchors.begin(), anchors.end(),
                   [](const StaffAnchor* a, const StaffAnchor* b) { return a->box.cx < b->box.cx; });
  const std::int32_t start = trunc_i32(raw.min_x) / kStep * kStep;
  // One step is added because grid excludes its end: max_x = 1234 gives 1240, so 1230 is still
  // sampled.
  const std::int64_t end = std::int64_t{trunc_i32(raw.max_x)} / kStep * kStep + kStep;

  std::vector<StaffPoint> samples;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const StaffAnchor& a = *anchors[i];
    const std::int64_t left = i == 0 ? start : midpoint(*anchors[i - 1], a);
    // The leftward positions stop before the snapped centre, which for the last anchor is where
    // the rightward ones begin, so that x is not sampled twice.
    std::vector<std::int32_t> leftward = grid(grid_snapped(static_cast<float>(left)), grid_snapped(a.box.cx));
    std::reverse(leftward.begin(), leftward.end());  // from the anchor outward
    std::vector<StaffPoint> points = sample_from_anchor(a, raw, leftward);
    // The points follow the order of the xs, so they are turned back to run from left to right.
    std::reverse(points.begin(), points.end());
    for (StaffPoint& p : points) samples.push_back(std::move(p));

    const bool last = i + 1 == anchors.size();
    const std::vector<std::int32_t> rightward =
        last ? grid(grid_snapped(a.box.cx), end) : grid(trunc_i32(a.box.cx), midpoint(a, *anchors[i + 1]));
    for (StaffPoint& p : sample_from_anchor(a, raw, rightward)) samples.push_back(std::move(p));
  }
  return Staff(std::move(samples));
}

std::vector<Staff> resample_staffs(const std::vector<RawStaff>& raw) {
  return par::map_ordered_limited(raw.size(), static_cast<std::size_t>(par::kyv_threads()),
                                  [&](std::size_t i) { return resample_staff(raw[i]); });
}

}  // namespace kyv::staff
