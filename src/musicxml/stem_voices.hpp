#pragma once
// The stem-voice ladder: a bar whose printed stems draw its lines is rewritten
// as those lines, each a voice.

#include <cstdint>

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

// Rewrites the measure's voices as its stem lines where a rung applies; true
// when it did. A bar length (divisions) of 0 or less changes nothing.
bool voice_bar(Measure& measure, std::int64_t bar_length, const StemSwitches& switches);

}  // namespace kyv::musicxml::stem_voices
