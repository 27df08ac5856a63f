/*
 * Compares the bar counts of the staves present in one system and repairs the one staff that
 * odd_count singles out, in two independent passes. The first drops bars read beyond the count of
 * the others: empty interior bars, or else an opening bar without notes. The second erases the
 * later of two adjacent bar lines. Both work on a copy of the staves, change a staff only when the
 * counts fit exactly, and report each change beside the streams.
 */
#include "music/groups.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"

namespace kyv::music {

namespace {

// The flags differ for a bar holding only grace notes of zero length: note is set, time is not.
// Such a bar can be a phantom and still be the neighbour with notes that another phantom needs.
struct BarFlags {
  bool note = false;  // some note, graces too
  bool time = false;  // some note or rest of positive length
};

BarFlags flags_of(const SymbolStream& stream, const BarSpan& span) {
  BarFlags flags;
  for (std::size_t i = span.first; i < span.end; ++i) {
    const EncodedSymbol& s = stream[i];
    flags.note = flags.note || is_note_token(s.rhythm);
    if (is_note_or_rest(s)) {
      const std::optional<Fraction> length = length_of(s);
      flags.time = flags.time || (length && *length > 0);
    }
  }
  return flags;
}

std::size_t read_bar_count(const SymbolStream& stream) { return timed_symbols(stream).size(); }

// The interior bars without time between two bars with notes merged into the
// bars after them; what lies in no bar goes.
SymbolStream without_phantom_bars(const SymbolStream& stream, const std::vector<BarSpan>& spans,
                                  const std::vector<bool>& phantom) {
  SymbolStream out;
  for (std::size_t m = 0; m < spans.size(); ++m) {
    const BarSpan& span = spans[m];
    // A phantom loses its closing bar line and whatever follows that in the span, so a clef or key
    // signature read before the line moves into the next bar instead of being lost.
    const std::size_t stop = phantom[m] && span.closed ? span.closing : span.end;
    out.insert(out.end(), stream.begin() + std::ptrdiff_t(span.first), stream.begin() + std::ptrdiff_t(stop));
  }
  return out;
}

// The stream without the notes, rests and closing bar line of its first bar.
SymbolStream without_opening_rest(const SymbolStream& stream, const BarSpan& first) {
  SymbolStream out;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const bool in_bar = i >= first.first && i < first.end;
    if (in_bar && (is_note_or_rest(stream[i]) || (first.closed && i == first.closing))) continue;
    out.push_back(stream[i]);
  }
  return out;
}

}  // namespace

StepResult drop_phantom_empty_measures_within_systems(const std::vector<SymbolStream>& staves,
                                                      const std::vector<VoiceSlot>& slots, std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    std::vector<std::size_t> counts;
    for (std::size_t staff : *present) counts.push_back(read_bar_count(out.streams[staff]));
    const std::optional<OddCount> extra =
        odd_count(counts, [](std::size_t own, std::size_t others) { return others > 0 && own > others; });
    if (!extra) continue;
    const std::size_t staff = (*present)[extra->place];
    const SymbolStream& stream = out.streams[staff];
    const std::size_t n = counts[extra->place];
    const std::size_t o = extra->others;
    const std::vector<BarSpan> spans = bar_spans(stream);
    // flags and phantom are indexed by bar up to n, so both ways of counting must agree before
    // going on.
    if (spans.size() != n) continue;

    std::vector<BarFlags> flags;
    for (const BarSpan& span : spans) flags.push_back(flags_of(stream, span));
    std::vector<bool> phantom(n, false);
    std::size_t p = 0;
    for (std::size_t m = 1; m + 1 < n; ++m) {
      // The first and last bars lack a neighbour on one side and are not candidates. Two bars in a
      // row without notes rule each other out.
      phantom[m] = !flags[m].time && flags[m - 1].note && flags[m + 1].note;
      p += phantom[m] ? 1 : 0;
    }
    // Example: 6 bars against 4 gives e = 2, so exactly two phantoms must be found; with one or
    // three nothing is dropped. With none, the opening bar is tried, but only when e is 1.
    const std::size_t e = n - o;

    if (p > 0 && p == e) {
      SymbolStream rebuilt = without_phantom_bars(stream, spans, phantom);
      if (read_bar_count(rebuilt) != o) continue;
      out.messages.push_back(printf_string(
          "System %zu: staff %zu read %zu measures against %zu — dropped %zu Phantom Measure(s)", s, staff, n, o, p));
      out.streams[staff] = std::move(rebuilt);
    } else if (p == 0 && e == 1 && n >= 2 && !flags[0].note) {
      SymbolStream rebuilt = without_opening_rest(stream, spans[0]);
      if (read_bar_count(rebuilt) != o) continue;
      out.messages.push_back(printf_string(
          "System %zu: staff %zu opened on a bar of rest the %zu-bar staves beside it do not print — dropped", s, staff,
          o));
      out.streams[staff] = std::move(rebuilt);
    }
  }
  return out;
}

// Counts from the symbols alone, so adjacent bar lines count separately: note, line, line, note
// gives 3. A newline after the last line adds nothing.
std::size_t written_bar_count(const SymbolStream& stream) {
  std::size_t bars = 0;
  bool after = false;  // something but joiners and newlines since the last bar symbol
  for (const EncodedSymbol& s : stream) {
    if (is_bar_symbol(s)) {
      ++bars;
      after = false;
    } else if (!is_chord_joiner(s) && !is_newline(s)) {
      after = true;
    }
  }
  return bars + (after ? 1 : 0);
}

std::optional<std::size_t> back_to_back_bar_line(const SymbolStream& stream) {
  const EncodedSymbol* previous = nullptr;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const EncodedSymbol& s = stream[i];
    if (is_chord_joiner(s) || is_newline(s)) continue;
    if (is_bar_symbol(s) && previous && is_bar_symbol(*previous)) {
      // Only a single pair of plain bar lines gives a place. Three lines in a row form two pairs
      // and are refused, as is a pair with another kind of bar symbol.
      if (s.rhythm != "barline" || previous->rhythm != "barline" || found) return std::nullopt;
      found = i;
    }
    previous = &s;
  }
  return found;
}

// Looks for equal read counts with one written count higher by one, such as 4, 4, 4 read but 5, 4,
// 4 written. The staff in the result is a place in `streams`, which the caller maps back to its
// own index.
std::optional<DoubledBarLine> find_doubled_bar_line(const std::vector<const SymbolStream*>& streams) {
  if (streams.size() < 2) return std::nullopt;
  const std::size_t read = read_bar_count(*streams.front());
  if (read == 0) return std::nullopt;
  std::vector<std::size_t> written;
  for (const SymbolStream* s : streams) {
    if (read_bar_count(*s) != read) return std::nullopt;
    written.push_back(written_bar_count(*s));
  }
  const std::optional<OddCount> odd =
      odd_count(written, [](std::size_t own, std::size_t others) { return own == others + 1; });
  if (!odd) return std::nullopt;
  const std::optional<std::size_t> index = back_to_back_bar_line(*streams[odd->place]);
  if (!index) return std::nullopt;
  return DoubledBarLine{odd->place, *index};
}

BarLineDrops drop_back_to_back_bar_lines_within_systems(const std::vector<SymbolStream>& staves,
                                                        const std::vector<VoiceSlot>& slots, std::size_t systems) {
  BarLineDrops out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present) continue;
    std::vector<const SymbolStream*> streams;
    for (std::size_t staff : *present) streams.push_back(&out.streams[staff]);
    const std::optional<DoubledBarLine> doubled = find_doubled_bar_line(streams);
    if (!doubled) continue;
    const std::size_t staff = (*present)[doubled->staff];
    SymbolStream& stream = out.streams[staff];
    // The count is taken before the erase, so it still includes the doubled line.
    out.drops.push_back({s, staff, written_bar_count(stream)});
    stream.erase(stream.begin() + std::ptrdiff_t(doubled->index));
  }
  return out;
}

}  // namespace kyv::music
