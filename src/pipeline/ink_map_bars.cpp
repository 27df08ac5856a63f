// The systems and bars layers: note positions vote for each measure's
// system, new-system prints settle the rest, and bar boundaries come from
// printed bar lines, detected bar lines, or the gaps between notes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "musicxml/base/score.hpp"
#include "pipeline/ink_map.hpp"

namespace kyv::pipeline {

namespace {

// Turns staves, bar line positions, the score and the notes already in the map into one entry per
// staff system and one per measure. build_systems_and_bars drives the rest: it gathers staves and
// lines by system, merges the parts' measures, lets the notes vote, has decide_measure_systems
// settle each measure, then takes the measure edges from bar_boundaries. That function thins the
// lines with filter_bar_xs and fills each gap through fill_bar_gap. The notes must be in the map
// first, because both the votes and the note ranges come from them. System indices count from 0
// inside and from 1 in the entries.
struct SystemSummary {
  bool has_staves = false;
  double left = 0, right = 0, top = 0, bottom = 0;
  double tolerance = std::numeric_limits<double>::infinity();
  std::vector<double> printed, detected;
  std::vector<std::uint32_t> staff_numbers;
};

// One row per measure position, merged over the parts. The number comes from the first part that
// has the measure, and a print in one part is enough to mark a new system.
struct MeasureRow {
  std::string number;
  bool numbered = false;
  bool new_system = false;
  std::uint64_t new_system_count = 0;
  std::optional<std::uint64_t> first_note;
};

}  // namespace

// Gives each measure a 0-based system below S. counts[m] is the running number of new-system
// prints up to m, so it never falls, and measures with equal counts stand next to each other and
// belong to one system. Votes win; the counts only settle measures that have none.
std::vector<std::size_t> decide_measure_systems(const std::vector<std::vector<std::uint64_t>>& votes,
                                                const std::vector<std::uint64_t>& counts, std::size_t S) {
  const std::size_t M = counts.size();
  std::vector<std::size_t> system(M, 0);
  // Without systems there is no valid index, and S - 1 below would wrap round.
  if (S == 0) return system;
  std::vector<bool> voted(M, false);
  for (std::size_t m = 0; m < M && m < votes.size(); ++m) {
    std::uint64_t best = 0;
    for (std::size_t s = 0; s < votes[m].size() && s < S; ++s)
      if (votes[m][s] > best) {
        best = votes[m][s];
        system[m] = s;
      }
    voted[m] = best > 0;
  }
  std::vector<bool> decided = voted;
  for (std::size_t m = 0; m < M; ++m) {
    if (voted[m]) continue;
    bool found = false;
    // The search runs backward first, then forward, and stops where the count changes. It reads
    // voted rather than decided, so a measure copies from real votes and not from another copy.
    for (std::size_t k = m; k-- > 0 && counts[k] == counts[m];)
      if (voted[k]) {
        system[m] = system[k];
        found = true;
        break;
      }
    for (std::size_t k = m + 1; !found && k < M && counts[k] == counts[m]; ++k)
      if (voted[k]) {
        system[m] = system[k];
        found = true;
      }
    decided[m] = found;
  }
  const auto first = std::find(decided.begin(), decided.end(), true);
  if (first == decided.end()) {
    // No votes at all: the prints alone number the systems. With S = 2, counts 0, 1, 2 give
    // systems 0, 1, 1.
    for (std::size_t m = 0; m < M; ++m) system[m] = static_cast<std::size_t>(std::min<std::uint64_t>(counts[m], S - 1));
    return system;
  }
  const std::size_t f = static_cast<std::size_t>(first - decided.begin());
  for (std::size_t m = 0; m < f; ++m) {
    // Steps back from the first decided measure by the prints in between: system 2 with count 1
    // puts a measure of count 0 in system 1. The result can go below zero, hence the signed
    // arithmetic and the clamp.
    const std::int64_t v = static_cast<std::int64_t>(system[f]) - static_cast<std::int64_t>(counts[f] - counts[m]);
    system[m] = static_cast<std::size_t>(std::max<std::int64_t>(0, v));
  }
  for (std::size_t m = f + 1; m < M; ++m) {
    if (decided[m]) continue;
    // An undecided measure shares its count with no voted one, so its whole group is undecided.
    // The group's first measure moves one system on and the others follow it. This works left to
    // right because each step reads the result before it.
    system[m] = counts[m] == counts[m - 1] ? system[m - 1] : std::min(system[m - 1] + 1, S - 1);
  }
  return system;
}

// Returns the usable positions in ascending order: strictly more than the tolerance inside both
// edges, more than that from the last kept one, and not within it of an excluded one. With edges 0
// and 100 and tolerance 5, the input 3, 40, 44, 98 leaves only 40.
std::vector<double> filter_bar_xs(std::vector<double> xs, const std::vector<double>& excluded, double left,
                                  double right, double tolerance) {
  // NaN has to go before the sort, which needs a consistent order.
  std::erase_if(xs, [](double x) { return !std::isfinite(x); });
  std::sort(xs.begin(), xs.end());
  std::vector<double> kept;
  for (const double x : xs) {
    if (!(x - left > tolerance && right - x > tolerance)) continue;
    // The distance is to the last kept position, not the last seen: with tolerance 5, 40, 44, 48
    // keeps 40 and 48.
    if (!kept.empty() && !(x - kept.back() > tolerance)) continue;
    if (std::any_of(excluded.begin(), excluded.end(), [&](double e) { return std::fabs(x - e) <= tolerance; }))
      continue;
    kept.push_back(x);
  }
  return kept;
}

// Appends exactly count boundaries between lo and hi, whichever branch is taken; bar_boundaries
// relies on that. Printed lines are used if their number fits, then printed and detected together,
// and otherwise the positions are computed.
void fill_bar_gap(std::vector<BarBoundary>& out, std::size_t count, const std::vector<BarBoundary>& candidates,
                  bool between_notes, double lo, double hi) {
  if (count == 0) return;
  std::vector<BarBoundary> inside, printed;
  for (const BarBoundary& c : candidates)
    if (lo < c.x && c.x < hi) {
      inside.push_back(c);
      if (c.source == "printed") printed.push_back(c);
    }
  if (count == printed.size()) {
    out.insert(out.end(), printed.begin(), printed.end());
  } else if (count == inside.size()) {
    out.insert(out.end(), inside.begin(), inside.end());
  } else {
    const std::string source = count == 1 && between_notes ? "notes" : "even";
    // Splits the gap into count + 1 equal parts: two boundaries between 10 and 40 fall at 20 and
    // 30. A single one between two note ranges lands halfway. If the ranges overlap, hi is below
    // lo, and the caller's last pass restores the order.
    for (std::size_t i = 1; i <= count; ++i)
      out.push_back({lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(count + 1), source});
  }
}

// Returns n + 1 boundaries for n measures, so measure i lies between boundaries i and i + 1. Each
// gap between measures with notes takes as many boundaries as there are measure steps across it.
// For n = 3 with notes only in the middle one: left edge, one, one, right edge. With n = 0 the
// list stays empty and only the printed count is set.
BarBoundaries bar_boundaries(const std::vector<double>& printed, const std::vector<double>& detected,
                             const std::vector<std::optional<std::pair<double, double>>>& ranges, double left,
                             double right, double tolerance) {
  BarBoundaries out;
  const std::vector<double> P = filter_bar_xs(printed, {}, left, right, tolerance);
  // Detected lines close to a printed one are dropped, so one bar line is not counted twice when
  // fill_bar_gap compares numbers.
  const std::vector<double> D = filter_bar_xs(detected, P, left, right, tolerance);
  out.printed = P.size();
  const std::size_t n = ranges.size();
  if (n == 0) return out;
  std::vector<BarBoundary> candidates;
  for (const double x : P) candidates.push_back({x, "printed"});
  for (const double x : D) candidates.push_back({x, "detected"});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BarBoundary& a, const BarBoundary& b) { return a.x < b.x; });
  std::vector<BarBoundary>& list = out.boundaries;
  list.push_back({left, "system"});
  std::optional<std::size_t> previous;
  for (std::size_t j = 0; j < n; ++j) {
    if (!ranges[j]) continue;
    if (!previous)
      fill_bar_gap(list, j, candidates, false, left, ranges[j]->first);
    else
      fill_bar_gap(list, j - *previous, candidates, true, ranges[*previous]->second, ranges[j]->first);
    previous = j;
  }
  if (previous)
    fill_bar_gap(list, n - 1 - *previous, candidates, false, ranges[*previous]->second, right);
  else
    fill_bar_gap(list, n - 1, candidates, false, left, right);
  list.push_back({right, "system"});
  // Makes the positions non-decreasing and keeps them between left and right, so no bar gets a
  // negative width, even where note ranges overlapped or ran past the edge.
  for (std::size_t i = 1; i < list.size(); ++i) list[i].x = std::max(list[i - 1].x, std::min(list[i].x, right));
  return out;
}

void build_systems_and_bars(InkMap& map, const InkLayerInput& in, const PageFrame& frame, std::uint32_t page) {
  if (in.score == nullptr || in.staves_by_system.empty() || in.system_of_staff.size() != in.staves_by_system.size())
    return;
  const musicxml::Score& score = *in.score;

  // Step 1: the systems.
  const std::size_t S = 1 + *std::max_element(in.system_of_staff.begin(), in.system_of_staff.end());
  std::vector<SystemSummary> sys(S);
  for (std::size_t k = 0; k < in.staves_by_system.size(); ++k) {
    const staff::Staff& t = *in.staves_by_system[k];
    SystemSummary& s = sys[in.system_of_staff[k]];
    if (!s.has_staves) {
      s = SystemSummary{true, t.min_x, t.max_x, t.min_y, t.max_y, s.tolerance, {}, {}, {}};
    } else {
      s.left = std::min<double>(s.left, t.min_x);
      s.right = std::max<double>(s.right, t.max_x);
      s.top = std::min<double>(s.top, t.min_y);
      s.bottom = std::max<double>(s.bottom, t.max_y);
    }
    // The system works with the smallest tolerance among its staves. It starts at infinity so that
    // the first staff sets it.
    s.tolerance = std::min(s.tolerance, staff_tolerance(t));
    if (t.printed_barlines)
      for (const float x : *t.printed_barlines)
        if (!beside_editorial_bracket(t, x)) s.printed.push_back(x);
  }
  if (in.flat_staves != nullptr)
    for (std::size_t j = 0; j < in.flat_staves->size(); ++j)
      if (const std::optional<std::size_t> t = match_staff(in, (*in.flat_staves)[j]))
        sys[in.system_of_staff[*t]].staff_numbers.push_back(static_cast<std::uint32_t>(j + 1));
  if (in.barline_boxes != nullptr)
    for (const geometry::RotatedBoundingBox& b : *in.barline_boxes) {
      if (bracket_box(in, b)) continue;
      const geometry::Range ys = b.y_range();
      // One detected box often crosses several staves of a system; it is added once per system, at
      // the first staff it overlaps enough.
      std::vector<bool> taken(S, false);
      for (std::size_t k = 0; k < in.staves_by_system.size(); ++k) {
        const staff::Staff& t = *in.staves_by_system[k];
        const std::size_t s = in.system_of_staff[k];
        if (taken[s]) continue;
        const double overlap = std::min<double>(ys.high, t.max_y) - std::max<double>(ys.low, t.min_y);
        if (overlap >= 2 * staff_tolerance(t)) {
          taken[s] = true;
          sys[s].detected.push_back(b.cx);
        }
      }
    }

  // Step 2: the measures.
  std::size_t M = 0;
  for (const musicxml::Part& p : score.parts) M = std::max(M, p.measures.size());
  if (M == 0) return;
  std::vector<MeasureRow> rows(M);
  // Indexed by a note's seq. Each note of each part is entered, in the same order in which
  // base_ink_map counts seq, so the two loops must change together.
  std::vector<std::size_t> measure_of_note;
  for (const musicxml::Part& p : score.parts)
    for (std::size_t m = 0; m < p.measures.size(); ++m) {
      MeasureRow& row = rows[m];
      if (!row.numbered) {
        row.number = p.measures[m].number;
        row.numbered = true;
      }
      for (const musicxml::MeasureElement& e : p.measures[m].elements) {
        if (const auto* print = std::get_if<musicxml::Print>(&e); print != nullptr && print->new_system == "yes")
          row.new_system = true;
        if (std::holds_alternative<musicxml::Note>(e)) {
          if (!row.first_note) row.first_note = measure_of_note.size();
          measure_of_note.push_back(m);
        }
      }
    }
  std::vector<std::uint64_t> counts(M, 0);
  for (std::size_t m = 1; m < M; ++m) counts[m] = counts[m - 1] + (rows[m].new_system ? 1 : 0);

  // Step 3: the votes.
  std::vector<std::vector<std::uint64_t>> votes(M, std::vector<std::uint64_t>(S, 0));
  struct Noted {
    std::size_t measure, system;
    double x;
  };
  std::vector<Noted> noted;
  for (const InkNote& n : map.notes) {
    if (n.seq >= measure_of_note.size() || !std::isfinite(n.work_x) || !std::isfinite(n.work_y)) continue;
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < in.staves_by_system.size(); ++k) {
      const staff::Staff& t = *in.staves_by_system[k];
      // Vertical distance to the staff, 0 inside it. Between equally near staves the first one
      // wins.
      const double d = n.work_y < t.min_y ? t.min_y - n.work_y : n.work_y > t.max_y ? n.work_y - t.max_y : 0.0;
      if (d < best) {
        best = d;
        nearest = k;
      }
    }
    const std::size_t m = measure_of_note[n.seq], s = in.system_of_staff[nearest];
    ++votes[m][s];
    noted.push_back({m, s, n.work_x});
  }

  // Steps 4 and 5.
  const std::vector<std::size_t> system = decide_measure_systems(votes, counts, S);
  bool wrote = false;
  for (std::size_t s = 0; s < S; ++s) {
    const SystemSummary& sm = sys[s];
    if (!sm.has_staves) continue;
    std::vector<std::size_t> measures;
    for (std::size_t m = 0; m < M; ++m)
      if (system[m] == s) measures.push_back(m);
    std::vector<std::optional<std::pair<double, double>>> ranges(measures.size());
    for (const Noted& t : noted) {
      // A note that lies in another system than its measure was given is left out, as it would
      // stretch the measure's range with an x from elsewhere.
      if (t.system != s || system[t.measure] != s) continue;
      // The measures were collected in ascending order and include this one, so the binary search
      // finds its exact slot.
      const std::size_t i =
          static_cast<std::size_t>(std::lower_bound(measures.begin(), measures.end(), t.measure) - measures.begin());
      if (!ranges[i])
        ranges[i] = std::pair{t.x, t.x};
      else
        ranges[i] = std::pair{std::min(ranges[i]->first, t.x), std::max(ranges[i]->second, t.x)};
    }
    const BarBoundaries b = bar_boundaries(sm.printed, sm.detected, ranges, sm.left, sm.right, sm.tolerance);
    InkLayerEntry& e = map.systems.emplace_back(
        make_ink_entry(frame, page, "systems", map.systems.size(), "system", sm.left, sm.top, sm.right, sm.bottom));
    e.system = static_cast<std::uint32_t>(s + 1);
    e.staves = sm.staff_numbers;
    e.bars = static_cast<std::uint32_t>(measures.size());
    e.printed_barlines = static_cast<std::uint32_t>(b.printed);
    // n measures need n - 1 lines inside the system: 4 measures agree with 3 printed lines. The
    // edges are not counted, since filter_bar_xs drops lines near them.
    e.agrees = measures.size() == b.printed + 1;
    wrote = true;
    for (std::size_t i = 0; i < measures.size(); ++i) {
      InkLayerEntry& bar = map.bars.emplace_back(make_ink_entry(
          frame, page, "bars", map.bars.size(), "bar", b.boundaries[i].x, sm.top, b.boundaries[i + 1].x, sm.bottom));
      bar.measure = rows[measures[i]].number;
      bar.seq = rows[measures[i]].first_note;
      bar.system = static_cast<std::uint32_t>(s + 1);
      bar.staves = sm.staff_numbers;
      bar.left = b.boundaries[i].source;
      bar.right = b.boundaries[i + 1].source;
    }
  }
  if (wrote) map.schema = kInkMapSchemaWithSystems;
}

}  // namespace kyv::pipeline
