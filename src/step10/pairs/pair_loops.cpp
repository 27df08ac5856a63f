// Looped notes and the loop fill of a pair's (or a lone staff's) stream.
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "music/edits.hpp"
#include "step10/pairs/pair_rules.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::reask {
namespace {

// The values index the word list in copies_json, so both must keep the same order. mend_loop stops
// at the first test that fails, and the rung names it.
enum LoopRung : std::size_t { kKept = 0, kNoOctave = 1, kUnplaced = 2, kOffClock = 3, kLoopUnusual = 4 };
// Indexes the word list in loop_fill_json in the same way; kFillOff is written as "off_clock".
enum FillRung : std::size_t { kFilled = 0, kFillUnusual = 1, kNoRoom = 2, kNoTail = 3, kOtherUnread = 4, kFillOff = 5 };

std::vector<music::EncodedSymbol> half_notes(const Group& group, std::size_t half) {
  std::vector<music::EncodedSymbol> out;
  for (const music::EncodedSymbol& s : group)
    if (is_half_note(s, half)) out.push_back(s);
  return out;
}

std::size_t copies_of(const std::vector<music::EncodedSymbol>& notes, const music::EncodedSymbol& note) {
  return static_cast<std::size_t>(
      std::count_if(notes.begin(), notes.end(), [&](const auto& n) { return same_symbol(n, note); }));
}

// At least two steps, the step among them, every one an octave of it.
bool prints_with_octaves(const ColumnPitches& column, std::int32_t step) {
  if (column.steps.size() < 2) return false;
  if (std::find(column.steps.begin(), column.steps.end(), step) == column.steps.end()) return false;
  // floor_mod also handles steps below the looped one: 21 against 28 gives -7, which is 0 modulo
  // 7, while 25 gives -3 and fails.
  return std::all_of(column.steps.begin(), column.steps.end(),
                     [step](std::int32_t s) { return floor_mod(s - step, 7) == 0; });
}

// Groups from s up to (not including) `group` that hold a symbol of the half.
std::size_t place_in_half(const Groups& groups, std::size_t s, std::size_t group, std::size_t half) {
  // Turns an index into the bar's groups into one into HalfPart::groups, where split_halves stores
  // an entry per group that holds the half. With upper, lower, upper from s, the third group has
  // place 1 in the upper half.
  std::size_t n = 0;
  for (std::size_t k = s; k < group && k < groups.size(); ++k) n += half_symbols(groups[k], half).has_value();
  return n;
}

// One copy of the note per step, its pitch the step's text.
Group copies_at(const music::EncodedSymbol& note, const std::vector<std::int32_t>& steps) {
  Group out;
  for (const std::int32_t step : steps) {
    music::EncodedSymbol c = note;
    c.pitch = step_pitch_text(step);
    out.push_back(std::move(c));
  }
  return out;
}

Group non_notes(const Group& group) {
  Group out;
  for (const music::EncodedSymbol& s : group)
    if (!is_note(s)) out.push_back(s);
  return out;
}

std::string loop_record(std::size_t staff, const Loop& loop, const std::string& rung) {
  return record_text(nlohmann::json{{"bar", loop.bar},
                                    {"copies", loop.copies},
                                    {"half", half_name(loop.half)},
                                    {"pitch", loop.pitch},
                                    {"rung", rung},
                                    {"staff", staff}});
}

// With an expected end of 3/4 and a meter of 4/4, both ends pass and 7/8 fails; without a meter
// only the expected end passes.
bool ends_on(const Fraction& end, const Fraction& expected, const Meter& meter) {
  return end == expected || (meter && end == *meter);
}

// Where a loop stands: the stream's bars, its half's clef base step, the
// looped pitch's step and the body start of its bar; none when any is missing.
struct LoopPlace {
  BarSplit split;
  std::int32_t base;
  std::int32_t step;
  std::size_t start;
};
// Checks loop.bar against the stream but not loop.group, so callers must test the group before
// indexing with it.
std::optional<LoopPlace> loop_place(const SymbolStream& symbols, const Loop& loop) {
  const std::optional<std::int32_t> base = half_base_step(symbols, loop.half);
  const std::optional<std::int32_t> step = pitch_step(loop.pitch);
  if (!base || !step) return std::nullopt;
  BarSplit split = group_bars(symbols);
  if (loop.bar >= split.bars.size()) return std::nullopt;
  const std::optional<std::size_t> s = body_start(split.bars[loop.bar].groups);
  if (!s) return std::nullopt;
  return LoopPlace{std::move(split), *base, *step, *s};
}

}  // namespace

// The halves of a group are searched separately, so one group can give a loop for each hand. The
// stored group index counts from the start of the bar, not from body_start.
std::vector<Loop> find_loops(const SymbolStream& symbols) {
  const std::size_t min_copies = pair_reask_thresholds().min_copies;
  std::vector<Loop> loops;
  const BarSplit split = group_bars(symbols);
  for (std::size_t b = 0; b < split.bars.size(); ++b) {
    const Groups& groups = split.bars[b].groups;
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (const std::size_t half : {kUpper, kLower}) {
        const std::vector<music::EncodedSymbol> notes = half_notes(groups[g], half);
        for (const music::EncodedSymbol& n : notes) {
          const std::size_t count = copies_of(notes, n);
          if (count >= min_copies) {
            loops.push_back(Loop{b, half, g, n.pitch, count});
            // Stopping at the first note with enough copies keeps its other copies from being
            // reported as further loops.
            break;
          }
        }
      }
  }
  return loops;
}

// With own_column the loop's own ordinal is tried first, and the leftmost matching column is the
// fallback. If columns 0 and 2 match and the ordinal is 2, the answer is 2 with own_column and 0
// without.
std::optional<std::size_t> octave_column(const std::vector<ColumnPitches>& columns, std::int32_t step,
                                         std::optional<std::size_t> ordinal, bool own_column) {
  if (own_column && ordinal && *ordinal < columns.size() && prints_with_octaves(columns[*ordinal], step))
    return ordinal;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (prints_with_octaves(columns[c], step)) return c;
  return std::nullopt;
}

// Replaces the pile of copies with one note per step of a printed octave column and puts the
// half's remaining notes, if any, into a group right behind it. The answer carries a stream only
// when the mended half still ends on time.
RuleAnswer mend_loop(const SymbolStream& symbols, const PairHeads& heads, const Loop& loop, const Meter& meter,
                     bool own_column, bool tail_tie) {
  const std::size_t h = loop.half, other = 1 - loop.half;
  const std::optional<LoopPlace> place_of = loop_place(symbols, loop);
  if (!place_of) return {kLoopUnusual, {}};
  const auto& [split, base, step, s] = *place_of;
  const Groups& groups = split.bars[loop.bar].groups;

  const std::vector<ColumnPitches> columns = column_pitches(heads, loop.bar, h, base);
  std::optional<std::size_t> ordinal;
  if (own_column && s <= loop.group && loop.group <= groups.size()) {
    // Counts only groups with a note of this half, since a rest or clef prints no head. Note,
    // rest, loop gives ordinal 1, where place_in_half would give 2.
    std::size_t n = 0;
    for (std::size_t k = s; k < loop.group; ++k)
      n += std::any_of(groups[k].begin(), groups[k].end(), [h](const auto& x) { return is_half_note(x, h); });
    ordinal = n;
  }
  const std::optional<std::size_t> y = octave_column(columns, step, ordinal, own_column);
  if (!y) return {kNoOctave, {}};
  if (loop.group >= groups.size()) return {kLoopUnusual, {}};
  const std::vector<music::EncodedSymbol> notes = half_notes(groups[loop.group], h);

  const std::size_t min_copies = pair_reask_thresholds().min_copies;
  // With own_column the pitch alone is not enough: a single note of another rhythm at that pitch
  // must not lend its rhythm to the mended chord.
  const auto looped = std::find_if(notes.begin(), notes.end(), [&](const music::EncodedSymbol& n) {
    return n.pitch == loop.pitch && (!own_column || copies_of(notes, n) >= min_copies);
  });
  if (looped == notes.end()) return {kLoopUnusual, {}};

  // A note at the looped pitch with another rhythm becomes the chord after the loop. Looped
  // quarters plus one eighth give a quarter chord on column y and an eighth chord on y + 1, if
  // that column is octaves too.
  std::optional<Group> tail;
  if (own_column) {
    const auto second = std::find_if(notes.begin(), notes.end(), [&](const music::EncodedSymbol& n) {
      return n.pitch == loop.pitch && n.rhythm != looped->rhythm;
    });
    if (second != notes.end()) {
      if (*y + 1 >= columns.size() || !prints_with_octaves(columns[*y + 1], step)) return {kUnplaced, {}};
      tail = copies_at(*second, columns[*y + 1].steps);
    }
  }
  // The tail ends the tie here and the mended chord starts it further down. front() is valid
  // because the tail's column passed prints_with_octaves and so has steps.
  const bool tie = tail_tie && tail && std::any_of(notes.begin(), notes.end(), [&](const music::EncodedSymbol& n) {
                     return n.pitch == loop.pitch && has_slur_start(n);
                   });
  if (tie) tail->front() = music::with_articulations(tail->front(), {"slurStop"});

  Group others;
  for (const music::EncodedSymbol& n : notes)
    if (n.pitch != loop.pitch &&
        std::none_of(others.begin(), others.end(), [&](const auto& o) { return same_symbol(o, n); }))
      others.push_back(n);
  // Both would need the single group behind the loop, so neither is placed.
  if (tail && !others.empty()) return {kUnplaced, {}};
  if (!tail && !others.empty()) {
    std::vector<std::int32_t> steps;
    for (const music::EncodedSymbol& n : others)
      if (const std::optional<std::int32_t> st = pitch_step(n.pitch)) steps.push_back(*st);
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    // The counts differ when a pitch has no step or when two notes share one, and such notes are
    // not placed.
    if (steps.size() != others.size() || *y + 1 >= columns.size() || columns[*y + 1].steps.size() != steps.size())
      return {kUnplaced, {}};
    // The printed column only confirms these notes, which keep their read pitches. Steps 30 and 32
    // fit a column of 31 and 32, but not one of 32 and 34.
    for (std::size_t k = 0; k < steps.size(); ++k)
      if (std::abs(columns[*y + 1].steps[k] - steps[k]) > 1) return {kUnplaced, {}};
  }

  Halves halves = split_halves(groups, s);
  HalfPart& part = halves.part(h);
  // place_in_half would return 0 for a group before the body and so point at the wrong entry.
  if (loop.group < s) return {kLoopUnusual, {}};
  const std::size_t place = place_in_half(groups, s, loop.group, h);
  if (place >= part.groups.size()) return {kLoopUnusual, {}};

  Group mended = copies_at(*looped, columns[*y].steps);
  if (tie) mended.front() = music::with_articulations(mended.front(), {"slurStart"});
  for (const music::EncodedSymbol& x : non_notes(part.groups[place])) mended.push_back(x);
  part.groups[place] = std::move(mended);
  const auto after = part.groups.begin() + static_cast<std::ptrdiff_t>(place + 1);
  if (tail)
    part.groups.insert(after, *tail);
  else if (!others.empty())
    part.groups.insert(after, others);

  const HalfPart& o = halves.part(other);
  // halves.total was summed before the change, so a half with nothing timed beside it must keep
  // the bar's old length or meet the meter.
  const Fraction expected = holds_timed(o.groups) ? half_end(o) : halves.total;
  if (!ends_on(half_end(part), expected, meter)) return {kOffClock, {}};
  return {kKept, rebuild_stream(split, loop.bar, s, merge_halves(halves.upper, halves.lower))};
}

std::string copies_json(std::size_t staff, const Loop& loop, std::size_t rung) {
  return loop_record(staff, loop, rung_word({"kept", "no_octave", "unplaced", "off_clock", "unusual"}, rung));
}

bool loop_took_other_hand(const SymbolStream& symbols, const Loop& loop) {
  const BarSplit split = group_bars(symbols);
  if (loop.bar >= split.bars.size() || loop.group >= split.bars[loop.bar].groups.size()) return false;
  const Group& g = split.bars[loop.bar].groups[loop.group];
  return std::any_of(g.begin(), g.end(), [&](const auto& s) { return is_half_note(s, 1 - loop.half); });
}

// The >= lets the later column win a tie, so A, B gives B and A, B, B, A gives A. No columns give
// an empty list.
std::vector<std::int32_t> most_printed_column(const std::vector<ColumnPitches>& columns) {
  std::vector<std::int32_t> best;
  std::size_t best_count = 0;
  for (const ColumnPitches& c : columns) {
    const std::size_t n = static_cast<std::size_t>(
        std::count_if(columns.begin(), columns.end(), [&](const ColumnPitches& d) { return d.steps == c.steps; }));
    if (n >= best_count) best = c.steps, best_count = n;
  }
  return best;
}

namespace {

std::optional<music::EncodedSymbol> half_note_at_pitch(const Group& group, std::size_t half, const std::string& pitch) {
  for (const music::EncodedSymbol& s : group)
    if (is_half_note(s, half) && s.pitch == pitch) return s;
  return std::nullopt;
}

}  // namespace

// Replaces the looped group with as many equal chords as fit before the bar's target end. The
// rhythm comes from the looped note, the pitches from the last printed columns, and a failed test
// returns its rung with an empty stream.
RuleAnswer loop_fill(const SymbolStream& symbols, const PairHeads& heads, const Loop& loop, const Meter& meter,
                     const std::optional<SymbolStream>& other) {
  const std::size_t h = loop.half, o = 1 - loop.half;
  const std::optional<LoopPlace> place_of = loop_place(symbols, loop);
  if (!place_of) return {kFillUnusual, {}};
  const auto& [split, base, step, s] = *place_of;
  const Groups& groups = split.bars[loop.bar].groups;
  if (loop.group < s || loop.group >= groups.size()) return {kFillUnusual, {}};
  Halves halves = split_halves(groups, s);

  const Group& looped_group = groups[loop.group];
  // If the looped group also holds notes of the other half, that half is replaced by its separate
  // read in other, once the checks below pass.
  if (std::any_of(looped_group.begin(), looped_group.end(), [o](const auto& x) { return is_half_note(x, o); })) {
    if (!other) return {kOtherUnread, {}};
    const BarSplit own = group_bars(*other);
    if (own.bars.size() != split.bars.size()) return {kOtherUnread, {}};
    Groups g;
    for (const Group& x : own.bars[loop.bar].groups)
      if (group_kind(x) == GroupKind::music) g.push_back(x);
    const std::size_t min_copies = pair_reask_thresholds().min_copies;
    bool loops = false, any_note = false;
    for (const Group& x : g) {
      std::vector<music::EncodedSymbol> notes;
      for (const music::EncodedSymbol& n : x)
        if (is_note(n)) notes.push_back(n);
      any_note = any_note || !notes.empty();
      for (const music::EncodedSymbol& n : notes) loops = loops || copies_of(notes, n) >= min_copies;
    }
    // Each note already read for the other half must turn up by pitch somewhere in the
    // replacement. Order, rhythm and number are not compared.
    bool keeps = true;
    for (const Group& x : halves.part(o).groups)
      for (const music::EncodedSymbol& n : x) {
        if (!is_half_note(n, o)) continue;
        bool found = false;
        for (const Group& y : g)
          for (const music::EncodedSymbol& m : y) found = found || (is_note(m) && m.pitch == n.pitch);
        keeps = keeps && found && any_note;
      }
    if (loops || !keeps) return {kOtherUnread, {}};
    halves.part(o).groups = std::move(g);
  }

  const HalfPart& other_part = halves.part(o);
  std::optional<Fraction> target;
  // A timed other half sets the end to fill to; otherwise only the meter can.
  if (holds_timed(other_part.groups))
    target = half_end(other_part);
  else
    target = meter;
  if (!target) return {kNoRoom, {}};

  HalfPart& part = halves.part(h);
  const std::size_t place = place_in_half(groups, s, loop.group, h);
  // The fill pops the half's last group and appends chords, so the loop must be that group.
  if (place + 1 != part.groups.size()) return {kNoRoom, {}};
  const std::optional<music::EncodedSymbol> j = half_note_at_pitch(looped_group, h, loop.pitch);
  if (!j || !music::duration_of(*j)) return {kFillUnusual, {}};

  Fraction start = part.onset;
  for (std::size_t k = 0; k < place; ++k) start += group_advance(part.groups[k]);
  const Fraction left = *target - start;
  const Fraction length = music::duration_of(*j)->length;
  if (left <= Fraction{0} || length <= Fraction{0}) return {kNoRoom, {}};
  // With target 4/4, start 1/4 and an eighth note, left is 3/4 and count is 6, so at least 6
  // copies must have been read. A half note gives 3/2, which is not whole and leaves no room.
  const Fraction count = left / length;
  if (count.den != 1 || count.num > static_cast<std::int64_t>(loop.copies)) return {kNoRoom, {}};
  const auto n = static_cast<std::size_t>(count.num);

  const std::vector<ColumnPitches> columns = column_pitches(heads, loop.bar, h, base);
  if (columns.size() < n) return {kNoTail, {}};
  // The last n columns stand for the n chords, and their most frequent one supplies every chord's
  // steps.
  const std::vector<std::int32_t> tail =
      most_printed_column({columns.end() - static_cast<std::ptrdiff_t>(n), columns.end()});
  // Unlike in prints_with_octaves, the looped step alone is enough here.
  if (std::find(tail.begin(), tail.end(), step) == tail.end() ||
      std::any_of(tail.begin(), tail.end(), [at = step](std::int32_t x) { return floor_mod(x - at, 7) != 0; }))
    return {kNoTail, {}};

  // Copied before pop_back destroys the group; the first new chord takes these symbols over.
  const Group kept = non_notes(part.groups[place]);
  part.groups.pop_back();
  for (std::size_t k = 0; k < n; ++k) {
    Group g = copies_at(*j, tail);
    if (k == 0) g.insert(g.end(), kept.begin(), kept.end());
    part.groups.push_back(std::move(g));
  }
  // Kept symbols can shift the clock, because group_advance takes the shortest length. A kept
  // sixteenth rest makes a first chord of eighths advance only 1/16, and the half ends short of
  // the target.
  if (half_end(part) != *target) return {kFillOff, {}};
  return {kFilled, rebuild_stream(split, loop.bar, s, merge_halves(halves.upper, halves.lower))};
}

std::string loop_fill_json(std::size_t staff, const Loop& loop, std::size_t rung) {
  return loop_record(staff, loop,
                     rung_word({"filled", "unusual", "no_room", "no_tail", "other_unread", "off_clock"}, rung));
}

}  // namespace kyv::step10::reask
