/*
 * Cuts a symbol stream into bars and measures them in two ways. measure_timeline counts a chord
 * once, by its shortest member, and feeds timed_symbols and timeline_lengths_and_meters.
 * timed_measures adds up every note, chord members included, and feeds median_measure_length and
 * agreed_timed_measures. The two sums differ wherever there are chords, so lengths from one should
 * not be compared with lengths from the other.
 */
#include "music/timeline.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/median.hpp"

namespace kyv::music {

std::vector<std::string> voices_in_stream(const SymbolStream& stream) {
  std::vector<std::string> voices;
  for (const char* name : {"upper", "lower"}) {
    const bool used = std::any_of(stream.begin(), stream.end(), [&](const EncodedSymbol& s) {
      return is_note_or_rest(s) && !is_grace(s) && s.position == name;
    });
    if (used) voices.emplace_back(name);
  }
  return voices;
}

SymbolStream voice_stream(const SymbolStream& stream, const std::string& voice) {
  std::vector<std::vector<const EncodedSymbol*>> groups;
  bool joined = false;
  for (const EncodedSymbol& s : stream) {
    if (is_chord_joiner(s)) {
      joined = true;
      continue;
    }
    // A joiner before the first symbol has nothing to join and is dropped.
    if (joined && !groups.empty()) {
      groups.back().push_back(&s);
    } else {
      groups.push_back({&s});
    }
    joined = false;
  }
  SymbolStream out;
  for (const auto& group : groups) {
    bool first = true;
    for (const EncodedSymbol* s : group) {
      // Only notes and rests are filtered by voice; bar lines, clefs and signatures go into every
      // voice's stream.
      if (is_note_or_rest(*s) && s->position != voice) continue;
      // Joiners are rebuilt between the symbols kept. If the first member of a chord belongs to
      // the other voice, the second one then starts without a stray joiner.
      if (!first) out.emplace_back("chord");
      out.push_back(*s);
      first = false;
    }
  }
  return out;
}

std::vector<TimelineEntry> measure_timeline(const SymbolStream& stream) {
  std::vector<TimelineEntry> out;
  Fraction sum;
  bool seen = false;
  std::optional<std::int64_t> meter_at_start;
  std::int64_t meters = 0;
  bool chord = false;
  bool has_previous = false;
  Fraction previous;

  const auto close = [&](const EncodedSymbol* closing) {
    // Bar symbols with nothing between them give no further entry, and neither does a bar holding
    // only a time signature.
    if (seen || sum > 0) {
      std::optional<std::int64_t> meter = meter_at_start;
      // For bars where no start meter was noted, the latest signature read so far applies.
      if (!meter && meters > 0) meter = meters - 1;
      out.push_back({sum, closing ? std::optional<EncodedSymbol>(*closing) : std::nullopt, meter});
    }
    sum = Fraction();
    seen = false;
    meter_at_start.reset();
  };

  for (const EncodedSymbol& s : stream) {
    if (is_newline(s)) continue;
    if (is_chord_joiner(s)) {
      chord = true;
    } else if (is_time_signature_token(s.rhythm)) {
      ++meters;
      chord = false;
    } else if (is_bar_symbol(s)) {
      close(&s);
      has_previous = false;
      chord = false;
    } else if (is_note_or_rest(s)) {
      const std::optional<Fraction> length = length_of(s);
      // Symbols without length neither add time nor mark the bar as seen, and they cancel a
      // pending joiner.
      if (!length || *length <= 0) {
        chord = false;
        continue;
      }
      // Fixed at the bar's first timed note, so a signature later in the bar does not change this
      // bar's index.
      if (!meter_at_start && !seen && meters > 0) meter_at_start = meters - 1;
      if (!chord || !has_previous) {
        sum += *length;
        previous = *length;
        has_previous = true;
      } else if (*length < previous) {
        // A chord lasts as long as its shortest member.
        sum += *length - previous;
        previous = *length;
      }
      seen = true;
      chord = false;
    } else {
      seen = true;
      chord = false;
    }
  }
  // Music after the last bar symbol becomes an entry without a closing symbol.
  close(nullptr);
  return out;
}

std::vector<TimedSymbol> timed_symbols(const SymbolStream& stream) {
  std::vector<TimedSymbol> out;
  for (TimelineEntry& e : measure_timeline(stream)) out.push_back({e.time, std::move(e.symbol)});
  return out;
}

namespace {

std::int64_t beat_unit(const std::string& rhythm) {
  constexpr std::int64_t kDefault = 4;
  const std::size_t slash = rhythm.find('/');
  if (slash == std::string::npos) return kDefault;
  const std::string text = rhythm.substr(slash + 1);
  try {
    std::size_t used = 0;
    const long long unit = std::stoll(text, &used);
    // The whole text after the slash must be a number: "/8" gives 8, while "/8x" uses one of two
    // characters and gives 4.
    return used == text.size() ? unit : kDefault;
  } catch (const std::logic_error&) {  // nothing to read, or out of range
    return kDefault;
  }
}

}  // namespace

// The first list holds, per bar, an index into the second. This works because both loops count the
// same time signature tokens in stream order: with units 4 and 8, a bar under the second signature
// has index 1.
std::pair<std::vector<std::optional<std::int64_t>>, std::vector<std::int64_t>> timeline_lengths_and_meters(
    const SymbolStream& stream) {
  std::pair<std::vector<std::optional<std::int64_t>>, std::vector<std::int64_t>> out;
  for (const TimelineEntry& e : measure_timeline(stream)) out.first.push_back(e.meter);
  for (const EncodedSymbol& s : stream)
    if (is_time_signature_token(s.rhythm)) out.second.push_back(beat_unit(s.rhythm));
  return out;
}

std::vector<TimedSymbol> timed_measures(const SymbolStream& stream) {
  std::vector<TimedSymbol> out;
  Fraction sum;
  bool content = false;
  for (const EncodedSymbol& s : stream) {
    if (is_newline(s)) continue;
    if (is_bar_symbol(s)) {
      if (sum > 0 || content) out.push_back({sum, s});
      sum = Fraction();
      content = false;
    } else if (is_note_or_rest(s)) {
      const std::optional<Fraction> length = length_of(s);
      if (!length || *length <= 0) continue;
      // Chord members add up here: two chorded 1/4 notes count 1/2, where measure_timeline counts
      // 1/4.
      sum += *length;
      content = true;
    } else {
      // Joiners, clefs and signatures all count as content, so even a lone time signature makes a
      // measure of length 0.
      content = true;
    }
  }
  if (sum > 0 || content) out.push_back({sum, std::nullopt});
  return out;
}

Fraction median_measure_length(const SymbolStream& stream) {
  std::vector<Fraction> lengths;
  for (const TimedSymbol& m : timed_measures(stream))
    if (m.time > 0) lengths.push_back(m.time);
  return upper_median(std::move(lengths)).value_or(Fraction());
}

std::optional<std::vector<TimedSymbol>> agreed_timed_measures(const std::vector<SymbolStream>& streams) {
  if (streams.empty()) return std::nullopt;
  std::vector<TimedSymbol> first = timed_measures(streams.front());
  for (std::size_t i = 1; i < streams.size(); ++i) {
    const std::vector<TimedSymbol> other = timed_measures(streams[i]);
    // The four-iterator form also compares the number of measures. Closing symbols may differ;
    // those of the first stream are returned.
    const bool same = std::equal(first.begin(), first.end(), other.begin(), other.end(),
                                 [](const TimedSymbol& a, const TimedSymbol& b) { return a.time == b.time; });
    if (!same) return std::nullopt;
  }
  return first;
}

SymbolStream leading_attributes(const SymbolStream& stream) {
  SymbolStream out;
  for (const EncodedSymbol& s : stream) {
    // Ends at the first sign of music or layout; other symbols met before that, such as joiners,
    // are skipped without ending the search.
    if (is_newline(s) || is_bar_symbol(s) || is_note_or_rest(s)) break;
    if (is_clef_token(s.rhythm) || is_key_signature_token(s.rhythm) || is_time_signature_token(s.rhythm))
      out.push_back(s);
  }
  return out;
}

}  // namespace kyv::music
