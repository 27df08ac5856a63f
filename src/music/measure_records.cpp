/*
 * Measures bars for voice assembly, both as decoded and as triplets would make them.
 * measures_of_stream gathers symbols up to each bar symbol and passes them to add_measure_record,
 * which decides whether they earn a record. fit_measures_to_length stands apart and tries the
 * plain length before the tremolos.
 */
#include "music/measure_records.hpp"

#include <algorithm>

#include "music/tremolos.hpp"
#include "music/triplets.hpp"

namespace kyv::music {

std::optional<SymbolStream> fit_measures_to_length(const SymbolStream& run, std::int64_t n, std::int64_t d) {
  if (n < 1) return std::nullopt;
  ChordGroups groups = chord_groups(run);
  const Fraction length = measure_length(groups);
  // A Fraction is reduced, so this matches n/d in lowest terms: a length of 3/4 matches 3 and 4,
  // not 6 and 8.
  if (length.num == n && length.den == d) return stream_of_groups(std::move(groups));
  std::optional<ChordGroups> fitted = fit_bar_with_tremolos(groups, n, d, false);
  if (!fitted) return std::nullopt;
  return stream_of_groups(std::move(*fitted));
}

void add_measure_record(std::vector<MeasureLengthRecord>& records, SymbolStream measure) {
  const ChordGroups groups = chord_groups(std::move(measure));
  if (std::none_of(groups.begin(), groups.end(), is_timed_group)) return;
  const Fraction length = measure_length(groups);
  if (length.num <= 0) return;
  std::optional<Fraction> triplet;
  if (reads_as_triplet_groups(groups, false)) {
    const Fraction respelled = measure_length(respell_as_triplets(groups));
    // Kept only when the whole measure shrinks by exactly a third, as 3/8 does to 1/4.
    if (length == respelled * Fraction(3, 2)) triplet = respelled;
  }
  records.push_back({length, triplet});
}

std::vector<MeasureLengthRecord> measures_of_stream(const SymbolStream& stream) {
  std::vector<MeasureLengthRecord> records;
  SymbolStream measure;
  for (const EncodedSymbol& s : stream) {
    // Skipping line breaks lets a measure run on across them.
    if (is_newline(s)) continue;
    if (is_bar_symbol(s)) {
      add_measure_record(records, std::move(measure));
      measure.clear();
    } else {
      measure.push_back(s);
    }
  }
  // After a closing bar line the measure is empty and adds no record.
  add_measure_record(records, std::move(measure));
  return records;
}

}  // namespace kyv::music
