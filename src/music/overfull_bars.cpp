/*
 * Shortens a bar that runs longer than the same bar in the other voices, provided a single chord
 * or rest can absorb the surplus. Each voice is cut into measures, voice_segments lines the voices
 * up, and the lengths found in one page-wide column tell which bars run over. The event to rewrite
 * is then chosen against the notes of voices whose bar has the right length. Lengths and onset
 * columns are taken before the first edit and not refreshed, so the result does not depend on the
 * order in which voices are settled.
 */
#include <algorithm>
#include <set>

#include "music/bar_fit.hpp"
#include "music/bar_spans.hpp"
#include "music/groups.hpp"
#include "music/timeline.hpp"
#include "music/voice_steps.hpp"

namespace kyv::music {

namespace {

// The stream cut after every bar symbol; an open end joins the last measure
// unless it holds a note or rest.
std::vector<SymbolStream> symbol_measures(const SymbolStream& stream) {
  std::vector<SymbolStream> measures;
  SymbolStream current;
  for (const EncodedSymbol& s : stream) {
    current.push_back(s);
    if (is_bar_symbol(s)) {
      measures.push_back(std::move(current));
      // A moved-from vector has unspecified contents, so it must be cleared before the next
      // measure is collected.
      current.clear();
    }
  }
  if (current.empty()) return measures;
  // With no measure closed yet there is no back() to append to, so even a tail without notes has
  // to become a measure.
  if (measures.empty() || std::any_of(current.begin(), current.end(), is_note_or_rest)) {
    measures.push_back(std::move(current));
  } else {
    measures.back().insert(measures.back().end(), current.begin(), current.end());
  }
  return measures;
}

// A value of one to three digits naming a power of two, then dots only.
bool plainly_written(const EncodedSymbol& s) {
  // "note_8." passes: the digit 8 is a power of two and a dot follows. "note_12" fails on the
  // number, and a letter after the digits fails the last test.
  const std::size_t cut = s.rhythm.find('_');
  if (cut == std::string::npos) return false;
  const std::string_view value = std::string_view(s.rhythm).substr(cut + 1);
  const std::optional<LeadingNumber> number = read_leading_number(value);
  if (!number || number->digits > 3 || !is_power_of_two(number->value)) return false;
  return std::all_of(value.begin() + std::ptrdiff_t(number->digits), value.end(), [](char c) { return c == '.'; });
}

// The first plain value with up to two dots that lasts `length`.
std::optional<std::string> written_value(const Fraction& length) {
  // Dots are the outer loop, so undotted values are tried first: 1/4 gives "4", 3/8 finds nothing
  // undotted and gives "4.", and 5/16 fits no spelling and gives none.
  for (std::size_t dots = 0; dots <= 2; ++dots) {
    for (std::int64_t value = 1; value <= 128; value *= 2) {
      const std::string text = std::to_string(value) + std::string(dots, '.');
      const std::optional<Duration> d = parse_duration(text);
      if (d && d->length == length) return text;
    }
  }
  return std::nullopt;
}

using OnsetMap = std::map<Fraction, std::set<Fraction>>;

// The one column of the measure that, shortened by the excess to a value the
// peers sound at its onset, leaves every later onset on a peer's onset.
struct Candidate {
  // Index into the bar's own columns; `value` is the text that goes after "note_" or "rest_".
  std::size_t column = 0;
  std::string value;
};

// Tries each column as the sole carrier of the surplus. With peers lasting 1 and own columns of
// 1/4, 1/4, 1/2 and 1/4, the excess is 1/4. The quarters drop out because nothing would remain of
// them. The half at onset 1/2 qualifies if a peer sounds a quarter there and another peer onset
// lies at 1 - 1/4 = 3/4, where the last column would land.
std::optional<Candidate> the_one_candidate(const SymbolStream& measure, const std::vector<BarColumn>& own,
                                           const Fraction& excess, const OnsetMap& onsets) {
  std::optional<Candidate> found;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const BarColumn& column = own[i];
    if (column.members.empty()) continue;
    const Fraction d = column.durations.front();
    if (!(excess < d)) continue;
    bool plain = true;
    for (std::size_t m = 0; m < column.members.size(); ++m) {
      const EncodedSymbol& s = measure[column.members[m]];
      // Members of unequal length rule the column out, since one new value is written to the whole
      // column.
      plain = plain && column.durations[m] == d && !has_tremolo(s) && plainly_written(s);
    }
    if (!plain) continue;
    const auto at = onsets.find(column.onset);
    const Fraction shortened = d - excess;
    if (at == onsets.end() || at->second.count(shortened) == 0) continue;
    std::optional<std::string> value = written_value(shortened);
    if (!value) continue;
    bool later_land = true;
    // Columns that take no time are not checked: they move no onset after them.
    for (std::size_t j = i + 1; j < own.size(); ++j)
      if (own[j].advance > 0) later_land = later_land && onsets.count(own[j].onset - excess) != 0;
    if (!later_land) continue;
    // A second fitting column makes the choice ambiguous, so neither is taken.
    if (found) return std::nullopt;
    found = Candidate{i, std::move(*value)};
  }
  return found;
}

}  // namespace

// Lays the bar's events end to end: a column's onset is the sum of the advances before it,
// starting at 0.
std::vector<BarColumn> bar_columns(const SymbolStream& measure) {
  std::vector<BarColumn> columns;
  Fraction onset;
  for (BarEvent& event : bar_events(measure)) {
    BarColumn& column = columns.emplace_back();
    column.onset = onset;
    column.advance = event_length(event.lengths);
    // The members and lengths must be read here, before the moves below empty the event's lists.
    for (std::size_t i : event.members) column.is_note.push_back(is_note_token(measure[i].rhythm));
    column.members = std::move(event.members);
    column.durations = std::move(event.lengths);
    onset += column.advance;
  }
  return columns;
}

// Changes a bar only when the shortened value is certain by the_one_candidate; other overlong bars
// it examines stay as read and are counted in a message. Fewer than two voices, or voices that
// cannot be segmented, come back unchanged.
StepResult settle_overfull_bars_by_onset(std::vector<SymbolStream> voices, const SectionMeters& meters) {
  StepResult out;
  const std::size_t n = voices.size();
  if (n < 2) {
    out.streams = std::move(voices);
    return out;
  }
  std::vector<std::vector<Fraction>> lengths(n);
  std::vector<std::size_t> counts(n);
  std::vector<std::vector<SymbolStream>> bars(n);
  std::vector<std::optional<std::vector<std::vector<BarColumn>>>> columned(n);
  for (std::size_t v = 0; v < n; ++v) {
    for (const TimedSymbol& m : timed_symbols(voices[v])) lengths[v].push_back(m.time);
    counts[v] = lengths[v].size();
    bars[v] = symbol_measures(voices[v]);
    // Columns are built only if both ways of counting measures agree, so that index m means the
    // same bar in `lengths` and `bars`, and only for a stream without two voices, whose events
    // cannot be laid on one clock.
    if (counts[v] > 0 && bars[v].size() == counts[v] && voices_in_stream(voices[v]).size() < 2) {
      auto& columns = columned[v].emplace();
      for (const SymbolStream& bar : bars[v]) columns.push_back(bar_columns(bar));
    }
  }
  const std::optional<VoiceSegments> segments = voice_segments(voices, counts);
  if (!segments) {
    out.streams = std::move(voices);
    return out;
  }

  // Page-wide measure columns: their fallback length, and each voice's
  // measure in them.
  const std::vector<std::optional<Fraction>> fallback = fallback_lengths(voices.front(), meters);
  std::vector<std::optional<Fraction>> column_fallback;
  std::vector<std::vector<std::optional<std::size_t>>> column_of(n);
  for (std::size_t v = 0; v < n; ++v) column_of[v].resize(counts[v]);
  for (std::size_t s = 0; s < segments->counts.front().size(); ++s) {
    const std::size_t c = segments->counts.front()[s];
    const bool shared = std::all_of(segments->counts.begin(), segments->counts.end(),
                                    [&](const std::vector<std::size_t>& v) { return v[s] == c; });
    for (std::size_t j = 0; j < c; ++j) {
      const std::size_t at0 = segments->starts.front()[s] + j;
      if (shared)
        for (std::size_t v = 0; v < n; ++v) column_of[v][segments->starts[v][s] + j] = column_fallback.size();
      // Pushed after the assignment above, which uses the size before the push as this column's
      // number. A segment whose measure counts differ between voices still gets numbers, but no
      // voice points to them, so its bars are skipped later.
      column_fallback.push_back(at0 < fallback.size() ? fallback[at0] : std::nullopt);
    }
  }
  // members[c]: the (voice, measure) pairs of column c.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> members(column_fallback.size());
  for (std::size_t v = 0; v < n; ++v)
    for (std::size_t m = 0; m < counts[v]; ++m)
      if (column_of[v][m]) members[*column_of[v][m]].emplace_back(v, m);

  std::size_t left = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!columned[k]) continue;
    std::size_t settled = 0;
    for (std::size_t b = 0; b < counts[k]; ++b) {
      if (!column_of[k][b]) continue;
      const std::size_t col = *column_of[k][b];
      // The bar under test votes too; the meter's fallback length decides when the tally has no
      // majority.
      LengthTally tally;
      for (const auto& [v, m] : members[col]) ++tally[lengths[v][m]];
      std::optional<Fraction> length = strict_majority(tally, members[col].size());
      if (!length) length = column_fallback[col];
      if (!length || !(lengths[k][b] > *length)) continue;

      OnsetMap onsets;
      bool peer = false;
      for (const auto& [v, m] : members[col]) {
        // A peer must last exactly the target length, or its onsets would be no measure for this
        // bar.
        if (v == k || !columned[v] || lengths[v][m] != *length) continue;
        peer = true;
        for (const BarColumn& column : (*columned[v])[m])
          for (std::size_t i = 0; i < column.members.size(); ++i)
            if (column.is_note[i] && column.durations[i] > 0) onsets[column.onset].insert(column.durations[i]);
      }
      if (!peer) {
        ++left;
        continue;
      }
      SymbolStream& measure = bars[k][b];
      const std::vector<BarColumn> own = bar_columns(measure);
      Fraction sum;
      for (const BarColumn& column : own) sum += column.advance;
      // The excess comes from the same advances that gave the onsets, so an onset minus the excess
      // is exactly where a later column would move.
      const std::optional<Candidate> candidate = the_one_candidate(measure, own, sum - *length, onsets);
      if (!candidate) {
        ++left;
        continue;
      }
      const BarColumn& column = own[candidate->column];
      // Chord members keep their own kind, note or rest, and share the new value. plainly_written
      // has ruled out suffixes, so replacing the token drops none.
      for (std::size_t i = 0; i < column.members.size(); ++i)
        measure[column.members[i]].rhythm = (column.is_note[i] ? "note_" : "rest_") + candidate->value;
      ++settled;
    }
    if (settled == 0) continue;
    // symbol_measures keeps every symbol in order, so joining the bars restores the whole stream
    // with the edits in it.
    SymbolStream joined;
    for (const SymbolStream& bar : bars[k]) joined.insert(joined.end(), bar.begin(), bar.end());
    voices[k] = std::move(joined);
    out.messages.push_back(printf_string(
        "Voice %zu: %zu bar(s) longer than their column shortened to the value the other voices hold at the same onset",
        k, settled));
  }
  if (left > 0)
    out.messages.push_back(printf_string(
        "%zu bar(s) longer than their column left as read: no one value the other voices hold settles them exactly",
        left));
  out.streams = std::move(voices);
  return out;
}

}  // namespace kyv::music
