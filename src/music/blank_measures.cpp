/*
 * Writes rests into bars where a staff, or one voice of a grand staff, has no length although its
 * system gives the bar one. Both steps go system by system: they measure the bars, let the
 * positive lengths vote on each bar, collect the silent bars as fills and pass them to
 * insert_bar_rests. Bars are matched by index alone, so a system whose staves differ in bar count
 * is left as it is. Each step edits its own copy of the staves and adds a message for each staff
 * or voice it fills.
 */
#include <algorithm>

#include "music/groups.hpp"
#include "music/rests.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"

namespace kyv::music {

namespace {

// The first note or rest of positive length in the bar.
std::optional<std::size_t> entry_point(const SymbolStream& stream, const BarSpan& span) {
  for (std::size_t i = span.first; i < span.end; ++i) {
    if (!is_note_or_rest(stream[i])) continue;
    const std::optional<Fraction> length = length_of(stream[i]);
    if (length && *length > 0) return i;
  }
  return std::nullopt;
}

// The bar's positive length that the most lanes give it, the longer of equal
// counts; zero lengths do not vote.
std::optional<Fraction> system_length(const std::vector<std::vector<Fraction>>& lanes, std::size_t bar) {
  LengthTally tally;
  for (const std::vector<Fraction>& lane : lanes)
    if (bar < lane.size() && lane[bar] > 0) ++tally[lane[bar]];
  // One vote is enough here: a single sounding lane sets the length for the silent ones.
  return most_frequent_longest(tally, 1);
}

std::vector<Fraction> lengths_of(const std::vector<TimedSymbol>& measures) {
  std::vector<Fraction> lengths;
  for (const TimedSymbol& m : measures) lengths.push_back(m.time);
  return lengths;
}

// One voice of a staff, or the staff whole, with its bar lengths.
struct Lane {
  // Index into the whole stream list, not the place within the system.
  std::size_t staff = 0;
  std::string position;  // empty for a staff taken whole
  std::vector<Fraction> lengths;
};

// The lanes of a system's staves; none when some staff does not read `bars`
// bars.
std::optional<std::vector<Lane>> lanes_of(const std::vector<SymbolStream>& streams,
                                          const std::vector<std::size_t>& staves, const std::vector<bool>& grand,
                                          std::size_t bars) {
  std::vector<Lane> lanes;
  for (std::size_t staff : staves) {
    const SymbolStream& stream = streams[staff];
    const bool is_grand = staff < grand.size() && grand[staff];
    // A grand staff that does not show exactly two voices is taken whole, as is a staff past the
    // end of `grand`.
    if (is_grand && voices_in_stream(stream).size() == 2) {
      const std::vector<BarSpan> spans = bar_spans(stream);
      if (spans.size() != bars) return std::nullopt;
      for (const char* position : {"upper", "lower"}) {
        Lane lane{staff, position, {}};
        for (const BarSpan& span : spans) {
          // The bar is cut out before the voices are split, so a bar in which one voice is silent
          // keeps its index in that voice's lane.
          const SymbolStream bar(stream.begin() + std::ptrdiff_t(span.first),
                                 stream.begin() + std::ptrdiff_t(span.end));
          const std::vector<TimedSymbol> measures = timed_symbols(voice_stream(bar, position));
          // A voice with no measure in this bar gets length 0, which the caller reads as silent.
          lane.lengths.push_back(measures.empty() ? Fraction() : measures.front().time);
        }
        lanes.push_back(std::move(lane));
      }
    } else {
      const std::vector<TimedSymbol> measures = timed_symbols(stream);
      if (measures.size() != bars) return std::nullopt;
      lanes.push_back({staff, "", lengths_of(measures)});
    }
  }
  return lanes;
}

}  // namespace

// All or nothing: one fill that cannot be placed gives none for the whole stream. The points are
// found first on the unchanged stream and the copy is made afterwards, so no insertion shifts the
// index of a later one.
std::optional<SymbolStream> insert_bar_rests(const SymbolStream& stream, const std::vector<RestFill>& fills) {
  const std::vector<BarSpan> spans = bar_spans(stream);
  std::vector<std::pair<std::size_t, SymbolStream>> inserts;
  for (const RestFill& fill : fills) {
    if (fill.bar >= spans.size()) return std::nullopt;
    std::optional<SymbolStream> rests = rests_for(fill.length.num, fill.length.den);
    if (!rests) return std::nullopt;
    if (!fill.position.empty())
      for (EncodedSymbol& r : *rests) r.position = fill.position;
    const BarSpan& span = spans[fill.bar];
    const std::optional<std::size_t> entry = entry_point(stream, span);
    // By default the rests go at the end of the bar but before its closing symbol, so they count
    // in this bar and not in the next.
    std::size_t point = span.closed ? span.closing : span.end;
    if (fill.in_chord) {
      // The joiner written after the rest ties it to the bar's first sounding note. That takes
      // exactly one rest and a note to join; a length that needs two rests is refused.
      if (rests->size() != 1 || !entry) return std::nullopt;
      point = *entry;
      rests->emplace_back("chord");
    } else if (fill.at_entry && entry) {
      point = *entry;
    }
    // The copy below only moves forward, so fills must come in stream order. Equal points are
    // allowed and keep the order of the fills.
    if (!inserts.empty() && point < inserts.back().first) return std::nullopt;
    inserts.emplace_back(point, std::move(*rests));
  }
  SymbolStream out;
  std::size_t from = 0;
  for (auto& [point, symbols] : inserts) {
    // With inserts at 4 and 7 in a stream of 10, this copies 0..4, the first rests, 4..7 and the
    // second rests; the tail 7..10 follows after the loop.
    out.insert(out.end(), stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(point));
    out.insert(out.end(), symbols.begin(), symbols.end());
    from = point;
  }
  out.insert(out.end(), stream.begin() + std::ptrdiff_t(from), stream.end());
  return out;
}

StepResult fill_blank_measures_within_systems(const std::vector<SymbolStream>& staves,
                                              const std::vector<VoiceSlot>& slots, std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    std::vector<std::vector<Fraction>> lengths;
    for (std::size_t staff : *present) lengths.push_back(lengths_of(timed_symbols(out.streams[staff])));
    const std::size_t n = lengths.front().size();
    // Staves that disagree on the number of bars cannot be compared index by index.
    if (std::any_of(lengths.begin(), lengths.end(), [&](const auto& l) { return l.size() != n; })) continue;
    std::vector<std::optional<Fraction>> system(n);
    for (std::size_t j = 0; j < n; ++j) system[j] = system_length(lengths, j);

    for (std::size_t k = 0; k < present->size(); ++k) {
      const std::vector<Fraction>& own = lengths[k];
      std::vector<RestFill> fills;
      for (std::size_t j = 0; j < n; ++j) {
        if (!system[j]) continue;
        if (own[j] == 0) {
          // A bar shorter than the system's is filled only right after a silent one, where the
          // staff enters partway. With system lengths 1 and 1 and own lengths 0 and 1/4, the fills
          // are 1 and 3/4. `own` was measured before any fill, so the silent bar still reads 0
          // here.
          fills.push_back({j, *system[j], false, "", false});
        } else if (j > 0 && own[j] < *system[j] && own[j - 1] == 0) {
          fills.push_back({j, *system[j] - own[j], true, "", false});
        }
      }
      if (fills.empty()) continue;
      const std::size_t staff = (*present)[k];
      std::optional<SymbolStream> filled = insert_bar_rests(out.streams[staff], fills);
      // A refused fill leaves the staff as it was and writes no message.
      if (!filled) continue;
      out.streams[staff] = std::move(*filled);
      out.messages.push_back(
          printf_string("System %zu: staff %zu printed no rests in %zu bar(s) it is silent through; wrote them", s,
                        staff, fills.size()));
    }
  }
  return out;
}

StepResult fill_blank_staffs_within_systems(const std::vector<SymbolStream>& staves,
                                            const std::vector<VoiceSlot>& slots, std::size_t systems,
                                            const std::vector<bool>& grand) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    const std::size_t n = timed_symbols(out.streams[present->front()]).size();
    if (n == 0) continue;
    const std::optional<std::vector<Lane>> lanes = lanes_of(out.streams, *present, grand, n);
    // Without a staff split into voices there is nothing to do here; whole staves are left to
    // fill_blank_measures_within_systems.
    if (!lanes || std::none_of(lanes->begin(), lanes->end(), [](const Lane& l) { return !l.position.empty(); }))
      continue;
    std::vector<std::vector<Fraction>> lengths;
    for (const Lane& lane : *lanes) lengths.push_back(lane.lengths);
    std::vector<std::optional<Fraction>> system(n);
    for (std::size_t j = 0; j < n; ++j) system[j] = system_length(lengths, j);

    for (const Lane& lane : *lanes) {
      // Whole staves have voted on the bar lengths but are not filled in this step.
      if (lane.position.empty()) continue;
      std::vector<RestFill> fills;
      for (std::size_t j = 0; j < n; ++j)
        if (system[j] && lane.lengths[j] == 0) fills.push_back({j, *system[j], false, lane.position, true});
      if (fills.empty()) continue;
      // Both voices of a staff are written to the same stream, so the lower one works on what the
      // upper one left. The bar indices still hold, since added rests bring no bar symbol.
      std::optional<SymbolStream> filled = insert_bar_rests(out.streams[lane.staff], fills);
      if (!filled) continue;
      out.streams[lane.staff] = std::move(*filled);
      out.messages.push_back(
          printf_string("System %zu: staff %zu (%s) printed no rests in %zu bar(s) it is silent through; wrote them", s,
                        lane.staff, lane.position.c_str(), fills.size()));
    }
  }
  return out;
}

}  // namespace kyv::music
