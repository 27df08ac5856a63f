/*
 * Judges each anchor's unit size against the whole page, then gives a band of anchors that all
 * failed a second trial against itself alone. filter_unusual_anchors runs both trials and reports
 * the heights spared by the second, which band_staffs_wide_enough uses to test the staves rebuilt
 * there. The vectors passed between the steps are aligned by index, so entry i speaks of one
 * anchor throughout.
 */
#include "staff/staves/unusual_anchors.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/median.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// Units measured on one staff differ in their last float digits; a spread
// below this share of the mean is rounding, not an unusual size.
constexpr double kRoundingShare = 1e-3;

}  // namespace

// With units 10, 10, 10, 10, 10 and 20 the mean is 11.67 and the deviation 3.73, so the reach is
// 7.45 and the 20, which is 8.33 away, is unusual.
std::vector<bool> usual_unit_sizes(const std::vector<double>& values) {
  std::vector<bool> flags;
  if (values.empty()) return flags;
  const double n = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  double var = 0.0;
  for (double v : values) var += (v - mean) * (v - mean);
  const double reach = std::max(2.0 * std::sqrt(var / n), kRoundingShare * std::fabs(mean));
  for (double v : values) flags.push_back(std::fabs(v - mean) <= reach);
  return flags;
}

// Bands grow as chains: centres 100, 115 and 130 with units of 10 form one band, since each is
// within 20 of the one before, though the ends lie 30 apart.
std::vector<std::vector<std::size_t>> anchor_bands(const std::vector<double>& centres,
                                                   const std::vector<double>& units) {
  std::vector<std::size_t> order(centres.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return centres[a] < centres[b]; });
  std::vector<std::vector<std::size_t>> bands;
  for (std::size_t i : order) {
    if (!bands.empty() && std::fabs(centres[i] - centres[bands.back().back()]) < 2.0 * units[i])
      bands.back().push_back(i);
    else
      bands.push_back({i});
  }
  return bands;
}

std::vector<bool> anchors_kept_by_their_band(const std::vector<double>& centres, const std::vector<double>& units,
                                             const std::vector<bool>& usual) {
  std::vector<bool> keep = usual;
  for (const auto& band : anchor_bands(centres, units)) {
    if (band.size() < 2) continue;
    // One usual member leaves the page's verdicts standing for the whole band. Otherwise the band
    // is measured alone: units 20 and 24 have mean 22 and reach 4, so both are kept.
    if (std::any_of(band.begin(), band.end(), [&](std::size_t i) { return usual[i]; })) continue;
    std::vector<double> band_units;
    for (std::size_t i : band) band_units.push_back(units[i]);
    const std::vector<bool> own = usual_unit_sizes(band_units);
    for (std::size_t k = 0; k < band.size(); ++k) keep[band[k]] = own[k];
  }
  return keep;
}

std::vector<StaffAnchor> filter_unusual_anchors(std::vector<StaffAnchor> anchors, std::vector<YBand>* bands) {
  if (anchors.empty()) return anchors;
  std::vector<double> units, centres;
  for (const StaffAnchor& a : anchors) {
    units.push_back(a.unit);
    centres.push_back((static_cast<double>(a.min_y) + a.max_y) / 2.0);
  }
  const std::vector<bool> usual = usual_unit_sizes(units);
  const std::vector<bool> keep = anchors_kept_by_their_band(centres, units, usual);
  std::vector<StaffAnchor> kept;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (!keep[i]) continue;
    // An unusual anchor that gets here was spared by its band. Its range must be read before the
    // anchor is moved away below.
    if (bands && !usual[i]) bands->emplace_back(anchors[i].min_y, anchors[i].max_y);
    kept.push_back(std::move(anchors[i]));
  }
  return kept;
}

std::vector<bool> band_staffs_wide_enough(const std::vector<std::array<float, 3>>& staffs,
                                          const std::vector<YBand>& bands) {
  std::vector<bool> flags(staffs.size(), true);
  if (bands.empty() || staffs.empty()) return flags;
  std::vector<float> widths;
  for (const auto& s : staffs) widths.push_back(s[2]);
  // The median exists because an empty staff list has already returned. It is taken over all the
  // staves, those in bands included.
  const float limit = staff_consts().band_staff_width_share * *upper_median(std::move(widths));
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    const float centre = (staffs[i][0] + staffs[i][1]) / 2.0f;
    const bool in_band = std::any_of(bands.begin(), bands.end(),
                                     [&](const YBand& b) { return b.first <= centre && centre <= b.second; });
    flags[i] = !(in_band && staffs[i][2] < limit);
  }
  return flags;
}

}  // namespace kyv::staff
