/*
 * Turns a staff's printed notes into sorted heads and a decoded stream into slots, then aligns the
 * two by dynamic programming. The clefs met in the stream give each note a staff position, and
 * mismatch compares those positions with the heads' to price a pairing. Bar numbers matter only
 * for breaking ties between alignments of equal cost. The pairings point into the slot and head
 * lists, which must outlive them unchanged.
 */
#include "step10/base/note_heads.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::pitch_geometry {

std::vector<Head> collect_heads(const staff::Staff& staff) {
  std::vector<Head> heads;
  for (const staff::Note* n : staff.get_notes()) {
    Head h;
    h.x = n->head.cx;
    h.y = n->head.cy;
    h.position = n->staff_position;
    if (n->stem_direction) h.stem_direction = static_cast<std::int32_t>(*n->stem_direction);
    h.stem = n->stem_box();
    // The second stem is taken to point the opposite way, so without a first direction it gets
    // none.
    if (n->second_stem && h.stem_direction) h.second_stem_direction = 1 - *h.stem_direction;
    h.stem_beams = n->beam_right;
    h.second_stem_beams = n->second_beam_right;
    h.parenthesised = n->brackets;
    h.beam_side = n->beam_stem;
    heads.push_back(h);
  }
  // align_slots needs this order: it pairs slots with neighbouring heads and measures a run's
  // width from its first head.
  std::sort(heads.begin(), heads.end(),
            [](const Head& a, const Head& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return heads;
}

std::vector<Slot> slots_of(const music::SymbolStream& stream, bool per_half_clefs) {
  // These views point into the stream's own strings, so no clef text is copied.
  std::optional<std::string_view> clef, upper_clef, lower_clef;
  std::size_t bar = 0;
  bool open = false;
  bool chord = false;
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const music::EncodedSymbol& s = stream[i];
    const std::string_view rhythm = s.rhythm;
    if (rhythm == "chord") {
      chord = true;
      continue;
    }
    if (music::is_bar_line_token(rhythm)) {
      ++bar;
      // Closing the slot makes the next note or rest open a new one, even when a chord token comes
      // first.
      open = false;
      chord = false;
      continue;
    }
    if (rhythm.starts_with("clef")) {
      clef = rhythm;
      if (s.position == "upper") upper_clef = rhythm;
      if (s.position == "lower") lower_clef = rhythm;
      // A clef cancels a pending chord token but leaves the slot open, so a chord token after the
      // clef can still join the slot before it.
      chord = false;
      continue;
    }
    if (rhythm.starts_with("keySignature") || rhythm.starts_with("timeSignature")) {
      chord = false;
      continue;
    }
    // Other tokens open a slot here too; those that end with neither notes nor a rest are erased
    // after the loop.
    if (!chord || !open) {
      slots.push_back(Slot{{}, false, bar});
      open = true;
    }
    Slot& slot = slots.back();
    if (rhythm.starts_with("note")) {
      if (const std::optional<std::int32_t> step = pitch_step(s.pitch)) {
        std::optional<std::string_view> chosen = clef;
        if (per_half_clefs && s.position == "upper" && upper_clef) chosen = upper_clef;
        if (per_half_clefs && s.position == "lower" && lower_clef) chosen = lower_clef;
        std::optional<std::int32_t> position;
        // Without a clef, or without a base step for it, the note is still listed but has no
        // position, and mismatch then counts it as unmatched.
        if (chosen)
          if (const std::optional<std::int32_t> base = clef_base_step(*chosen)) position = *step - *base;
        slot.notes.push_back({i, position});
      }
    } else if (rhythm.starts_with("rest")) {
      slot.has_rest = true;
    }
    chord = false;
  }
  std::erase_if(slots, [](const Slot& s) { return s.notes.empty() && !s.has_rest; });
  // Bars without slots are not counted.
  std::size_t previous_counter = 0;
  // The old counter is read before it is overwritten, since the next slot compares against it.
  // Counters 1, 1, 3 become bars 0, 0, 1.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const std::size_t counter = slots[k].bar;
    slots[k].bar = k == 0 ? 0 : slots[k - 1].bar + (counter > previous_counter ? 1 : 0);
    previous_counter = counter;
  }
  return slots;
}

// Agreement is counted per position, so duplicates need as many partners. Notes at 3 and 5 against
// heads at 3 and 7 agree once, giving 2 + 2 - 2 = 2.
int mismatch(const Slot& slot, const Head* heads, std::size_t count) {
  std::map<std::int32_t, std::pair<int, int>> at;  // position: notes, heads
  for (const SlotNote& n : slot.notes)
    if (n.position) ++at[*n.position].first;
  for (std::size_t k = 0; k < count; ++k) ++at[heads[k].position].second;
  int agreed = 0;
  for (const auto& [position, c] : at) agreed += std::min(c.first, c.second);
  return static_cast<int>(count) + static_cast<int>(slot.notes.size()) - 2 * agreed;
}

namespace {

enum class Step : std::uint8_t { none, slot_alone, paired, head_alone };

// The best known way to reach a state of consumed slots and heads; infinite cost means not reached
// yet. The tie value counts heads outside their slot's printed bar.
struct Cell {
  double cost = std::numeric_limits<double>::infinity();
  std::uint64_t tie = 0;
  Step step = Step::none;
  std::size_t run = 0;  // heads consumed by a pairing step
};

}  // namespace

std::vector<Pairing> align_slots(const std::vector<Slot>& slots, const std::vector<Head>& heads,
                                 const std::vector<float>* bar_xs, float merge_width) {
  const PitchGeometryThresholds& t = pitch_geometry_thresholds();
  const std::size_t m = slots.size();
  const std::size_t n = heads.size();
  // Bars are numbered from 0, so two printed lines fit slots whose last bar is 2. With any other
  // count the lines are ignored.
  const bool bars = bar_xs != nullptr && m > 0 && slots.back().bar == bar_xs->size();
  // Slot bar b must lie strictly between lines b - 1 and b, with no limit beyond the first and
  // last line; a head exactly on a line counts as outside.
  const auto outside = [&](const Slot& s, const Head& h) {
    const std::vector<float>& xs = *bar_xs;
    if (s.bar > 0 && !(s.bar - 1 < xs.size() && xs[s.bar - 1] < h.x)) return true;
    return s.bar < xs.size() && !(h.x < xs[s.bar]);
  };

  const std::size_t width = n + 1;
  std::vector<Cell> cells((m + 1) * width);
  cells[0].cost = 0.0;
  const auto relax = [&](std::size_t s, std::size_t h, double cost, std::uint64_t tie, Step step, std::size_t run) {
    Cell& c = cells[s * width + h];
    // Cost decides first and the tie count second; when both are equal, the step that came first
    // stays.
    if (cost < c.cost || (cost == c.cost && tie < c.tie)) c = Cell{cost, tie, step, run};
  };
  // Each step leads to a later row or further along the same row, so a cell is final by the time
  // it is read.
  for (std::size_t s = 0; s <= m; ++s)
    for (std::size_t h = 0; h <= n; ++h) {
      const Cell here = cells[s * width + h];
      if (here.cost == std::numeric_limits<double>::infinity()) continue;
      if (s < m) {
        const Slot& slot = slots[s];
        relax(s + 1, h, here.cost + static_cast<double>(slot.notes.size()) + t.gap_extra, here.tie, Step::slot_alone,
              0);
        // A slot holding only a rest takes no heads and can only be passed alone, at the cost of
        // gap_extra.
        if (!slot.notes.empty()) {
          const std::size_t longest = std::min<std::size_t>(t.max_run, n - h);
          std::uint64_t outside_count = 0;
          for (std::size_t k = 1; k <= longest; ++k) {
            // Heads are sorted by x, so once one lies too far from the run's first head, all
            // longer runs do too.
            if (k >= 2 && heads[h + k - 1].x - heads[h].x > merge_width) break;
            // The count grows with k and so covers the whole run, not just its last head.
            if (bars && outside(slot, heads[h + k - 1])) ++outside_count;
            relax(s + 1, h + k, here.cost + mismatch(slot, &heads[h], k), here.tie + outside_count, Step::paired, k);
          }
        }
      }
      if (h < n) relax(s, h + 1, here.cost + 1.0 + t.gap_extra, here.tie, Step::head_alone, 0);
    }

  std::vector<Pairing> out;
  std::size_t s = m, h = n;
  // Walks back from the state where everything is consumed; the list comes out right to left and
  // is reversed afterwards.
  while (s > 0 || h > 0) {
    const Cell& c = cells[s * width + h];
    if (c.step == Step::slot_alone) {
      --s;
      out.push_back({&slots[s], nullptr, 0});
    } else if (c.step == Step::paired) {
      --s;
      h -= c.run;
      out.push_back({&slots[s], &heads[h], c.run});
    } else if (c.step == Step::head_alone) {
      --h;
      out.push_back({nullptr, &heads[h], 1});
    } else {
      break;  // unreachable: every cell past (0, 0) is reached by a step
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

const std::vector<float>* printed_bar_xs(const staff::Staff& staff) {
  // The pointer refers to the staff's own list, so it lasts only as long as that list does.
  return staff.printed_barlines ? &*staff.printed_barlines : nullptr;
}

std::optional<std::uint8_t> beams_toward(const Head& head, std::int32_t side) {
  if (head.stem_direction && *head.stem_direction == side) return head.stem_beams;
  if (head.second_stem_direction && *head.second_stem_direction == side) return head.second_stem_beams;
  // beam_side is consulted only when the head has no stem direction; a known direction on the
  // other side gives no count.
  if (!head.stem_direction && head.beam_side && *head.beam_side == side) return head.stem_beams;
  return std::nullopt;
}

}  // namespace kyv::step10::pitch_geometry
