#pragma once
// What voice assembly asks of a bar's length: whether a run of symbols fills
// a bar (or does once its tremolos are marked), and each measure's length as
// decoded and as unmarked triplets would make it.

#include <cstdint>
#include <optional>
#include <vector>

#include "music/groups.hpp"

namespace kyv::music {

struct MeasureLengthRecord {
  Fraction length;                         // as decoded
  std::optional<Fraction> triplet_length;  // when the measure reads as unmarked triplets

  friend bool operator==(const MeasureLengthRecord&, const MeasureLengthRecord&) = default;
};

// The run when its chord columns last n/d (joiners renewed), else the run with
// its tremolos marked to last n/d; none for n < 1 or when neither holds.
std::optional<SymbolStream> fit_measures_to_length(const SymbolStream& run, std::int64_t n, std::int64_t d);
// One record per measure with a timed group and a positive length, so the
// k-th record need not be the k-th bar.
std::vector<MeasureLengthRecord> measures_of_stream(const SymbolStream& stream);
void add_measure_record(std::vector<MeasureLengthRecord>& records, SymbolStream measure);

}  // namespace kyv::music
