/*
 * Estimates the one bar length that a page's lines support, and whether the page reads as
 * unmetered. Evidence from triplets is gathered first; the medians of the lines are then weighed
 * with it, and a 2:3 pair of medians overrides it. The unmetered question is put to the caller's
 * rule only when the triplets gave no answer.
 */
#include <algorithm>
#include <set>

#include "core/median.hpp"
#include "music/measure_records.hpp"
#include "music/meter.hpp"
#include "music/timeline.hpp"
#include "music/voice_steps.hpp"

namespace kyv::music {

// Looks for measures where one line's length read as triplets equals another line's plain length.
// Needs two lines with records and equal measure counts, since measures are compared by index.
std::optional<Fraction> triplet_bar_length(const std::vector<SymbolStream>& voices) {
  std::vector<std::vector<MeasureLengthRecord>> lines;
  for (const SymbolStream& line : voice_streams(voices)) {
    std::vector<MeasureLengthRecord> records = measures_of_stream(line);
    if (!records.empty()) lines.push_back(std::move(records));
  }
  if (lines.size() < 2) return std::nullopt;
  const std::size_t m = lines.front().size();
  if (std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.size() != m; })) return std::nullopt;

  std::map<Fraction, std::size_t> votes;
  for (std::size_t i = 0; i < m; ++i) {
    // A set, so a value votes once per measure however many pairs of lines agree on it.
    std::set<Fraction> values;
    for (std::size_t a = 0; a < lines.size(); ++a) {
      const std::optional<Fraction>& triplet = lines[a][i].triplet_length;
      if (!triplet) continue;
      for (std::size_t b = 0; b < lines.size(); ++b)
        if (b != a && lines[b][i].length == *triplet) values.insert(*triplet);
    }
    for (const Fraction& v : values) ++votes[v];
  }
  std::optional<Fraction> winner;
  std::size_t most = 0;
  bool tied = false;
  for (const auto& [value, count] : votes) {
    if (count > most) {
      winner = value;
      most = count;
      tied = false;
    } else if (count == most) {
      tied = true;
    }
  }
  // The winner must stand alone and hold more than half of the measures: 5 of 8, not 4.
  if (!winner || tied || 2 * most <= m) return std::nullopt;

  // A second check over every line: with 2 lines of 8 measures, at least 8 of the 16 records must
  // have the winner as plain or triplet length.
  std::size_t confirming = 0;
  for (const auto& line : lines)
    for (const MeasureLengthRecord& r : line) confirming += (r.length == *winner || r.triplet_length == winner) ? 1 : 0;
  if (2 * confirming < lines.size() * m) return std::nullopt;
  return winner;
}

// Gives the line one vote, however many bars it has. A line without a bar longer than 0 casts
// none, which also keeps the median below from being taken of nothing.
void count_median_bar_length(std::map<Fraction, std::size_t>& counts, const SymbolStream& line) {
  std::vector<Fraction> lengths;
  for (const TimedSymbol& m : timed_symbols(line))
    if (m.time.num > 0) lengths.push_back(m.time);
  if (lengths.empty()) return;
  ++counts[*upper_median(std::move(lengths))];
}

// Medians of 1 and 3/2 return 1, even against `first`.
std::optional<Fraction> page_bar_length(const std::vector<SymbolStream>& voices, const std::optional<Fraction>& first) {
  if (voices.empty()) return first;
  std::map<Fraction, std::size_t> counts;
  for (const SymbolStream& line : voice_streams(voices)) count_median_bar_length(counts, line);
  // A 2:3 pair of medians reads as a bar and its triplet-swung reading.
  for (const auto& [a, count_a] : counts)
    for (const auto& [b, count_b] : counts)
      if (b == a * Fraction(3, 2)) return a;
  if (first) return first;
  std::optional<Fraction> best;
  // Starting at 1 means a median needs at least two lines to win; otherwise the result is none.
  std::size_t most = 1;
  // Ascending order: of equal counts the shorter median is met first.
  for (const auto& [median, count] : counts) {
    if (count > most) {
      best = median;
      most = count;
    }
  }
  return best;
}

PageBarLength page_bar_length_and_senza(const std::vector<SymbolStream>& voices, bool meter_changes,
                                        const MeterRules& rules) {
  const std::optional<Fraction> first = triplet_bar_length(voices);
  PageBarLength out;
  out.bar_length = page_bar_length(voices, first);
  // The rule may be unset, so it is tested before it is called.
  out.senza_misura = meter_changes && !first && rules.reads_senza_misura && rules.reads_senza_misura(voices);
  return out;
}

}  // namespace kyv::music
