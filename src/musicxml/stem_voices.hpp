#pragma once
// The stem-voice ladder: a bar whose printed stems draw its lines is rewritten
// as those lines, each a voice.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/score.hpp"

namespace kyv::musicxml::stem_voices {

// The rungs, as the measure assembly gates them for one staff.
struct StemSwitches {
  bool chord_by_stem = true;
  bool column_by_stem = true;
  bool rest_fills_line = true;
  bool echo_in_column = true;
  bool crossed_by_stem = true;
  bool chord_settles = true;
  bool rider_rest_line = true;
  bool rest_by_time = true;
  bool timed_heads = true;
  bool twin_in_chord = true;
  bool unison_by_stem = true;

  friend bool operator==(const StemSwitches&, const StemSwitches&) = default;
};

// One note or rest of a bar with its chord members merged in.
struct BarEvent {
  std::int64_t onset = 0;   // divisions from the bar's first note
  std::int64_t length = 0;  // of its first note
  std::int32_t top_pitch = 0;
  std::vector<std::int32_t> stems;    // per head: 0 none, 1 up, 2 down
  std::vector<std::int32_t> pitches;  // per head; the least value for a rest
};

struct StaffEvents {
  std::int32_t staff = 0;
  std::vector<BarEvent> events;
  std::vector<std::string> voices;  // per event, its first note's
  std::vector<bool> rests;
  std::vector<bool> riders;  // empty until the first rider rest, then one per event
};

struct BarEvents {
  std::size_t first_note = 0;  // element indices
  std::size_t last_note = 0;
  std::vector<StaffEvents> staffs;                    // in order of first appearance
  std::vector<std::vector<std::vector<Note>>> notes;  // per staff, per event, its heads
  bool has_forward = false;
};

// C 0, D 2, E 4, F 5, G 7, A 9, any other step 11; + 12 x octave + alter.
std::int32_t pitch_number(const Pitch& pitch);

// The bar's events, per staff; none when the bar holds anything between its
// notes the ladder cannot read.
std::optional<BarEvents> read_bar_events(const Measure& measure, bool rider_rest_line);

// Per written voice, in order of first appearance, the length of its events
// that are not rider rests.
std::vector<std::pair<std::string, std::int64_t>> voice_totals(const StaffEvents& staff);

// The smallest voice that reads whole as a decimal number.
std::optional<std::int64_t> lowest_voice_number(const StaffEvents& staff);

// What the tuplet grouping reads of each event's leading note.
struct TupletEvent {
  std::int64_t duration = 0;
  std::int64_t actual = 0;
  std::int64_t normal = 0;
  bool modified = false;
};

// "start", "stop" or empty per event; none when the tuplets do not group.
std::optional<std::vector<std::string>> tuplet_bracket_types(const std::vector<TupletEvent>& events);

// Sets the tuplet brackets of a rewritten line (events of heads) again.
void mark_tuplet_brackets(std::vector<std::vector<Note>>& line);

// Rewrites the measure's voices as its stem lines where a rung applies; true
// when it did. A bar length (divisions) of 0 or less changes nothing.
bool voice_bar(Measure& measure, std::int64_t bar_length, const StemSwitches& switches);

}  // namespace kyv::musicxml::stem_voices
