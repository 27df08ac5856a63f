/*
 * Links the notes of a staff's stream to printed heads by writing a head's place into the note's
 * ink field. ink_join_pass pairs onsets with runs of heads, splits a run at the gap between two
 * braced staves where the counts disagree, and hands the notes and heads to link_notes. That asks
 * assign_heads for a match by height and writes what it gets; a column that cannot be matched
 * clearly stays unlinked.
 */
#include "step10/ink/ink_join.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "music/groups.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

InkJoinResult ink_join_staff(music::SymbolStream stream, const staff::Staff& staff, std::size_t ordinal,
                             bool slot_clef_per_half) {
  InkJoinResult r{std::move(stream), {}};
  const std::vector<pitch_geometry::Head> heads = pitch_geometry::collect_heads(staff);
  r.counts = ink_join::ink_join_pass(r.stream, heads, ordinal, pitch_geometry::printed_bar_xs(staff),
                                     slot_clef_per_half && staff.grand_staff, staff.grand_staff, staff.unit);
  return r;
}

std::vector<std::string> ink_join_log(std::size_t ordinal, const InkJoinCounts& c, bool enabled) {
  if (!enabled) return {};
  return {music::printf_string("ink_join: staff %zu heads %zu notes %zu matched %zu columns %zu", ordinal, c.heads,
                               c.notes, c.matched, c.columns)};
}

namespace ink_join {

InkJoinCounts ink_join_pass(music::SymbolStream& stream, const std::vector<Head>& heads, std::size_t ordinal,
                            const std::vector<float>* bar_xs, bool per_half_clefs, bool ten_line, float unit) {
  InkJoinCounts c;
  c.heads = heads.size();
  if (!(unit > 0.0f) || stream.empty()) return c;
  const std::vector<pitch_geometry::Slot> slots = pitch_geometry::slots_of(stream, per_half_clefs);
  if (slots.empty()) return c;
  // Counts the notes of all slots, paired or not, so matched can be held against the whole staff.
  for (const pitch_geometry::Slot& s : slots) c.notes += s.notes.size();
  const float merge_width = pitch_geometry_thresholds().merge_units * unit;
  for (const pitch_geometry::Pairing& p : pitch_geometry::align_slots(slots, heads, bar_xs, merge_width)) {
    if (!p.slot || !p.heads || p.count == 0) continue;
    const std::vector<Head> run(p.heads, p.heads + p.count);
    const std::vector<SlotNote>& notes = p.slot->notes;
    // Equal counts skip the split. Otherwise one half can still link when the other fails: five
    // notes, three of them upper, on three heads above the gap and one below link at least the
    // upper three.
    if (ten_line && run.size() != notes.size())
      if (const std::optional<BraceSplit> split = split_at_brace_gap(run, unit)) {
        std::vector<SlotNote> upper, lower;
        for (const SlotNote& n : notes) (stream[n.symbol].position == "lower" ? lower : upper).push_back(n);
        const std::size_t linked =
            link_notes(stream, upper, split->upper, ordinal) + link_notes(stream, lower, split->lower, ordinal);
        if (linked > 0) {
          c.matched += linked;
          ++c.columns;
        }
        // A column that was split is not tried again whole, even if neither half linked.
        continue;
      }
    const std::size_t linked = link_notes(stream, notes, run, ordinal);
    if (linked > 0) {
      c.matched += linked;
      ++c.columns;
    }
  }
  return c;
}

std::optional<BraceSplit> split_at_brace_gap(const std::vector<Head>& heads, float unit) {
  if (heads.size() < 2) return std::nullopt;
  std::vector<Head> sorted = heads;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Head& a, const Head& b) { return a.y < b.y; });
  std::size_t widest = 0;
  // The first gap is the starting value, and a tie keeps the upper one. Heads at y 10, 20, 70 and
  // 80 have gaps 10, 50 and 10, so the cut falls before 70 if 50 reaches the limit.
  for (std::size_t k = 1; k + 1 < sorted.size(); ++k)
    if (sorted[k + 1].y - sorted[k].y > sorted[widest + 1].y - sorted[widest].y) widest = k;
  if (sorted[widest + 1].y - sorted[widest].y < ink_join_thresholds().brace_gap_units * unit) return std::nullopt;
  const auto cut = sorted.begin() + static_cast<std::ptrdiff_t>(widest + 1);
  return BraceSplit{std::vector<Head>(sorted.begin(), cut), std::vector<Head>(cut, sorted.end())};
}

std::size_t link_notes(music::SymbolStream& stream, const std::vector<SlotNote>& notes, const std::vector<Head>& heads,
                       std::size_t ordinal) {
  std::vector<JoinNote> keys;
  keys.reserve(notes.size());
  for (const SlotNote& n : notes) {
    const music::EncodedSymbol& s = stream[n.symbol];
    keys.push_back({n.position, pitch_step(s.pitch), s.position == "lower"});
  }
  const std::vector<std::optional<std::size_t>> given = assign_heads(keys, heads);
  std::size_t linked = 0;
  for (std::size_t k = 0; k < notes.size(); ++k) {
    if (!given[k]) continue;
    const Head& h = heads[*given[k]];
    // The link keeps the symbol's index as it is now, so symbols inserted ahead of it later do not
    // update it. Notes given no head keep the ink they had.
    stream[notes[k].symbol].ink =
        music::InkLink{static_cast<std::int32_t>(ordinal), static_cast<std::int32_t>(notes[k].symbol), h.x, h.y};
    ++linked;
  }
  return linked;
}

std::vector<std::optional<std::size_t>> assign_heads(const std::vector<JoinNote>& notes,
                                                     const std::vector<Head>& heads) {
  const std::size_t n = notes.size();
  const std::size_t h = heads.size();
  std::vector<std::optional<std::size_t>> out(n);
  if (h == 0) return out;
  if (h == 1 && n >= 2) {
    // A unison printed as one head.
    if (std::all_of(notes.begin(), notes.end(),
                    [&](const JoinNote& j) { return j.position && *j.position == heads[0].position; }))
      std::fill(out.begin(), out.end(), std::size_t{0});
    return out;
  }
  // Any other difference in counts gives no links, for instance three notes on five heads.
  if (n != h && n != h + 1) return out;

  std::vector<std::size_t> head_order(h), note_order(n);
  std::iota(head_order.begin(), head_order.end(), std::size_t{0});
  std::iota(note_order.begin(), note_order.end(), std::size_t{0});
  std::stable_sort(head_order.begin(), head_order.end(),
                   [&](std::size_t a, std::size_t b) { return heads[a].y < heads[b].y; });
  // Heads run from the top down, so notes must too: upper staff first, then the higher step. An
  // unknown step ranks as 0.
  std::stable_sort(note_order.begin(), note_order.end(), [&](std::size_t a, std::size_t b) {
    if (notes[a].lower != notes[b].lower) return !notes[a].lower;
    return notes[a].step.value_or(0) > notes[b].step.value_or(0);
  });
  if (n == h) {
    // With equal counts rank alone decides, and positions are not compared.
    for (std::size_t k = 0; k < n; ++k) out[note_order[k]] = head_order[k];
    return out;
  }
  // One note more than heads: the two notes of the one second share a head
  // that cannot be told apart, so they get none.
  std::optional<std::size_t> second;
  std::size_t seconds = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const JoinNote& a = notes[note_order[k]];
    const JoinNote& b = notes[note_order[k + 1]];
    if (a.step && b.step && std::abs(static_cast<std::int64_t>(*a.step) - *b.step) == 1) {
      ++seconds;
      second = k;
    }
  }
  // With no second the missing head cannot be placed, and with two it could belong to either.
  if (seconds != 1) return out;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == *second || k == *second + 1) continue;
    // Ranks past the second are shifted by one head: with four notes and the second at ranks 1 and
    // 2, rank 0 is offered head 0 and rank 3 head 2. Here the position must agree as well.
    const std::size_t offered = head_order[k < *second ? k : k - 1];
    const JoinNote& j = notes[note_order[k]];
    if (j.position && *j.position == heads[offered].position) out[note_order[k]] = offered;
  }
  return out;
}

}  // namespace ink_join
}  // namespace kyv::step10
