#pragma once
// Small timing rules of the choral rewrites, over single measures of a part:
// where each element begins, the divisions in force, a semitone key that
// orders notes by pitch, the note type of a length and the rests that fill a
// gap. Every length and time is a whole number of divisions (per quarter).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml::choir {

struct NoteType {
  std::string type;
  std::int64_t dots = 0;  // 0 or 1

  friend bool operator==(const NoteType&, const NoteType&) = default;
};

struct RestValue {
  std::int64_t length = 0;  // divisions
  std::string type;
  std::int64_t dots = 0;

  friend bool operator==(const RestValue&, const RestValue&) = default;
};

// The elements that are neither notes nor backups nor forwards, which the
// rewrites copy unchanged.
bool is_mark(const MeasureElement& element);

// One onset per element. A chord member starts with the note before it; a
// backup or forward starts where it leaves the position.
std::vector<std::int64_t> element_onsets(const Measure& measure);

// The divisions of the measure's last attributes that declare them, for the
// whole measure; `before` (the value in force for the measure before, 0 at the
// start of a part) when it declares none.
std::int64_t divisions_in_force(const Measure& measure, std::int64_t before);

// The semitone of a step letter above C: "C" 0, "D" 2, "E" 4, "F" 5, "G" 7,
// "A" 9, "B" 11; none for any other text.
std::optional<std::int32_t> step_semitone(std::string_view step);

// 12 x octave + step semitone + alter: middle C is 48. Rests and notes without
// pitch get the least 32-bit value.
std::int32_t pitch_key(const Note& note);

// The plain or once-dotted type of a length at `divisions` per quarter, from a
// 16th to a dotted whole; none for anything else.
std::optional<NoteType> note_type_of(std::int64_t length, std::int64_t divisions);

// The gap as rests, greedy from a dotted whole down to a 16th; none when it
// cannot come out exactly (nothing partial), empty for a gap below 1.
std::optional<std::vector<RestValue>> rests_for_gap(std::int64_t gap, std::int64_t divisions);

// A rest note of one of those values, in the given voice and staff.
Note rest_note(const RestValue& rest, std::string voice, std::int32_t staff);

}  // namespace kyv::musicxml::choir
