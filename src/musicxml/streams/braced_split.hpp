#pragma once
// A braced pair of staves decoded as one two-staff part, filed as two
// one-staff parts when the page shows it is two sung lines.

#include <utility>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The first staff-1 clef and the first staff-2 clef exist and are equal
// (sign, line and octave change).
bool same_clef_on_both_staves(const Part& part);

// {upper, lower}, each with an empty id and one measure per input measure.
std::pair<Part, Part> split_braced_part(const Part& part);
std::pair<Measure, Measure> split_braced_measure(const Measure& measure);

}  // namespace kyv::musicxml
