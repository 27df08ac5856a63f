/*
 * Completes four lines to five when exactly one gap is about twice the median gap and the mask
 * shows little ink along its middle. The spacing is checked first and any mismatch returns an
 * empty result, so a log line appears only for lines that reach the ink test. The added line is a
 * single box whose extent, height and angle come from its two neighbours.
 */
#include "staff/staves/line_recovery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// Rounded half away from zero and clamped to [0, n - 1].
std::size_t clamped_index(double v, std::size_t n) {
  const double r = std::round(v);
  // NaN and negatives go to 0. n must be at least 1, or n - 1 would wrap; the caller ensures this
  // by testing for an empty mask.
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::size_t>(r);
}

}  // namespace

LineRecovery recover_line_lost_by_segmentation_traced(const std::vector<StaffLineSegment>& lines,
                                                      const Array2<std::uint8_t>& mask, bool log) {
  LineRecovery out;
  if (lines.size() != 4) return out;
  float ys[4];
  for (std::size_t k = 0; k < 4; ++k) ys[k] = (lines[k].min_y + lines[k].max_y) / 2.0f;
  float gaps[3];
  for (std::size_t k = 0; k < 3; ++k) {
    gaps[k] = ys[k + 1] - ys[k];
    // Lines out of order, level with each other or at a NaN position end here.
    if (!(gaps[k] > 0.0f)) return out;
  }
  float sorted[3] = {gaps[0], gaps[1], gaps[2]};
  std::sort(sorted, sorted + 3);
  // The median of three is not moved by one doubled gap: ys of 100, 110, 130 and 140 give gaps 10,
  // 20 and 10, so t = 10, tol is about 3.3 and the new line goes to y = 120.
  const float t = sorted[1];
  const float tol = t / 3.0f;
  std::optional<std::size_t> doubled;
  for (std::size_t k = 0; k < 3; ++k) {
    if (std::fabs(gaps[k] - t) <= tol) continue;
    if (!doubled && std::fabs(gaps[k] - 2.0f * t) <= tol) {
      doubled = k;
      continue;
    }
    return out;
  }
  // Four evenly spaced lines stop here: a lost top or bottom line leaves no doubled gap to show
  // where it was.
  if (!doubled) return out;
  const std::size_t i = *doubled;
  const float y = (ys[i] + ys[i + 1]) / 2.0f;
  const float x0 = std::min(lines[i].min_x, lines[i + 1].min_x);
  const float x1 = std::max(lines[i].max_x, lines[i + 1].max_x);

  std::size_t inked = 0, cols = 0;
  if (!mask.empty()) {
    const std::size_t c0 = clamped_index(x0, mask.cols), c1 = clamped_index(x1, mask.cols);
    const std::size_t r0 = clamped_index(y - tol, mask.rows), r1 = clamped_index(y + tol, mask.rows);
    if (c1 >= c0) {
      cols = c1 - c0 + 1;
      // Counts columns with ink anywhere in the band, not pixels, so the thickness of a stroke
      // does not raise the share.
      for (std::size_t c = c0; c <= c1; ++c)
        for (std::size_t r = r0; r <= r1; ++r)
          if (mask.at(r, c) != 0) {
            ++inked;
            break;
          }
    }
  }
  // An empty mask gives a share of 0, so the spacing alone then decides.
  const float share = cols == 0 ? 0.0f : static_cast<float>(inked) / static_cast<float>(cols);
  const bool refused = share > detection_consts().max_inked_fraction_for_a_lost_line;
  if (log) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "line recovery: lines at [%.2f, %.2f, %.2f, %.2f] -> y=%.2f at index %zu (x %.0f..%.0f), ink "
                  "%zu/%zu cols (%.0f%%) -> %s",
                  ys[0], ys[1], ys[2], ys[3], y, i + 1, x0, x1, inked, cols, share * 100.0f,
                  refused ? "refused" : "synthesised");
    out.log_lines.emplace_back(buf);
  }
  if (refused) return out;

  const float height = ((lines[i].max_y - lines[i].min_y) + (lines[i + 1].max_y - lines[i + 1].min_y)) / 2.0f;
  float angle_sum = 0.0f;
  std::size_t angles = 0;
  for (std::size_t k : {i, i + 1})
    for (const RotatedBoundingBox& f : lines[k].fragments) {
      angle_sum += f.angle;
      ++angles;
    }
  const float angle = angles == 0 ? 0.0f : angle_sum / static_cast<float>(angles);
  RotatedBoundingBox box = RotatedBoundingBox::create(Point{(x0 + x1) / 2.0f, y}, {x1 - x0, height}, angle);
  std::vector<StaffLineSegment> five = lines;
  // The place in the vector carries the top-to-bottom order. The index is 4 wherever the line
  // lands, which is position 1, 2 or 3.
  five.insert(five.begin() + static_cast<std::ptrdiff_t>(i + 1), StaffLineSegment(4, {std::move(box)}));
  out.lines = std::move(five);
  return out;
}

std::optional<std::vector<StaffLineSegment>> recover_line_lost_by_segmentation(
    const std::vector<StaffLineSegment>& lines, const Array2<std::uint8_t>& mask) {
  return recover_line_lost_by_segmentation_traced(lines, mask, false).lines;
}

}  // namespace kyv::staff
