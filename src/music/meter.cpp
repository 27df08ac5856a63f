#include "music/meter.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/median.hpp"
#include "music/thresholds.hpp"
#include "music/timeline.hpp"

namespace kyv::music {

namespace {

__extension__ typedef __int128 Wide;

constexpr std::int64_t kDefaultUnit = 4;

std::int64_t clamped(Wide v) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  return v > kMax ? kMax : v < kMin ? kMin : static_cast<std::int64_t>(v);
}

// A stream's bars longer than 0, each with the time signature in force.
struct MeteredBar {
  Fraction length;
  std::optional<std::int64_t> meter;
};

std::vector<MeteredBar> census(const SymbolStream& stream) {
  std::vector<MeteredBar> bars;
  for (const TimelineEntry& e : measure_timeline(stream))
    if (e.time > 0) bars.push_back({e.time, e.meter});
  return bars;
}

// Meter k of each section median over the beat units of the stream's time
// signatures; none when the two counts differ.
std::optional<std::vector<Fraction>> meters_of(const std::vector<Fraction>& medians, const SymbolStream& stream) {
  const std::vector<std::int64_t> units = timeline_lengths_and_meters(stream).second;
  if (units.size() != medians.size()) return std::nullopt;
  std::vector<Fraction> meters;
  for (std::size_t k = 0; k < units.size(); ++k)
    meters.push_back(meter_of_length(medians[k].num, medians[k].den, units[k]));
  return meters;
}

bool fits(const MeteredBar& bar, const std::vector<Fraction>& meters) {
  return bar.meter && *bar.meter >= 0 && std::uint64_t(*bar.meter) < meters.size() &&
         bar.length == meters[std::size_t(*bar.meter)];
}

}  // namespace

ChordGroups time_positions(const SymbolStream& stream) {
  ChordGroups groups;
  bool joins = false;
  for (const EncodedSymbol& s : stream) {
    if (is_control_token(s.rhythm)) continue;
    if (is_chord_joiner(s)) {
      joins = true;
      continue;
    }
    if (joins && !groups.empty())
      groups.back().push_back(s);
    else
      groups.push_back(ChordGroup{s});
    joins = false;
  }
  return groups;
}

Fraction shortest_member_length(const ChordGroup& group) {
  std::optional<Fraction> shortest;
  for (const EncodedSymbol& s : group) {
    if (!is_note_or_rest(s)) continue;
    const std::optional<Fraction> length = length_of(s);
    if (length && (!shortest || *length < *shortest)) shortest = length;
  }
  return shortest.value_or(Fraction(0));
}

std::vector<SymbolStream> voice_streams(const std::vector<SymbolStream>& staves) {
  std::vector<SymbolStream> streams;
  for (const SymbolStream& staff : staves) {
    const std::vector<std::string> voices = voices_in_stream(staff);
    if (voices.size() == 2) {
      for (const std::string& v : voices) streams.push_back(voice_stream(staff, v));
    } else {
      streams.push_back(staff);
    }
  }
  return streams;
}

std::vector<std::vector<Fraction>> bar_lengths(const ChordGroups& groups) {
  std::vector<std::vector<Fraction>> sections(1);
  Fraction bar;
  const auto close = [&] {
    if (bar > 0) sections.back().push_back(bar);
    bar = Fraction();
  };
  for (const ChordGroup& g : groups) {
    const std::string_view token = g.empty() ? std::string_view() : g.front().rhythm;
    if (token.starts_with("timeSignature")) {
      close();
      sections.emplace_back();
    } else if (!g.empty() && is_bar_line_token(g.front().rhythm)) {
      close();
    } else {
      const Fraction s = shortest_member_length(g);
      if (s > 0) bar += s;
    }
  }
  close();
  return sections;
}

Fraction median_length(const std::vector<std::vector<Fraction>>& lists) {
  std::vector<Fraction> all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) return Fraction(1);
  std::stable_sort(all.begin(), all.end());
  return middle_median<Fraction>(all);
}

std::vector<Fraction> section_medians(const std::vector<std::vector<Fraction>>& sections, const Fraction& fallback) {
  std::vector<Fraction> medians;
  if (sections.size() < 2) return medians;
  Fraction carried = fallback;
  for (std::size_t k = 1; k < sections.size(); ++k) {
    if (!sections[k].empty()) carried = median_length({sections[k]});
    medians.push_back(carried);
  }
  return medians;
}

namespace {

// Whether the bars after the page's first time signature open with a pickup
// in every stream: a first bar shorter than the bar after it. A pickup is no
// bar of the meter, and on a page of a few bars it would outvote the bars
// that are.
bool opens_with_pickup(const std::vector<std::vector<std::vector<Fraction>>>& streams) {
  return std::all_of(streams.begin(), streams.end(), [](const std::vector<std::vector<Fraction>>& sections) {
    return sections.size() > 1 && sections[1].size() > 1 && sections[1][0] < sections[1][1];
  });
}

// Whether, after such a pickup, every stream's last bar is shorter than the
// bar before it: the bar that completes the pickup, no more a bar of the
// meter than the pickup is. A page of three bars would otherwise take its
// meter from the mean of a whole bar and that short one.
bool closes_short(const std::vector<std::vector<std::vector<Fraction>>>& streams) {
  return std::all_of(streams.begin(), streams.end(), [](const std::vector<std::vector<Fraction>>& sections) {
    const std::vector<Fraction>& last = sections.back();
    const std::size_t pickups = sections.size() == 2 ? 1 : 0;
    return last.size() >= pickups + 2 && last[last.size() - 1] < last[last.size() - 2];
  });
}

}  // namespace

std::optional<std::vector<Fraction>> section_bar_medians(const std::vector<SymbolStream>& streams) {
  if (streams.size() < 2) return std::nullopt;
  std::vector<std::vector<std::vector<Fraction>>> each;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    each.push_back(bar_lengths(time_positions(streams[i])));
    if (i == 0 && each[0].size() < 2) return std::nullopt;
    if (each[i].size() != each[0].size()) return std::nullopt;
  }
  const bool pickup = opens_with_pickup(each);
  const bool completed = pickup && closes_short(each);
  std::vector<std::vector<Fraction>> pooled(each[0].size());
  for (const std::vector<std::vector<Fraction>>& sections : each)
    for (std::size_t k = 0; k < sections.size(); ++k)
      pooled[k].insert(pooled[k].end(), sections[k].begin() + (pickup && k == 1 ? 1 : 0),
                       sections[k].end() - (completed && k + 1 == sections.size() ? 1 : 0));
  return section_medians(pooled, median_length(pooled));
}

std::optional<std::vector<Fraction>> page_section_medians(const std::vector<SymbolStream>& voices) {
  return section_bar_medians(voice_streams(voices));
}

std::int64_t snap_beats(std::int64_t beats, std::int64_t unit) {
  static const std::vector<std::int64_t> kHalves{2, 3, 4};
  static const std::vector<std::int64_t> kQuarters{2, 3, 4, 5, 6};
  static const std::vector<std::int64_t> kEighths{3, 6, 9, 12};
  const std::vector<std::int64_t>* usual = unit == 2                 ? &kHalves
                                           : unit == 4               ? &kQuarters
                                           : unit == 8 || unit == 16 ? &kEighths
                                                                     : nullptr;
  if (usual == nullptr || std::find(usual->begin(), usual->end(), beats) != usual->end()) return beats;
  std::int64_t best = usual->front();
  for (const std::int64_t c : *usual) {
    const Wide d = Wide(c) - beats;
    const Wide b = Wide(best) - beats;
    if ((d < 0 ? -d : d) < (b < 0 ? -b : b)) best = c;  // strict: the smaller wins a tie
  }
  return best;
}

namespace {

std::int64_t units_in(std::int64_t length_num, std::int64_t length_den, std::int64_t unit) {
  Wide num = length_num;
  Wide den = length_den;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // The nearest whole number, an exact half down (as snap_beats ties): a
  // median of misread bars that falls between two counts (23/16 of a half)
  // stands for the nearer one, not always the one below.
  return den == 0 ? 0 : clamped((2 * num * unit + den - 1) / (2 * den));
}

}  // namespace

std::int64_t units_in_length(const Fraction& length, std::int64_t unit) {
  return units_in(length.num, length.den, unit);
}

Fraction meter_of_length(std::int64_t length_num, std::int64_t length_den, std::int64_t unit) {
  // "timeSignature/0" is a misread beat unit: it reads as the default unit,
  // like one that is no number at all.
  if (unit <= 0) unit = kDefaultUnit;
  const std::int64_t count = units_in(length_num, length_den, unit);
  const std::int64_t beats = snap_beats(count >= 2 ? count : 1, unit);
  return Fraction(beats, unit);
}

bool reads_senza_misura(const std::vector<SymbolStream>& staves) {
  const std::vector<SymbolStream> streams = voice_streams(staves);

  std::vector<std::vector<MeteredBar>> bars;
  std::uint64_t total = 0;
  std::map<Fraction, std::uint64_t> by_length;
  for (const SymbolStream& s : streams) {
    bars.push_back(census(s));
    for (const MeteredBar& b : bars.back()) {
      ++total;
      ++by_length[b.length];
    }
  }
  if (total < senza_thresholds()) return false;
  // One line whose inner bars (a pickup and the bar completing it aside) keep
  // one length in three of four reads a meter, whatever the others: a song's
  // voice over a piano whose dense bars were misread.
  for (const std::vector<MeteredBar>& line : bars) {
    if (line.size() < senza_thresholds() + 2) continue;
    std::map<Fraction, std::uint64_t> own;
    for (std::size_t k = 1; k + 1 < line.size(); ++k) ++own[line[k].length];
    std::uint64_t most = 0;
    for (const auto& [length, count] : own) most = std::max(most, count);
    if (4 * most >= 3 * (line.size() - 2)) return false;
  }
  // A pickup, and the last bar that completes it, are shorter than the bars
  // between them: a line's first and last bars shorter than its commonest
  // inner bar are printed bars of the meter, not evidence against it.
  for (std::vector<MeteredBar>& line : bars) {
    if (line.size() < 3) continue;
    std::map<Fraction, std::uint64_t> own;
    for (std::size_t k = 1; k + 1 < line.size(); ++k) ++own[line[k].length];
    std::optional<Fraction> usual;
    std::uint64_t most = 0, ties = 0;
    for (const auto& [length, count] : own) {
      if (count > most) {
        most = count;
        ties = 0;
        usual = length;
      } else if (count == most) {
        ++ties;
      }
    }
    if (!usual || ties > 0) continue;
    const bool last_short = line.back().length < *usual;
    if (last_short) line.pop_back();
    if (line.front().length < *usual) line.erase(line.begin());
  }
  total = 0;
  by_length.clear();
  for (const std::vector<MeteredBar>& line : bars)
    for (const MeteredBar& b : line) {
      ++total;
      ++by_length[b.length];
    }
  std::uint64_t common = 0;
  for (const auto& [length, count] : by_length) common = std::max(common, count);

  // Bars that fit the meters of the page's pooled sections.
  if (const std::optional<std::vector<Fraction>> medians = section_bar_medians(streams)) {
    if (const std::optional<std::vector<Fraction>> meters = meters_of(*medians, streams.front())) {
      std::uint64_t fits1 = 0;
      for (const std::vector<MeteredBar>& stream_bars : bars)
        for (const MeteredBar& b : stream_bars) fits1 += fits(b, *meters) ? 1 : 0;
      common = std::max(common, fits1);
    }
  }

  // Bars that fit the meters of their own stream's sections, in sections of
  // more than two bars.
  std::uint64_t fits2 = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::vector<std::vector<Fraction>> sections = bar_lengths(time_positions(streams[i]));
    const std::optional<std::vector<Fraction>> meters =
        meters_of(section_medians(sections, median_length(sections)), streams[i]);
    if (!meters) continue;
    for (const MeteredBar& b : bars[i]) {
      if (!fits(b, *meters)) continue;
      const std::size_t section = std::size_t(*b.meter) + 1;
      if (section < sections.size() && sections[section].size() > 2) ++fits2;
    }
  }
  return 2 * std::max(common, fits2) < total;
}

}  // namespace kyv::music
