// The traced stage of the one-line staff pass: lines followed column by
// column through the mask and the page's ink, hung from the staff below them
// where the system's opening bar line joins the two.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/median.hpp"
#include "staff/one_line/one_line.hpp"
#include "staff/one_line/one_line_pass.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

using detail::OneLinePass;

// Coordinates are signed so that callers can probe past an edge, such as row - 1 at row 0;
// anything off the mask reads as no ink.
bool inked(const Array2<std::uint8_t>& mask, long long r, long long c) {
  return r >= 0 && c >= 0 && r < static_cast<long long>(mask.rows) && c < static_cast<long long>(mask.cols) &&
         mask.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) != 0;
}

// A non-finite value becomes 0, and the clamp keeps the cast within the range of long long, where
// it would otherwise be undefined.
long long round_ll(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r)) return 0;
  return static_cast<long long>(std::clamp(r, -1e15, 1e15));
}

// A point (x, y) lies in a five-line staff's ledger zone, the staff's x
// extent widened by the zone slack.
bool in_staff_zone(const OneLinePass& p, float x, float y) {
  const float slack = staff_consts().one_line_track_zone_slack_units * p.u;
  for (const Staff& s : p.staffs) {
    if (!detail::is_five_line(s) || s.samples.empty() || s.samples.front().ys.empty()) continue;
    if (!(s.min_x - slack <= x && x <= s.max_x + slack)) continue;
    const StaffPoint& n = detail::nearest_sample(s, x);
    if (n.ys.empty()) continue;
    // With u = 10, a top line at 200 and a bottom line at 240, the zone runs from 160 to 280, both
    // ends included.
    const float top = n.ys.front() - 4.0f * p.u;
    const float bottom = detail::line_of(n, s.samples.front().ys.size() - 1) + 4.0f * p.u;
    if (top <= y && y <= bottom) return true;
  }
  return false;
}

struct Seed {
  std::size_t row = 0, col = 0;
};

// Row seeds come before fragment seeds, and that order matters: run_traced_stage drops a seed that
// lies on a trace an earlier seed has made.
std::vector<Seed> seeds_of(const OneLinePass& p) {
  const StaffThresholds& t = staff_consts();
  const Array2<std::uint8_t>& mask = p.mask;
  std::vector<Seed> seeds;
  for (std::size_t r : p.candidate_rows) {
    if (r >= mask.rows || mask.cols == 0) continue;
    std::vector<std::size_t> cols;
    for (std::size_t c = 0; c < mask.cols; ++c)
      if (mask.at(r, c) != 0) cols.push_back(c);
    // The list holds only inked columns, so its upper median is a column with ink, which the
    // middle of the row's extent need not be. A row without ink gives no seed.
    if (const std::optional<std::size_t> middle = upper_median(std::move(cols))) seeds.push_back({r, *middle});
  }
  for (const RotatedBoundingBox& f : p.fragments) {
    if (!(std::max(f.width, f.height) >= t.one_line_track_seed_units * p.u)) continue;
    const long long col = round_ll(f.cx), row = round_ll(f.cy);
    if (col < 0 || row < 0 || col >= static_cast<long long>(mask.cols)) continue;
    // A fragment's centre can miss its own ink, so the nearest inked row within 3 is taken, the
    // upper one on a tie: for centre row 50 with ink at 48 and 52 the seed is row 48.
    for (long long d : {0LL, -1LL, 1LL, -2LL, 2LL, -3LL, 3LL})
      if (inked(mask, row + d, col)) {
        seeds.push_back({static_cast<std::size_t>(row + d), static_cast<std::size_t>(col)});
        break;
      }
  }
  return seeds;
}

// A pixel counts when it is dark, or when it is darker than both neighbours at the given offset by
// more than the ridge levels, which catches faint thin lines. A row offset finds horizontal lines,
// a column offset vertical ones. With levels of 20, a pixel of 180 between 210 and 205 passes,
// since it is below both 190 and 185.
bool ink_or_ridge(const Array3<std::uint8_t>& page, long long r, long long c, long long ridge_r, long long ridge_c) {
  const float levels = staff_consts().one_line_track_ridge_levels;
  const float v = detail::luminance_or_paper(page, r, c);
  if (v < 128.0f) return true;
  return v < detail::luminance_or_paper(page, r - ridge_r, c - ridge_c) - levels &&
         v < detail::luminance_or_paper(page, r + ridge_r, c + ridge_c) - levels;
}

// The nine differences other - trace across [from, from + width].
float median_difference(const LineTrace& t, const LineTrace& other, float from, float width) {
  std::vector<float> d;
  for (int m = 0; m <= 8; ++m) {
    const float x = from + width * static_cast<float>(m) * 0.125f;
    d.push_back(traced_y(other, x) - traced_y(t, x));
  }
  return median(d);
}

// Another trace at least half as long runs parallel within
// one_line_lone_units: T is one line of a many-line staff.
bool has_twin(const LineTrace& t, const std::vector<LineTrace>& traces, std::size_t self, float u) {
  const float len = t.max_x - t.min_x;
  for (std::size_t i = 0; i < traces.size(); ++i) {
    if (i == self) continue;
    const LineTrace& l = traces[i];
    if (!(l.max_x - l.min_x >= len / 2.0f)) continue;
    const float from = std::max(l.min_x, t.min_x);
    const float overlap = std::min(l.max_x, t.max_x) - from;
    if (!(overlap >= 2.0f * u)) continue;
    const float m = median_difference(t, l, from, overlap);
    // A median of exactly 0 means that the two traces coincide, so it is not counted as a
    // neighbouring line.
    if (m != 0.0f && std::fabs(m) <= staff_consts().one_line_lone_units * u) return true;
  }
  return false;
}

// The staff a trace hangs from: its x extent, the gap d in pixels, and bar, which is 1 within
// reach_units() and 2 when only the longer bar reach covers the gap. chain marks an accepted
// one-line staff as the anchor.
struct Anchor {
  bool chain = false;
  float x0 = 0.0f, x1 = 0.0f;
  float d = 0.0f;
  int bar = 1;
};

void consider_anchor(const OneLinePass& p, const LineTrace& t, const Staff& s, std::size_t line, bool chain,
                     bool strict, float minimum, std::optional<Anchor>& best) {
  const StaffThresholds& c = staff_consts();
  const auto d = trace_gap_to_staff(t, s, line, p.u);
  if (!d) return;
  // Only a strictly smaller gap replaces the best, so on a tie the staff considered first stays.
  if (best && *d >= best->d) return;
  const float y0 = traced_y(t, t.min_x);
  const StaffPoint& n = detail::nearest_sample(s, t.min_x);
  if (n.ys.empty()) return;
  const float y = detail::line_of(n, line);
  // run_traced_stage returns early on a null page, so the pointer is set here.
  const Array3<std::uint8_t>& page = *p.page;
  if (!(y > y0) || page.channels < 3) return;

  // The bar line is looked for in a column window around the trace's left end, cut off at the
  // page's edges.
  const double left = std::trunc(static_cast<double>(t.min_x) - p.u * c.one_line_bar_window_left_units);
  const long long w0 = left < 1.0 ? 0 : static_cast<long long>(left);
  const long long w1 = std::min(
      static_cast<long long>(std::trunc(static_cast<double>(t.min_x) + p.u * c.one_line_bar_window_right_units)),
      static_cast<long long>(page.cols) - 1);
  const long long ridge = c.one_line_track_ridge_rows;
  std::size_t seen = 0, with_ink = 0;
  for (auto r = static_cast<long long>(std::trunc(y0)); r <= static_cast<long long>(std::trunc(y)); ++r) {
    if (r < 0 || r >= static_cast<long long>(page.rows)) continue;
    ++seen;
    bool any = false;
    // The ridge offset is in columns here, so a faint vertical stroke passes by being darker than
    // the paper to its left and right.
    for (long long col = w0; col <= w1 && !any; ++col) any = ink_or_ridge(page, r, col, 0, ridge);
    with_ink += any;
  }
  // Rows off the page are left out of the share. With a share of 0.9 and 60 rows on the page, at
  // least 54 must show ink somewhere in the window.
  if (seen == 0 || static_cast<float>(with_ink) < c.one_line_bar_ink_share * static_cast<float>(seen)) return;
  if (strict ? !(*d > minimum) : !(*d >= minimum)) return;
  int bar = 0;
  if (*d <= p.reach_units() * p.u)
    bar = 1;
  else if (*d <= c.one_line_bar_reach_units * p.u)
    bar = 2;
  else
    return;
  best = Anchor{chain, s.min_x, s.max_x, *d, bar};
}

int trace_page_ink(const Array3<std::uint8_t>& page, const LineTrace& t, float u) {
  if (!detail::colour_page(page)) return 0;
  // With u = 10 this is 15, so each column counts the dark pixels of up to 31 rows centred on the
  // trace, marks standing on the line included.
  const long long h = static_cast<long long>(std::max(0.0, std::ceil(1.5 * static_cast<double>(u))));
  int dark = 0;
  for (auto c = static_cast<long long>(std::trunc(t.min_x)); c <= static_cast<long long>(std::trunc(t.max_x)); ++c) {
    if (c < 0 || c >= static_cast<long long>(page.cols)) continue;
    const auto y = static_cast<long long>(std::trunc(traced_y(t, static_cast<float>(c))));
    for (long long r = std::max(0LL, y - h); r <= std::min(static_cast<long long>(page.rows) - 1, y + h); ++r)
      dark += detail::luminance(page, static_cast<std::size_t>(r), static_cast<std::size_t>(c)) < 128.0f;
  }
  return dark;
}

std::string traced_log_line(const OneLinePass& p, const LineTrace& t, const Anchor& a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "perc: y=%.1f x=%.0f..%.0f unit=%.2f anchor=%s%s traced rows=%.0f..%.0f dist=%.1f",
                traced_y(t, p.middle_x), t.min_x, t.max_x, p.u, a.chain ? "chain" : "five", a.bar == 2 ? "+bar" : "",
                traced_y(t, t.min_x), traced_y(t, t.max_x), a.d / p.u);
  return buf;
}

// The midline of two traces over their joint extent.
LineTrace midline(const LineTrace& a, const LineTrace& b) {
  LineTrace m;
  m.min_x = std::min(a.min_x, b.min_x);
  m.max_x = std::max(a.max_x, b.max_x);
  m.ys.assign(std::max(a.ys.size(), b.ys.size()), -1.0f);
  // Where only one trace runs, traced_y gives the other's nearest known y, so the midline goes on
  // there as an average with that end value.
  for (auto x = static_cast<long long>(std::trunc(m.min_x)); x <= static_cast<long long>(std::trunc(m.max_x)); ++x)
    if (x >= 0 && x < static_cast<long long>(m.ys.size()))
      m.ys[static_cast<std::size_t>(x)] =
          (traced_y(a, static_cast<float>(x)) + traced_y(b, static_cast<float>(x))) / 2.0f;
  return m;
}

// Step 6c: false when the trace is an accepted staff again (and, lying just
// above a traced one, rebuilds it on the midline of the two).
bool clear_of_accepted(OneLinePass& p, const LineTrace& t) {
  const StaffThresholds& c = staff_consts();
  for (detail::AcceptedLine& a : p.accepted) {
    // Index 2 is the printed line, because one_line_staff_along puts it in the middle of the five.
    // A positive gap means that the accepted staff lies below the trace.
    const auto d = trace_gap_to_staff(t, a.staff, 2, p.u);
    if (!d) continue;
    if (!p.perc_reach) {
      if (std::fabs(*d) < c.one_line_chain_min_units * p.u) return false;
      continue;
    }
    if (std::fabs(*d) > c.one_line_pair_units * p.u) continue;
    if (*d > 0.0f && a.trace) {
      const LineTrace& r = *a.trace;
      const float overlap = std::min(t.max_x, r.max_x) - std::max(t.min_x, r.min_x);
      if (overlap >= c.one_line_min_width_ratio * (r.max_x - r.min_x)) {
        LineTrace m = midline(t, r);
        if (auto s = one_line_staff_from_trace(m, p.u)) {
          // The log entry is found by the staff's old printed y, so its key has to move before the
          // staff is replaced.
          detail::move_log_key(p.log, a.staff.printed_line_y(), s->printed_line_y(), traced_y(t, p.middle_x));
          a.staff = std::move(*s);
          a.trace = std::move(m);
        }
      }
    }
    // A trace this close is refused whether or not the rebuild took place; at most it lives on in
    // the midline. If no staff can be made from that midline, the accepted one stays as it was.
    return false;
  }
  return true;
}

bool probes_in_zone(const OneLinePass& p, const LineTrace& t) {
  int inside = 0;
  for (int k = 0; k <= 8; ++k) {
    const float x = t.min_x + (t.max_x - t.min_x) * static_cast<float>(k) * 0.125f;
    inside += in_staff_zone(p, x, traced_y(t, x));
  }
  // Two of the nine probes may fall in a ledger zone; the third rules the trace out.
  return inside > 2;
}

void ask_trace(OneLinePass& p, const std::vector<LineTrace>& traces, std::size_t i) {
  const StaffThresholds& c = staff_consts();
  const LineTrace& t = traces[i];
  if (probes_in_zone(p, t) || has_twin(t, traces, i, p.u)) return;
  if (!clear_of_accepted(p, t)) return;
  std::optional<Anchor> best;
  // Five-line staffs are measured to their top line and must be more than 4 units away. Accepted
  // one-line staffs are measured to their printed line and may sit exactly at the chain minimum.
  for (const Staff& s : p.staffs)
    if (detail::is_five_line(s) && !s.samples.empty() && !s.samples.front().ys.empty())
      consider_anchor(p, t, s, 0, false, true, 4.0f * p.u, best);
  for (const detail::AcceptedLine& a : p.accepted)
    consider_anchor(p, t, a.staff, 2, true, false, c.one_line_chain_min_units * p.u, best);
  // Only the nearest qualifying anchor is tested for fit; when it fails, a farther one is not
  // tried.
  if (!best || !detail::fits_anchor(t.min_x, t.max_x, best->x0, best->x1, p.u)) return;
  if (trace_page_ink(*p.page, t, p.u) < p.page_ink_floor()) return;
  auto s = one_line_staff_from_trace(t, p.u);
  if (!s) return;
  if (p.perc_debug) p.log.push_back({s->printed_line_y(), traced_log_line(p, t, *best)});
  p.accepted.push_back({std::move(*s), t});
}

}  // namespace

// Columns without a line hold -1, so the search widens from x to the nearest column with a y, the
// left one on a tie: with only columns 10 and 14 traced, x = 12 gives column 10's y. The result is
// -1 only when no column has one.
float traced_y(const LineTrace& t, float x) {
  const auto n = static_cast<long long>(t.ys.size());
  if (n == 0) return -1.0f;
  const long long c = std::clamp(round_ll(x), 0LL, n - 1);
  for (long long k = 0; k < n; ++k) {
    for (long long at : {c - k, c + k}) {
      if (at < 0 || at >= n) continue;
      if (t.ys[static_cast<std::size_t>(at)] >= 0.0f) return t.ys[static_cast<std::size_t>(at)];
      if (k == 0) break;
    }
  }
  return -1.0f;
}

std::optional<LineTrace> trace_from_seed(const Array2<std::uint8_t>& mask, std::size_t row, std::size_t col,
                                         float unit) {
  const StaffThresholds& c = staff_consts();
  if (row >= mask.rows || col >= mask.cols) return std::nullopt;
  LineTrace t;
  // One entry per mask column, which lets run_traced_stage index ys by a seed's column directly.
  t.ys.assign(mask.cols, -1.0f);
  t.ys[col] = static_cast<float>(row);
  const auto max_misses = static_cast<long long>(std::trunc(unit * c.one_line_track_gap_units));
  const long long thick = c.one_line_track_thick_rows;
  // Each walk starts again from the seed's row, so the left half does not depend on where the
  // right half ended.
  auto walk = [&](long long step) {
    long long y = static_cast<long long>(row), misses = 0;
    for (long long x = static_cast<long long>(col) + step; x >= 0 && x < static_cast<long long>(mask.cols); x += step) {
      long long f = -1;
      for (long long d : {0LL, -1LL, 1LL})
        if (inked(mask, y + d, x)) {
          f = y + d;
          break;
        }
      // A column without ink keeps its -1 and leaves y unchanged. With max_misses = 3, three blank
      // columns in a row are bridged and a fourth ends the walk.
      if (f < 0) {
        if (misses >= max_misses) return;
        ++misses;
        continue;
      }
      long long top = f, bottom = f;
      while (f - top < thick && inked(mask, top - 1, x)) --top;
      while (bottom - f < thick && inked(mask, bottom + 1, x)) ++bottom;
      const long long mid = (top + bottom) / 2;
      // The trace moves at most one row per column towards the middle of the ink run, so a thick
      // mark crossing the line cannot pull it away at once. With y = 100, a run of rows 100 to 104
      // and thick of at least 4, mid is 102 and y becomes 101.
      y += (mid > y) - (mid < y);
      t.ys[static_cast<std::size_t>(x)] = static_cast<float>(y);
      misses = 0;
    }
  };
  walk(1);
  walk(-1);
  bool any = false;
  for (std::size_t x = 0; x < t.ys.size(); ++x) {
    if (t.ys[x] < 0.0f) continue;
    if (!any) t.min_x = static_cast<float>(x);
    t.max_x = static_cast<float>(x);
    any = true;
  }
  if (!(t.min_x < t.max_x)) return std::nullopt;
  return t;
}

// Carries a trace on from column start through the page's ink, writing ys as it goes, and returns
// the last column that had ink, or start if there was none. The start column must already have a
// y, and page columns must match those of the trace, which is why the caller checks that the sizes
// agree.
int follow_ink(LineTrace& t, const Array3<std::uint8_t>& page, int start, int step, int max_misses) {
  const auto n = static_cast<long long>(t.ys.size());
  if (start < 0 || start >= n || !detail::colour_page(page)) return start;
  long long y = static_cast<long long>(std::trunc(t.ys[static_cast<std::size_t>(start)]));
  const long long ridge = staff_consts().one_line_track_ridge_rows;
  int result = start, misses = 0;
  for (long long c = static_cast<long long>(start) + step; c >= 0 && c < n; c += step) {
    bool found = false;
    for (long long off : {0LL, -1LL, 1LL, -2LL, 2LL}) {
      if (!ink_or_ridge(page, y + off, c, ridge, 0)) continue;
      // Ink is accepted up to two rows away, but y follows by one row only, which keeps the slope
      // gentle.
      y += (off > 0) - (off < 0);
      t.ys[static_cast<std::size_t>(c)] = static_cast<float>(y);
      result = static_cast<int>(c);
      misses = 0;
      found = true;
      break;
    }
    if (found) continue;
    if (misses >= max_misses) break;
    ++misses;
  }
  return result;
}

// The median gap from the trace down to the given staff line, positive when the staff lies lower.
// Nine probes at eighths of the shared extent keep a few local wobbles from deciding it. There is
// no answer when the two share less than 2 units of width.
std::optional<float> trace_gap_to_staff(const LineTrace& t, const Staff& s, std::size_t line, float unit) {
  if (s.samples.empty()) return std::nullopt;
  const float b = std::max(t.min_x, s.min_x);
  const float w = std::min(s.max_x, t.max_x) - b;
  if (!(w >= 2.0f * unit)) return std::nullopt;
  std::vector<float> d;
  for (int i = 0; i <= 8; ++i) {
    const float x = b + w * static_cast<float>(i) * 0.125f;
    const StaffPoint& n = detail::nearest_sample(s, x);
    if (n.ys.empty()) return std::nullopt;
    d.push_back(detail::line_of(n, line) - traced_y(t, x));
  }
  return median(d);
}

std::optional<Staff> one_line_staff_from_trace(const LineTrace& t, float unit) {
  const auto h = static_cast<long long>(std::trunc(unit));
  return detail::one_line_staff_along(t.min_x, t.max_x, unit, [&](std::int64_t x) {
    std::vector<float> around;
    // With unit = 10 each sample is the median of 11 trace values from x - 10 to x + 10, so a
    // short jump in the trace does not reach the staff.
    for (long long i = -h; i <= h; i += 2) around.push_back(traced_y(t, static_cast<float>(x + i)));
    return median(around);
  });
}

namespace detail {

void run_traced_stage(OneLinePass& p) {
  if (!p.page) return;
  const StaffThresholds& c = staff_consts();
  const Array3<std::uint8_t>& page = *p.page;
  const bool same_size = page.rows == p.mask.rows && page.cols == p.mask.cols;
  const bool extend = same_size && colour_page(page);
  const int ink_gap = static_cast<int>(std::trunc(p.u * c.one_line_track_ink_gap_units));

  std::vector<LineTrace> traces;
  for (const Seed& seed : seeds_of(p)) {
    if (in_staff_zone(p, static_cast<float>(seed.col), static_cast<float>(seed.row))) continue;
    const bool on_trace = std::any_of(traces.begin(), traces.end(), [&](const LineTrace& t) {
      // A seed within 2 rows of a trace already made would only follow the same line again.
      const float y = t.ys[seed.col];
      return y >= 0.0f && std::fabs(y - static_cast<float>(seed.row)) <= 2.0f;
    });
    if (on_trace || !inked(p.mask, static_cast<long long>(seed.row), static_cast<long long>(seed.col))) continue;
    auto t = trace_from_seed(p.mask, seed.row, seed.col, p.u);
    if (!t) continue;
    if (extend) {
      t->min_x = static_cast<float>(follow_ink(*t, page, static_cast<int>(t->min_x), -1, ink_gap));
      t->max_x = static_cast<float>(follow_ink(*t, page, static_cast<int>(t->max_x), 1, ink_gap));
    }
    traces.push_back(std::move(*t));
  }

  // Shorter traces are not asked themselves but stay in traces, where has_twin can still count
  // them as parallel lines.
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < traces.size(); ++i)
    if (traces[i].max_x - traces[i].min_x >= c.one_line_track_min_units * p.u) asked.push_back(i);
  // The lowest trace goes first, so that a one-line staff accepted below can serve as the chain
  // anchor for the next one above it.
  std::stable_sort(asked.begin(), asked.end(), [&](std::size_t a, std::size_t b) {
    return traced_y(traces[a], p.middle_x) > traced_y(traces[b], p.middle_x);
  });
  for (std::size_t i : asked) ask_trace(p, traces, i);
}

}  // namespace detail
}  // namespace kyv::staff
