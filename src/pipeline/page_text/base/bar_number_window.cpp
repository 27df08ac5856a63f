/*
 * Splits a page's staves into systems, places the window where each system's bar number may stand,
 * and turns the text read there into a number.
 */
#include "pipeline/page_text/base/bar_number_window.hpp"

#include <algorithm>

#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text::bar_number {

std::vector<SystemRange> system_ranges(const std::vector<StaffGeom>& staffs,
                                       const std::vector<std::uint64_t>& staffs_per_system) {
  std::vector<SystemRange> ranges;
  if (staffs.empty()) return ranges;
  std::uint64_t sum = 0;
  // Each count is capped just above the staff total, so a huge one cannot wrap the sum into a
  // false match: with 4 staves, 2^64-1 and 5 would otherwise add up to 4.
  for (const std::uint64_t c : staffs_per_system) sum += std::min<std::uint64_t>(c, staffs.size() + 1);
  if (!staffs_per_system.empty() && sum == staffs.size()) {
    std::size_t first = 0;
    for (const std::uint64_t c : staffs_per_system) {
      // Skipping zeros keeps every range non-empty, as number_window() requires: counts 2, 0, 3
      // over 5 staves give [0, 2) and [2, 5).
      if (c == 0) continue;
      ranges.emplace_back(first, first + c);
      first += c;
    }
    return ranges;
  }
  ranges.emplace_back(0, staffs.size());
  return ranges;
}

NumberWindow number_window(const std::vector<StaffGeom>& staffs, const SystemRange& range) {
  const BarNumberThresholds& t = bar_number_thresholds();
  const StaffGeom& first = staffs[range.first];
  NumberWindow w;
  w.unit = std::max(first.unit, 1.0);
  w.left = first.left;
  // The left edge is the leftmost of all the system's staves, whereas top and unit come from its
  // first staff.
  for (std::size_t k = range.first; k < range.second; ++k) w.left = std::min(w.left, staffs[k].left);
  w.top = first.top;
  w.x0 = w.left - t.left_min_units * w.unit;
  w.x1 = w.left + t.left_max_units * w.unit;
  w.y0 = w.top - t.above_max_units * w.unit;
  w.y1 = w.top - t.above_min_units * w.unit;
  return w;
}

std::optional<std::int64_t> short_number(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 32) --b;
  // Signs and inner blanks fail the digit test below: " 12 " gives 12, "007" gives 7 and "-5"
  // gives nothing.
  if (b == a || b - a > 3) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t i = a; i < b; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace kyv::pipeline::page_text::bar_number
