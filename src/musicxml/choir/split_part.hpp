#pragma once
// A staff that two singers share, written as the upper singer's part and the
// lower singer's: by voice, by chord notes, or the same line twice, after a
// second voice that only doubles the first is folded into its chords.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Exactly two parts, the upper singer's first.
std::vector<Part> split_part(const Part& part);

Part prepare_for_split(const Part& part);
// (pitched note, other note) of each two-note chord group with one pitched note.
std::vector<std::pair<std::size_t, std::size_t>> rest_pairs(const Measure& measure);
void stem_rest_pairs(Measure& measure);
std::pair<Part, Part> split_chords(const Part& part);
void deal_chord_group(std::vector<Note>& group, std::vector<MeasureElement>& upper, std::vector<MeasureElement>& lower);
bool part_has_voice_two(const Part& part);

std::pair<Part, Part> split_voices(const Part& part);
std::optional<std::pair<std::vector<MeasureElement>, std::vector<MeasureElement>>> revoice_measure(
    const Measure& measure, std::int64_t divisions);

Part fold_chordal_voice_two(const Part& part);
std::optional<std::vector<MeasureElement>> fold_voice_two_in_measure(const Measure& measure);
std::optional<Part> fold_sparse_voices(const Part& part);

}  // namespace kyv::musicxml

namespace kyv::musicxml::choir {

// Voice "1" of the part without its chord members.
Part melody_line(const Part& part);

}  // namespace kyv::musicxml::choir
