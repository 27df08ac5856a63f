// Surplus notes, early copies, grace heads and column joins: rules that hold
// one half's decoded groups against the head columns the page prints.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "step10/pairs/pair_rules.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::reask {
namespace {

// Repairs one half of a bar when its decoded groups disagree with the head columns the page
// prints. Each repair is a search that returns candidates and a rule that splits the stream again,
// edits the one bar and hands back a rebuilt stream just when the bar's timing then fits.
// Candidates carry group indices counted from the start of the bar, while the rules work on the
// body, so they subtract the body start before they index. The record functions turn a candidate
// and its rung into a trace line, and these rung numbers index their word lists, so both orders
// must stay equal. The grace pass runs search, rule and record in one go.
enum CopyRung : std::size_t { kDone = 0, kWhole = 1, kOffClock = 2, kUnusual = 3 };

// Groups are counted, not notes, so a chord is one onset and the number can be held against a
// count of head columns.
std::size_t plain_onsets(const Groups& body, std::size_t half) {
  return static_cast<std::size_t>(
      std::count_if(body.begin(), body.end(), [half](const Group& g) { return holds_plain_note(g, half); }));
}

// Per group of the body, the x of the other half's column it is aligned to.
std::vector<std::optional<float>> anchors_of(const Groups& body, const std::vector<ColumnPitches>& columns,
                                             std::size_t half) {
  // The half passed in must be the one the columns belong to, since its notes are matched against
  // their steps. Callers pass the other half here, so the half in doubt does not place itself.
  const Alignment a = align_groups(body, columns, half);
  std::vector<std::optional<float>> out;
  for (const std::optional<std::size_t>& c : a) out.push_back(c ? std::optional<float>(columns[*c].x) : std::nullopt);
  return out;
}

// Some head of the bar and half lies within the group's span, widened by
// surplus_reach of the head's spacing.
bool backed(const PairHeads& heads, std::size_t bar, std::size_t half, const std::vector<std::optional<float>>& anchors,
            std::size_t k) {
  // An aligned group spans a single point, its own anchor. The two ends move apart only for a
  // group without one.
  std::optional<float> low = anchors[k], high = anchors[k];
  if (!anchors[k]) {
    // An unaligned group lies between the nearest anchors on either side. A side with no anchor
    // stays open, so in a body without anchors one head of the half anywhere in the bar backs the
    // group.
    for (std::size_t j = k; j-- > 0;)
      if (anchors[j]) {
        low = anchors[j];
        break;
      }
    for (std::size_t j = k + 1; j < anchors.size(); ++j)
      if (anchors[j]) {
        high = anchors[j];
        break;
      }
  }
  // The reach scales with each head's own spacing: with a reach of 1 and a spacing of 10, an
  // anchor at 100 is backed by heads from 90 to 110, ends included.
  const float reach = pair_reask_thresholds().surplus_reach;
  return std::any_of(heads.heads.begin(), heads.heads.end(), [&](const PairHead& h) {
    if (h.bar != bar || h.lower != (half == kLower)) return false;
    return (!low || h.x >= *low - reach * h.spacing) && (!high || h.x <= *high + reach * h.spacing);
  });
}

// Groups that hold just grace notes or notes of the other half are passed over, so the answer need
// not be the direct neighbour.
std::optional<std::size_t> next_plain(const Groups& body, std::size_t k, std::size_t half) {
  for (std::size_t j = k + 1; j < body.size(); ++j)
    if (holds_plain_note(body[j], half)) return j;
  return std::nullopt;
}

// A column with one full-size head among grace-sized ones still counts, because a column is
// flagged only when all its heads are grace-sized.
std::size_t non_grace_count(const std::vector<bool>& graces) {
  return static_cast<std::size_t>(std::count(graces.begin(), graces.end(), false));
}

// The order of the remaining symbols is kept. The result may be empty, and the callers then erase
// the group.
Group without_half_notes(const Group& g, std::size_t half) {
  Group out;
  for (const music::EncodedSymbol& s : g)
    if (!is_half_note(s, half)) out.push_back(s);
  return out;
}

// The other half holds music and ends with this one, or this one ends on the meter.
bool accepted(const Halves& halves, std::size_t half, const Fraction& end, const Meter& meter) {
  // The halves are numbered 0 and 1, so 1 - half is the other one. If that half has no timed
  // token, only the meter can confirm the end, and without a meter the answer is no.
  const HalfPart& o = halves.part(1 - half);
  return (holds_timed(o.groups) && half_end(o) == end) || (meter && end == *meter);
}

// Steps are compared place by place and the counts must agree: {3, 5} is near {4, 5}, but {3, 5,
// 7} is not. Steps that did not read are near nothing.
bool near_column(const std::optional<std::vector<std::int32_t>>& steps, const ColumnPitches& c) {
  if (!steps || steps->size() != c.steps.size()) return false;
  for (std::size_t k = 0; k < steps->size(); ++k)
    if (std::abs((*steps)[k] - c.steps[k]) > 1) return false;
  return true;
}

// The half's onset plus each group's shortest length, the last at its longest.
Fraction half_end_longest(const HalfPart& part) {
  Fraction end = part.onset;
  for (std::size_t k = 0; k < part.groups.size(); ++k) {
    // Comparing k + 1 with the size avoids subtracting from an unsigned zero. All groups but the
    // last move the clock by their advance.
    if (k + 1 < part.groups.size()) {
      end += group_advance(part.groups[k]);
      continue;
    }
    // A last group with an eighth and a half note adds the half note here, where the shortest
    // length would add the eighth. If no length reads, the group adds nothing.
    std::optional<Fraction> longest;
    for (const music::EncodedSymbol& s : part.groups[k]) {
      if (!is_timed_token(s.rhythm)) continue;
      const std::optional<Fraction> l = music::length_of(s);
      if (l && (!longest || *longest < *l)) longest = l;
    }
    end += longest.value_or(Fraction{0});
  }
  return end;
}

// The searches walk one half through all bars before the other, so their results need sorting into
// bar order. The stable sort keeps upper before lower where bar and group are equal.
template <class C>
void sort_by_bar_and_group(std::vector<C>& cs) {
  std::stable_sort(cs.begin(), cs.end(),
                   [](const C& a, const C& b) { return a.bar != b.bar ? a.bar < b.bar : a.group < b.group; });
}

// Grace letter before the trailing dots: "note_4" "note_4G", "note_4." "note_4G.".
std::string with_grace_letter(std::string rhythm) {
  // For "note_4." the last character that is no dot is at 5, so the letter goes in at 6. A text
  // that is empty or all dots has no such character and gets the letter in front.
  const std::size_t last = rhythm.find_last_not_of('.');
  rhythm.insert(last == std::string::npos ? 0 : last + 1, "G");
  return rhythm;
}

}  // namespace

// ---------------------------------------------------------------- surplus notes

std::vector<SurplusCandidate> surplus_candidates(const PairHeads& heads, std::size_t bar_count,
                                                 const SymbolStream& symbols, bool grace_switch) {
  const BarSplit split = group_bars(symbols);
  // Heads and groups are paired by bar index alone, so with differing bar counts a bar would be
  // held against the heads of another.
  if (split.bars.size() != bar_count) return {};
  // With the switch off no head counts as grace-sized, and each printed column is expected to have
  // an onset.
  const std::vector<bool> flags =
      grace_switch ? grace_sized_heads(heads) : std::vector<bool>(heads.heads.size(), false);
  std::vector<SurplusCandidate> out;
  for (const std::size_t h : {kUpper, kLower}) {
    const std::size_t o = 1 - h;
    const std::optional<std::int32_t> base_o = half_base_step(symbols, o);
    // The other half's columns have steps only under a known clef. Without them there are no
    // anchors to judge this half by.
    if (!base_o) continue;
    for (std::size_t b = 0; b < split.bars.size(); ++b) {
      const std::optional<std::size_t> s = body_start(split.bars[b].groups);
      if (!s) continue;
      const Groups body = groups_from(split.bars[b].groups, *s);
      const std::size_t onsets = plain_onsets(body, h);
      const std::size_t columns = non_grace_count(grace_columns(heads, flags, b, h));
      // A surplus needs more onsets than printed columns, say 4 against 3. A half with no
      // full-size column is left alone, since it offers nothing to count against.
      if (columns == 0 || columns >= onsets) continue;
      // The anchors come from the other half because a surplus note of this half may itself align
      // to a column that belongs to its twin.
      const std::vector<std::optional<float>> anchors = anchors_of(body, column_pitches(heads, b, o, *base_o), o);
      for (std::size_t k = 0; k < body.size(); ++k) {
        if (!holds_plain_note(body[k], h) || backed(heads, b, h, anchors, k)) continue;
        const std::optional<std::size_t> q = next_plain(body, k, h);
        // A group with no head behind it is a surplus copy only if the next plain group of the
        // half repeats its pitches exactly. Differing pitches are the matter of the early copies
        // below.
        if (!q || half_pitch_pairs(body[k], h) != half_pitch_pairs(body[*q], h)) continue;
        // The body index is turned back into a bar index, which is what the rule expects. The
        // search then leaves the bar, so a bar and half give at most one candidate.
        out.push_back(SurplusCandidate{b, h, *s + k, onsets, columns});
        break;
      }
    }
  }
  sort_by_bar_and_group(out);
  return out;
}

// Drops the half's notes from the candidate's group and keeps the result if the half then ends
// with the other half or on the meter. The other half's notes in the group stay where they are.
RuleAnswer surplus_rule(const SymbolStream& symbols, const SurplusCandidate& c, const Meter& meter) {
  const BarSplit split = group_bars(symbols);
  if (c.bar >= split.bars.size()) return {kUnusual, {}};
  const Groups& groups = split.bars[c.bar].groups;
  const std::optional<std::size_t> s = body_start(groups);
  if (!s || c.group < *s || c.group >= groups.size()) return {kUnusual, {}};
  const Halves before = split_halves(groups, *s);
  // Two timed halves that already end together leave nothing to repair, and dropping a note would
  // break a bar that adds up.
  if (holds_timed(before.upper.groups) && holds_timed(before.lower.groups) &&
      half_end(before.upper) == half_end(before.lower))
    return {kWhole, {}};
  Groups body = groups_from(groups, *s);
  const std::size_t i = c.group - *s;
  body[i] = without_half_notes(body[i], c.half);
  // A group left without symbols has to go before the body is flattened, as flattening writes each
  // group as a column of its own.
  if (body[i].empty()) body.erase(body.begin() + static_cast<std::ptrdiff_t>(i));
  // The body no longer holds the groups before its start, so it is split from index 0.
  const Halves after = split_halves(body, 0);
  if (!accepted(after, c.half, half_end(after.part(c.half)), meter)) return {kOffClock, {}};
  return {kDone, rebuild_stream(split, c.bar, *s, flatten_groups(body))};
}

// The words stand in the order of CopyRung, with "dropped" for kDone.
std::string surplus_record_json(std::size_t staff, const SurplusCandidate& c, std::size_t rung) {
  return record_text(nlohmann::json{{"bar", c.bar},
                                    {"columns", c.columns},
                                    {"group", c.group},
                                    {"half", half_name(c.half)},
                                    {"onsets", c.onsets},
                                    {"rung", rung_word({"dropped", "whole", "off_clock", "unusual"}, rung)},
                                    {"staff", staff}});
}

// ---------------------------------------------------------------- early copies

std::vector<EarlyCandidate> early_candidates(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                             bool grace_switch, bool early_switch) {
  // Each of the two kinds below needs its own switch, so with both off no candidate could pass.
  if (!grace_switch && !early_switch) return {};
  const BarSplit split = group_bars(symbols);
  if (split.bars.size() != bar_count) return {};
  const std::vector<bool> flags = grace_sized_heads(heads);
  const float join_reach = pair_reask_thresholds().join_reach;
  std::vector<EarlyCandidate> out;
  for (const std::size_t h : {kUpper, kLower}) {
    const std::size_t o = 1 - h;
    const std::optional<std::int32_t> base_h = half_base_step(symbols, h), base_o = half_base_step(symbols, o);
    if (!base_h || !base_o) continue;
    for (std::size_t b = 0; b < split.bars.size(); ++b) {
      const std::optional<std::size_t> s = body_start(split.bars[b].groups);
      if (!s) continue;
      const Groups body = groups_from(split.bars[b].groups, *s);
      const std::size_t onsets = plain_onsets(body, h);
      const std::vector<ColumnPitches> own_columns = column_pitches(heads, b, h, *base_h);
      const std::vector<bool> graces = grace_columns(heads, flags, b, h);
      // Maps the n-th full-size column to its index among all columns. With a grace column first
      // and two full ones after it, this holds {1, 2}, and the first onset is expected at column
      // 1.
      std::vector<std::size_t> printed;
      for (std::size_t c = 0; c < graces.size(); ++c)
        if (!graces[c]) printed.push_back(c);
      if (printed.empty() || printed.size() >= onsets) continue;
      const std::vector<ColumnPitches> other_columns = column_pitches(heads, b, o, *base_o);
      const std::vector<std::optional<float>> anchors = anchors_of(body, other_columns, o);
      const Alignment own = align_groups(body, own_columns, h);
      std::size_t n = 0;
      for (std::size_t p = 0; p < body.size(); ++p) {
        if (!holds_plain_note(body[p], h)) continue;
        // The ordinal is taken before the later tests can skip the group, so backed onsets are
        // counted too and the next ones keep their places.
        const std::size_t ordinal = n++;
        if (backed(heads, b, h, anchors, p)) continue;
        const std::optional<std::size_t> q = next_plain(body, p, h);
        if (!q || half_pitch_pairs(body[p], h) == half_pitch_pairs(body[*q], h)) continue;
        // The group must hold plain notes of this half and nothing else. An onset past the last
        // full-size column has no column to be compared with.
        if (!plain_notes_of_half(body[p], h) || ordinal >= printed.size()) continue;
        const std::size_t column = printed[ordinal];
        // Counting and alignment must not contradict each other: if either group is aligned, it
        // has to be to the counted column. An unaligned group does not object.
        if ((own[p] && *own[p] != column) || (own[*q] && *own[*q] != column)) continue;
        const ColumnPitches& c = own_columns[column];
        const std::optional<std::vector<std::int32_t>> s1 = half_steps(body[p], h), s2 = half_steps(body[*q], h);
        bool places = false;
        // The "prints" kind: the early group matches the printed steps exactly, and the later one
        // is a near miss with the same rhythms. The early group is then the better reading of the
        // same column.
        if (grace_switch && s1 && *s1 == c.steps && s2 && *s2 != c.steps && near_column(s2, c) &&
            plain_notes_of_half(body[*q], h) && half_rhythms(body[*q], h) == half_rhythms(body[p], h)) {
          places = false;
        } else if (early_switch && near_column(s1, c) && !near_column(s2, c)) {
          // The "places" kind: the early group is near the printed column and the later one is
          // not, so the later group has the right place but the wrong notes.
          places = true;
        } else {
          continue;
        }
        std::vector<std::size_t> strays;
        if (places) {
          // Positions within the later group, not within the body or bar. The strays keep the same
          // numbering, and the rule uses it directly.
          std::vector<std::size_t> listed;
          for (std::size_t k = 0; k < body[*q].size(); ++k)
            if (is_half_note(body[*q][k], o)) listed.push_back(k);
          // Looks for the other half's column standing above or below this one. If there is none,
          // nothing gets marked and all the other half's notes in the later group become strays.
          const auto at_x = std::find_if(other_columns.begin(), other_columns.end(), [&](const ColumnPitches& oc) {
            return std::fabs(oc.x - c.x) <= join_reach * oc.spacing;
          });
          std::vector<bool> marked(listed.size(), false);
          if (at_x != other_columns.end())
            for (const std::int32_t step : at_x->steps)
              for (std::size_t k = listed.size(); k-- > 0;) {
                // A printed step claims at most one note, and a note is claimed once. With printed
                // steps {0, 2} and notes on 0, 2 and 5, the first two are claimed and the note on
                // 5 is a stray.
                if (marked[k]) continue;
                const std::optional<std::int32_t> st = pitch_step(body[*q][listed[k]].pitch);
                if (st && std::abs(*st - step) <= 1) {
                  marked[k] = true;
                  break;
                }
              }
          for (std::size_t k = 0; k < listed.size(); ++k)
            if (!marked[k]) strays.push_back(listed[k]);
        }
        out.push_back(EarlyCandidate{b, h, *s + p, *s + *q, onsets, printed.size(), places, std::move(strays)});
        break;
      }
    }
  }
  sort_by_bar_and_group(out);
  return out;
}

// Moves the half's notes from the early group into the later one, where they replace the notes of
// that half, and leaves out the strays. The early group keeps what belongs to the other half.
RuleAnswer early_rule(const SymbolStream& symbols, const EarlyCandidate& c, const Meter& meter, bool longest_last) {
  const BarSplit split = group_bars(symbols);
  if (c.bar >= split.bars.size()) return {kUnusual, {}};
  const Groups& groups = split.bars[c.bar].groups;
  const std::optional<std::size_t> s = body_start(groups);
  // The early group must come before the later one. That also keeps the two references below on
  // different groups.
  if (!s || c.group < *s || c.group >= c.later || c.later >= groups.size()) return {kUnusual, {}};
  const Halves before = split_halves(groups, *s);
  // With longest_last, equal ends are not enough to call the bar whole. They must also reach the
  // bar's total, or a long last note would go unnoticed.
  if (holds_timed(before.upper.groups) && holds_timed(before.lower.groups) &&
      half_end(before.upper) == half_end(before.lower) && (!longest_last || half_end(before.upper) == before.total))
    return {kWhole, {}};
  Groups body = groups_from(groups, *s);
  // Both references point into the body and would not survive an erase, so the erase comes after
  // their last use.
  Group& early = body[c.group - *s];
  Group& later = body[c.later - *s];
  Group moved;
  for (const music::EncodedSymbol& x : early)
    if (is_half_note(x, c.half)) moved.push_back(x);
  if (moved.empty()) return {kUnusual, {}};
  Group kept;
  // The strays are positions in the later group as it was found, so they are tested before that
  // group is overwritten.
  for (std::size_t k = 0; k < later.size(); ++k)
    if (!is_half_note(later[k], c.half) && std::find(c.strays.begin(), c.strays.end(), k) == c.strays.end())
      kept.push_back(later[k]);
  // Upper notes are put ahead of lower ones: for the upper half the moved notes lead, for the
  // lower half the kept ones do.
  later = c.half == kUpper ? moved : kept;
  const Group& tail = c.half == kUpper ? kept : moved;
  later.insert(later.end(), tail.begin(), tail.end());
  early = without_half_notes(early, c.half);
  if (early.empty()) body.erase(body.begin() + static_cast<std::ptrdiff_t>(c.group - *s));
  const Halves after = split_halves(body, 0);
  const HalfPart& part = after.part(c.half);
  // The ordinary end is tried first. The end with the last group at its longest counts only under
  // longest_last.
  if (!accepted(after, c.half, half_end(part), meter) &&
      !(longest_last && accepted(after, c.half, half_end_longest(part), meter)))
    return {kOffClock, {}};
  return {kDone, rebuild_stream(split, c.bar, *s, flatten_groups(body))};
}

// Only the number of strays is written, not their positions. A true kind reads "places", a false
// one "prints".
std::string early_record_json(std::size_t staff, const EarlyCandidate& c, std::size_t rung) {
  return record_text(nlohmann::json{{"bar", c.bar},
                                    {"columns", c.columns},
                                    {"group", c.group},
                                    {"half", half_name(c.half)},
                                    {"kind", c.kind ? "places" : "prints"},
                                    {"later", c.later},
                                    {"onsets", c.onsets},
                                    {"rung", rung_word({"moved", "whole", "off_clock", "unusual"}, rung)},
                                    {"staff", staff},
                                    {"strays", c.strays.size()}});
}

// ---------------------------------------------------------------- grace heads

std::vector<GraceCandidate> grace_candidates(const PairHeads& heads, std::size_t bar_count,
                                             const SymbolStream& symbols) {
  const BarSplit split = group_bars(symbols);
  if (split.bars.size() != bar_count) return {};
  const std::vector<bool> flags = grace_sized_heads(heads);
  // Without a grace-sized head no column can be flagged, so the alignments below would be wasted
  // work.
  if (std::none_of(flags.begin(), flags.end(), [](bool f) { return f; })) return {};
  std::vector<GraceCandidate> out;
  for (std::size_t b = 0; b < split.bars.size(); ++b) {
    const std::optional<std::size_t> s = body_start(split.bars[b].groups);
    if (!s) continue;
    const Groups body = groups_from(split.bars[b].groups, *s);
    for (const std::size_t h : {kUpper, kLower}) {
      const std::optional<std::int32_t> base = half_base_step(symbols, h);
      if (!base) continue;
      const std::vector<bool> graces = grace_columns(heads, flags, b, h);
      // The alignment gives indices of the same bar and half's columns as the grace flags, so one
      // index serves both.
      const Alignment a = align_groups(body, column_pitches(heads, b, h, *base), h);
      // All groups of the bar and half are gathered into one candidate, because the rule flags
      // them together and then tests the length once.
      GraceCandidate c{b, h, {}};
      for (std::size_t k = 0; k < body.size(); ++k)
        if (a[k] && graces[*a[k]] && holds_plain_note(body[k], h)) c.groups.push_back(*s + k);
      if (!c.groups.empty()) out.push_back(std::move(c));
    }
  }
  return out;
}

// Writes the grace letter into the candidate's notes and keeps the change if the half's length
// then equals the other half's or the meter. One group out of range refuses the whole candidate.
RuleAnswer grace_rule(const SymbolStream& symbols, const GraceCandidate& c, const Meter& meter) {
  const BarSplit split = group_bars(symbols);
  if (c.bar >= split.bars.size()) return {kUnusual, {}};
  const Groups& groups = split.bars[c.bar].groups;
  const std::optional<std::size_t> s = body_start(groups);
  if (!s) return {kUnusual, {}};
  const Halves before = split_halves(groups, *s);
  if (holds_timed(before.upper.groups) && holds_timed(before.lower.groups) &&
      groups_length(before.upper.groups) == groups_length(before.lower.groups))
    return {kWhole, {}};
  Groups body = groups_from(groups, *s);
  for (const std::size_t g : c.groups) {
    if (g < *s || g >= groups.size()) return {kUnusual, {}};
    // Only this half's plain notes change. Notes of the other half in the same group keep their
    // rhythm and their share of the clock.
    for (music::EncodedSymbol& x : body[g - *s])
      if (is_plain_note(x) && in_half(x, c.half)) x.rhythm = with_grace_letter(x.rhythm);
  }
  const Halves after = split_halves(body, 0);
  const Fraction length = groups_length(after.part(c.half).groups);
  const Groups& other = after.part(1 - c.half).groups;
  // A half without timed tokens cannot vouch for the length, which leaves the meter as the only
  // witness.
  if (!((holds_timed(other) && groups_length(other) == length) || (meter && *meter == length))) return {kOffClock, {}};
  return {kDone, rebuild_stream(split, c.bar, *s, flatten_groups(body))};
}

std::string grace_record_json(std::size_t staff, const GraceCandidate& c, std::size_t rung) {
  return record_text(nlohmann::json{{"bar", c.bar},
                                    {"groups", c.groups.size()},
                                    {"half", half_name(c.half)},
                                    {"rung", rung_word({"flagged", "whole", "off_clock", "unusual"}, rung)},
                                    {"staff", staff}});
}

std::vector<std::string> grace_head_pass(std::size_t staff, const PairHeads& heads, const Meter& meter,
                                         SymbolStream& stream, bool log_all) {
  std::vector<std::string> lines;
  // The candidates are found once, on the stream as it comes in, while the rule sees each earlier
  // change. That works because the rule rewrites rhythm texts and neither adds nor removes groups.
  for (const GraceCandidate& c : grace_candidates(heads, heads.bar_count, stream)) {
    RuleAnswer a = grace_rule(stream, c, meter);
    // Refused candidates are written only with log_all. The stream is replaced just when the rule
    // returned one.
    if (log_all || a.stream) lines.push_back("grace_head: " + grace_record_json(staff, c, a.rung));
    if (a.stream) stream = std::move(*a.stream);
  }
  return lines;
}

// ---------------------------------------------------------------- column joins

std::optional<Group> lower_plain_notes(const Group& group, bool upper_graces) {
  // Returns the lower plain notes if nothing else is in the group. With upper_graces set, upper
  // grace notes may stand beside them, but they are not returned.
  Group plain;
  bool others_fit = true;
  for (const music::EncodedSymbol& s : group) {
    if (is_plain_note(s) && in_half(s, kLower))
      plain.push_back(s);
    else if (!(upper_graces && is_grace_note(s) && in_half(s, kUpper)))
      others_fit = false;
  }
  if (plain.empty() || !others_fit) return std::nullopt;
  return plain;
}

// The test for an empty group is needed because all_of is true for an empty range.
bool is_lower_grace_group(const Group& group) {
  return !group.empty() &&
         std::all_of(group.begin(), group.end(), [](const auto& s) { return is_grace_note(s) && in_half(s, kLower); });
}

std::vector<JoinCandidate> join_candidates(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                           bool retime) {
  const BarSplit split = group_bars(symbols);
  if (split.bars.size() != bar_count) return {};
  // Both halves are aligned here, so one unread clef ends the search for the whole stream.
  const std::optional<std::int32_t> base_u = half_base_step(symbols, kUpper), base_l = half_base_step(symbols, kLower);
  if (!base_u || !base_l) return {};
  const float reach = pair_reask_thresholds().join_reach;
  std::vector<JoinCandidate> out;
  for (std::size_t b = 0; b < split.bars.size(); ++b) {
    const std::optional<std::size_t> s = body_start(split.bars[b].groups);
    if (!s) continue;
    const Groups body = groups_from(split.bars[b].groups, *s);
    const std::vector<ColumnPitches> upper = column_pitches(heads, b, kUpper, *base_u);
    const std::vector<ColumnPitches> lower = column_pitches(heads, b, kLower, *base_l);
    const Alignment au = align_groups(body, upper, kUpper), al = align_groups(body, lower, kLower);
    const std::vector<HeadColumn> lower_heads = head_columns(heads, b, kLower);
    JoinCandidate c{b, {}, {}};
    for (std::size_t j = 1; j < body.size(); ++j) {
      // With retime, grace groups between the two are stepped over. Without it only the direct
      // neighbour counts. The loop starts at 1 since the first group has nothing to join.
      const std::optional<std::size_t> w = retime ? previous_main_group(body, j) : std::optional<std::size_t>(j - 1);
      if (!w) continue;
      const std::optional<Group> l = lower_plain_notes(body[j], true);
      if (!plain_notes_of_half(body[*w], kUpper) || !l || !au[*w] || !al[j]) continue;
      const ColumnPitches& lc = lower[*al[j]];
      // Two successive groups are one printed column when their heads stand at nearly the same x,
      // measured in the lower head's spacing.
      if (std::fabs(upper[*au[*w]].x - lc.x) > reach * lc.spacing) continue;
      // The join is noted before the retime tests, so a lower rhythm that cannot be corrected does
      // not prevent it.
      c.joins.push_back(*s + j);
      if (!retime) continue;
      // The largest beam count in the lower column decides. Heads without a beam count take no
      // part, and a column with none stays at 0 and is not retimed.
      std::uint8_t k = 0;
      for (const std::size_t i : lower_heads[*al[j]])
        if (heads.heads[i].beams) k = std::max(k, *heads.heads[i].beams);
      if (k < 1 || k > 3) continue;
      const std::string& r = l->front().rhythm;
      if (std::any_of(l->begin(), l->end(), [&](const auto& x) { return x.rhythm != r; })) continue;
      // The lower notes are retimed only if they share one rhythm and the upper group has that
      // rhythm too.
      if (std::none_of(body[*w].begin(), body[*w].end(), [&](const auto& x) { return x.rhythm == r; })) continue;
      const std::size_t us = r.find('_');
      if (us == std::string::npos) continue;
      // Takes the digits after the underscore and stops at the first other character, so "note_4."
      // gives "4". Only 1, 2 and 4 go on, the values that carry no beam.
      std::size_t e = us + 1;
      while (e < r.size() && r[e] >= '0' && r[e] <= '9') ++e;
      const std::string digits = r.substr(us + 1, e - us - 1);
      if (digits != "1" && digits != "2" && digits != "4") continue;
      // One beam gives 4 << 1 = 8, two give 16 and three give 32. The new text replaces the whole
      // rhythm, dots included.
      c.retimes.push_back(Retime{*s + j, "note_" + std::to_string(4u << k)});
    }
    if (!c.joins.empty()) out.push_back(std::move(c));
  }
  return out;
}

RuleAnswer join_rule(const SymbolStream& symbols, const JoinCandidate& c) {
  // This rule has no "whole" rung, so it numbers its three outcomes itself, in the order of the
  // words in its record.
  enum : std::size_t { kJoined = 0, kJoinOff = 1, kJoinUnusual = 2 };
  const BarSplit split = group_bars(symbols);
  if (c.bar >= split.bars.size()) return {kJoinUnusual, {}};
  const std::optional<std::size_t> s = body_start(split.bars[c.bar].groups);
  if (!s) return {kJoinUnusual, {}};
  Groups g = groups_from(split.bars[c.bar].groups, *s);
  // Going from the last join to the first keeps the smaller indices valid, because a merged group
  // that vanishes shifts only what follows it.
  for (std::size_t n = c.joins.size(); n-- > 0;) {
    const std::size_t o = c.joins[n];
    if (o <= *s || o - *s >= g.size()) return {kJoinUnusual, {}};
    const std::size_t i = o - *s;
    // The search for the partner runs again on the groups as they stand now, after the joins
    // further right.
    const std::optional<std::size_t> w = previous_main_group(g, i);
    std::optional<Group> l = lower_plain_notes(g[i], true);
    if (!w || !l) return {kJoinUnusual, {}};
    for (const Retime& r : c.retimes)
      if (r.group == o)
        for (music::EncodedSymbol& x : *l) x.rhythm = r.rhythm;
    Groups rebuilt;
    Groups graces_between;
    // Lower grace groups between the partners move in front of the joined group, so they still
    // precede the lower notes they led to: upper, grace, lower becomes grace, upper with lower.
    for (std::size_t k = *w + 1; k < i; ++k)
      if (is_lower_grace_group(g[k])) graces_between.push_back(g[k]);
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (k == *w) {
        rebuilt.insert(rebuilt.end(), graces_between.begin(), graces_between.end());
        Group joined = g[k];
        joined.insert(joined.end(), l->begin(), l->end());
        rebuilt.push_back(std::move(joined));
      } else if (k > *w && k < i && is_lower_grace_group(g[k])) {
        continue;
      } else if (k == i) {
        // Equal sizes mean that the whole group moved, so it disappears. Otherwise upper grace
        // notes remain, and they stay behind as a group of their own.
        if (l->size() == g[i].size()) continue;
        Group graces;
        for (const music::EncodedSymbol& x : g[i])
          if (is_grace_note(x)) graces.push_back(x);
        rebuilt.push_back(std::move(graces));
      } else {
        rebuilt.push_back(g[k]);
      }
    }
    g = std::move(rebuilt);
  }
  const Halves halves = split_halves(g, 0);
  const Fraction u = groups_length(halves.upper.groups), l = groups_length(halves.lower.groups);
  // Joins are kept or refused together: both halves must be timed, equally long and as long as the
  // bar's total.
  if (!(holds_timed(halves.upper.groups) && holds_timed(halves.lower.groups) && u == l && l == halves.total))
    return {kJoinOff, {}};
  return {kJoined, rebuild_stream(split, c.bar, *s, flatten_groups(g))};
}

std::string join_record_json(std::size_t staff, const JoinCandidate& c, std::size_t rung) {
  return record_text(nlohmann::json{{"bar", c.bar},
                                    {"joins", c.joins.size()},
                                    {"rung", rung_word({"joined", "off_clock", "unusual"}, rung)},
                                    {"staff", staff}});
}

}  // namespace kyv::step10::reask
