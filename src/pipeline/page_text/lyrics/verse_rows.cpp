/*
 * Groups lyric crops into rows by height and decides whether a row of syllables may be bound to
 * the notes. Row building first splits the crops at vertical gaps, then folds sparse rows into a
 * neighbour until none is left to fold. The recited-line step runs the prose test twice: on the
 * full row, and again on what is left once a held note's later words are out. Distance limits come
 * from lyric_thresholds() and scale with the staff unit, which is floored above zero.
 */
#include "pipeline/page_text/lyrics/verse_rows.hpp"

#include <algorithm>
#include <numeric>

#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

struct VerseRow {
  std::vector<std::size_t> members;  // crop indices
  double first = 0.0, last = 0.0;    // the span of its ys
};

std::vector<double> xs_of(const std::vector<UnderlaySyllable>& row) {
  std::vector<double> xs;
  xs.reserve(row.size());
  for (const UnderlaySyllable& s : row) xs.push_back(s.x);
  return xs;
}

}  // namespace

std::vector<std::size_t> verse_rows(const std::vector<StaffToken>& crops, const std::vector<bool>& protected_crops,
                                    double unit) {
  std::vector<std::size_t> out(crops.size(), 0);
  const LyricThresholds& t = lyric_thresholds();
  // Two rows of the least allowed size need this many crops; with fewer, everything stays in row
  // 0.
  if (crops.size() < 2 * t.verse_row_min) return out;
  const double u = std::max(unit, 1e-6);
  std::vector<std::size_t> order(crops.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return crops[a].y < crops[b].y; });
  std::vector<VerseRow> rows;
  for (std::size_t i : order) {
    const double y = crops[i].y;
    // The gap is measured from the crop just before, not from the row's first one, so a slanting
    // line stays one row even when its ends lie further apart than the gap.
    if (rows.empty() || y - rows.back().last > t.verse_row_gap_units * u) rows.push_back({{}, y, y});
    rows.back().members.push_back(i);
    rows.back().last = y;
  }
  const auto is_protected = [&](std::size_t i) { return i < protected_crops.size() && protected_crops[i]; };
  while (rows.size() >= 2) {
    std::size_t busiest = 0;
    for (const VerseRow& r : rows) busiest = std::max(busiest, r.members.size());
    // Rounded up: with a share of 25 percent and a busiest row of 10, (250 + 99) / 100 gives 3.
    const std::size_t floor = std::max<std::size_t>((busiest * t.verse_row_share_pct + 99) / 100, t.verse_row_min);
    std::optional<std::size_t> stray;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const VerseRow& r = rows[k];
      if (r.members.size() >= floor || std::any_of(r.members.begin(), r.members.end(), is_protected)) continue;
      // One row folds per pass, the smallest first and the upper one on a tie. Sizes are then
      // counted afresh, since a merge can raise the busiest row and with it the floor.
      if (!stray || r.members.size() < rows[*stray].members.size()) stray = k;
    }
    if (!stray) break;
    const std::size_t k = *stray;
    std::size_t into = 0;
    if (k == 0)
      into = 1;
    else if (k + 1 == rows.size())
      into = k - 1;
    else
      into = rows[k].first - rows[k - 1].last <= rows[k + 1].first - rows[k].last ? k - 1 : k + 1;
    // The reference must be finished with before the erase below, which shifts the rows. Since a
    // row merges into a direct neighbour, the rows stay in order from the top.
    VerseRow& target = rows[into];
    target.members.insert(target.members.end(), rows[k].members.begin(), rows[k].members.end());
    target.first = std::min(target.first, rows[k].first);
    target.last = std::max(target.last, rows[k].last);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(k));
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i : rows[r].members) out[i] = r;
  return out;
}

bool is_prose_row(const std::vector<double>& syllable_xs, const std::vector<double>& column_xs) {
  if (syllable_xs.empty()) return false;
  const auto [lo, hi] = std::minmax_element(syllable_xs.begin(), syllable_xs.end());
  const double c = static_cast<double>(std::count_if(
      column_xs.begin(), column_xs.end(), [first = lo, last = hi](double x) { return *first <= x && x <= *last; }));
  // With 4 columns the limit is max(6, 7) = 7, so 8 syllables make prose; with 10 columns it is
  // max(15, 13) = 15, so 16 do.
  return static_cast<double>(syllable_xs.size()) > std::max(1.5 * c, c + 3);
}

std::optional<std::vector<UnderlaySyllable>> recited_line_row(const std::vector<UnderlaySyllable>& row,
                                                              const std::vector<double>& column_xs, bool prose_on,
                                                              bool recited_on, double unit, double staff_right) {
  if (!prose_on || row.empty() || !is_prose_row(xs_of(row), column_xs)) return row;
  const LyricThresholds& t = lyric_thresholds();
  const double u = std::max(unit, 1e-6);
  std::vector<double> cols = column_xs;
  std::sort(cols.begin(), cols.end());
  // Per column: the first syllable filed under it and how many were.
  std::vector<double> first_x(cols.size(), 0.0);
  std::vector<std::size_t> filed(cols.size(), 0);
  std::vector<std::optional<std::size_t>> column_of(row.size());
  bool before_first_note = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const double reach = row[i].x + t.held_slack_units * u;
    if (cols.empty() || cols.front() > reach) {
      before_first_note = true;
      continue;
    }
    // The last column at or left of the reach. The test above guarantees there is one, so the
    // subtraction cannot wrap.
    const std::size_t c =
        static_cast<std::size_t>(std::upper_bound(cols.begin(), cols.end(), reach) - cols.begin()) - 1;
    if (filed[c]++ == 0) first_x[c] = row[i].x;
    column_of[i] = c;
  }
  std::vector<bool> held(cols.size(), false);
  bool any_held = false, too_many = false;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (filed[c] < 2) continue;
    const double next = c + 1 < cols.size() ? cols[c + 1] : staff_right;
    // The first word must start close to its note, and the note must have room after it, up to the
    // next column or, for the last column, the staff's right edge.
    held[c] = first_x[c] - cols[c] <= t.held_start_units * u && next - cols[c] >= t.held_stretch_units * u;
    any_held = any_held || held[c];
    too_many = too_many || !held[c];
  }
  std::vector<UnderlaySyllable> kept;
  std::vector<std::size_t> seen(cols.size(), 0);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (column_of[i] && held[*column_of[i]] && seen[*column_of[i]]++ > 0) continue;
    kept.push_back(row[i]);
  }
  // Five words on one column exceed the limit of max(1.5, 4) = 4; with the four later ones
  // removed, the row passes.
  if (recited_on && any_held && !too_many && !before_first_note && !is_prose_row(xs_of(kept), column_xs)) return kept;
  return std::nullopt;
}

std::uint64_t syllables_on_staff(const std::vector<std::vector<std::vector<UnderlaySyllable>>>& rows_per_staff,
                                 std::int64_t staff) {
  if (staff < 0 || static_cast<std::uint64_t>(staff) >= rows_per_staff.size()) return 0;
  std::uint64_t n = 0;
  for (const std::vector<UnderlaySyllable>& row : rows_per_staff[static_cast<std::size_t>(staff)]) n += row.size();
  return n;
}

}  // namespace kyv::pipeline::page_text
