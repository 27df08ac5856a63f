#include "pipeline/page_text/reading/filing.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "core/median.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Factors of the filing, in units of the staff concerned.
constexpr double kBelowReach = 8.0;
constexpr double kNextStaffGuard = 2.0;
constexpr double kLeftReach = 0.2;
constexpr double kSideReach = 5.0;

struct Centre {
  double x = 0.0, y = 0.0, min_x = 0.0, max_x = 0.0;
};

Centre centre_of(const TextQuad& b) {
  Centre c{0.0, 0.0, b.corners[0].x, b.corners[0].x};
  for (const QuadPoint& p : b.corners) {
    c.x += p.x / 4.0;
    c.y += p.y / 4.0;
    c.min_x = std::min(c.min_x, p.x);
    c.max_x = std::max(c.max_x, p.x);
  }
  return c;
}

bool within_sides(const StaffGeom& s, double x) {
  return x >= s.left - kSideReach * s.unit && x <= s.right + kSideReach * s.unit;
}

bool reaches_left(const StaffGeom& s, double max_x) { return max_x >= s.left - kLeftReach * s.unit; }

// A verse row one step under another stands at most this many times its
// boxes' height further down, when the page shows no step of its own.
constexpr double kStepOfHeight = 2.0;
// A row across this share of its staff's width, of this many words or more
// or filled, is a verse, not a mark; a verse's syllables may stand far apart
// or be found as one or two boxes.
constexpr double kVerseSpanShare = 0.5;
constexpr std::size_t kVerseBoxes = 3;
constexpr double kLastStaffReach = 2.0;
// A row within reach covering less than this share of the row of the first
// verse beyond it is a row of marks.
constexpr double kMarksShare = 0.5;

bool spans_half(const TextRow& row, const StaffGeom& staff) {
  return !row.intervals.empty() &&
         row.intervals.back().second - row.intervals.front().first >= kVerseSpanShare * (staff.right - staff.left);
}

bool spans_as_verse(const TextRow& row, const StaffGeom& staff) {
  return spans_half(row, staff) &&
         (row.boxes.size() >= kVerseBoxes || row_width(row) >= kVerseSpanShare * (staff.right - staff.left));
}

double median_height(const std::vector<TextQuad>& boxes, const std::vector<std::size_t>& members) {
  std::vector<double> h;
  h.reserve(members.size());
  for (std::size_t i : members) {
    const BoxRect r = box_bounds(boxes[i]);
    h.push_back(r.y1 - r.y0);
  }
  return upper_median(std::move(h)).value_or(0.0);
}

// A row under a lone verse row, one step on (the page's step, or at most
// kStepOfHeight times the verse's height when the page has none), that
// covers most of it and is covered by it, as the next verse does; a mark
// under the verse (an octave line's dashes) covers a part.
bool follows(const TextRow& verse, const TextRow& row, const std::optional<double>& page_step,
             const std::vector<TextQuad>& boxes) {
  const double step = row.y - verse.y;
  const bool on_step = page_step ? std::abs(step - *page_step) <= *page_step * split_thresholds().row_chain_step_tol
                                 : step > 0 && step <= kStepOfHeight * median_height(boxes, verse.boxes);
  const double wider = std::max(row_width(verse), row_width(row));
  return on_step && row_overlap(verse.intervals, row.intervals) >= split_thresholds().row_chain_rung_overlap * wider;
}

// The median step between two full rows under one staff, over the page.
template <typename Ladder>
std::optional<double> verse_step(const std::vector<std::vector<TextRow>>& rows_of, const Ladder& ladder) {
  std::vector<double> steps;
  for (const std::vector<TextRow>& rows : rows_of)
    for (std::size_t r = 1; r < rows.size(); ++r)
      if (ladder(rows[r - 1], rows[r])) steps.push_back(rows[r].y - rows[r - 1].y);
  return upper_median(std::move(steps));
}

// Whether a box centred at c, lower than the reach of staff k, may still be
// printed for it: no other staff between, clear of the next one, and within
// the staff's sides.
bool may_run_under(const std::vector<StaffGeom>& staves, std::size_t k, const Centre& c) {
  const StaffGeom& staff = staves[k];
  const double below = c.y - staff.bottom;
  if (!(below > 0)) return false;
  for (std::size_t s = 0; s < staves.size(); ++s)
    if (s != k && staves[s].bottom > staff.bottom && staves[s].bottom < c.y) return false;
  if (k + 1 < staves.size()) {
    const double g = staves[k + 1].top - c.y;
    if (!(g > 0) || (g < kNextStaffGuard * staff.unit && g < below)) return false;
  }
  return reaches_left(staff, c.max_x) && within_sides(staff, c.x);
}

// A printed row belongs to one staff. A verse whose row straddles the reach
// (its tall words centred a little lower than its short ones) would otherwise
// be cut in two, and the part left out would stop the ladder below it.
void complete_rows(const std::vector<StaffGeom>& staves, const std::vector<Centre>& centres,
                   std::vector<Filing>& filing) {
  for (std::size_t k = 0; k < staves.size(); ++k) {
    std::vector<RowEntry> entries;
    for (std::size_t i = 0; i < centres.size(); ++i) {
      const bool mine = filing[i].filed && filing[i].staff == k;
      if (mine || (!filing[i].filed && may_run_under(staves, k, centres[i])))
        entries.push_back({i, centres[i].y, centres[i].min_x, centres[i].max_x});
    }
    for (const TextRow& row : group_rows(staves[k].unit, std::move(entries))) {
      const bool anchored = std::any_of(row.boxes.begin(), row.boxes.end(),
                                        [&](std::size_t i) { return filing[i].filed && filing[i].staff == k; });
      if (!anchored) continue;
      for (std::size_t i : row.boxes)
        if (!filing[i].filed) filing[i] = {k, true};
    }
  }
}

}  // namespace

std::vector<std::uint8_t> system_start_flags(const std::vector<std::uint64_t>& staffs_per_system, std::size_t staves) {
  std::uint64_t sum = 0;
  for (std::uint64_t n : staffs_per_system) sum += n;
  if (sum != staves) return {};
  std::vector<std::uint8_t> flags(staves, 0);
  std::uint64_t at = 0;
  for (std::uint64_t n : staffs_per_system) {
    if (n != 0) flags[static_cast<std::size_t>(at)] = 1;
    at += n;
  }
  return flags;
}

std::optional<std::size_t> over_staff_of(const std::vector<std::uint8_t>& system_starts,
                                         const std::vector<StaffGeom>& staves, double y, double x) {
  const SplitThresholds& t = split_thresholds();
  for (std::size_t j = 1; j < system_starts.size() && j < staves.size(); ++j) {
    if (system_starts[j] == 0) continue;
    const StaffGeom& s = staves[j];
    const double c = s.top - y;
    if (c < t.over_staff_clear * s.unit || c > t.over_staff_reach * s.unit) continue;
    const double a = y - staves[j - 1].bottom;
    if (a <= 0 || a <= 2.0 * c) continue;
    if (within_sides(s, x)) return j;
  }
  return std::nullopt;
}

std::vector<TextRow> group_rows(double unit, std::vector<RowEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const RowEntry& a, const RowEntry& b) { return a.y < b.y || (a.y == b.y && a.box < b.box); });
  const double gap = split_thresholds().row_chain_row_gap_units * unit;
  std::vector<TextRow> rows;
  std::vector<double> sums;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RowEntry& e = entries[i];
    if (i == 0 || e.y - entries[i - 1].y > gap) {
      rows.emplace_back();
      sums.push_back(0.0);
    }
    sums.back() += e.y;
    rows.back().intervals.emplace_back(e.min_x, e.max_x);
    rows.back().boxes.push_back(e.box);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    TextRow& row = rows[r];
    row.y = sums[r] / static_cast<double>(row.boxes.size());
    std::sort(row.intervals.begin(), row.intervals.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& iv : row.intervals) {
      if (!merged.empty() && iv.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, iv.second);
      else
        merged.push_back(iv);
    }
    row.intervals = std::move(merged);
  }
  return rows;
}

double row_width(const TextRow& row) {
  double w = 0.0;
  for (const auto& [a, b] : row.intervals) w += b - a;
  return w;
}

double row_overlap(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b) {
  double sum = 0.0;
  for (const auto& p : a)
    for (const auto& q : b) sum += std::max(0.0, std::min(p.second, q.second) - std::max(p.first, q.first));
  return sum;
}

std::vector<Filing> file_boxes_under_staves(const std::vector<TextQuad>& boxes, const std::vector<StaffGeom>& staves,
                                            int mode, const std::vector<std::uint8_t>& system_starts) {
  const SplitThresholds& t = split_thresholds();
  std::vector<Filing> filing(boxes.size());
  std::vector<Centre> centres;
  centres.reserve(boxes.size());
  for (const TextQuad& b : boxes) centres.push_back(centre_of(b));

  // The nearest staff above within reach.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Centre& c = centres[i];
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t s = 0; s < staves.size(); ++s) {
      const double d = c.y - staves[s].bottom;
      if (!(d > 0) || d > kBelowReach * staves[s].unit) continue;
      if (s + 1 < staves.size()) {
        const double to_next = staves[s + 1].top - c.y;
        if (to_next < d && to_next < kNextStaffGuard * staves[s].unit) continue;
      }
      if (!best || d < best_d) {
        best = s;
        best_d = d;
      }
    }
    if (best && reaches_left(staves[*best], c.max_x) && within_sides(staves[*best], c.x)) filing[i] = {*best, true};
  }
  complete_rows(staves, centres, filing);
  if (staves.size() < 2) return filing;

  // Rows over the first staff of a system, when enough boxes hang there.
  std::vector<std::optional<std::size_t>> target(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::optional<std::size_t> j = over_staff_of(system_starts, staves, centres[i].y, centres[i].x);
    if (j && filing[i].filed && filing[i].staff == *j - 1 && reaches_left(staves[*j], centres[i].max_x)) target[i] = j;
  }
  for (std::size_t s = 1; s < staves.size(); ++s) {
    const auto n = static_cast<std::uint64_t>(std::count(target.begin(), target.end(), std::optional<std::size_t>(s)));
    if (n < t.over_row_min_boxes) continue;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (target[i] == s) filing[i] = {s, true};
  }
  if (mode != 1) return filing;

  // Row ladders: verses running on below a staff in even steps.
  const auto ladder = [&](const TextRow& a, const TextRow& b) {
    return row_overlap(a.intervals, b.intervals) >= t.row_chain_ladder_overlap * std::max(row_width(a), row_width(b));
  };
  std::vector<std::vector<TextRow>> rows_of(staves.size());
  for (std::size_t k = 0; k < staves.size(); ++k) {
    std::vector<RowEntry> filed;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (filing[i].filed && filing[i].staff == k)
        filed.push_back({i, centres[i].y, centres[i].min_x, centres[i].max_x});
    rows_of[k] = group_rows(staves[k].unit, std::move(filed));
  }
  // On a dense page the first verse may be the only full row within reach of
  // a staff; the step of the page's other ladders then tells the next verse.
  const std::optional<double> page_step = verse_step(rows_of, ladder);
  for (std::size_t k = 0; k < staves.size(); ++k) {
    const StaffGeom& staff = staves[k];
    const double u = staff.unit;
    const bool has_next = k + 1 < staves.size();
    std::vector<RowEntry> candidates;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (filing[i].filed) continue;
      const Centre& c = centres[i];
      if (!(c.y - staff.bottom > kBelowReach * u) || !may_run_under(staves, k, c)) continue;
      candidates.push_back({i, c.y, c.min_x, c.max_x});
    }
    const std::vector<TextRow> rungs = group_rows(u, std::move(candidates));
    if (rungs.empty()) continue;

    // The ladder starts from the two lowest full rows under the staff, or
    // from one whose next verse stands a step under it.
    const std::vector<TextRow>& rows = rows_of[k];
    std::optional<double> y1;
    std::optional<TextRow> base;
    if (!rows.empty()) {
      // A few words of the next verse that just fall within reach make a
      // narrow last row: the ladder is read from the two full rows above it.
      std::size_t last = rows.size() - 1;
      while (last >= 2 && !ladder(rows[last - 1], rows[last]) && row_width(rows[last]) < row_width(rows[last - 1]))
        --last;
      base = rows[last];
      if (last >= 1 && ladder(rows[last - 1], rows[last])) y1 = rows[last - 1].y;
    }
    std::optional<double> y2;
    std::vector<std::pair<double, double>> previous;
    if (base) {
      y2 = base->y;
      previous = base->intervals;
    }
    const auto continues = [&](const TextRow& rung) {
      if (!y1) return follows(*base, rung, page_step, boxes);
      const double step = *y2 - *y1;
      return std::abs((rung.y - *y2) - step) <= step * t.row_chain_step_tol &&
             row_overlap(rung.intervals, previous) >= t.row_chain_rung_overlap * row_width(rung);
    };
    std::size_t next = 0;
    // A staff whose words stand lower than the reach (a low voice, marks
    // under it): the first full row, past any marks, well clear of the next
    // staff is its first verse.
    std::size_t first = 0;
    while (first < rungs.size() && !spans_as_verse(rungs[first], staff)) ++first;
    // A verse found as one or two boxes across the staff, with the verse
    // under it one step on, is the first.
    while (first < rungs.size() && first > 0 && spans_half(rungs[first - 1], staff) &&
           follows(rungs[first - 1], rungs[first], page_step, boxes))
      --first;
    // Marks spread across the staff within reach (dynamics, tempo words) span
    // as a verse does, but their boxes cover far less than the verse under them.
    const auto verse_within_reach = [&](const TextRow& r) {
      return spans_as_verse(r, staff) &&
             (first == rungs.size() || row_width(r) >= kMarksShare * row_width(rungs[first]));
    };
    const bool no_verse = std::none_of(rows.begin(), rows.end(), verse_within_reach);
    if (no_verse && first < rungs.size() && !(base && continues(rungs[first]))) {
      const TextRow& verse = rungs[first];
      // Under the last staff nothing bounds the rows but the page's foot, so
      // the row must stand within twice the reach.
      const bool clear = has_next ? staves[k + 1].top - verse.y > t.over_staff_reach * staves[k + 1].unit
                                  : verse.y - staff.bottom <= kLastStaffReach * kBelowReach * u;
      if (clear) {
        for (std::size_t i : verse.boxes) filing[i] = {k, true};
        base = verse;
        y1.reset();
        y2 = base->y;
        previous = base->intervals;
        next = first + 1;
      }
    }
    if (!base) continue;
    for (; next < rungs.size() && continues(rungs[next]); ++next) {
      for (std::size_t i : rungs[next].boxes) filing[i] = {k, true};
      y1 = y2;
      y2 = rungs[next].y;
      previous = rungs[next].intervals;
    }
  }
  return filing;
}

bool reads_as_letter_label(std::string_view text) {
  std::size_t letters = 0;
  char only = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      ++letters;
      only = c;
    }
  }
  if (letters >= 2) return true;
  if (letters == 0) return false;
  const char lower = static_cast<char>(only | 0x20);
  return lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u';
}

OtherLine make_other_line(const TextQuad& box, std::string text, double conf) {
  const BoxRect r = box_bounds(box);
  OtherLine line;
  line.x = (r.x0 + r.x1) / 2.0;
  line.y = (r.y0 + r.y1) / 2.0;
  line.text = std::move(text);
  line.conf = conf;
  line.x0 = r.x0;
  line.x1 = r.x1;
  line.y0 = r.y0;
  line.y1 = r.y1;
  line.role = TextRole::unknown;
  return line;
}

}  // namespace kyv::pipeline::page_text
