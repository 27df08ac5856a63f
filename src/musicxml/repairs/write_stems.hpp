#pragma once
// One stem direction for the notes of a beamed group and of a chord, taken
// from the directions the notes were read with.

#include <cstddef>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Element positions of each complete primary-beam group of the measure, with
// the chord members of its notes, in the order the groups opened.
std::vector<std::vector<std::size_t>> beamed_groups(const std::vector<MeasureElement>& elements);

// Element positions of each chord group of the measure.
std::vector<std::vector<std::size_t>> stem_chords(const std::vector<MeasureElement>& elements);

// Up when some note is up and none down, down likewise, none otherwise.
StemDirection agreed_stem(const std::vector<MeasureElement>& elements, const std::vector<std::size_t>& group);

}  // namespace kyv::musicxml
