/*
 * Follows stems through the page's ink to their tips and counts the beams between neighbouring
 * tips. The notes' stem spans are merged into one table entry per distinct span, each entry is
 * paired with the next one of its staff and direction, and dark runs are counted along the line
 * joining the two tips. Each pair's count then goes back to the notes on its left stem. Entries
 * are recognised by the exact bits of their three floats, so spans must pass between these steps
 * unchanged. Pairs and notes are referred to by index, which holds only while the table and the
 * staves keep their order.
 */
#include "staff/notes/stem_tips.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/median.hpp"
#include "core/rounding.hpp"

namespace kyv::staff {
namespace {

// Bits are compared rather than values, so a NaN matches its own copy and 0 differs from -0. A
// span worked out again with another rounding would count as a different stem.
bool same_span(const StemSpan& a, float x, float top, float bottom) {
  return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(x) &&
         std::bit_cast<std::uint32_t>(a.top) == std::bit_cast<std::uint32_t>(top) &&
         std::bit_cast<std::uint32_t>(a.bottom) == std::bit_cast<std::uint32_t>(bottom);
}

bool same_span(const StemSpan& a, const StemEntry& e) { return same_span(a, e.x, e.top, e.bottom); }

StemSpan span_of(const StemEntry& e) { return {e.x, e.top, e.bottom}; }

StemDirection opposite(StemDirection d) { return d == StemDirection::down ? StemDirection::up : StemDirection::down; }

// Ink is grey below the threshold, so taking the larger number can only admit more pixels, never
// fewer.
float walk_threshold(const BeamNumbers& n, bool faint_ink) { return faint_ink ? std::max(n.ink, n.faint) : n.ink; }

// At least two rows, so a single dark row is not taken for a beam. With min_run 0.25 and a unit of
// 20 it is 5 rows.
std::int32_t beam_run(const BeamNumbers& n, float u) { return std::max(2, round_i32(n.min_run * u)); }

// Walks a stem from its head end outwards and hands every row it steps on to
// on_row(row, stem ink); returns the tip row (the start row without ink).
template <class OnRow>
std::int32_t walk_stem(const Array3<std::uint8_t>& page, const StemSpan& span, StemDirection direction,
                       const BeamNumbers& n, bool faint_ink, float u, OnRow&& on_row) {
  // The faint setting also widens the strip when x falls between columns: for x = 10.4 it covers
  // columns 9 to 12, the plain one 9 to 11.
  std::int32_t c0, c1;
  if (faint_ink) {
    c0 = trunc_i32(std::floor(span.x)) - 1;
    c1 = trunc_i32(std::ceil(span.x)) + 1;
  } else {
    c0 = round_i32(span.x) - 1;
    c1 = round_i32(span.x) + 1;
  }
  const float t = walk_threshold(n, faint_ink);
  const bool down = direction == StemDirection::down;
  const std::int32_t step = down ? 1 : -1;
  // The walk begins at the span's bottom when going down and at its top when going up, so it
  // covers ink beyond the span and not the rows within it.
  const std::int32_t start = round_i32(down ? span.bottom : span.top);
  const std::int32_t allowed = std::max(1, trunc_i32(n.gap * u));
  const auto rows = static_cast<long long>(page.rows);
  std::int32_t tip = start, gaps = 0;
  for (long long row = start; row >= 0 && row < rows; row += step) {
    bool ink = false;
    for (long long c = c0; c <= c1 && !ink; ++c) ink = is_page_ink(page, c, row, t);
    if (ink) {
      tip = static_cast<std::int32_t>(row);
      gaps = 0;
    } else {
      // Up to allowed blank rows in a row are bridged: with 2, the third ends the walk. That last
      // row is not handed to on_row, and the tip stays on the last row with ink.
      if (gaps >= allowed) break;
      ++gaps;
    }
    on_row(row, ink);
  }
  return tip;
}

}  // namespace

bool is_page_ink(const Array3<std::uint8_t>& page, long long x, long long y, float threshold) {
  // Anything off the page counts as paper, so callers may scan past the edges without clipping.
  if (x < 0 || y < 0 || x >= static_cast<long long>(page.cols) || y >= static_cast<long long>(page.rows) ||
      page.channels == 0)
    return false;
  const std::uint8_t* px =
      &page.data[(static_cast<std::size_t>(y) * page.cols + static_cast<std::size_t>(x)) * page.channels];
  // Three or more channels are weighed into one grey from the first three; otherwise the first
  // channel is the grey. A grey equal to the threshold is paper.
  const float grey = page.channels >= 3 ? 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2] : px[0];
  return grey < threshold;
}

namespace detail {

// The position in each inner list is the second number of a NoteRef. The pointers reach into
// staves, so they last only while its notes stay in place.
std::vector<std::vector<const Note*>> notes_by_staff(const std::vector<Staff>& staves) {
  std::vector<std::vector<const Note*>> out;
  out.reserve(staves.size());
  for (const Staff& s : staves) out.push_back(s.get_notes());
  return out;
}

// A probed stem takes precedence over the note's own box; the result is empty when the note has
// neither.
std::optional<StemSpan> first_stem_span(const Note& note, const ProbeStem* probe) {
  if (probe) return StemSpan{probe->x, probe->top, probe->bottom};
  return note.stem_box();
}

std::optional<StemDirection> first_stem_direction(const Note& note, const ProbeStem* probe) {
  if (probe) return probe->side == 1 ? StemDirection::down : StemDirection::up;
  return note.stem_direction;
}

// The pointer is into the table and may dangle once an entry is added.
const StemEntry* find_stem_entry(const std::vector<StemEntry>& table, const StemSpan& span) {
  for (const StemEntry& e : table)
    if (same_span(span, e)) return &e;
  return nullptr;
}

}  // namespace detail

// An entry found again keeps the staff and direction it was first given, and the ones passed in
// are ignored. The caller adds the notes.
std::size_t stem_entry_index(std::vector<StemEntry>& table, const StemSpan& span, std::size_t staff,
                             std::optional<StemDirection> direction) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (same_span(span, table[i])) return i;
  table.push_back(StemEntry{span.x, span.top, span.bottom, staff, direction, {}});
  return table.size() - 1;
}

// All first stems are entered before any second stem. Where one span is the first stem of one note
// and the second of another, the first-stem note therefore settles the entry's direction.
std::vector<StemEntry> stem_table(const std::vector<Staff>& staves, const ProbeStems& probes) {
  const auto notes = detail::notes_by_staff(staves);
  std::vector<StemEntry> table;
  auto add = [&table](std::size_t entry, NoteRef ref) {
    auto& list = table[entry].notes;
    // A note whose first and second spans coincide reaches the same entry twice but is listed
    // once.
    if (std::find(list.begin(), list.end(), ref) == list.end()) list.push_back(ref);
  };
  for (std::size_t s = 0; s < notes.size(); ++s)
    for (std::size_t k = 0; k < notes[s].size(); ++k) {
      const auto probe = probes.find({s, k});
      const ProbeStem* p = probe == probes.end() ? nullptr : &probe->second;
      const auto span = detail::first_stem_span(*notes[s][k], p);
      if (!span) continue;
      add(stem_entry_index(table, *span, s, detail::first_stem_direction(*notes[s][k], p)), {s, k});
    }
  for (std::size_t s = 0; s < notes.size(); ++s)
    for (std::size_t k = 0; k < notes[s].size(); ++k) {
      const Note& note = *notes[s][k];
      const auto span = note.second_stem_box();
      if (!span) continue;
      std::optional<StemDirection> direction;
      // A second stem points the other way from the first. Without a known direction the entry
      // stays undirected and neighbour_stem_pairs passes it over.
      if (note.stem_direction) direction = opposite(*note.stem_direction);
      add(stem_entry_index(table, *span, s, direction), {s, k});
    }
  return table;
}

std::vector<std::pair<std::size_t, std::size_t>> neighbour_stem_pairs(const std::vector<StemEntry>& table) {
  // Groups by (staff, direction), in the order of their first entry.
  std::vector<std::pair<std::pair<std::size_t, StemDirection>, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const StemEntry& e = table[i];
    // A NaN x would break the ordering that the sort below relies on.
    if (!e.direction || std::isnan(e.x)) continue;
    const std::pair key{e.staff, *e.direction};
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == key; });
    if (g == groups.end()) {
      groups.push_back({key, {}});
      g = groups.end() - 1;
    }
    g->second.push_back(i);
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (auto& [key, members] : groups) {
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t a, std::size_t b) { return table[a].x < table[b].x; });
    for (std::size_t j = 0; j < members.size(); ++j) {
      // Each stem is joined to the first later one more than 4 columns away, so near-duplicates of
      // one stem are not paired. Stems at 100, 103 and 140 give the pairs 100 with 140 and 103
      // with 140.
      const std::int32_t xj = trunc_i32(table[members[j]].x);
      for (std::size_t k = j + 1; k < members.size(); ++k)
        if (static_cast<std::int64_t>(trunc_i32(table[members[k]].x)) - xj > 4) {
          pairs.emplace_back(members[j], members[k]);
          break;
        }
    }
  }
  return pairs;
}

Point walk_stem_tip(const Array3<std::uint8_t>& page, const StemSpan& span, StemDirection direction,
                    const BeamNumbers& numbers, bool faint_ink, float u) {
  const std::int32_t tip = walk_stem(page, span, direction, numbers, faint_ink, u, [](long long, bool) {});
  return Point{static_cast<float>(round_i32(span.x)), static_cast<float>(tip)};
}

// Finds where ink crosses from the stem towards the given side, 1 for right and -1 for left, over
// enough successive rows to be a beam. Each such band yields one point, which gives beam_profile
// other ends to try when the plain tips show nothing.
std::vector<Point> stem_band_edges(const Array3<std::uint8_t>& page, const StemSpan& span, StemDirection direction,
                                   const BeamNumbers& numbers, bool faint_ink, int side, float u) {
  const std::int32_t x = round_i32(span.x);
  const std::int32_t reach = std::max(3, round_i32(u / 2.0f));
  const std::int32_t thick = beam_run(numbers, u);
  const float t = walk_threshold(numbers, faint_ink);
  std::vector<Point> edges;
  std::int32_t thickness = 0;
  walk_stem(page, span, direction, numbers, faint_ink, u, [&](long long row, bool ink) {
    bool across = ink;
    // Starts at 2 because walk_stem has already looked at the columns beside the stem.
    for (std::int32_t k = 2; k <= reach && across; ++k)
      across = is_page_ink(page, static_cast<long long>(x) + static_cast<long long>(k) * side, row, t);
    if (!across) {
      thickness = 0;
      return;
    }
    ++thickness;
    // The point is added when the band becomes thick enough and then moves along with it. With
    // thick at 4, a band of six rows adds a point at its fourth row and leaves it on the sixth. As
    // the thickness grows by one and thick is at least 2, the point exists before it is moved.
    if (thickness == thick)
      edges.push_back(Point{static_cast<float>(x), static_cast<float>(row)});
    else if (thickness > thick)
      edges.back().y = static_cast<float>(row);
  });
  return edges;
}

std::vector<std::uint8_t> beam_profile(const Array3<std::uint8_t>& page, StemDirection direction,
                                       const BeamNumbers& numbers, Point tip_a, Point tip_b, float u) {
  // Two columns are left out at either end to keep the stems' own ink out of the runs. Tips too
  // close together give an empty profile, which also keeps the slope below from dividing by zero.
  const std::int64_t first = static_cast<std::int64_t>(trunc_i32(tip_a.x)) + 2;
  const std::int64_t last = static_cast<std::int64_t>(trunc_i32(tip_b.x)) - 2;
  std::vector<std::uint8_t> profile;
  if (last <= first) return profile;
  const std::int32_t thick = beam_run(numbers, u);
  const std::int32_t reach = round_i32(numbers.reach * u);
  const double xa = tip_a.x, ya = tip_a.y, xb = tip_b.x, yb = tip_b.y;
  profile.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t g = first; g <= last; ++g) {
    // The scan follows the straight line between the tips, so sloping beams stay in view. For tips
    // at (100, 50) and (140, 70), column 120 gives row 60; with a reach of 15 and stems going
    // down, rows 45 to 61 are read.
    const double y = ya + (yb - ya) * (static_cast<double>(g) - xa) / (xb - xa);
    const std::int64_t ty = trunc_i32(y);
    // The window extends from the tip line back towards the heads, with one row beyond the line
    // for rounding.
    const std::int64_t r0 = direction == StemDirection::down ? ty - reach : ty - 1;
    const std::int64_t r1 = direction == StemDirection::down ? ty + 1 : ty + reach;
    unsigned runs = 0;
    std::int64_t run = 0;
    for (std::int64_t r = r0; r <= r1; ++r) {
      // The plain ink threshold applies here even when the stems were walked with the faint one.
      if (is_page_ink(page, g, r, numbers.ink)) {
        ++run;
        continue;
      }
      if (run >= thick) ++runs;
      run = 0;
    }
    // A run still open at the window's last row has to be counted as well.
    if (run >= thick) ++runs;
    profile.push_back(static_cast<std::uint8_t>(std::min(runs, 255u)));
  }
  return profile;
}

std::uint8_t beams_of_profile(const std::vector<std::uint8_t>& profile, const BeamNumbers& numbers) {
  std::vector<std::uint8_t> shown;
  for (std::uint8_t v : profile)
    if (v != 0) shown.push_back(v);
  // Beams must show in a large enough share of the columns. With a cover of 0.5, the profile 0, 0,
  // 1, 2, 2, 2 has four of six columns showing and gives 2. An empty profile gives 0, and the
  // median below gets at least one value.
  if (shown.empty() || static_cast<double>(shown.size()) < static_cast<double>(numbers.cover) * profile.size())
    return 0;
  return *upper_median(std::move(shown));
}

std::vector<PairBeams> read_pair_beams(const std::vector<StemEntry>& table, const std::vector<Staff>& staves,
                                       const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                                       const StaffSwitches& switches) {
  const auto pairs = neighbour_stem_pairs(table);
  // An entry with a staff index out of range gets unit 0 instead of reading past the staves.
  auto unit_of = [&](const StemEntry& e) { return e.staff < staves.size() ? staves[e.staff].unit : 0.0f; };
  // Paired entries share staff and direction, so each entry's tip is walked once.
  std::vector<std::optional<Point>> tips(table.size());
  // Only entries from pairs are asked for, and neighbour_stem_pairs admits none without a
  // direction, so the direction can be read unchecked.
  auto tip_of = [&](std::size_t i) {
    if (!tips[i])
      tips[i] = walk_stem_tip(page, span_of(table[i]), *table[i].direction, numbers, switches.stem_faint_ink,
                              unit_of(table[i]));
    return *tips[i];
  };

  std::vector<PairBeams> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) {
    const StemDirection direction = *table[a].direction;
    const float u = unit_of(table[a]);
    std::uint8_t count = beams_of_profile(beam_profile(page, direction, numbers, tip_of(a), tip_of(b), u), numbers);
    // Tried only when the walked tips show no beam, for instance because a walk ran past the beam.
    // Each band edge right of the left stem is tried with each one left of the right stem, and the
    // highest count wins.
    if (count == 0 && switches.beam_band_tip) {
      const auto from_a = stem_band_edges(page, span_of(table[a]), direction, numbers, switches.stem_faint_ink, 1, u);
      const auto from_b = stem_band_edges(page, span_of(table[b]), direction, numbers, switches.stem_faint_ink, -1, u);
      for (Point pa : from_a)
        for (Point pb : from_b)
          count = std::max(count, beams_of_profile(beam_profile(page, direction, numbers, pa, pb, u), numbers));
    }
    out.push_back({a, b, count});
  }

  if (switches.beam_tip_reach) {
    const auto notes = detail::notes_by_staff(staves);
    std::vector<std::optional<bool>> lost(table.size());
    // A stem is lost when its tip lies near the staff lines and too close to its heads, where line
    // ink could pass for a beam. The answer is kept because a stem may stand in two or more pairs.
    auto is_lost = [&](std::size_t i) {
      if (lost[i]) return *lost[i];
      const StemEntry& e = table[i];
      const float u = unit_of(e);
      const Point tip = tip_of(i);
      const float d = e.staff < staves.size() ? staves[e.staff].y_distance_to(tip) : 1e10f;
      // Stays infinite without a positive unit or any notes, so such a stem is not judged lost.
      double reach = std::numeric_limits<double>::infinity();
      if (u > 0.0f && !e.notes.empty()) {
        // Finds the head centre nearest the tip: the lowest head for a stem going down, the
        // highest for one going up. With a tip at row 130, that head at 100 and a unit of 20, the
        // reach is 1.5 units.
        double far = e.direction == StemDirection::down ? -std::numeric_limits<double>::infinity()
                                                        : std::numeric_limits<double>::infinity();
        for (const auto& [s, k] : e.notes) {
          const double cy = notes[s][k]->head.cy;
          far = e.direction == StemDirection::down ? std::max(far, cy) : std::min(far, cy);
        }
        reach = e.direction == StemDirection::down ? (tip.y - far) / u : (far - tip.y) / u;
      }
      const float scale = std::max(u, 0x1p-23f);
      lost[i] = d / scale <= numbers.line_band && reach < numbers.min_tip;
      return *lost[i];
    };
    // Removing the pair leaves its left notes without a count from it, rather than with a count of
    // 0.
    std::erase_if(out, [&](const PairBeams& p) { return is_lost(p.left) || is_lost(p.right); });
  }
  return out;
}

// Only the left stem's notes receive the count, since it describes the beams to their right. The
// probes must be those the table was built with, or a probed note's first span will not match its
// entry.
BeamCounts beam_counts_by_note(const std::vector<StemEntry>& table, const std::vector<PairBeams>& pairs,
                               const std::vector<Staff>& staves, const ProbeStems& probes) {
  const auto notes = detail::notes_by_staff(staves);
  BeamCounts counts;
  for (const PairBeams& pair : pairs) {
    const StemEntry& a = table[pair.left];
    for (const NoteRef& ref : a.notes) {
      const Note& note = *notes[ref.first][ref.second];
      const auto probe = probes.find(ref);
      const ProbeStem* p = probe == probes.end() ? nullptr : &probe->second;
      const auto first = detail::first_stem_span(note, p);
      // The direction is checked too, because a shared entry keeps the direction of whichever note
      // entered it first.
      if (first && same_span(*first, a) && detail::first_stem_direction(note, p) == a.direction) {
        counts.first[ref] = pair.count;
        // Keeps a note from also taking the count as its second when both of its spans match this
        // entry.
        continue;
      }
      const auto second = note.second_stem_box();
      std::optional<StemDirection> second_direction;
      if (note.stem_direction) second_direction = opposite(*note.stem_direction);
      if (second && same_span(*second, a) && a.direction == second_direction) counts.second[ref] = pair.count;
    }
  }
  return counts;
}

}  // namespace kyv::staff
