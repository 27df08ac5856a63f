#pragma once
// Decoded symbols become the notes, rests and backups of a measure. A chord
// group is one time position of one line: every symbol the decoder joined by
// "chord", whatever their lengths. Its members are written by length, shortest
// first, each length its own note group in the voice lane the measure's lane
// book gives it, with backups that bring the line back to the chord's onset
// and leave it at onset + advance.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "musicxml/streams/lanes.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// A length as whole divisions: length x whole_divisions, reduced, its
// numerator divided by its denominator toward zero.
std::int64_t length_in_divisions(const music::Fraction& length, std::int64_t whole_divisions);

// The voice text of a lane of line 1 or 2: lanes 0 to 3 are voices 1 to 4 on
// line 1 and 5 to 8 on line 2; further lanes take 9, 11, ... on line 1 and
// 10, 12, ... on line 2, so no two lines share a voice.
std::string voice_of_lane(std::int32_t line, std::size_t lane);

struct SlurMarks {
  std::vector<std::string> marks;             // distinct, in byte order
  std::vector<music::EncodedSymbol> members;  // without their slur marks
  std::string tuplet;
};

// The chord's slur starts and stops, taken off its members.
SlurMarks chord_slur_marks(const ChordGroup& group);

// Members with a duration under their length (a grace member under 0), in
// ascending order; stream order within a length.
std::map<music::Fraction, std::vector<music::EncodedSymbol>> duration_groups(
    const std::vector<music::EncodedSymbol>& members);

std::vector<std::string> tie_types_of(const music::EncodedSymbol& symbol);

// The notations of the symbol's articulation token; parts outside the
// vocabulary are reported on standard error and skipped.
Notations notations_of(const music::EncodedSymbol& symbol, const std::string& tuplet_mark);

// One note of a symbol. Throws std::runtime_error for a symbol without a
// duration. May update the context's sign memory.
Note build_note_or_rest(const music::EncodedSymbol& symbol, std::size_t voice_offset, bool chord, NoteContext& context,
                        const std::string& tuplet_mark, std::int32_t octave_shift);

// The elements of one chord group starting at `onset` on `line`; the caller
// then moves the line's time on by `advance`.
std::vector<MeasureElement> chord_elements(const GeneratorContext& options, const ChordGroup& group,
                                           NoteContext& context, const music::Fraction& advance, LaneBook& book,
                                           std::int32_t line, const music::Fraction& onset, std::int32_t octave_shift);

}  // namespace kyv::musicxml
