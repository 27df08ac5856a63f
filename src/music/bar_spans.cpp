/*
 * Cuts a symbol stream into measures and works out lengths and places within them. bar_spans is
 * the base: bar_ranges and refit_one_bar_pair take their indices from it, half-open and counted
 * from the start of the stream. The tally functions settle which length wins a vote, and
 * common_bar_lengths uses one of them to build a target list of the kind refit_one_bar_pair takes.
 * Inputs stay unchanged; an empty optional means no clear answer.
 */
#include "music/bar_spans.hpp"

#include <algorithm>

#include "music/measure_records.hpp"

namespace kyv::music {

namespace {

bool has_positive_length(const EncodedSymbol& s) {
  const std::optional<Fraction> length = length_of(s);
  return length && *length > 0;
}

Fraction length_or_zero(const EncodedSymbol& s) { return length_of(s).value_or(Fraction()); }

}  // namespace

std::vector<BarSpan> bar_spans(const SymbolStream& stream) {
  std::vector<BarSpan> spans;
  std::size_t first = 0;
  bool content = false;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const EncodedSymbol& s = stream[i];
    if (is_newline(s) || is_chord_joiner(s) || is_time_signature_token(s.rhythm)) continue;
    if (is_bar_symbol(s)) {
      // A stretch without content gives no span, yet `first` still moves past the bar symbol.
      // Note, barline, barline, note gives the spans 0..2 and 3..4, and the second bar line lies
      // in neither.
      if (content) spans.push_back({first, i + 1, true, i});
      first = i + 1;
      content = false;
    } else if (is_note_or_rest(s)) {
      content = content || has_positive_length(s);
    } else {
      content = true;
    }
  }
  if (content) spans.push_back({first, stream.size(), false, 0});
  return spans;
}

std::vector<std::pair<std::size_t, std::size_t>> bar_ranges(const SymbolStream& stream) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const BarSpan& span : bar_spans(stream)) ranges.emplace_back(span.first, span.closed ? span.closing : span.end);
  return ranges;
}

std::optional<Fraction> most_frequent_longest(const LengthTally& tally, std::size_t min_count) {
  std::optional<Fraction> best;
  std::size_t best_count = 0;
  // Ascending order: a later length of equal count is the longer.
  for (const auto& [length, count] : tally) {
    if (count >= min_count && count >= best_count) {
      best = length;
      best_count = count;
    }
  }
  return best;
}

std::optional<Fraction> strict_majority(const LengthTally& tally, std::size_t total) {
  // While `total` is no less than the sum of the counts, only one length can pass half of it, so
  // the first hit is the answer. 2 of 3 passes, 2 of 4 does not.
  for (const auto& [length, count] : tally)
    if (count >= 2 && 2 * count > total) return length;
  return std::nullopt;
}

TargetLengths common_bar_lengths(const MeasureLists& lists, const std::vector<std::size_t>& skipped,
                                 std::size_t count) {
  TargetLengths out(count);
  for (std::size_t j = 0; j < count; ++j) {
    LengthTally tally;
    for (std::size_t k = 0; k < lists.size(); ++k) {
      // `skipped` holds places in `lists`, not staff numbers.
      if (std::find(skipped.begin(), skipped.end(), k) != skipped.end()) continue;
      if (lists[k].size() > j) ++tally[lists[k][j].time];
    }
    out[j] = most_frequent_longest(tally, 2);
  }
  return out;
}

// `position` is where the next free-standing note starts and `last` what the newest chord added to
// it. A 1/4 joined by a 1/8 first moves it to 1/4, then back to 1/8.
std::optional<std::size_t> index_at_time(std::span<const EncodedSymbol> symbols, const Fraction& time) {
  Fraction position;
  Fraction last;
  bool counted = false;
  bool joined = false;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const EncodedSymbol& s = symbols[i];
    if (is_chord_joiner(s)) {
      joined = true;
      continue;
    }
    if (!is_note_or_rest(s)) {
      joined = false;
      continue;
    }
    const Fraction d = length_or_zero(s);
    const bool was_joined = joined;
    joined = false;
    if (!(d > 0)) continue;
    if (was_joined) {
      if (!counted) {
        position += d;
        last = d;
        counted = true;
      } else if (d < last) {
        // A chord lasts as long as its shortest member.
        position = position - last + d;
        last = d;
      }
      continue;
    }
    // Tested before the note's own length is added, so a time reached only at the very end gives
    // none: no note starts there.
    if (position == time) {
      if (i > 0) return i;
      return std::nullopt;
    }
    position += d;
    last = d;
    counted = true;
  }
  return std::nullopt;
}

std::optional<SymbolStream> refit_one_bar_pair(const SymbolStream& stream, const TargetLengths& targets) {
  const std::vector<BarSpan> spans = bar_spans(stream);
  if (spans.size() < 2) return std::nullopt;
  std::optional<SymbolStream> answer;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const BarSpan& p = spans[i - 1];
    const BarSpan& n = spans[i];
    // Joining measures i - 1 and i leaves the earlier ones in place, so the joined measure answers
    // to target i - 1.
    if (i - 1 >= targets.size() || !targets[i - 1] || !p.closed) continue;
    SymbolStream joined(stream.begin() + std::ptrdiff_t(p.first), stream.begin() + std::ptrdiff_t(p.closing));
    joined.insert(joined.end(), stream.begin() + std::ptrdiff_t(p.closing + 1), stream.begin() + std::ptrdiff_t(n.end));
    std::optional<SymbolStream> refit = fit_measures_to_length(joined, targets[i - 1]->num, targets[i - 1]->den);
    if (!refit) continue;
    // A second pair that fits makes the choice ambiguous, so neither is taken.
    if (answer) return std::nullopt;
    SymbolStream rewritten(stream.begin(), stream.begin() + std::ptrdiff_t(p.first));
    rewritten.insert(rewritten.end(), refit->begin(), refit->end());
    rewritten.insert(rewritten.end(), stream.begin() + std::ptrdiff_t(n.end), stream.end());
    answer = std::move(rewritten);
  }
  return answer;
}

}  // namespace kyv::music
