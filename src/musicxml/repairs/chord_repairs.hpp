#pragma once
// Repairs of the chords the decoder read where a staff's two voices meet:
// rests inside chords, unison heads read twice, and heads two voices share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The first or second voice of a staff: "1"/"2" on staff 1, "5"/"6" on staff 2.
std::string staff_voice(std::int32_t staff, bool second);

// b could stand for a: a carries no ink, tie or notation beside its tuplets,
// and both have one value (type, dots, tuplets, time modification, bar rest).
bool same_note_value(const Note& a, const Note& b);

// A chord of two equal rests in a staff's first voice as a rest in each voice.
std::optional<std::vector<MeasureElement>> rest_pair_voices(const Note& leader, const Note& member, bool staff_free);

// A chord led by a rest: its first non-rest note leads, or identical rests
// become one.
std::optional<std::vector<Note>> rest_led_chord(const std::vector<Note>& notes);

// Notes with one rest riding beside them: the notes in the voice their stems
// name, the rest in the staff's other voice.
std::optional<std::vector<MeasureElement>> rider_rest_voices(const std::vector<Note>& notes, bool staff_free);

// Where a voice stands in a measure.
struct VoiceClock {
  std::string voice;
  std::int64_t end = 0;
  bool pitched = false;
};

enum class UnisonVerdict : std::int32_t {
  not_a_copy = 0,
  stems_not_opposite = 1,
  slot_not_waiting = 2,
  slot_sounded = 3,
  move = 4,
};

// Whether `member` repeats `leader` for the voice its stem names, which must
// be waiting at the chord's start.
UnisonVerdict unison_verdict(const Note& leader, const Note& member, std::int64_t chord_start,
                             const VoiceClock* slot_clock);

}  // namespace kyv::musicxml
