/*
 * Reads the left end of a staff column by column from the page's luminance, looks in that sequence
 * for a ruled stub followed by a wide enough gap, and rebuilds the staff from the samples beyond
 * the gap. cut_incipits drives this for each staff, passing the columns on to incipit_end. The
 * index it gets back counts from the rounded min_x, so the page x must be recovered from that same
 * origin. A staff that cannot be read yields no columns, which ends as no cut.
 */
#include "staff/staves/incipits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// Rounded half away from zero, at least 0.
long long column_at(double v) {
  const double r = std::round(v);
  // The negated test sends NaN to 0 along with the negatives, and the cap below keeps the cast in
  // range.
  if (!(r > 0.0)) return 0;
  return r > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(r);
}

long long row_of(double y) {
  const double r = std::round(y);
  // A non-finite y becomes the row just above the page, since casting it would be undefined.
  if (!std::isfinite(r)) return -1;
  return static_cast<long long>(std::clamp(r, -1e15, 1e15));
}

const StaffPoint& nearest_sample(const Staff& s, double c) {
  const StaffPoint* best = &s.samples.front();
  for (const StaffPoint& p : s.samples)
    if (std::fabs(p.x - c) < std::fabs(best->x - c)) best = &p;
  return *best;
}

}  // namespace

std::vector<IncipitColumn> incipit_staff_columns(const Array3<std::uint8_t>& page, const Staff& staff) {
  std::vector<IncipitColumn> out;
  if (page.channels < 3 || page.empty() || !(staff.unit > 0.0f) || staff.samples.empty() ||
      staff.kind != StaffKind::five_line)
    return out;
  const StaffThresholds& t = staff_consts();
  const long long c0 = column_at(staff.min_x);
  // The reading stops at whichever comes first: the reach in staff units, the staff's right end or
  // the page's edge. c1 itself is not read.
  const long long c1 =
      std::min({column_at(static_cast<double>(staff.min_x) + static_cast<double>(t.incipit_reach_units) * staff.unit),
                column_at(staff.max_x), static_cast<long long>(page.cols)});
  if (c1 <= c0) return out;
  const long long reach = static_cast<long long>(std::round(t.incipit_line_reach_units * staff.unit));
  const long long rows = static_cast<long long>(page.rows);
  auto lum = [&](long long r, long long c) {
    return detail::luminance(page, static_cast<std::size_t>(r), static_cast<std::size_t>(c));
  };
  for (long long c = c0; c < c1; ++c) {
    const StaffPoint& p = nearest_sample(staff, static_cast<double>(c));
    // One sample without five ys voids the whole reading, including the columns already
    // classified.
    if (p.ys.size() != 5) return {};
    int lines_inked = 0, lines_dark_near = 0, spaces_inked = 0;
    for (float y : p.ys) {
      const long long r = row_of(y);
      for (long long rr : {r - 1, r, r + 1})
        if (rr >= 0 && rr < rows && lum(rr, c) < 128.0f) {
          ++lines_inked;
          break;
        }
      // The wider search, up to reach rows away and against the paper luminance, only decides
      // whether a line is missing here; the narrow one above decides whether it is inked where
      // expected.
      for (long long rr = r - reach; rr <= r + reach; ++rr)
        if (rr >= 0 && rr < rows && lum(rr, c) < t.incipit_paper_luminance) {
          ++lines_dark_near;
          break;
        }
    }
    for (std::size_t i = 0; i + 1 < 5; ++i) {
      const long long r = row_of((static_cast<double>(p.ys[i]) + p.ys[i + 1]) / 2.0);
      if (r >= 0 && r < rows && lum(r, c) < 128.0f) ++spaces_inked;
    }
    // Missing lines are tested first. Four or five inked lines with at most one inked space are
    // ruled; five inked lines with three inked spaces, as under a solid vertical stroke, are
    // marked.
    if (lines_dark_near < 2)
      out.push_back(IncipitColumn::broken);
    else if (lines_inked > 3 && spaces_inked < 2)
      out.push_back(IncipitColumn::ruled);
    else
      out.push_back(IncipitColumn::marked);
  }
  return out;
}

std::optional<std::size_t> incipit_end(const std::vector<IncipitColumn>& columns, float unit) {
  if (!(unit > 0.0f)) return std::nullopt;
  const StaffThresholds& t = staff_consts();
  std::size_t i = 0;
  while (i < columns.size() && columns[i] != IncipitColumn::ruled) ++i;
  if (i == columns.size()) return std::nullopt;
  // Adds up the ruled columns across narrow interruptions, whose own columns are not counted.
  std::size_t stub = 0;
  while (i < columns.size()) {
    if (columns[i] == IncipitColumn::ruled) {
      ++stub;
      ++i;
      continue;
    }
    std::size_t k = i, gap = 0;
    // The run lasts until the next ruled column, but only broken ones widen the gap: 3 marked and
    // 20 broken columns give 20.
    for (; k < columns.size() && columns[k] != IncipitColumn::ruled; ++k) gap += columns[k] == IncipitColumn::broken;
    if (static_cast<float>(gap) >= t.incipit_gap_units * unit) {
      // The first wide gap settles the answer: after a stub that is too short, or with no ruled
      // column following, later gaps are not tried.
      if (static_cast<float>(stub) >= t.incipit_stub_units * unit && k < columns.size()) return k;
      return std::nullopt;
    }
    i = k;
  }
  return std::nullopt;
}

std::vector<std::string> cut_incipits(const Array3<std::uint8_t>& page, std::vector<Staff>& staves, bool enabled) {
  std::vector<std::string> lines;
  if (!enabled) return lines;
  for (std::size_t i = 0; i < staves.size(); ++i) {
    Staff& s = staves[i];
    const auto k = incipit_end(incipit_staff_columns(page, s), s.unit);
    if (!k) continue;
    const float threshold = static_cast<float>(column_at(s.min_x)) + static_cast<float>(*k);
    std::vector<StaffPoint> kept;
    for (const StaffPoint& p : s.samples)
      if (p.x >= threshold) kept.push_back(p);
    // With fewer than two samples left the staff stays as it was.
    if (kept.size() < 2) continue;
    Staff cut(std::move(kept));
    // The new staff is built from samples alone, so its kind has to be carried over.
    cut.kind = s.kind;
    char buf[128];
    // Formatted before s is overwritten, because the message needs the old min_x and unit.
    std::snprintf(buf, sizeof buf, "incipit staff %zu: min_x %.0f -> %.0f (%.1fu)", i, s.min_x, cut.min_x,
                  (cut.min_x - s.min_x) / std::max(s.unit, 1e-6f));
    lines.emplace_back(buf);
    s = std::move(cut);
  }
  return lines;
}

}  // namespace kyv::staff
