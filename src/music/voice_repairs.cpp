/*
 * Brings the voices of a page to common measure lengths by letting them vote bar by bar. The
 * streams are first lined up in segments, as one run when all measure counts match and per system
 * otherwise, so that a measure of one voice can be found in another. The vote on a bar gives its
 * target, with the section meter at voice 0's measure as the fallback. Each voice is then cut and
 * fitted to its own targets, and a page that cannot be lined up comes back unchanged.
 */
#include <algorithm>

#include "music/bar_fit.hpp"
#include "music/bar_spans.hpp"
#include "music/groups.hpp"
#include "music/timeline.hpp"
#include "music/voice_steps.hpp"

namespace kyv::music {

std::vector<std::size_t> bars_per_system(const SymbolStream& stream) {
  std::vector<std::size_t> counts;
  SymbolStream piece;
  for (const EncodedSymbol& s : stream) {
    if (is_newline(s)) {
      counts.push_back(timed_symbols(piece).size());
      piece.clear();
    } else {
      piece.push_back(s);
    }
  }
  // A stream that does not end in a newline still has an open last piece, which counts only when
  // it holds symbols; after a closing newline nothing is added.
  if (!piece.empty()) counts.push_back(timed_symbols(piece).size());
  return counts;
}

std::optional<VoiceSegments> voice_segments(const std::vector<SymbolStream>& voices,
                                            const std::vector<std::size_t>& measure_counts) {
  VoiceSegments out;
  // When the totals match, the newlines are not consulted, so voices whose systems break at
  // different bars still line up by measure index.
  const bool equal = std::all_of(measure_counts.begin(), measure_counts.end(),
                                 [&](std::size_t c) { return c == measure_counts.front(); });
  for (std::size_t v = 0; v < voices.size(); ++v)
    out.counts.push_back(equal ? std::vector<std::size_t>{measure_counts[v]} : bars_per_system(voices[v]));
  if (out.counts.empty() || out.counts.front().empty()) return std::nullopt;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const std::vector<std::size_t>& counts = out.counts[v];
    if (counts.size() != out.counts.front().size()) return std::nullopt;
    std::vector<std::size_t>& starts = out.starts.emplace_back();
    std::size_t sum = 0;
    for (std::size_t c : counts) {
      starts.push_back(sum);
      sum += c;
    }
    // The pieces are timed one by one, while measure_counts covers the stream as a whole. If the
    // two disagreed, the starts would point at wrong measures or past the end of a ballot.
    if (sum != measure_counts[v]) return std::nullopt;
  }
  return out;
}

bool same_stream_tokens(const SymbolStream& a, const SymbolStream& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_tokens);
}

SectionMeters section_meters(const std::optional<std::vector<Fraction>>& medians, const SymbolStream& voice0,
                             const MeterRules& rules) {
  if (!medians || !rules.meter_of_length) return {};
  const std::vector<std::int64_t> units = timeline_lengths_and_meters(voice0).second;
  // Medians and beat units are paired by index, so lists of different length give no meters at
  // all.
  if (units.size() != medians->size()) return {};
  SectionMeters meters;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A time signature read as "/0" names no beat, so its section has no
    // meter instead of a failed division.
    if (units[i] < 1) {
      meters.emplace_back();
      continue;
    }
    meters.push_back(rules.meter_of_length((*medians)[i].num, (*medians)[i].den, units[i]));
  }
  return meters;
}

SectionMeters agreed_section_meters(const std::vector<SymbolStream>& voices, const MeterRules& rules) {
  // Both guards must precede the call: front() needs a voice, and calling an empty std::function
  // throws.
  if (voices.empty() || !rules.page_section_medians) return {};
  return section_meters(rules.page_section_medians(voices), voices.front(), rules);
}

std::vector<std::optional<Fraction>> fallback_lengths(const SymbolStream& voice0, const SectionMeters& meters) {
  std::vector<std::optional<Fraction>> out;
  for (const std::optional<std::int64_t>& section : timeline_lengths_and_meters(voice0).first) {
    // A measure without a usable section still gets an empty entry, which keeps the result indexed
    // by voice 0's measures.
    if (section && *section >= 0 && std::size_t(*section) < meters.size())
      out.push_back(meters[std::size_t(*section)]);
    else
      out.emplace_back();
  }
  return out;
}

StepResult repair_voices_against_each_other(std::vector<SymbolStream> voices, bool unison_one_dot,
                                            const SectionMeters& meters) {
  StepResult out;
  if (voices.size() < 2) {
    out.streams = std::move(voices);
    return out;
  }
  std::vector<std::vector<TimedSymbol>> measures;
  std::vector<std::size_t> counts;
  for (const SymbolStream& v : voices) {
    measures.push_back(timed_symbols(v));
    counts.push_back(measures.back().size());
  }
  // One voice without timed measures stops the repair for all of them.
  const std::optional<VoiceSegments> segments =
      std::find(counts.begin(), counts.end(), 0) != counts.end() ? std::nullopt : voice_segments(voices, counts);
  if (!segments) {
    out.streams = std::move(voices);
    return out;
  }

  // Ballots: a voice of two lines that each read the voice's measures votes
  // once per line, any other voice once.
  std::vector<std::vector<std::vector<Fraction>>> ballots(voices.size());
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const std::vector<std::string> positions = voices_in_stream(voices[v]);
    std::vector<std::vector<Fraction>> inner;
    for (const std::string& p : positions) {
      std::vector<Fraction>& lengths = inner.emplace_back();
      for (const TimedSymbol& m : timed_symbols(voice_stream(voices[v], p))) lengths.push_back(m.time);
    }
    // Lines vote separately only if each has the voice's measure count, because ballots are
    // indexed with the voice's own starts and a shorter line would be read past its end.
    const bool lines_agree = positions.size() >= 2 && std::all_of(inner.begin(), inner.end(),
                                                                  [&](const auto& l) { return l.size() == counts[v]; });
    if (lines_agree) {
      ballots[v] = std::move(inner);
    } else {
      std::vector<Fraction>& own = ballots[v].emplace_back();
      for (const TimedSymbol& m : measures[v]) own.push_back(m.time);
    }
  }

  const std::vector<std::optional<Fraction>> fallback = fallback_lengths(voices.front(), meters);
  std::vector<TargetLengths> targets;
  for (std::size_t c : counts) targets.emplace_back(c);
  bool any_target = false;
  for (std::size_t s = 0; s < segments->counts.front().size(); ++s) {
    const std::size_t c = segments->counts.front()[s];
    // With counts {3, 4} in voice 0 and {2, 4} in voice 1, system 0 is skipped and its targets
    // stay empty. System 1 is voted on, and its third bar is measure 5 of voice 0 but measure 4 of
    // voice 1.
    if (c == 0 || std::any_of(segments->counts.begin(), segments->counts.end(),
                              [&](const std::vector<std::size_t>& v) { return v[s] != c; }))
      continue;
    for (std::size_t j = 0; j < c; ++j) {
      LengthTally tally;
      std::size_t total = 0;
      for (std::size_t v = 0; v < voices.size(); ++v) {
        for (const std::vector<Fraction>& ballot : ballots[v]) {
          ++tally[ballot[segments->starts[v][s] + j]];
          ++total;
        }
      }
      std::optional<Fraction> target = strict_majority(tally, total);
      const std::size_t at0 = segments->starts.front()[s] + j;
      if (!target && at0 < fallback.size()) target = fallback[at0];
      any_target = any_target || target.has_value();
      for (std::size_t v = 0; v < voices.size(); ++v) targets[v][segments->starts[v][s] + j] = target;
    }
  }
  if (!any_target) {
    out.streams = std::move(voices);
    return out;
  }

  for (std::size_t k = 0; k < voices.size(); ++k) {
    SymbolStream cut = analyse_bars_plain(voices[k], targets[k]);
    if (!same_stream_tokens(cut, voices[k]))
      out.messages.push_back(printf_string("Voice %zu: cut a rest that outlasted its bar down to the bar", k));
    voices[k] = std::move(cut);

    bool off_target = false;
    // These times were read before the rest cut, so a bar that the cut has just brought to its
    // target still sends the voice on to analyse_bars.
    for (std::size_t m = 0; m < counts[k]; ++m)
      off_target = off_target || (targets[k][m] && *targets[k][m] != measures[k][m].time);
    if (!off_target) continue;
    SymbolStream fitted = analyse_bars(voices[k], targets[k], unison_one_dot ? 1 : 0);
    if (!same_stream_tokens(fitted, voices[k]))
      out.messages.push_back(printf_string("Repaired voice %zu: measure durations fit to the score's agreed meter", k));
    voices[k] = std::move(fitted);
  }
  out.streams = std::move(voices);
  return out;
}

}  // namespace kyv::music
