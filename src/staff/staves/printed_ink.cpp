/*
 * Scores each staff by how dark its lines are on the page and keeps those that reach a share of
 * the upper median score. Scores and flags run parallel to the staves, so their order must not
 * change in between. When colour_page refuses the page no values are gathered: every staff scores
 * 0, the limit is 0 as well, and all staves stay.
 */
#include "staff/staves/printed_ink.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {

float staff_line_ink(const Array3<std::uint8_t>& page, const Staff& staff) {
  std::vector<float> values;
  if (detail::colour_page(page)) {
    for (const StaffPoint& p : staff.samples) {
      const double c = std::round(static_cast<double>(p.x));
      if (!(c >= 0.0 && c < static_cast<double>(page.cols))) continue;
      const auto col = static_cast<long long>(c);
      for (float y : p.ys) {
        const double r = std::round(static_cast<double>(y));
        float darkest = 255.0f;
        if (std::isfinite(r))
          for (long long row = static_cast<long long>(r) - 2; row <= static_cast<long long>(r) + 2; ++row)
            if (row >= 0 && row < static_cast<long long>(page.rows))
              darkest = std::min(darkest,
                                 detail::luminance(page, static_cast<std::size_t>(row), static_cast<std::size_t>(col)));
        // A line point with no row on the page adds 0 instead of being left out, and so pulls the
        // median down.
        values.push_back(255.0f - darkest);
      }
    }
  }
  return upper_median(std::move(values)).value_or(0.0f);
}

std::vector<bool> printed_by_their_ink(const std::vector<float>& inks) {
  std::vector<bool> flags;
  if (inks.empty()) return flags;
  // The dereference relies on the early return for an empty list.
  const float limit = staff_consts().staff_ink_share * *upper_median(inks);
  for (float ink : inks) flags.push_back(ink >= limit);
  return flags;
}

std::vector<Staff> keep_printed_staffs(const Array3<std::uint8_t>& page, std::vector<Staff> staves) {
  std::vector<float> inks;
  inks.reserve(staves.size());
  for (const Staff& s : staves) inks.push_back(staff_line_ink(page, s));
  const std::vector<bool> keep = printed_by_their_ink(inks);
  std::vector<Staff> out;
  for (std::size_t i = 0; i < staves.size(); ++i)
    if (keep[i]) out.push_back(std::move(staves[i]));
  return out;
}

}  // namespace kyv::staff
