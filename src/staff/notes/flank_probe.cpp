/*
 * Measures runs of page ink down the left and up the right flank of note heads, turns a run found
 * on exactly one flank into a probe stem, and counts beams again with these stems.
 * add_flank_probe_counts drives the pass: probe_flanks picks the heads and calls probe_flank on
 * both sides, then the stem table is rebuilt and the new counts fill gaps in the old ones. Notes
 * are keyed by staff index and place in that staff's note list, so both readings must use the same
 * staves.
 */
#include "staff/notes/flank_probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/rounding.hpp"

namespace kyv::staff {
namespace {

// These values leave the file in ProbeStem and in the map of sides, so they are more than local
// labels.
constexpr std::int32_t kLeftDown = 1;
constexpr std::int32_t kRightUp = 0;

}  // namespace

// This is the reach of a tilted ellipse, not of its bounding rectangle. A head 20 by 12 gives 10
// at 0 degrees and 6 at 90.
float head_half_width(const RotatedBoundingBox& head) {
  const double a = head.angle * std::numbers::pi / 180.0;
  const double across = head.width / 2.0 * std::cos(a);
  const double along = head.height / 2.0 * std::sin(a);
  return static_cast<float>(std::sqrt(across * across + along * along));
}

FlankReading probe_flank(const Array3<std::uint8_t>& page, std::int32_t side, const BeamNumbers& numbers, float cx,
                         float cy, float half_width, float u) {
  const float t = std::max(numbers.ink, numbers.faint);
  const bool down = side == kLeftDown;
  std::int32_t c0, c1;
  if (down) {
    // The outer margin is in pixels while the inner one scales with the unit. With cx 100, half
    // width 10, margins 2 and 0.25 and u = 10, the columns run from 88 to 93.
    c0 = trunc_i32(std::floor(cx - half_width - numbers.probe_outside));
    c1 = trunc_i32(std::ceil(cx - half_width + numbers.probe_inside * u));
  } else {
    c0 = trunc_i32(std::floor(cx + half_width - numbers.probe_inside * u));
    c1 = trunc_i32(std::ceil(cx + half_width + numbers.probe_outside));
  }
  const std::int32_t start = round_i32(cy);
  FlankReading best{static_cast<double>(c0), static_cast<double>(start), 0.0, 0.0};
  if (!(u > 0.0f)) return best;
  // Counts blank rows in succession, at least one. With 2 allowed, two blanks are bridged if ink
  // follows and a third ends the walk.
  const std::int32_t allowed = std::max(1, trunc_i32(numbers.gap * u));
  const std::int32_t step = down ? 1 : -1;
  const auto rows = static_cast<long long>(page.rows);
  bool any = false;
  for (long long c = c0; c <= c1; ++c) {
    // The tip moves only on ink, so trailing blanks add no length and a column without ink ends at
    // the start row.
    long long tip = start;
    std::int32_t gaps = 0;
    for (long long row = start; row >= 0 && row < rows; row += step) {
      if (is_page_ink(page, c, row, t)) {
        tip = row;
        gaps = 0;
      } else if (gaps >= allowed) {
        break;
      } else {
        ++gaps;
      }
    }
    const double length = down ? (static_cast<double>(tip) - cy) / u : (cy - static_cast<double>(tip)) / u;
    // Only a strictly longer run replaces the best, so the leftmost of equal columns stays.
    if (!any || length > best.length) {
      best = {static_cast<double>(c), static_cast<double>(tip), length, 0.0};
      any = true;
    }
  }
  if (!any) return best;
  const auto column = static_cast<long long>(best.x);
  const auto tip = static_cast<long long>(best.tip);
  long long dark = 0, total = 0;
  // Both end rows are counted, so total is at least 1 and the division below is defined. Ten rows
  // with two blanks give 0.8.
  for (long long row = start;; row += step) {
    ++total;
    if (is_page_ink(page, column, row, t)) ++dark;
    if (row == tip) break;
  }
  best.continuity = static_cast<double>(dark) / static_cast<double>(total);
  return best;
}

FlankProbes probe_flanks(const std::vector<Staff>& staves, const std::vector<StemEntry>& first_table,
                         const Array3<std::uint8_t>& page, const BeamNumbers& numbers, const StaffSwitches& switches) {
  FlankProbes out;
  const auto notes = detail::notes_by_staff(staves);
  for (std::size_t s = 0; s < staves.size(); ++s) {
    const float u = staves[s].unit;
    if (!(u > 0.0f)) continue;
    for (std::size_t k = 0; k < notes[s].size(); ++k) {
      const Note& note = *notes[s][k];
      const float cx = note.head.cx, cy = note.head.cy;
      const auto span = note.stem_box();
      if (span) {
        // Only a short stub on the wrong flank, carried by this head alone,
        // is taken for a piece of the head's own ink.
        if (!note.stem_direction) continue;
        const StemEntry* entry = detail::find_stem_entry(first_table, *span);
        // A stem with several heads, or a head with two stems, is left to the first reading.
        const bool shared = note.second_stem.has_value() || (entry && entry->notes.size() > 1);
        const bool down = *note.stem_direction == StemDirection::down;
        const Point tip = walk_stem_tip(page, *span, *note.stem_direction, numbers, switches.stem_faint_ink, u);
        const double reach = down ? (tip.y - cy) / u : (cy - tip.y) / u;
        const double offset = (span->x - cx) / u;
        // A down stem belongs left of the head's centre and an up stem right of it; an offset of
        // exactly 0 counts as wrong for both.
        const bool wrong_flank = down ? offset >= 0.0 : offset <= 0.0;
        if (shared || !wrong_flank || !(std::fabs(offset) < numbers.wrong_side) || !(reach < numbers.min_tip)) continue;
      }
      // In a chord or a second the flank of one head is the rim of the next.
      bool alone = true;
      // Both distances must be small for a neighbour to count, and only notes of the same staff
      // are compared.
      for (std::size_t m = 0; m < notes[s].size() && alone; ++m)
        if (m != k && std::fabs(notes[s][m]->head.cx - cx) <= numbers.chord_x * u &&
            std::fabs(notes[s][m]->head.cy - cy) <= numbers.chord_y * u)
          alone = false;
      if (!alone) continue;

      const float hw = head_half_width(note.head);
      const FlankReading left = probe_flank(page, kLeftDown, numbers, cx, cy, hw, u);
      const FlankReading right = probe_flank(page, kRightUp, numbers, cx, cy, hw, u);
      // A long flank crossed in steps is a slur or a letter, not a stem.
      const auto broken = [&](const FlankReading& f) {
        return f.length >= numbers.min_tip && f.continuity < numbers.probe_continuity;
      };
      // One broken flank rules the head out even if the other holds an unbroken run.
      if (broken(left) || broken(right)) continue;
      const bool on_left = left.length >= numbers.min_tip, on_right = right.length >= numbers.min_tip;
      // Ink on both flanks leaves the side undecided, and ink on neither offers no stem.
      if (on_left == on_right) continue;
      const std::int32_t side = on_left ? kLeftDown : kRightUp;
      const FlankReading& f = on_left ? left : right;
      const ProbeStem probe{static_cast<float>(f.x), cy - numbers.probe_box * u, cy + numbers.probe_box * u, side};
      if (!span) {
        out.stems[{s, k}] = probe;
        out.probed.emplace_back(s, k);
      } else if (side == (*note.stem_direction == StemDirection::down ? kLeftDown : kRightUp)) {
        out.stems[{s, k}] = probe;
      }
    }
  }
  return out;
}

std::map<NoteRef, std::int32_t> add_flank_probe_counts(const std::vector<Staff>& staves,
                                                       const std::vector<StemEntry>& first_table,
                                                       const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                                                       const StaffSwitches& switches, BeamCounts& counts) {
  std::map<NoteRef, std::int32_t> sides;
  const FlankProbes probes = probe_flanks(staves, first_table, page, numbers, switches);
  // Without a probe stem the costly second reading is skipped and counts stays as it was.
  if (probes.stems.empty()) return sides;
  const std::vector<StemEntry> table = stem_table(staves, probes.stems);
  const BeamCounts again =
      beam_counts_by_note(table, read_pair_beams(table, staves, page, numbers, switches), staves, probes.stems);
  for (const auto& [ref, count] : again.first) {
    if (counts.first.count(ref)) continue;  // the first reading's count stands
    counts.first[ref] = count;
    // Notes with a stub stem may gain a count here but are left out of sides.
    if (std::find(probes.probed.begin(), probes.probed.end(), ref) != probes.probed.end())
      sides[ref] = probes.stems.at(ref).side;
  }
  return sides;
}

}  // namespace kyv::staff
