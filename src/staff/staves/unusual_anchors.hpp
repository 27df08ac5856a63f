#pragma once
// Anchors of an unusual unit size for the page are dropped unless a band of
// anchors at about their height, none of them usual, agrees on their size
// (an incipit or an ossia staff); staves rebuilt at such bands must be wide
// enough against the page's median staff.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "staff/staves/anchors.hpp"

namespace kyv::staff {

using YBand = std::pair<float, float>;  // (min_y, max_y)

// The anchors kept, in order; when bands is given, the (min_y, max_y) of each
// anchor kept only by its band is appended to it.
std::vector<StaffAnchor> filter_unusual_anchors(std::vector<StaffAnchor> anchors, std::vector<YBand>* bands);
// Within two population standard deviations of the mean (and always within a
// thousandth of it, which is rounding); all usual when the values are equal.
std::vector<bool> usual_unit_sizes(const std::vector<double>& values);
// Anchor indices grouped by centre: a centre joins the last band when nearer
// than twice its own unit to that band's last member.
std::vector<std::vector<std::size_t>> anchor_bands(const std::vector<double>& centres,
                                                   const std::vector<double>& units);
std::vector<bool> anchors_kept_by_their_band(const std::vector<double>& centres, const std::vector<double>& units,
                                             const std::vector<bool>& usual);

// One flag per (min_y, max_y, width): false for a staff centred in a band and
// narrower than band_staff_width_share of the median width.
std::vector<bool> band_staffs_wide_enough(const std::vector<std::array<float, 3>>& staffs,
                                          const std::vector<YBand>& bands);

}  // namespace kyv::staff
