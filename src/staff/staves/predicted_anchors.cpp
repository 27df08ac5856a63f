/*
 * Turns the row ink of a staff mask into candidate anchor boxes, one zone of columns at a time.
 * predict_other_anchors averages the clef anchors' units into u, builds disjoint clef zones, may
 * append bar zones that avoid them, and hands each zone to boxes_of_zone. There the peak rows are
 * split into groups by their spacing, and a group of exactly five that no known anchor claims
 * becomes an upright box. Without clef anchors the result is empty, even when bar zones are asked
 * for.
 */
#include "staff/staves/predicted_anchors.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "staff/staves/row_profile.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

bool zones_overlap(const ColumnZone& a, const ColumnZone& b) { return a.first < b.second && b.first < a.second; }

std::vector<ColumnZone> merged_clef_zones(const std::vector<StaffAnchor>& clef_anchors, std::size_t columns) {
  const std::int64_t margin = detection_consts().clef_zone_margin_right;
  std::vector<ColumnZone> zones;
  for (const StaffAnchor& a : clef_anchors) {
    const std::int64_t left = trunc_i32(a.box.cx - a.box.width / 2.0f);
    const std::int64_t right = trunc_i32(a.box.cx + a.box.width / 2.0f);
    const std::int64_t s = std::max<std::int64_t>(0, left);
    const std::int64_t e = std::min<std::int64_t>(right + margin, static_cast<std::int64_t>(columns));
    if (e > s) zones.emplace_back(static_cast<std::int32_t>(s), static_cast<std::int32_t>(e));
  }
  std::stable_sort(zones.begin(), zones.end(),
                   [](const ColumnZone& a, const ColumnZone& b) { return a.first < b.first; });
  std::vector<ColumnZone> merged;
  for (const ColumnZone& z : zones) {
    // The zones are sorted by start, so only the last merged one can reach z. The test is strict:
    // [10, 20) and [20, 30) stay two zones, while [10, 20) and [15, 30) become [10, 30).
    if (!merged.empty() && z.first < merged.back().second)
      merged.back().second = std::max(merged.back().second, z.second);
    else
      merged.push_back(z);
  }
  return merged;
}

// The rows of the zone's five-peak groups that no known anchor holds, as boxes.
void boxes_of_zone(const ColumnZone& zone, const Array2<std::uint8_t>& mask, const std::vector<StaffAnchor>& known,
                   float u, std::vector<RotatedBoundingBox>& out) {
  const auto s = static_cast<std::uint32_t>(zone.first), e = static_cast<std::uint32_t>(zone.second);
  if (!(s < e) || mask.rows == 0 || s >= mask.cols) return;
  std::vector<std::int64_t> rows;
  for (std::size_t r : row_profile_peaks(mask, s, e, u)) rows.push_back(static_cast<std::int64_t>(r));
  if (rows.size() < 5) return;
  std::vector<std::int64_t> gaps;
  for (std::size_t k = 1; k < rows.size(); ++k) gaps.push_back(rows[k] - rows[k - 1]);
  std::sort(gaps.begin(), gaps.end());
  // The line spacing is the mean of the smallest gaps, so that the wide gaps between staves weigh
  // little. A fifth of the peak count is used, but at least five gaps and at most all: 40 rows use
  // 8 gaps, 10 rows use 5, and 5 rows use their 4.
  std::size_t k = static_cast<std::size_t>(std::round(0.2 * static_cast<double>(rows.size())));
  k = std::min(std::max<std::size_t>(k, 5), gaps.size());
  double small = 0.0;
  for (std::size_t i = 0; i < k; ++i) small += static_cast<double>(gaps[i]);
  small /= static_cast<double>(k);
  if (!(small > 0.0) || !std::isfinite(small)) return;

  std::vector<std::vector<std::int64_t>> groups{{rows.front()}};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // With small = 10 a gap of 16 opens a new group and a gap of 15 does not.
    if (static_cast<double>(rows[i] - rows[i - 1]) > 1.5 * small) groups.emplace_back();
    groups.back().push_back(rows[i]);
  }
  const std::int64_t width = static_cast<std::int64_t>(e) - static_cast<std::int64_t>(s);
  for (const auto& g : groups) {
    // A group of four or six is dropped whole, neither completed nor trimmed.
    if (g.size() != 5) continue;
    const auto top = static_cast<std::int32_t>(g.front()), bottom = static_cast<std::int32_t>(g.back());
    if (y_band_already_has_an_anchor(top, bottom, known, u)) continue;
    if (width < 1 || bottom - top < 1) continue;
    // The centre is cut to a whole pixel while the width is kept: s = 10 and width = 5 give 12.5,
    // so cx = 12.
    const float cx = static_cast<float>(std::trunc(static_cast<double>(s) + static_cast<double>(width) / 2.0));
    const float cy = static_cast<float>(std::trunc((static_cast<double>(top) + bottom) / 2.0));
    out.push_back(
        RotatedBoundingBox::create(Point{cx, cy}, {static_cast<float>(width), static_cast<float>(bottom - top)}, 0.0f));
  }
}

}  // namespace

bool y_band_already_has_an_anchor(std::int32_t top, std::int32_t bottom, const std::vector<StaffAnchor>& anchors,
                                  float u) {
  const float height = static_cast<float>(static_cast<std::int64_t>(bottom) - top);
  for (const StaffAnchor& a : anchors) {
    const float t = static_cast<float>(top), b = static_cast<float>(bottom);
    // Touching the widened range is enough. For an anchor spanning 100 to 140 with unit 10 and u =
    // 10, rows 150 to 190 count as held, since 150 <= 150 and the height 40 is within 50; rows 151
    // to 191 do not.
    if (t <= a.max_y + u && b >= a.min_y - u && height <= (a.max_y - a.min_y) + static_cast<float>(a.unit)) return true;
  }
  return false;
}

std::vector<ColumnZone> bar_column_zones(const std::vector<StaffAnchor>& known,
                                         const std::vector<ColumnZone>& clef_zones, float u, std::size_t columns) {
  std::vector<ColumnZone> added;
  for (const StaffAnchor& a : known) {
    if (!a.from_bar_line) continue;
    const std::int64_t right = trunc_i32(a.box.cx + a.box.width / 2.0f);
    // Keeps start from going negative for a box that ends left of the mask. With right = 100 and u
    // = 10 the zone is [102, 132).
    const std::int64_t start = right < -1 ? 0 : right + 2;
    const std::int64_t end = std::min<std::int64_t>(start + trunc_i32(3.0 * u), static_cast<std::int64_t>(columns));
    if (!(end > start)) continue;
    const ColumnZone z{static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)};
    auto hits = [&](const ColumnZone& o) { return zones_overlap(z, o); };
    // A contested stretch goes to the earlier anchor in known; the later zone is dropped whole,
    // not shortened.
    if (std::any_of(clef_zones.begin(), clef_zones.end(), hits) || std::any_of(added.begin(), added.end(), hits))
      continue;
    added.push_back(z);
  }
  return added;
}

std::vector<RotatedBoundingBox> predict_other_anchors(const std::vector<StaffAnchor>& clef_anchors,
                                                      const std::vector<StaffAnchor>& known,
                                                      const Array2<std::uint8_t>& mask, bool with_bar_zones) {
  std::vector<RotatedBoundingBox> out;
  if (clef_anchors.empty()) return out;
  double sum = 0.0;
  for (const StaffAnchor& a : clef_anchors) sum += a.unit;
  const auto u = static_cast<float>(sum / static_cast<double>(clef_anchors.size()));
  // u scales the peak distance, the bar zone width and the anchor tolerance, so a mean that is not
  // positive and finite ends the prediction.
  if (!(u > 0.0f) || !std::isfinite(u)) return out;
  std::vector<ColumnZone> zones = merged_clef_zones(clef_anchors, mask.cols);
  if (with_bar_zones) {
    const std::vector<ColumnZone> bars = bar_column_zones(known, zones, u, mask.cols);
    zones.insert(zones.end(), bars.begin(), bars.end());
  }
  for (const ColumnZone& z : zones) boxes_of_zone(z, mask, known, u, out);
  return out;
}

std::vector<RotatedBoundingBox> predict_other_anchors_from_clefs(const std::vector<StaffAnchor>& clef_anchors,
                                                                 const std::vector<StaffAnchor>& known,
                                                                 const Array2<std::uint8_t>& mask) {
  return predict_other_anchors(clef_anchors, known, mask, false);
}

}  // namespace kyv::staff
