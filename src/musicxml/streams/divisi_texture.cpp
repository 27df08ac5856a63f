/*
 * Judges from the written notes whether a staff reads as sung by two singers, by sorting heads
 * into columns, counting kinds of column and weighing the counts against percentages.
 * measure_cells turns one measure into columns per staff ordered by onset, count_texture adds such
 * columns to a TextureCounts, and operator+= sums counts. The tests after that read just those
 * counts and divisi_thresholds(), and pair_door runs them in a fixed order on both halves of a
 * pair. Gather the counts first: all-zero counts satisfy the share tests.
 */
#include <algorithm>

#include "core/pitch_letters.hpp"
#include "musicxml/streams/divisi.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::divisi {

// A new counter needs its own line here, or a merge would keep the left side's value alone and
// skew the percentages.
TextureCounts& operator+=(TextureCounts& to, const TextureCounts& from) {
  to.events += from.events;
  to.duet += from.duet;
  to.pair += from.pair;
  to.twodur += from.twodur;
  to.stack += from.stack;
  to.wide += from.wide;
  to.wide_twodur += from.wide_twodur;
  to.contradicting += from.contradicting;
  to.multi += from.multi;
  to.held_events += from.held_events;
  to.held_pairs += from.held_pairs;
  to.held_wide += from.held_wide;
  to.held_stacks += from.held_stacks;
  to.headed += from.headed;
  return to;
}

// Onsets count from the first note, not from the barline. Between the first and last note only
// notes and backups are accepted, and anything else there gives up the whole measure. Elements
// outside that span are ignored.
std::optional<MeasureCells> measure_cells(const Measure& measure) {
  const std::vector<MeasureElement>& elements = measure.elements;
  const auto is_note = [](const MeasureElement& e) { return std::holds_alternative<Note>(e); };
  const auto first = std::find_if(elements.begin(), elements.end(), is_note);
  if (first == elements.end()) return std::nullopt;
  const auto last = std::find_if(elements.rbegin(), elements.rend(), is_note);
  MeasureCells cells;
  cells.first_note = static_cast<std::size_t>(first - elements.begin());
  // The reverse iterator counts from the back: with the last note at index 3 of 5 elements, rend()
  // - last is 4, so 1 comes off.
  cells.last_note = static_cast<std::size_t>(elements.rend() - last) - 1;

  std::int64_t p = 0;
  std::int64_t q = 0;
  for (std::size_t i = cells.first_note; i <= cells.last_note; ++i) {
    if (const Backup* b = std::get_if<Backup>(&elements[i])) {
      p -= b->duration;
      continue;
    }
    const Note* n = std::get_if<Note>(&elements[i]);
    // A note without a pitch still passes and takes its place in a column; diatonic_step later
    // gives nothing for it.
    if (n == nullptr || n->grace || n->unpitched || !n->duration || (n->staff != 1 && n->staff != 2))
      return std::nullopt;
    // A chord member takes the onset kept in q, since p has already moved past the note it belongs
    // to.
    std::int64_t onset = q;
    if (!n->chord) {
      onset = p;
      p += *n->duration;
    }
    q = onset;
    std::vector<Column>& columns = cells.staves[static_cast<std::size_t>(n->staff - 1)];
    // A chord member on the other staff starts a column of its own there, at the same onset.
    if (columns.empty() || columns.back().onset != onset) columns.push_back(Column{onset, {}});
    columns.back().notes.push_back(*n);
  }
  // A backup may bring notes back to an onset already written: one column each.
  for (std::vector<Column>& columns : cells.staves) {
    // Two voices at onsets 0 and 4 arrive as 0, 4, 0, 4 and sort to 0, 0, 4, 4, so the merge need
    // only look at the last column. A stable sort keeps the heads of one onset in written order.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Column& a, const Column& b) { return a.onset < b.onset; });
    std::vector<Column> merged;
    for (Column& c : columns) {
      if (!merged.empty() && merged.back().onset == c.onset) {
        for (Note& n : c.notes) merged.back().notes.push_back(std::move(n));
      } else {
        merged.push_back(std::move(c));
      }
    }
    columns = std::move(merged);
  }
  return cells;
}

// Counts letters and octaves and leaves accidentals out: the same letter one octave higher is 7
// more.
std::optional<std::int64_t> diatonic_step(const Note& note) {
  if (!note.pitch || note.pitch->step.empty()) return std::nullopt;
  const std::optional<int> letter = core::step_index(note.pitch->step.front());
  if (!letter) return std::nullopt;
  return static_cast<std::int64_t>(*letter) + 7 * static_cast<std::int64_t>(note.pitch->octave);
}

namespace {

// An empty list gives true, and front() is not reached because the lambda never runs.
bool one_length(const std::vector<Note>& notes) {
  return std::all_of(notes.begin(), notes.end(),
                     [&](const Note& n) { return length_of(n) == length_of(notes.front()); });
}

// Notes without a usable pitch drop out, so callers compare this size with the number of notes.
std::vector<std::int64_t> steps_of(const std::vector<Note>& notes) {
  std::vector<std::int64_t> steps;
  for (const Note& n : notes)
    if (const std::optional<std::int64_t> s = diatonic_step(n)) steps.push_back(*s);
  return steps;
}

// A whole note or longer prints no stem, so such a column says nothing of
// how its heads are stemmed.
bool stemless_by_notation(const std::vector<Note>& notes) {
  return std::all_of(notes.begin(), notes.end(), [](const Note& n) {
    return n.stem == StemDirection::none && (n.type == "whole" || n.type == "breve" || n.type == "long");
  });
}

bool wide_apart(std::int64_t a, std::int64_t b) { return (a > b ? a - b : b - a) >= divisi_thresholds().wide_steps; }

bool both_stems(const std::vector<Note>& notes) {
  const auto has = [&](StemDirection d) {
    return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.stem == d; });
  };
  return has(StemDirection::up) && has(StemDirection::down);
}

// The held bar: the longer head held under a moving line.
void count_held(TextureCounts& c, const std::vector<Column>& columns) {
  c.held_events += columns.size();
  struct Sounding {
    std::int64_t end;
    std::int64_t step;
  };
  std::vector<Sounding> sounding;
  for (const Column& column : columns) {
    const std::vector<std::int64_t> steps = steps_of(column.notes);
    const std::size_t n = column.notes.size();
    if (steps.size() == 2 && n == 2) {
      ++c.held_pairs;
      if (wide_apart(steps[0], steps[1])) ++c.held_wide;
    } else if (steps.size() == 1 && n == 1) {
      // A lone head makes a pair with a remembered head that sounds beyond its onset. With heads
      // of lengths 8 and 4 struck at 0, a single at 4 lies under the longer one, but a single at 8
      // does not, because an end equal to the onset is over.
      bool under = false;
      bool wide = false;
      for (const Sounding& s : sounding)
        if (s.end > column.onset) {
          under = true;
          wide = wide || wide_apart(s.step, steps[0]);
        }
      if (under) ++c.held_pairs;
      if (under && wide) ++c.held_wide;
    } else if (n > 2 && one_length(column.notes)) {
      ++c.held_stacks;
    }
    // Remembering comes after the judging, and a head that stood alone is not remembered as held.
    if (n >= 2)
      for (const Note& note : column.notes)
        if (const std::optional<std::int64_t> s = diatonic_step(note))
          sounding.push_back(Sounding{column.onset + length_of(note), *s});
  }
}

}  // namespace

// Compares pitched heads within one column; overlaps between different onsets are not looked at.
bool holds_held_line(const std::vector<Column>& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const Column& c) {
    for (const Note& a : c.notes)
      for (const Note& b : c.notes)
        if (a.pitch && b.pitch && length_of(a) != length_of(b)) return true;
    return false;
  });
}

// More than half of the columns must hold one note: 3 singles in 5 give 5 < 6, true, while 2 in 4
// give 4 < 4, false. No columns at all also give false.
bool reads_as_one_singer(const std::vector<Column>& columns) {
  const auto singles = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [](const Column& c) { return c.notes.size() == 1; }));
  return columns.size() < 2 * singles;
}

void count_texture(TextureCounts& c, const std::vector<Column>& columns) {
  c.events += columns.size();
  for (const Column& column : columns)
    if (column.notes.size() >= 2) {
      ++c.multi;
      if (both_stems(column.notes)) ++c.contradicting;
      if (steps_of(column.notes).size() >= 2 && !stemless_by_notation(column.notes)) ++c.headed;
    }
  // Such a bar adds to events but not to duet, which lowers the duet share. Its held counts stay
  // apart until with_held takes them in.
  if (reads_as_one_singer(columns)) {
    if (holds_held_line(columns)) count_held(c, columns);
    return;
  }
  c.duet += columns.size();
  // A column of one head, or of more than two heads with mixed lengths, matches no kind below but
  // is already in duet, so it lowers the pair share.
  for (const Column& column : columns) {
    const bool same = one_length(column.notes);
    const std::vector<std::int64_t> steps = steps_of(column.notes);
    if (column.notes.size() == 2 && steps.size() == 2) {
      const bool wide = wide_apart(steps[0], steps[1]);
      if (same) {
        ++c.pair;
        if (wide) ++c.wide;
      } else {
        ++c.twodur;
        if (wide) ++c.wide_twodur;
      }
    } else if (column.notes.size() > 2 && same) {
      ++c.stack;
    }
  }
}

namespace {

// The texture test without its floor on the events.
bool texture_shares(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur) {
  const DivisiThresholds& t = divisi_thresholds();
  const std::uint64_t pairs = anydur ? c.pair + c.twodur : c.pair;
  const std::uint64_t wide = anydur ? c.wide + c.wide_twodur : c.wide;
  // Multiplying across avoids rounding and division by zero. With stack_pct 10 and duet 40, 4
  // stacks pass (400 >= 400) and 5 fail (400 < 500).
  return 100 * c.duet >= t.min_duet_pct * c.events && 100 * pairs >= t.min_pair_pct * c.duet &&
         stack_pct * c.duet >= 100 * c.stack && wide_pct * pairs >= 100 * wide;
}

// Enough columns of two or more heads stemmed both ways, and most of them.
bool stems_part_singers(const TextureCounts& c) {
  const DivisiThresholds& t = divisi_thresholds();
  // Stemless whole notes are not in headed, so they do not water down this share.
  return c.contradicting >= t.stems_min_columns && 100 * c.contradicting >= t.stems_min_pct * c.headed;
}

}  // namespace

bool passes_texture(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur) {
  return c.events >= divisi_thresholds().min_events && texture_shares(c, stack_pct, wide_pct, anydur);
}

// Takes only counts below the floor, so the same counts never satisfy both this and
// passes_texture.
bool stems_read_singers(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur) {
  return c.events < divisi_thresholds().min_events && stems_part_singers(c) &&
         texture_shares(c, stack_pct, wide_pct, anydur);
}

// The duet, pair and wide shares are not asked for here; the stack ceiling alone remains.
bool stems_part_sung_staff(const TextureCounts& c, std::uint64_t stack_pct) {
  return stems_part_singers(c) && stack_pct * c.duet >= 100 * c.stack;
}

// Gives the same answer as passes_texture or stems_read_singers on equal arguments, so a change to
// one of them must be carried over here.
bool reads_texture(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur) {
  return texture_shares(c, stack_pct, wide_pct, anydur) &&
         (c.events >= divisi_thresholds().min_events || stems_part_singers(c));
}

namespace {

// The counts with the held bars taken in: duet and held columns together,
// every pair of any length one pair.
TextureCounts with_held(const TextureCounts& c) {
  // events stays unchanged because count_texture has already counted the held bars in it. The
  // two-length counts are folded in and then zeroed, or anydur would add them twice: pair 5,
  // twodur 2 and held_pairs 3 make 10 pairs.
  TextureCounts h = c;
  h.duet = c.duet + c.held_events;
  h.pair = c.pair + c.twodur + c.held_pairs;
  h.twodur = 0;
  h.stack = c.stack + c.held_stacks;
  h.wide = c.wide + c.wide_twodur + c.held_wide;
  h.wide_twodur = 0;
  return h;
}

}  // namespace

// fused alone lifts the wide ceiling; lifting the stack ceiling takes pair_sung_stack as well.
Ceilings door_ceilings(const DoorFlags& flags) {
  const DivisiThresholds& t = divisi_thresholds();
  return {flags.pair_sung_stack && flags.fused ? t.stack_lifted_pct : t.max_stack_pct,
          flags.fused ? t.wide_lifted_pct : t.max_braced_wide_pct};
}

// The first test that succeeds names the door, so a pair that passes under the usual stack ceiling
// is not reported as sung_stack or held.
PairDoor pair_door(const LedgerEntry& counts, const DoorFlags& flags) {
  if (!flags.half_of_pair) return PairDoor::not_pair;
  if (!flags.sole) return PairDoor::not_sole;
  const DivisiThresholds& t = divisi_thresholds();
  const Ceilings ceilings = door_ceilings(flags);
  const std::uint64_t w = ceilings.wide;
  // Each half must pass by itself; the halves are not summed, so a strong one cannot carry a weak
  // one.
  const auto both = [&](std::uint64_t s, bool held) {
    return std::all_of(counts.halves.begin(), counts.halves.end(),
                       [&](const TextureCounts& c) { return passes_texture(held ? with_held(c) : c, s, w, true); });
  };
  if (both(t.max_stack_pct, false)) return PairDoor::texture;
  const std::uint64_t s = ceilings.stack;
  // With equal ceilings this would only repeat the test above.
  if (s != t.max_stack_pct && both(s, false)) return PairDoor::sung_stack;
  if (!flags.divisi_held_pair) return PairDoor::refused;
  return both(s, true) ? PairDoor::held : PairDoor::refused;
}

bool door_open(PairDoor door) {
  return door == PairDoor::texture || door == PairDoor::sung_stack || door == PairDoor::held;
}

// The bound 6 must grow with the table, since numbers beyond it are answered with "?".
const char* door_name(unsigned value) {
  static constexpr const char* kNames[] = {"not-pair", "not-sole", "texture", "sung-stack", "held", "refused"};
  return value < 6 ? kNames[value] : "?";
}

}  // namespace kyv::musicxml::divisi
