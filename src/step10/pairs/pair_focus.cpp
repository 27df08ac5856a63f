// The short half, read again from its own crop, and the pair focus, read
// again from a crop without staccato dots.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "step10/pairs/pair_rules.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::reask {
namespace {

// Finds bars whose decoded notes do not fit the printed heads and decides whether a second reading
// may replace the first. Short, misread and off-meter halves are taken from a reading of that half
// alone, once it is close enough to the heads, and they pass through one step that swaps the
// groups and checks the clock. The pair focus replaces a whole bar's body by that of a reading
// without dots, and then writes the staccato marks back. The inputs are left as they are, and a
// stream comes back only on success. The rung numbers index the word lists of the two half
// records, so their order must match.
enum ShortRung : std::size_t {
  kKept = 0,
  kBarsDiffer = 1,
  kNotCloser = 2,
  kOffClock = 3,
  kUnusual = 4,
  kFilled = 5,
  kUnheaded = 6
};
// These numbers overlap with those of the short half and mean other things, so they are named by
// focus_rung_name and not by a word list.
enum FocusRung : std::size_t { kTaken = 0, kNotClean = 1, kFocusBarsDiffer = 2 };

// Without a half, notes of both halves count. Chord notes count one by one, like the printed heads
// they are compared with.
std::size_t notes_in(const Groups& groups, std::optional<std::size_t> half) {
  std::size_t n = 0;
  for (const Group& g : groups)
    for (const music::EncodedSymbol& s : g) n += is_note(s) && (!half || in_half(s, *half));
  return n;
}

// Subtracts the smaller from the larger, as the unsigned difference of 3 and 5 would otherwise
// wrap around.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

// ---------------------------------------------------------------- short half

std::vector<ShortHalf> short_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols) {
  const BarSplit split = group_bars(symbols);
  // Heads are matched to groups by bar index, which means nothing when the page and the stream
  // differ in their number of bars.
  if (split.bars.empty() || split.bars.size() != bar_count) return {};
  const std::size_t min_short = pair_reask_thresholds().min_short;
  std::vector<ShortHalf> out;
  for (std::size_t b = 0; b < split.bars.size(); ++b)
    for (const std::size_t h : {kUpper, kLower}) {
      const auto printed =
          static_cast<std::size_t>(std::count_if(heads.heads.begin(), heads.heads.end(), [&](const PairHead& x) {
            return x.bar == b && x.lower == (h == kLower);
          }));
      const std::size_t notes = notes_in(split.bars[b].groups, h);
      // Written as a sum because heads minus notes would wrap when there are more notes than
      // heads. With min_short at 2, 6 heads against 4 notes qualify and 5 heads do not.
      if (printed >= notes + min_short) out.push_back(ShortHalf{b, h, printed, notes});
    }
  return out;
}

// An empty answer means that the half is still worth reading again. A rung says why it is not.
std::optional<std::size_t> check_short_half(const SymbolStream& symbols, const ShortHalf& c, const Meter& meter) {
  const BarSplit split = group_bars(symbols);
  if (c.bar >= split.bars.size()) return kBarsDiffer;
  const std::optional<std::size_t> s = body_start(split.bars[c.bar].groups);
  if (!s) return kUnusual;
  const Halves halves = split_halves(split.bars[c.bar].groups, *s);
  const HalfPart& other = halves.part(1 - c.half);
  // The page meter comes first, and the other half's end stands in for it when there is none. With
  // neither, the half cannot be shown to be filled and stays open.
  std::optional<Fraction> expected = meter;
  if (!expected && holds_timed(other.groups)) expected = half_end(other);
  const HalfPart& part = halves.part(c.half);
  if (expected && holds_timed(part.groups) && half_end(part) == *expected) return kFilled;
  return std::nullopt;
}

namespace {

// The steps that the heads of one half of one bar print, under a clef of the
// given base step.
std::vector<std::int32_t> printed_steps(const PairHeads& heads, std::size_t bar, std::size_t half, std::int32_t base) {
  // One entry per head, so two heads on the same step appear twice, which the mismatch count
  // relies on. A base step of 30 and a position of 4 give 34.
  std::vector<std::int32_t> printed;
  for (const PairHead& h : heads.heads)
    if (h.bar == bar && h.lower == (half == kLower)) printed.push_back(base + h.position);
  return printed;
}

// Notes of the groups (of one half, or of any) whose pitch does not read or
// stands on a step no head prints.
std::size_t unheaded_notes(const Groups& groups, std::optional<std::size_t> half,
                           const std::vector<std::int32_t>& printed) {
  std::size_t n = 0;
  for (const Group& g : groups)
    for (const music::EncodedSymbol& x : g) {
      if (!is_note(x) || (half && !in_half(x, *half))) continue;
      const std::optional<std::int32_t> step = pitch_step(x.pitch);
      // Only the presence of a head on the step is asked for, so two notes on one printed step
      // both pass. The number of heads is the concern of step_mismatch.
      n += !step || std::find(printed.begin(), printed.end(), *step) == printed.end();
    }
  return n;
}

// How far the notes of the groups (of one half, or of any) are from the
// printed heads, step by step: the notes on a step beyond the heads printed
// there, and the heads beyond the notes.
std::size_t step_mismatch(const Groups& groups, std::optional<std::size_t> half,
                          const std::vector<std::int32_t>& printed) {
  // An unread pitch is entered as the lowest integer, which no printed step equals, so it counts
  // as a note without a head.
  std::vector<std::int32_t> sung;
  for (const Group& g : groups)
    for (const music::EncodedSymbol& x : g)
      if (is_note(x) && (!half || in_half(x, *half))) sung.push_back(pitch_step(x.pitch).value_or(INT32_MIN));
  std::vector<std::int32_t> heads = printed;
  std::sort(sung.begin(), sung.end());
  std::sort(heads.begin(), heads.end());
  // The intersection needs both lists sorted, and it keeps repeated steps as often as both sides
  // have them.
  std::vector<std::int32_t> both;
  std::set_intersection(sung.begin(), sung.end(), heads.begin(), heads.end(), std::back_inserter(both));
  // Notes on {30, 32, 32} and heads on {30, 32, 34} share two steps, so the mismatch is 3 + 3 - 4
  // = 2: one 32 too many and the 34 not sung.
  return sung.size() + heads.size() - 2 * both.size();
}

// The printed steps of the candidate's bar and half under the own reading's
// clef (else the fused reading's); none when neither clef reads.
std::optional<std::vector<std::int32_t>> own_printed_steps(const SymbolStream& symbols, const SymbolStream& own,
                                                           const PairHeads& heads, std::size_t bar, std::size_t half) {
  // The other stream is asked only when the own reading has no clef for the half. A clef that is
  // found but yields no base step gives no steps at all.
  std::optional<std::string> clef = half_clef(own, half);
  if (!clef) clef = half_clef(symbols, half);
  const std::optional<std::int32_t> base = clef ? clef_base_step(*clef) : std::nullopt;
  if (!base) return std::nullopt;
  return printed_steps(heads, bar, half, *base);
}

// The half's groups of the bar replaced by the own reading's, kept when the
// half then ends with the other half (or the body, or the page meter).
RuleAnswer take_own_bar(const BarSplit& split, std::size_t bar, std::size_t s, Halves halves, const Groups& own_groups,
                        std::size_t half, const Meter& meter) {
  // The halves came in by value, so the swap touches this copy alone. The half's onset stays the
  // one from the first reading.
  HalfPart& part = halves.part(half);
  part.groups.clear();
  // Only music groups are carried over. Other kinds of group in the own reading, which stands for
  // one half, do not enter the bar.
  for (const Group& g : own_groups)
    if (group_kind(g) == GroupKind::music) part.groups.push_back(g);
  const HalfPart& other = halves.part(1 - half);
  // If the other half has no timed token to compare with, the total taken before the swap is the
  // goal.
  const Fraction expected = holds_timed(other.groups) ? half_end(other) : halves.total;
  const Fraction end = half_end(part);
  // Ending on the page meter is enough even when the other half ends elsewhere, so a half can be
  // accepted beside one that is itself wrong.
  if (end != expected && !(meter && end == *meter)) return {kOffClock, {}};
  return {kKept, rebuild_stream(split, bar, s, merge_halves(halves.upper, halves.lower))};
}

}  // namespace

// The tests run from the clock of the first reading through bar count, note count and steps to the
// clock of the result. The first that fails names the rung.
RuleAnswer reask_short_half(const SymbolStream& symbols, const SymbolStream& own, const ShortHalf& c,
                            const PairHeads& heads, const Meter& meter) {
  // Passing this check also proves that the bar exists and has a body, which the unchecked access
  // to the body start below depends on.
  if (const std::optional<std::size_t> rung = check_short_half(symbols, c, meter)) return {*rung, {}};
  const BarSplit split = group_bars(symbols), own_split = group_bars(own);
  if (split.bars.size() != own_split.bars.size()) return {kBarsDiffer, {}};
  const Groups& groups = split.bars[c.bar].groups;
  const std::size_t s = *body_start(groups);
  const Groups& own_groups = own_split.bars[c.bar].groups;
  // The new count must be strictly closer. For 8 heads and 5 notes the distance is 3, so a reading
  // with 9 notes goes on, while one with 11 is refused.
  if (distance(c.heads, notes_in(own_groups, std::nullopt)) >= distance(c.heads, c.notes)) return {kNotCloser, {}};
  const std::optional<std::vector<std::int32_t>> printed = own_printed_steps(symbols, own, heads, c.bar, c.half);
  // Being closer in number is not enough: a single note on a step without a head refuses the
  // reading.
  if (!printed || unheaded_notes(own_groups, std::nullopt, *printed) > 0) return {kUnheaded, {}};
  return take_own_bar(split, c.bar, s, split_halves(groups, s), own_groups, c.half, meter);
}

// The seven words follow the order of ShortRung, from kKept to kUnheaded.
std::string heads_json(std::size_t staff, const ShortHalf& c, std::size_t rung) {
  return record_text(nlohmann::json{
      {"bar", c.bar},
      {"half", half_name(c.half)},
      {"heads", c.heads},
      {"notes", c.notes},
      {"rung", rung_word({"kept", "bars_differ", "not_closer", "off_clock", "unusual", "filled", "unheaded"}, rung)},
      {"staff", staff}});
}

// ---------------------------------------------------------------- misread half

std::vector<MisreadHalf> misread_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols) {
  const BarSplit split = group_bars(symbols);
  if (split.bars.empty() || split.bars.size() != bar_count) return {};
  // Indexed by half, so the upper half's base step must come first. A half without one is skipped,
  // and the other is still examined.
  std::optional<std::int32_t> base[2] = {half_base_step(symbols, kUpper), half_base_step(symbols, kLower)};
  std::vector<MisreadHalf> out;
  for (std::size_t b = 0; b < split.bars.size(); ++b)
    for (const std::size_t h : {kUpper, kLower}) {
      if (!base[h]) continue;
      const std::vector<std::int32_t> printed = printed_steps(heads, b, h, *base[h]);
      if (printed.empty()) continue;
      // Steps are compared, not just counts, so a half with the right number of notes can qualify.
      // Of 4 heads and 4 notes, one note on a wrong step gives a mismatch of 2.
      const std::size_t mismatch = step_mismatch(split.bars[b].groups, h, printed);
      if (mismatch > 0) out.push_back(MisreadHalf{b, h, printed.size(), notes_in(split.bars[b].groups, h), mismatch});
    }
  return out;
}

namespace {

// The candidate's bar of the half taken from the own reading when its
// mismatch is below `most` and the half then keeps the clock.
RuleAnswer take_when_closer(const SymbolStream& symbols, const SymbolStream& own, const MisreadHalf& c,
                            const PairHeads& heads, const Meter& meter, std::size_t most) {
  const BarSplit split = group_bars(symbols), own_split = group_bars(own);
  // The own reading is indexed with the same bar number, so its bar count has to agree before it
  // is used.
  if (c.bar >= split.bars.size() || split.bars.size() != own_split.bars.size()) return {kBarsDiffer, {}};
  const Groups& groups = split.bars[c.bar].groups;
  const std::optional<std::size_t> s = body_start(groups);
  if (!s) return {kUnusual, {}};
  const Groups& own_groups = own_split.bars[c.bar].groups;
  // An empty reading has to be turned away here, because its mismatch is just the number of heads.
  // Against 4 heads and 4 wrong notes, a mismatch of 8, it would look closer with 4.
  if (notes_in(own_groups, std::nullopt) == 0) return {kNotCloser, {}};
  const std::optional<std::vector<std::int32_t>> printed = own_printed_steps(symbols, own, heads, c.bar, c.half);
  // A note of the own reading on a step no head prints counts in its
  // mismatch.
  if (!printed) return {kUnheaded, {}};
  // The limit itself is excluded, and the two callers use that to ask for a better reading or for
  // one at least as good.
  if (step_mismatch(own_groups, std::nullopt, *printed) >= most) return {kNotCloser, {}};
  return take_own_bar(split, c.bar, *s, split_halves(groups, *s), own_groups, c.half, meter);
}

}  // namespace

// The first reading's mismatch is the limit, so the new reading must be strictly better. An
// equally distant one would give no reason to change.
RuleAnswer reask_misread_half(const SymbolStream& symbols, const SymbolStream& own, const MisreadHalf& c,
                              const PairHeads& heads, const Meter& meter) {
  return take_when_closer(symbols, own, c, heads, meter, c.mismatch);
}

// Here the clock, not the heads, makes a half a candidate, so its mismatch may well be 0. Without
// a meter there is no clock to hold it to.
std::vector<MisreadHalf> off_meter_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                          const Meter& meter) {
  if (!meter) return {};
  const BarSplit split = group_bars(symbols);
  if (split.bars.empty() || split.bars.size() != bar_count) return {};
  const std::optional<std::int32_t> base[2] = {half_base_step(symbols, kUpper), half_base_step(symbols, kLower)};
  std::vector<MisreadHalf> out;
  for (std::size_t b = 0; b < split.bars.size(); ++b) {
    const std::optional<std::size_t> s = body_start(split.bars[b].groups);
    if (!s) continue;
    const Halves halves = split_halves(split.bars[b].groups, *s);
    for (const std::size_t h : {kUpper, kLower}) {
      const HalfPart& part = halves.part(h);
      const HalfPart& other = halves.part(1 - h);
      if (!base[h] || !holds_timed(part.groups) || !holds_timed(other.groups)) continue;
      // The other half must end on the meter while this one does not. If both are off, neither can
      // be singled out as the wrong one.
      if (half_end(part) == *meter || half_end(other) != *meter) continue;
      const std::vector<std::int32_t> printed = printed_steps(heads, b, h, *base[h]);
      if (printed.empty()) continue;
      out.push_back(MisreadHalf{b, h, printed.size(), notes_in(split.bars[b].groups, h),
                                step_mismatch(split.bars[b].groups, h, printed)});
    }
  }
  return out;
}

// The added 1 lets an equally close reading through, since the half is already known to be off the
// clock. A mismatch of 2 accepts 2 or less, and a mismatch of 0 accepts only an exact reading.
RuleAnswer reask_off_meter_half(const SymbolStream& symbols, const SymbolStream& own, const MisreadHalf& c,
                                const PairHeads& heads, const Meter& meter) {
  return take_when_closer(symbols, own, c, heads, meter, c.mismatch + 1);
}

// The list has the same seven words as the short half's, though this path does not produce
// "filled", so that each number keeps its word.
std::string misread_json(std::size_t staff, const MisreadHalf& c, std::size_t rung) {
  return record_text(nlohmann::json{
      {"bar", c.bar},
      {"half", half_name(c.half)},
      {"heads", c.heads},
      {"mismatch", c.mismatch},
      {"notes", c.notes},
      {"rung", rung_word({"kept", "bars_differ", "not_closer", "off_clock", "unusual", "filled", "unheaded"}, rung)},
      {"staff", staff}});
}

// ---------------------------------------------------------------- pair focus

std::string focus_rung_name(std::size_t rung) {
  // A number that is neither of the two named ones reads as "not_clean".
  if (rung == kTaken) return "taken";
  if (rung == kFocusBarsDiffer) return "bars_differ";
  return "not_clean";
}

HalfFocus half_focus(const PairHeads& heads, const std::vector<bool>& grace_sized, std::size_t bar, const Groups& body,
                     std::size_t half, std::int32_t base_step) {
  const std::vector<ColumnPitches> columns = column_pitches(heads, bar, half, base_step);
  const Alignment a = align_groups(body, columns, half);
  const std::vector<bool> graces = grace_columns(heads, grace_sized, bar, half);
  HalfFocus f;
  // Grace columns are left out because the groups counted below are those with plain notes.
  f.columns = static_cast<std::uint64_t>(std::count(graces.begin(), graces.end(), false));
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (!holds_plain_note(body[k], half)) continue;
    ++f.groups;
    if (!a[k]) {
      // One unplaced group marks the whole half. It is still counted, but it has no column whose
      // steps could be compared.
      f.unplaced = true;
      continue;
    }
    const std::vector<std::int32_t>& s = columns[*a[k]].steps;
    // Only a printed octave is examined: exactly two steps, seven apart.
    if (s.size() != 2 || s[1] - s[0] != 7) continue;
    const std::optional<std::vector<std::int32_t>> g = half_steps(body[k], half);
    // Set when exactly one of the two notes is on its printed step. For a printed {30, 37}, a
    // reading of {30, 36} sets it, while {30, 37} and {29, 36} do not.
    if (g && g->size() == 2 && (((*g)[0] == s[0]) != ((*g)[1] == s[1]))) f.octave = true;
  }
  return f;
}

std::optional<BarFocus> focus_bar(const PairHeads& heads, const SymbolStream& symbols, std::size_t bar,
                                  const Meter& meter) {
  const BarSplit split = group_bars(symbols);
  // An empty answer means that the bar cannot be judged, which is different from a bar that is
  // judged and found wanting.
  if (split.bars.size() != heads.bar_count || bar >= heads.bar_count) return std::nullopt;
  const std::optional<std::int32_t> base_u = half_base_step(symbols, kUpper), base_l = half_base_step(symbols, kLower);
  if (!base_u || !base_l) return std::nullopt;
  const std::optional<std::size_t> s = body_start(split.bars[bar].groups);
  if (!s) return std::nullopt;
  const Groups body = groups_from(split.bars[bar].groups, *s);
  const std::vector<bool> graces = grace_sized_heads(heads);
  BarFocus f;
  f.upper = half_focus(heads, graces, bar, body, kUpper, *base_u);
  f.lower = half_focus(heads, graces, bar, body, kLower, *base_l);
  const Halves halves = split_halves(body, 0);
  const Fraction u = groups_length(halves.upper.groups), l = groups_length(halves.lower.groups);
  const bool tu = holds_timed(halves.upper.groups), tl = holds_timed(halves.lower.groups);
  // Each timed half must have the meter's length. A half without timed tokens does not object, but
  // at least one half has to be timed.
  const bool on_meter = meter && (tu || tl) && (!tu || u == *meter) && (!tl || l == *meter);
  // Two timed halves of equal length are whole even if the meter says otherwise, so a shortened
  // bar can pass.
  f.whole = on_meter || (tu && tl && u == l);
  return f;
}

std::vector<FocusAsk> focus_asks(const PairHeads& heads, const SymbolStream& symbols, const Meter& meter) {
  std::vector<FocusAsk> asks;
  for (std::size_t b = 0; b < heads.bar_count; ++b) {
    const std::optional<BarFocus> f = focus_bar(heads, symbols, b, meter);
    // Only a lower half with fewer groups than columns is asked about. An unplaced group in either
    // half rules the bar out, and a short upper half alone is no reason to ask.
    if (f && f->lower.groups < f->lower.columns && !f->upper.unplaced && !f->lower.unplaced)
      asks.push_back(FocusAsk{b, *f});
  }
  return asks;
}

std::vector<float> focus_dots(const PairHeads& heads, std::size_t bar, const std::vector<float>& dot_xs) {
  std::vector<float> out;
  for (const float x : dot_xs)
    if (std::any_of(heads.heads.begin(), heads.heads.end(), [&](const PairHead& h) {
          // Dots count by their x alone, within half a spacing of a lower head: at a spacing of 10
          // and a head at 100, that is from 95 to 105.
          return h.bar == bar && h.lower && std::fabs(h.x - x) <= 0.5f * h.spacing;
        }))
      out.push_back(x);
  return out;
}

// Puts staccato on the lower plain notes of groups whose column has a dot at its x. When there is
// nothing to mark, the stream comes back as it was.
SymbolStream mark_staccato(const SymbolStream& symbols, const PairHeads& heads, std::size_t bar,
                           const std::vector<float>& dots) {
  const BarSplit split = group_bars(symbols);
  const std::optional<std::int32_t> base = half_base_step(symbols, kLower);
  if (dots.empty() || bar >= split.bars.size() || !base) return symbols;
  const std::optional<std::size_t> s = body_start(split.bars[bar].groups);
  if (!s) return symbols;
  Groups body = groups_from(split.bars[bar].groups, *s);
  const std::vector<ColumnPitches> columns = column_pitches(heads, bar, kLower, *base);
  const Alignment a = align_groups(body, columns, kLower);
  bool changed = false;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (!a[k]) continue;
    const ColumnPitches& c = columns[*a[k]];
    // The distance is taken from the column's first head, so a dot that focus_dots kept for
    // another head of the column may fall outside it here.
    if (std::none_of(dots.begin(), dots.end(), [&](float x) { return std::fabs(x - c.x) <= 0.5f * c.spacing; }))
      continue;
    for (music::EncodedSymbol& x : body[k]) {
      // Notes already marked are skipped, so a second run adds nothing. Upper notes in the same
      // group stay unmarked.
      if (!is_plain_note(x) || !in_half(x, kLower) || x.articulation.find("staccato") != std::string::npos) continue;
      std::vector<std::string> parts;
      // An empty text, "_" and "." all count as no articulation, so none of them ends up as a part
      // of the joined name.
      if (!x.articulation.empty() && x.articulation != "_" && x.articulation != ".") {
        std::size_t from = 0;
        // Splits the text at its underscores, and the piece after the last one is added once the
        // loop ends.
        for (std::size_t cut; (cut = x.articulation.find('_', from)) != std::string::npos; from = cut + 1)
          parts.push_back(x.articulation.substr(from, cut - from));
        parts.push_back(x.articulation.substr(from));
      }
      parts.push_back("staccato");
      // The parts are sorted before they are joined, so the same marks give the same text:
      // "accent_tenuto" becomes "accent_staccato_tenuto".
      std::sort(parts.begin(), parts.end());
      std::string joined;
      for (std::size_t p = 0; p < parts.size(); ++p) joined += (p ? "_" : "") + parts[p];
      x.articulation = joined;
      changed = true;
    }
  }
  if (!changed) return symbols;
  return rebuild_stream(split, bar, *s, flatten_groups(body));
}

// Judges the dotless reading on its own and then puts its bar into the current stream. What the
// current reading made of the bar plays no part in the verdict.
RuleAnswer focus_rule(const SymbolStream& current, const SymbolStream& dotless, std::size_t bar, const PairHeads& heads,
                      const std::vector<float>& dots, const Meter& meter) {
  const BarSplit s_split = group_bars(current), d_split = group_bars(dotless);
  if (s_split.bars.size() != heads.bar_count || d_split.bars.size() != heads.bar_count || bar >= heads.bar_count)
    return {kFocusBarsDiffer, {}};
  const std::optional<BarFocus> f = focus_bar(heads, dotless, bar, meter);
  const std::optional<std::size_t> ss = body_start(s_split.bars[bar].groups);
  const std::optional<std::size_t> ds = body_start(d_split.bars[bar].groups);
  // Stricter than the question that led here: in both halves groups and columns must be equal in
  // number, all groups placed and no octave misread, and the bar must be whole.
  const bool clean = f && f->upper.groups == f->upper.columns && f->lower.groups == f->lower.columns &&
                     !f->upper.unplaced && !f->lower.unplaced && !f->upper.octave && !f->lower.octave && f->whole &&
                     ss && ds;
  if (!clean) return {kNotClean, {}};
  // The groups before the body stay those of the current reading. The two bodies may start at
  // different indices, so each stream uses its own start.
  const SymbolStream taken =
      rebuild_stream(s_split, bar, *ss, flatten_groups(groups_from(d_split.bars[bar].groups, *ds)));
  // The dotless reading was made without the dots, so their marks are added here from the printed
  // positions.
  return {kTaken, mark_staccato(taken, heads, bar, dots)};
}

std::string focus_json(std::size_t staff, const FocusAsk& ask, std::size_t dots, std::size_t rung) {
  std::string asked;
  const auto add = [&asked](const char* half, const HalfFocus& f) {
    // The words are joined by single spaces, each with its half in front, as in "upper:octave
    // lower:short". A half without findings adds nothing.
    const auto item = [&](const char* word) { asked += (asked.empty() ? "" : " ") + std::string(half) + ":" + word; };
    if (f.groups < f.columns) item("short");
    if (f.unplaced) item("unplaced");
    if (f.octave) item("octave");
  };
  add("upper", ask.focus.upper);
  add("lower", ask.focus.lower);
  return record_text(nlohmann::json{
      {"asked", asked}, {"bar", ask.bar}, {"dots", dots}, {"rung", focus_rung_name(rung)}, {"staff", staff}});
}

}  // namespace kyv::step10::reask
