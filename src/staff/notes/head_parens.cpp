/*
 * Finds parentheses around note heads by following thin strokes through the page ink on either
 * side. read_head_parens goes through the notes of each staff, takes the local line gap from
 * head_line_gap as its unit and asks head_has_parens for a matching pair. find_head_brackets scans
 * one window row by row, linking short runs of ink into strokes, and is_bracket judges each
 * finished stroke by height, centring and curve.
 */
#include "staff/notes/head_parens.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "staff/notes/stem_tips.hpp"

namespace kyv::staff {
namespace {

struct Stroke {
  std::vector<std::pair<std::int64_t, double>> points;  // (row, x), rows increasing
  // Scanned rows in succession without a matching run; -1 for a moment while a row is processed,
  // meaning the stroke was just fed.
  std::int64_t missed = 0;
};

// Casting a NaN or out-of-range double to an integer is undefined, so NaN becomes 0 and the rest
// is held just inside the 64-bit range.
std::int64_t trunc_i64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

// Needs a stroke with at least one point, as it reads the first and last.
bool is_bracket(const Stroke& s, BracketSide side, const ParenNumbers& n, double head_y, double u) {
  const std::int64_t first = s.points.front().first, last = s.points.back().first;
  const double height = static_cast<double>(last - first);
  if (height < n.min_h * u || height > n.max_h * u) return false;
  const double middle = static_cast<double>(first + last) / 2.0;
  if (std::fabs(middle - head_y) > n.centre * u) return false;
  // The middle row itself may be absent, for instance where a staff line was stepped over, so the
  // x of the closest recorded row is used.
  double x_mid = s.points.front().second, nearest = std::numeric_limits<double>::infinity();
  for (const auto& [row, x] : s.points)
    if (std::fabs(static_cast<double>(row) - middle) < nearest) {
      nearest = std::fabs(static_cast<double>(row) - middle);
      x_mid = x;
    }
  // Averages about a sixth of the points at each end to steady the end positions: 13 points give 2
  // per end.
  const std::size_t k = std::max<std::size_t>(1, s.points.size() / 6);
  double head_mean = 0.0, tail_mean = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    head_mean += s.points[i].second;
    tail_mean += s.points[s.points.size() - 1 - i].second;
  }
  const double ends = (head_mean / static_cast<double>(k) + tail_mean / static_cast<double>(k)) / 2.0;
  // Positive when the stroke bulges away from the head. For a left bracket with ends at x = 52 and
  // middle at 48 the bow is 4; a stroke curved the other way comes out negative.
  const double bow = side == BracketSide::left ? ends - x_mid : x_mid - ends;
  return bow >= n.bow * u;
}

}  // namespace

double head_line_gap(const Staff& staff, double x, double y) {
  const StaffPoint* nearest = nullptr;
  for (const StaffPoint& p : staff.samples)
    if (!nearest || std::fabs(p.x - x) < std::fabs(nearest->x - x)) nearest = &p;
  if (!nearest || nearest->ys.size() < 5) return staff.unit;
  // Lines are taken in groups of five, and the group whose third line is closest to y wins. Ten
  // lines give starts 0 and 5.
  std::size_t group = 0;
  for (std::size_t g = 0; g + 5 <= nearest->ys.size(); g += 5)
    if (std::fabs(nearest->ys[g + 2] - y) < std::fabs(nearest->ys[group + 2] - y)) group = g;
  // Five lines enclose four gaps: 100 to 140 gives 10.
  return (static_cast<double>(nearest->ys[group + 4]) - nearest->ys[group]) / 4.0;
}

std::vector<FoundBracket> find_head_brackets(const Array3<std::uint8_t>& page, BracketSide side, const ParenNumbers& n,
                                             double head_x, double head_y, double u) {
  // With the head at x = 200, u = 10, inner 1 and outer 3, the windows are 170 to 190 on the left
  // and 210 to 230 on the right.
  const std::int64_t c0 = trunc_i64(side == BracketSide::left ? head_x - n.outer * u : head_x + n.inner * u);
  const std::int64_t c1 = trunc_i64(side == BracketSide::left ? head_x - n.inner * u : head_x + n.outer * u);
  const std::int64_t r0 = trunc_i64(head_y - n.reach * u), r1 = trunc_i64(head_y + n.reach * u);
  std::vector<FoundBracket> found;
  if (c1 < c0 || r1 < r0) return found;
  const double piece_limit = std::max(n.thin * u, 2.0);
  std::int64_t survival = trunc_i64(std::nearbyint(n.gap * u));
  // Results below 3 all become 2, so a stroke outlives at least two missed rows at any unit.
  if (survival < 3) survival = 2;
  const double width = static_cast<double>(c1 - c0 + 1);
  const auto ink = static_cast<float>(n.ink);

  std::vector<Stroke> open;
  auto close = [&](const Stroke& s) {
    if (is_bracket(s, side, n, head_y, u)) found.emplace_back(s.points.front().first, s.points.back().first);
  };
  std::vector<double> pieces;
  for (std::int64_t row = r0; row <= r1; ++row) {
    pieces.clear();
    std::int64_t count = 0, run_start = 0;
    bool in_run = false;
    // One step past the last column, never dark, closes a run that touches the window's edge.
    for (std::int64_t c = c0; c <= c1 + 1; ++c) {
      const bool dark = c <= c1 && is_page_ink(page, c, row, ink);
      if (dark) {
        ++count;
        if (!in_run) run_start = c;
        in_run = true;
      } else if (in_run) {
        // A run that is too wide gives no piece but still counts towards the dark share of the
        // row.
        if (static_cast<double>(c - run_start) <= piece_limit)
          pieces.push_back(static_cast<double>(run_start + (c - 1)) / 2.0);
        in_run = false;
      }
    }
    // A staff line or a beam crossing the window: stepped over, missed by no stroke.
    if (static_cast<double>(count) > n.line * width) continue;

    // Kept apart from open so that the pointers into open stay valid, and no later run of this row
    // joins a stroke begun in it.
    std::vector<Stroke> opened;
    for (double middle : pieces) {
      Stroke* best = nullptr;
      double best_distance = 0.0;
      for (Stroke& s : open) {
        const auto& [last_row, last_x] = s.points.back();
        // Skips strokes already fed in this row, so each takes one run per row at most.
        if (last_row >= row) continue;
        const double distance = std::fabs(last_x - middle);
        // The permitted sideways shift grows by a pixel for each row passed over: from row 40 to
        // row 43 it is step + 2.
        if (distance > n.step + static_cast<double>(row - last_row - 1)) continue;
        if (!best || distance < best_distance) {
          best = &s;
          best_distance = distance;
        }
      }
      if (best) {
        best->points.emplace_back(row, middle);
        best->missed = -1;  // marks a stroke fed in this row
      } else {
        opened.push_back(Stroke{{{row, middle}}, 0});
      }
    }
    std::vector<Stroke> still_open;
    for (Stroke& s : open) {
      if (s.missed < 0) {
        s.missed = 0;
      } else if (++s.missed > survival) {
        // With a survival of 2 the third miss in a row ends the stroke. It is judged now, on the
        // points it has.
        close(s);
        continue;
      }
      still_open.push_back(std::move(s));
    }
    for (Stroke& s : opened) still_open.push_back(std::move(s));
    open = std::move(still_open);
  }
  // Strokes still running at the window's bottom are judged as well.
  for (const Stroke& s : open) close(s);
  return found;
}

bool bracket_on_side(const Array3<std::uint8_t>& page, BracketSide side, const ParenNumbers& numbers, double head_x,
                     double head_y, double u) {
  return !find_head_brackets(page, side, numbers, head_x, head_y, u).empty();
}

bool head_has_parens(const Array3<std::uint8_t>& page, const ParenNumbers& numbers, double head_x, double head_y,
                     double u) {
  const auto left = find_head_brackets(page, BracketSide::left, numbers, head_x, head_y, u);
  if (left.empty()) return false;
  const auto right = find_head_brackets(page, BracketSide::right, numbers, head_x, head_y, u);
  // Both the top rows and the bottom rows of the two brackets must agree within this slack, so
  // strokes of unlike height do not pair.
  const double slack = numbers.pair * u;
  for (const FoundBracket& l : left)
    for (const FoundBracket& r : right)
      if (std::fabs(static_cast<double>(l.first - r.first)) <= slack &&
          std::fabs(static_cast<double>(l.second - r.second)) <= slack)
        return true;
  return false;
}

std::vector<Staff> read_head_parens(std::vector<Staff> staves, const Array3<std::uint8_t>& page,
                                    const ParenNumbers& numbers) {
  // staves is taken by value, so the flags are set on this function's own list, which is then
  // returned; every note's earlier flag is overwritten.
  for (Staff& staff : staves)
    for (Note* note : staff.get_notes()) {
      const double x = note->head.cx, y = note->head.cy;
      note->brackets = head_has_parens(page, numbers, x, y, head_line_gap(staff, x, y));
    }
  return staves;
}

}  // namespace kyv::staff
