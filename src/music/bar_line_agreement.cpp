#include <algorithm>
#include <functional>

#include "music/groups.hpp"
#include "music/rests.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"
#include "music/timeline.hpp"

namespace kyv::music {

namespace {

// The stream with a bar line at the one place where a measure's notes reach
// the length the other staves agree on for it; none for no place or two. A
// pickup's bar line goes back only into a first measure as long as the
// pickup and the bar after it: a full first bar is the first bar.
std::optional<SymbolStream> restored_bar_line(const SymbolStream& stream, const TargetLengths& consensus) {
  std::optional<SymbolStream> repair;
  const std::vector<std::pair<std::size_t, std::size_t>> ranges = bar_ranges(stream);
  const std::vector<TimedSymbol> own = timed_symbols(stream);
  const bool pickup = consensus.size() > 1 && consensus[0] && consensus[1] && *consensus[0] < *consensus[1];
  for (std::size_t j = 0; j < ranges.size() && j < consensus.size(); ++j) {
    if (!consensus[j]) continue;
    if (j == 0 && pickup && (own.empty() || own[0].time != *consensus[0] + *consensus[1])) continue;
    const auto [first, stop] = ranges[j];
    const std::optional<std::size_t> at =
        index_at_time(std::span<const EncodedSymbol>(stream).subspan(first, stop - first), *consensus[j]);
    if (!at) continue;
    if (repair) return std::nullopt;
    repair = stream;
    repair->insert(repair->begin() + std::ptrdiff_t(first + *at), EncodedSymbol("barline"));
  }
  return repair;
}

TargetLengths target_lengths_of(const std::vector<TimedSymbol>& measures) {
  TargetLengths out;
  for (const TimedSymbol& m : measures) out.emplace_back(m.time);
  return out;
}

// A printed pickup is a short first bar in every part. A staff one measure
// short of the others whose measures are theirs from their second on missed
// the pickup, its rests most often (a decoder passes over a bar of rests
// right after the signatures), and gets a bar of rests of its length before
// its first note or rest.
std::optional<SymbolStream> restored_pickup(const SymbolStream& stream, const std::vector<TimedSymbol>& own,
                                            const TargetLengths& consensus) {
  if (consensus.size() < 3 || own.size() + 1 != consensus.size() || !consensus[0] || !consensus[1] ||
      !(*consensus[0] < *consensus[1]))
    return std::nullopt;
  std::size_t agreeing = 0;
  for (std::size_t j = 0; j < own.size(); ++j) {
    if (!consensus[j + 1]) continue;
    if (own[j].time != *consensus[j + 1]) return std::nullopt;
    ++agreeing;
  }
  if (agreeing < 2) return std::nullopt;
  const auto first = std::find_if(stream.begin(), stream.end(), [](const EncodedSymbol& s) { return is_timed(s); });
  if (first == stream.end()) return std::nullopt;
  std::optional<SymbolStream> rests = rests_for(consensus[0]->num, consensus[0]->den);
  if (!rests) return std::nullopt;
  // the rests stand on the staff's own half
  for (EncodedSymbol& r : *rests) r.position = first->position;
  SymbolStream out(stream.begin(), first);
  out.insert(out.end(), rests->begin(), rests->end());
  out.emplace_back("barline");
  out.insert(out.end(), first, stream.end());
  return out;
}

// Whether the time signature in force stays one through the whole stream.
bool keeps_one_meter(const SymbolStream& stream) {
  const std::vector<std::optional<std::int64_t>> meters = timeline_lengths_and_meters(stream).first;
  return std::adjacent_find(meters.begin(), meters.end(), std::not_equal_to<>()) == meters.end();
}

// The measures of a list whose length is not the bar length; a first
// measure shorter than it is a pickup, and a last one shorter than it after
// a pickup the bar completing it: both keep it.
std::size_t off_bar_length(const std::vector<TimedSymbol>& measures, const Fraction& bar) {
  const bool pickup = !measures.empty() && measures.front().time < bar;
  std::size_t off = 0;
  for (std::size_t j = 0; j < measures.size(); ++j) {
    const bool short_end = measures[j].time < bar && (j == 0 || (pickup && j + 1 == measures.size()));
    off += measures[j].time != bar && !short_end;
  }
  return off;
}

// Two staves one measure apart: neither outvotes the other, so the system's
// own bar length (the measure length read most often on both, at least
// twice) speaks. The staff whose measures keep it better stands witness, its
// lengths the targets of the other's repair; an even match settles nothing.
// One length cannot judge a system whose meter changes: it would take the
// measures of the other meter for faults.
std::optional<OddCount> odd_of_two(const SymbolStream& upper, const SymbolStream& lower, const MeasureLists& measures,
                                   const std::vector<std::size_t>& counts, TargetLengths& consensus) {
  if (counts[0] == 0 || counts[1] == 0 || (counts[0] != counts[1] + 1 && counts[1] != counts[0] + 1))
    return std::nullopt;
  if (!keeps_one_meter(upper) || !keeps_one_meter(lower)) return std::nullopt;
  LengthTally tally;
  for (const std::vector<TimedSymbol>& list : measures)
    for (const TimedSymbol& m : list) ++tally[m.time];
  const std::optional<Fraction> bar = most_frequent_longest(tally, 2);
  if (!bar) return std::nullopt;
  const std::size_t off0 = off_bar_length(measures[0], *bar);
  const std::size_t off1 = off_bar_length(measures[1], *bar);
  if (off0 == off1) return std::nullopt;
  const std::size_t odd = off0 > off1 ? 0 : 1;
  consensus = target_lengths_of(measures[1 - odd]);
  return OddCount{odd, counts[1 - odd]};
}

}  // namespace

std::optional<OddCount> odd_count(const std::vector<std::size_t>& counts,
                                  const std::function<bool(std::size_t own, std::size_t others)>& odd) {
  for (std::size_t k = 0; k < counts.size(); ++k) {
    std::optional<std::size_t> shared;
    bool agree = true;
    for (std::size_t i = 0; i < counts.size() && agree; ++i) {
      if (i == k) continue;
      agree = !shared || *shared == counts[i];
      shared = counts[i];
    }
    if (agree && shared && odd(counts[k], *shared)) return OddCount{k, *shared};
  }
  return std::nullopt;
}

StepResult agree_bar_lines_within_systems(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                                          std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    MeasureLists measures;
    std::vector<std::size_t> counts;
    for (std::size_t staff : *present) {
      measures.push_back(timed_symbols(out.streams[staff]));
      counts.push_back(measures.back().size());
    }
    // a staff that missed the pickup the others print
    if (const std::optional<OddCount> short_one =
            odd_count(counts, [](std::size_t own, std::size_t others) { return own + 1 == others; })) {
      const std::size_t k = short_one->place;
      const TargetLengths others = present->size() == 2 ? target_lengths_of(measures[1 - k])
                                                        : common_bar_lengths(measures, {k}, short_one->others);
      if (std::optional<SymbolStream> repair = restored_pickup(out.streams[(*present)[k]], measures[k], others)) {
        out.messages.push_back(printf_string(
            "System %zu: staff %zu read %zu measures against %zu — missed the pickup; restored its bar of rests", s,
            (*present)[k], counts[k], short_one->others));
        out.streams[(*present)[k]] = std::move(*repair);
        continue;
      }
    }
    TargetLengths consensus;
    std::optional<OddCount> odd;
    if (present->size() == 2) {
      odd = odd_of_two(out.streams[(*present)[0]], out.streams[(*present)[1]], measures, counts, consensus);
    } else {
      // One staff one measure off a count above 0 that all the others read.
      odd = odd_count(counts, [](std::size_t own, std::size_t others) {
        return others > 0 && (own == others + 1 || own + 1 == others);
      });
      if (odd) consensus = common_bar_lengths(measures, {odd->place}, odd->others);
    }
    if (!odd) continue;
    const std::size_t staff = (*present)[odd->place];
    const bool too_many = counts[odd->place] > odd->others;
    std::optional<SymbolStream> repair =
        too_many ? refit_one_bar_pair(out.streams[staff], consensus) : restored_bar_line(out.streams[staff], consensus);
    if (!repair) continue;
    out.messages.push_back(printf_string("System %zu: staff %zu read %zu measures against %zu — one bar line %s", s,
                                         staff, counts[odd->place], odd->others,
                                         too_many ? "too many; dropped it" : "short; restored it"));
    out.streams[staff] = std::move(*repair);
  }
  return out;
}

}  // namespace kyv::music
