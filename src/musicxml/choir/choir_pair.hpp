#pragma once
// The rewrites of the choral bracket pair: one voice of a staff as a part,
// the upper staff read as three singers over a one-line lower staff, and the
// lower staff's divided measures written as one voice of chords.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml::choir {

// A copy of the part holding only the notes of `voice`, each as voice "1" on
// staff 1; backups and forwards dropped, marks kept.
Part voice_part(const Part& part, const std::string& id, const std::string& voice);

struct ThreeVoiceTexture {
  std::uint64_t onsets = 0;
  std::uint64_t three_heads = 0;
  std::uint64_t four_heads = 0;
  std::uint64_t lower_onsets = 0;
  std::uint64_t lower_one_head = 0;

  friend bool operator==(const ThreeVoiceTexture&, const ThreeVoiceTexture&) = default;
};

// Per distinct head onset, measure by measure, the heads sounding there.
std::vector<std::uint64_t> sounding_heads(const Part& part);

ThreeVoiceTexture three_voice_texture(const Part& upper, const Part& lower);

// Whether the texture reads as three singers over one.
bool three_over_one_texture(const ThreeVoiceTexture& texture);

using LastPitches = std::array<std::optional<std::int32_t>, 3>;

// The heads (indices, top first) each free voice takes at one column.
std::vector<std::vector<std::size_t>> deal_heads(const std::vector<std::size_t>& free_voices,
                                                 const std::vector<std::int32_t>& keys, const LastPitches& last);

// The three lines of one measure, top first; none when it cannot be split.
std::optional<std::array<std::vector<MeasureElement>, 3>> three_voice_measure(const Measure& measure,
                                                                              std::int64_t divisions,
                                                                              LastPitches& last);

// Three copies of the part, top, middle and bottom line; none when a measure
// cannot be split.
std::optional<std::array<Part, 3>> three_voice_parts(const Part& part);

// The distinct voice texts of the measure's notes.
std::size_t voice_count(const Measure& measure);

// The measure as one voice of chords cut at every head's onset and end; none
// when it cannot be written so.
std::optional<std::vector<MeasureElement>> chord_line_measure(const Measure& measure, std::int64_t divisions);

// A copy in which, when the switch is on, each measure of several voices is
// written as one voice of chords where it can be.
Part chord_line_part(const Part& part, bool enabled);

}  // namespace kyv::musicxml::choir
