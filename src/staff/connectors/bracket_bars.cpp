/*
 * Finds hooked vertical bars by narrowing from columns to bars to bar ends. The longest ink run of
 * each column is taken first, neighbouring columns with tall, overlapping runs are joined into a
 * bar, and the bar is then followed row by row to its true top and bottom. A flood through short
 * ink at each end measures the hook, and a bar counts only when both ends reach far enough right.
 * Thresholds in staff units are scaled by u throughout.
 */
#include "staff/connectors/bracket_bars.hpp"

#include <algorithm>
#include <vector>

#include "staff/connectors/connector_ink.hpp"
#include "staff/connectors/connector_shape.hpp"

namespace kyv::staff {
namespace {

using detail::connector_ink;

// A length of 0 stands for a column without ink.
struct ColumnRun {
  std::size_t length = 0, first = 0, end = 0;  // rows, end exclusive
};

// The longest ink run of column c within rows [r0, r1); the upper of equals.
ColumnRun longest_run(const Array3<std::uint8_t>& page, std::size_t c, std::size_t r0, std::size_t r1) {
  ColumnRun best;
  for (std::size_t r = r0; r < r1;) {
    if (!connector_ink(page, r, c)) {
      ++r;
      continue;
    }
    std::size_t end = r;
    while (end < r1 && connector_ink(page, end, c)) ++end;
    if (end - r > best.length) best = ColumnRun{end - r, r, end};
    r = end;
  }
  return best;
}

// Shared rows of two runs, negative when they lie apart: rows 10 to 20 and 25 to 40 give -5. The
// subtraction is signed because an unsigned one would wrap to a huge overlap.
long long run_overlap(const ColumnRun& a, const ColumnRun& b) {
  return static_cast<long long>(std::min(a.end, b.end)) - static_cast<long long>(std::max(a.first, b.first));
}

// The hooked bar among columns [first, first + runs.size()), or none.
std::optional<TracedBar> trace_bar(const Array3<std::uint8_t>& page, std::size_t first,
                                   const std::vector<ColumnRun>& runs, float min_run, float u) {
  const ConnectorShape& k = connector_shape();
  const std::size_t w = runs.size();
  std::size_t sum = 0, lo = runs.front().first, hi = runs.front().end;
  for (const ColumnRun& r : runs) {
    sum += r.length;
    lo = std::min(lo, r.first);
    hi = std::max(hi, r.end);
  }
  // A row is the bar's when about a third of its thickness is ink there.
  const std::size_t span = std::max<std::size_t>(1, hi - lo);
  // Mean ink per row over the rows the runs span, rounded to nearest and at least 1.
  const std::size_t fill = std::max<std::size_t>(1, (sum + span / 2) / span);
  const std::size_t third = (w + 2) / 3;
  // A leaning bar fills few of its columns in any one row, so the demand follows the fill when
  // that is small. Six upright columns of 100 rows give fill 6 and need 2; twelve columns of 50
  // rows spread over 200 give fill 3, below the third of 4, and need 1.
  const std::size_t need = fill < third ? (fill + 2) / 3 : third;
  auto belongs = [&](std::size_t r) {
    std::size_t n = 0;
    for (std::size_t c = first; c < first + w; ++c) n += connector_ink(page, r, c) ? 1 : 0;
    return n >= need;
  };

  const float gap = k.bar_trace_gap_units * u;
  const std::size_t mid = (runs.front().first + runs.front().end) / 2;
  std::size_t top = mid, bottom = mid;
  // The walk is bounded by the page and not by the caller's rectangle, so a bar may end outside
  // it. Breaks are crossed as long as the next row of the bar lies within gap: with top at 100 and
  // a gap of 3, rows 99 to 97 are tried and 96 stops the walk.
  for (std::size_t r = mid; r-- > 0;) {
    if (static_cast<float>(top - r) > gap) break;
    if (belongs(r)) top = r;
  }
  for (std::size_t r = mid + 1; r < page.rows; ++r) {
    if (static_cast<float>(r - bottom) > gap) break;
    if (belongs(r)) bottom = r;
  }

  // Where the hook is measured from: right of the last column whose run
  // reaches the end within the gap.
  auto reference = [&](std::size_t end_row) {
    // Stays at the bar's right edge when no column qualifies. Columns to the right whose runs stop
    // short of the end do not move it, so hook ink above or below them adds to the reach.
    std::size_t ref = first + w;
    for (std::size_t i = 0; i < w; ++i) {
      const ColumnRun& r = runs[i];
      const float row = static_cast<float>(end_row);
      if (static_cast<float>(r.length) >= min_run && static_cast<float>(r.first) <= row + gap &&
          row <= static_cast<float>(r.end) + gap)
        ref = first + i + 1;
    }
    return ref;
  };
  const std::optional<float> up = hook_reach(page, top, true, first, first + w, reference(top), u);
  if (!up || *up < k.hook_reach_units) return std::nullopt;
  const std::optional<float> down = hook_reach(page, bottom, false, first, first + w, reference(bottom), u);
  if (!down || *down < k.hook_reach_units) return std::nullopt;
  // The bottom row belongs to the bar, hence the added 1 for an exclusive end.
  return TracedBar{static_cast<float>(first), static_cast<float>(first + w), static_cast<float>(top),
                   static_cast<float>(bottom + 1)};
}

}  // namespace

std::vector<TracedBar> trace_bracket_bars(const Array3<std::uint8_t>& page, bool any_render, float left, float right,
                                          float top, float bottom, float u) {
  // Written as a negation so that a unit that is not a number is refused too.
  if (!(u > 0.0f) || !detail::colour_page(page)) return {};
  const ConnectorShape& k = connector_shape();
  const std::size_t c0 = detail::page_bound(left, page.cols), c1 = detail::page_bound(right, page.cols);
  const std::size_t r0 = detail::page_bound(top, page.rows), r1 = detail::page_bound(bottom, page.rows);
  if (c0 >= c1 || r0 >= r1) return {};
  std::vector<ColumnRun> runs(c1 - c0);
  for (std::size_t c = c0; c < c1; ++c) runs[c - c0] = longest_run(page, c, r0, r1);

  const float min_run = k.min_stroke_height_units * u;
  auto tall = [&](const ColumnRun& r) { return static_cast<float>(r.length) >= min_run; };
  std::vector<TracedBar> bars;
  for (std::size_t i = 0; i < runs.size();) {
    if (!tall(runs[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // Only neighbours are compared, against the shorter of the two runs, so a leaning bar stays in
    // one piece even if its first and last columns share few rows.
    while (end < runs.size() && tall(runs[end]) &&
           static_cast<float>(run_overlap(runs[end - 1], runs[end])) >=
               k.bar_runs_overlap * static_cast<float>(std::min(runs[end - 1].length, runs[end].length)))
      ++end;
    const std::vector<ColumnRun> bar(runs.begin() + static_cast<std::ptrdiff_t>(i),
                                     runs.begin() + static_cast<std::ptrdiff_t>(end));
    const bool hairline = any_render && static_cast<float>(end - i) <= k.frame_bar_units * u;
    if (!hairline)
      if (std::optional<TracedBar> b = trace_bar(page, c0 + i, bar, min_run, u)) bars.push_back(*b);
    i = end;
  }
  return bars;
}

std::optional<float> hook_reach(const Array3<std::uint8_t>& page, std::size_t row, bool above, std::size_t first_col,
                                std::size_t end_col, std::size_t ref_col, float u) {
  if (!(u > 0.0f) || !detail::colour_page(page) || row >= page.rows) return std::nullopt;
  const ConnectorShape& k = connector_shape();
  const std::size_t reach_rows = detail::nearest_count(k.hook_rows_units * u);
  // The end row itself is always searched: with row 100 and 10 reach rows, a top end covers rows
  // 90 to 100 and a bottom end 100 to 110, both held to the page.
  const std::size_t r0 = above ? (row > reach_rows ? row - reach_rows : 0) : row;
  const std::size_t r1 = above ? row + 1 : std::min(page.rows - 1, row + reach_rows) + 1;  // exclusive
  const std::size_t cend = std::min(page.cols, end_col + detail::nearest_count(k.hook_window_units * u));
  if (first_col >= cend || r0 >= r1) return std::nullopt;

  // Only short runs are hook ink: a staff line or a beam crossing the end is not.
  const std::size_t t = detail::floor_count(k.horizontal_run_units * u);
  const std::size_t cols = cend - first_col, rows = r1 - r0;
  std::vector<std::uint8_t> marked(rows * cols, 0);
  // The scan starts and stops t + 1 columns outside the window so that a long run crossing its
  // edge is measured as long. With t at 8, a staff line entering from the left already shows 9
  // pixels outside and is refused; cut at the window, its remainder could pass for hook ink.
  const std::size_t s0 = first_col > t + 1 ? first_col - t - 1 : 0;
  const std::size_t s1 = std::min(page.cols, cend + t + 1);
  for (std::size_t r = r0; r < r1; ++r)
    for (std::size_t c = s0; c < s1;) {
      if (!connector_ink(page, r, c)) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < s1 && connector_ink(page, r, end)) ++end;
      if (end - c <= t)
        for (std::size_t x = std::max(c, first_col); x < std::min(end, cend); ++x)
          marked[(r - r0) * cols + x - first_col] = 1;
      c = end;
    }

  std::vector<std::size_t> stack;
  std::vector<std::uint8_t> seen(marked.size(), 0);
  // Seeds come from marked ink only, so a bar whose own run on the end row is longer than t gives
  // none and the result is empty.
  const std::size_t seed_end = std::min(cend, end_col);
  for (std::size_t c = first_col; c < seed_end; ++c) {
    const std::size_t p = (row - r0) * cols + c - first_col;
    if (marked[p]) {
      seen[p] = 1;
      stack.push_back(p);
    }
  }
  if (stack.empty()) return std::nullopt;
  std::size_t rightmost = 0;
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    const std::size_t r = p / cols, c = p % cols;
    rightmost = std::max(rightmost, first_col + c);
    // Diagonal neighbours count as touching, which lets the flood follow a thin curl that moves
    // one row and one column at a time.
    for (std::size_t rr = r == 0 ? 0 : r - 1; rr <= std::min(rows - 1, r + 1); ++rr)
      for (std::size_t cc = c == 0 ? 0 : c - 1; cc <= std::min(cols - 1, c + 1); ++cc) {
        const std::size_t q = rr * cols + cc;
        if (marked[q] && !seen[q]) {
          seen[q] = 1;
          stack.push_back(q);
        }
      }
  }
  // Adding 1 turns the rightmost column into an exclusive edge like ref_col. Column 59 with
  // ref_col 50 and u 10 gives 1.0; the result is negative when the ink ends left of ref_col.
  return (static_cast<float>(rightmost) + 1.0f - static_cast<float>(ref_col)) / u;
}

}  // namespace kyv::staff
