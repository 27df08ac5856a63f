/*
 * Finds single printed lines above the page's five-line staves. The medians of those staves' units
 * and ends set the scale, and peaks of the mask's row profile between the ends become candidate
 * rows. Accepted lines collect in one OneLinePass, so a line accepted lower down can anchor or
 * pair with a higher one tested later. With a page the traced stage then works on the same pass,
 * and the staves leave sorted by min_y.
 */
#include "staff/one_line/one_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/median.hpp"
#include "staff/one_line/one_line_pass.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/staves/line_chains.hpp"
#include "staff/staves/row_profile.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

using detail::OneLinePass;

// Gaps inside the row are ignored: set columns 3, 4 and 90 give 3..90. A row outside the mask, an
// empty row and a row with one set pixel give none.
std::optional<std::pair<float, float>> mask_row_span(const Array2<std::uint8_t>& mask, std::size_t r) {
  if (r >= mask.rows || mask.cols == 0) return std::nullopt;
  const std::uint8_t* row = mask.row(r);
  std::size_t first = mask.cols, last = 0;
  for (std::size_t c = 0; c < mask.cols; ++c)
    if (row[c] != 0) {
      first = std::min(first, c);
      last = c;
    }
  if (first == mask.cols || !(last > first)) return std::nullopt;
  return std::pair<float, float>{static_cast<float>(first), static_cast<float>(last)};
}

// Takes the wider of the fragments' span and the mask row's span, the fragments' on a tie, or the
// only one there is.
std::optional<std::pair<float, float>> candidate_span(const OneLinePass& p, std::size_t r) {
  const auto fragments = fragment_line_span(p.fragments, static_cast<float>(r), p.u);
  const auto row = mask_row_span(p.mask, r);
  if (fragments && row) return row->second - row->first > fragments->second - fragments->first ? row : fragments;
  return fragments ? fragments : row;
}

// Step 4d: the candidate joins the accepted staff just below it.
void pair_with(OneLinePass& p, std::size_t a, std::size_t r) {
  const float y = static_cast<float>(r);
  const auto span = candidate_span(p, r);
  if (!span) return;
  const Staff& A = p.accepted[a].staff;
  const float least = staff_consts().one_line_min_width_ratio * (A.max_x - A.min_x);
  // The shared width is measured against the accepted staff's width, not the candidate's. The
  // negated comparison also turns NaN away.
  if (!(std::min(A.max_x, span->second) - std::max(A.min_x, span->first) >= least)) return;
  const float printed = A.printed_line_y();
  const float mid = (printed + y) / 2.0f;
  // The staff moves midway between the two printed lines and covers both spans: lines at 200 and
  // 180 give one staff at 190.
  auto paired = one_line_staff_at(mid, std::min(A.min_x, span->first), std::max(A.max_x, span->second), p.u);
  if (!paired) return;
  p.accepted[a].staff = std::move(*paired);
  detail::move_log_key(p.log, printed, mid, y);
}

void candidate_stage(OneLinePass& p) {
  const StaffThresholds& t = staff_consts();
  const float u = p.u;
  std::vector<std::size_t> rows = p.candidate_rows;
  // Bottom rows come first, because a line hangs from something below it: lower lines must already
  // be accepted when a higher row looks for its anchor or partner.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (std::size_t r : rows) {
    const float y = static_cast<float>(r);
    // Every other candidate row counts, even one that is rejected itself, so two peaks too close
    // together drop each other. d > 0 keeps the row from being compared with itself.
    const bool lone_fails = std::any_of(rows.begin(), rows.end(), [&](std::size_t q) {
      const float d = std::fabs(static_cast<float>(q) - y);
      return d > 0.0f && d <= t.one_line_lone_units * u;
    });
    if (lone_fails) continue;
    bool on_line = false, in_zone = false;
    for (const Staff& s : p.staffs) {
      if (!detail::is_five_line(s) || s.samples.empty() || s.samples.front().ys.empty()) continue;
      const auto& ys = s.samples.front().ys;
      for (float ly : ys) on_line = on_line || std::fabs(ly - y) <= u / 2.0f;
      // Judged at the staff's first sample alone. With u = 10 and lines from 100 to 140, rows 60
      // to 180 are dropped.
      in_zone = in_zone || (ys.front() - 4.0f * u <= y && y <= ys.back() + 4.0f * u);
    }
    if (on_line || in_zone) continue;
    if (p.perc_reach) {
      std::optional<std::size_t> pair;
      // The first accepted staff in range is taken, in order of acceptance. A row with a partner
      // is used up here even when pair_with leaves that staff unchanged, so it never becomes a
      // staff of its own.
      for (std::size_t a = 0; a < p.accepted.size() && !pair; ++a) {
        const float d = p.accepted[a].staff.printed_line_y() - y;
        if (d > 0.0f && d <= t.one_line_pair_units * u) pair = a;
      }
      if (pair) {
        pair_with(p, *pair, r);
        continue;
      }
    }
    const float reach = p.reach_units() * u;
    const Staff* anchor = nullptr;
    float best = 0.0f;
    bool chain = false;
    for (const Staff& s : p.staffs) {
      if (!detail::is_five_line(s)) continue;
      const float d = s.min_y - y;
      // Distance runs from the row down to the staff's top, so staves above give a negative d and
      // drop out. At u = 10 the staff must start more than 40 px below.
      if (d > 4.0f * u && d <= reach && (!anchor || d < best)) {
        anchor = &s;
        best = d;
      }
    }
    for (const detail::AcceptedLine& a : p.accepted) {
      const float d = a.staff.printed_line_y() - y;
      // A one-line staff replaces the anchor found so far only when it is strictly nearer. chain
      // affects nothing but the text of the log line.
      if (d >= t.one_line_chain_min_units * u && d <= reach && (!anchor || d < best)) {
        anchor = &a.staff;
        best = d;
        chain = true;
      }
    }
    if (!anchor) continue;
    const auto span = candidate_span(p, r);
    if (!span) continue;
    if (!detail::fits_anchor(span->first, span->second, anchor->min_x, anchor->max_x, u)) continue;
    if (p.page && dark_pixels_around(*p.page, y, span->first, span->second, u) < p.page_ink_floor()) continue;
    auto staff = one_line_staff_at(y, span->first, span->second, u);
    if (!staff) continue;
    if (p.perc_debug) p.log.push_back({y, perc_candidate_line(chain, p.staffs, y, span->first, span->second, u)});
    // anchor may point into p.accepted, and this push can move the elements, so anchor must not be
    // read after it.
    p.accepted.push_back({std::move(*staff), std::nullopt});
  }
}

}  // namespace

float median(std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  std::sort(values.begin(), values.end());
  return static_cast<float>(middle_median(values));
}

// The row function ignores its column, which makes the staff level from end to end.
std::optional<Staff> one_line_staff_at(float y, float x0, float x1, float unit) {
  return detail::one_line_staff_along(x0, x1, unit, [y](std::int64_t) { return y; });
}

std::optional<std::pair<float, float>> fragment_line_span(const std::vector<RotatedBoundingBox>& fragments, float y,
                                                          float unit) {
  std::vector<const RotatedBoundingBox*> near;
  for (const RotatedBoundingBox& f : fragments)
    if (std::fabs(f.cy - y) <= unit / 2.0f) near.push_back(&f);
  if (near.empty()) return std::nullopt;
  const std::vector<StaffLineSegment> lines = connect_staff_lines(std::move(near), unit);
  const StaffLineSegment* longest = nullptr;
  // The strict comparison keeps the first of equally long lines.
  for (const StaffLineSegment& l : lines)
    if (!longest || l.max_x - l.min_x > longest->max_x - longest->min_x) longest = &l;
  if (!longest) return std::nullopt;
  return std::pair<float, float>{longest->min_x, longest->max_x};
}

int dark_pixels_around(const Array3<std::uint8_t>& page, float y, float x0, float x1, float unit) {
  // A page without three channels has no luminance to read.
  if (!detail::colour_page(page)) return 0;
  // Both ends are truncated and included: 12.7 to 40.9 reads columns 12 to 40. A page without
  // columns gives last = -1 and leaves at the next test.
  const double first = std::trunc(std::max(0.0, static_cast<double>(x0)));
  const double last = std::trunc(std::min(static_cast<double>(page.cols) - 1.0, static_cast<double>(x1)));
  if (!(first <= last)) return 0;
  // A unit of 9 gives 14 rows each way, 29 in all before the page's edges cut the band. The limits
  // of 1e9 and 1e12 keep the conversions to long long in range.
  const double hh = std::ceil(1.5 * static_cast<double>(unit));
  const long long h = hh > 0.0 ? static_cast<long long>(std::min(hh, 1e9)) : 0;
  const double ry = std::round(static_cast<double>(y));
  if (!std::isfinite(ry)) return 0;
  const long long centre = static_cast<long long>(std::clamp(ry, -1e12, 1e12));
  int dark = 0;
  const long long r0 = std::max(0LL, centre - h);
  const long long r1 = std::min(static_cast<long long>(page.rows) - 1, centre + h);
  for (long long r = r0; r <= r1; ++r)
    for (auto c = static_cast<std::size_t>(first); c <= static_cast<std::size_t>(last); ++c)
      dark += detail::luminance(page, static_cast<std::size_t>(r), c) < 128.0f;
  return dark;
}

// nearest_five is chosen by distance to min_y in either direction, so it can name a staff above
// the row and need not be the anchor. It reads -1.0 when there is no five-line staff.
std::string perc_candidate_line(bool chain, const std::vector<Staff>& staffs, float y, float x0, float x1, float unit) {
  const Staff* nearest = nullptr;
  for (const Staff& s : staffs)
    if (detail::is_five_line(s) && (!nearest || std::fabs(s.min_y - y) < std::fabs(nearest->min_y - y))) nearest = &s;
  char buf[256];
  std::snprintf(buf, sizeof buf, "perc: y=%.1f x=%.0f..%.0f unit=%.2f anchor=%s nearest_five=%.1f", y, x0, x1, unit,
                chain ? "chain" : "five", nearest ? nearest->min_y : -1.0f);
  return buf;
}

OneLineStaffs detect_one_line_staffs(const Array2<std::uint8_t>& mask, const std::vector<Staff>& staffs,
                                     const std::vector<RotatedBoundingBox>& fragments, const Array3<std::uint8_t>* page,
                                     bool perc_debug, bool perc_reach) {
  OneLineStaffs out;
  std::vector<float> units, lefts, rights;
  for (const Staff& s : staffs)
    if (detail::is_five_line(s)) {
      units.push_back(s.unit);
      lefts.push_back(s.min_x);
      rights.push_back(s.max_x);
    }
  const float u = median(units);
  // Without a five-line staff the median is 0 and the pass ends here with no staves, since every
  // distance is measured in this unit.
  if (!(u > 0.0f) || !std::isfinite(u)) return out;
  const float left = median(lefts), right = median(rights);
  if (!(right - left > 0.0f)) return out;

  OneLinePass pass{mask, staffs, fragments, page, perc_debug, perc_reach, u, (left + right) / 2.0f, {}, {}, {}};
  // Columns between the medians of the staves' ends.
  pass.candidate_rows = row_profile_peaks(mask, static_cast<std::size_t>(std::max(0.0f, left)),
                                          static_cast<std::size_t>(std::max(0.0f, right)), u);
  candidate_stage(pass);
  if (page) detail::run_traced_stage(pass);

  std::stable_sort(
      pass.accepted.begin(), pass.accepted.end(),
      [](const detail::AcceptedLine& a, const detail::AcceptedLine& b) { return a.staff.min_y < b.staff.min_y; });
  for (detail::AcceptedLine& a : pass.accepted) out.staffs.push_back(std::move(a.staff));
  if (perc_debug) {
    // Pairing can change an entry's key after it was logged, so the order is settled only now.
    std::stable_sort(pass.log.begin(), pass.log.end(),
                     [](const detail::PercLogEntry& a, const detail::PercLogEntry& b) { return a.key < b.key; });
    for (detail::PercLogEntry& e : pass.log) out.log_lines.push_back(std::move(e.text));
  }
  return out;
}

}  // namespace kyv::staff
