#pragma once
// Small shared rules of the choral part rewrites: the staves and the first
// clef of a part, plain lines, divisions and rescaling, a second voice
// appended after a backup, and the part list rebuilt after parts change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The largest of 1, every note's staff and every attributes' staves.
std::int32_t staves_of_part(const Part& part);

// The first clef of the first attributes element, in order, that has one.
std::optional<Clef> first_clef(const Part& part);

// No chord member and every note in voice "1".
bool is_plain_line(const Part& part);

// The divisions of the first attributes element that declares them.
std::optional<std::int64_t> declared_divisions(const Part& part);

// A copy of the measure at `target` divisions where it stood at `own`.
Measure rescale_measure(const Measure& measure, std::int64_t own, std::int64_t target);

// A copy of the note as the second voice of staff 1.
Note as_second_voice(const Note& note);

// Appends the notes as a second voice: after a backup of the measure's voice
// "1" length (none when that is 0), when there is any note.
void append_second_voice(Measure& measure, const std::vector<Note>& notes);

// The parts renamed "P1".."Pn" with a fresh part list and no groups; the
// names and flags of `kept` put back by position.
void replace_parts(Score& score, std::vector<Part> parts, const std::vector<ScorePart>& kept = {});

// The notes among `candidates` (element indices) whose onset is t, highest
// pitch first; equal pitches by voice text, then in element order.
std::vector<std::size_t> notes_at_from_top(const Measure& measure, const std::vector<std::int64_t>& onsets,
                                           const std::vector<std::size_t>& candidates, std::int64_t t);

// Sign, line and octave change equal; the staff number is not compared.
bool same_clef(const Clef& a, const Clef& b);

}  // namespace kyv::musicxml
