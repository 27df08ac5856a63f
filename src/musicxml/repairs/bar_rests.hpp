#pragma once
// The meter each measure declares and the measures in which a part is silent:
// a lone rest becomes a whole-measure rest of the bar's length, an empty
// measure gets one, and a silent measure takes the time change the other
// parts declare there.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// A decimal integer with one optional sign, blanks (space, tab, line feed,
// carriage return) trimmed at both ends, within 64 bits; none otherwise.
std::optional<std::int64_t> parse_integer(std::string_view text);

// Divisions, beats and beat type, 0 where unknown.
struct MeasureMeter {
  std::int64_t divisions = 0;
  std::int64_t beats = 0;
  std::int64_t beat_type = 0;
};

// What the measure's attributes declare, the last declaration winning:
// divisions above 0, and a metered time whose beats and beat type read above
// 0. Values the measure leaves undeclared are taken from `before`.
MeasureMeter measure_meter(const Measure& measure, const MeasureMeter& before = {});

// beats x divisions x 4 / beat type, when all are above 0 and it comes out
// whole.
std::optional<std::int64_t> nominal_length(const MeasureMeter& meter);

// A content length with the divisions it is counted in.
struct SoundingRatio {
  std::int64_t length = 0;
  std::int64_t divisions = 1;
};

// The position of the measure's only timed element when that is a rest that
// is neither a chord member nor a grace note and has no pitch.
std::optional<std::size_t> lone_rest(const Measure& measure);
bool is_empty_measure(const Measure& measure);

// Per measure index: a backward repeat ends it or the one before, or a
// forward repeat opens it or the one after, in some part.
std::vector<bool> measures_at_repeats(const std::vector<Part>& parts);

// Per measure index, the longest length sounded by a part there that is not
// a lone rest.
std::vector<std::optional<SoundingRatio>> sounding_lengths(const std::vector<Part>& parts);

// Per measure index, the time all parts declaring one there agree on.
std::vector<std::optional<MeasureMeter>> agreed_meters(const std::vector<Part>& parts);

}  // namespace kyv::musicxml
