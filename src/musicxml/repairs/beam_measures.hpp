#pragma once
// Beams decided from scratch in every measure: notes of one staff and voice
// that follow each other without a gap are joined while they stay within one
// beat (or one tuplet, or, unmetered, where the page printed a beam), and each
// gets the beam levels and hooks its type needs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

struct BeamEvent {
  std::int64_t onset = 0;     // divisions; a chord member starts with the note before it
  std::int64_t duration = 0;  // 0 for a grace note or a note without duration
  std::int32_t beam_count = 0;
  bool rest = false;
  bool chord = false;
  bool grace = false;
  bool two_note_tremolo = false;
  std::int32_t staff = 0;
  std::string voice;
  std::optional<TimeModification> time_modification;
  std::int32_t clef_epoch = 0;  // clef changes for the note's staff earlier in the measure
  std::optional<bool> printed_beam;
};

struct BeatGrid {
  std::int64_t beat_length = 0;  // divisions
  std::int64_t offset = 0;       // shifts a pickup's onsets onto the full bar's beats
  std::int64_t divisions = 0;
  bool senza = false;
};

// Beams a note value carries: an eighth 1, a 16th 2, ... a 256th 6.
std::int32_t beam_count(const std::string& type);

// One event per note of the measure, in element order.
std::vector<BeamEvent> beam_events(const Measure& measure);

// An event that could take a beam at all.
bool is_beamable(const BeamEvent& event);

// The events that are not chord members, by staff and voice, lanes in the
// order of their first events.
std::vector<std::vector<std::size_t>> beam_lanes(const std::vector<BeamEvent>& events);

// Per lane position, the tuplet group of the event, if any.
std::vector<std::optional<std::size_t>> tuplet_groups(const std::vector<BeamEvent>& events,
                                                      const std::vector<std::size_t>& lane);

// Runs of two or more events of a lane (grace events left out) to join under one beam.
std::vector<std::vector<std::size_t>> beat_runs(const std::vector<BeamEvent>& events,
                                                const std::vector<std::size_t>& lane, const BeatGrid& grid);

// Runs of two or more beamable grace events of one clef epoch.
std::vector<std::vector<std::size_t>> grace_runs(const std::vector<BeamEvent>& events,
                                                 const std::vector<std::size_t>& lane);

// The beam entries of each event of a run, level 1 first.
std::vector<std::vector<Beam>> run_beams(const std::vector<BeamEvent>& events, const std::vector<std::size_t>& run,
                                         std::int64_t divisions);

// One beam list per event; a measure without a grid gets none at all.
std::vector<std::vector<Beam>> beam_lists(const std::vector<BeamEvent>& events, const std::optional<BeatGrid>& grid);

// The grid of a measure under the time and divisions in force.
std::optional<BeatGrid> beat_grid(const Measure& measure, const std::vector<BeamEvent>& events,
                                  const std::optional<std::int64_t>& divisions, const std::optional<Time>& time,
                                  bool senza_printed_beams);

}  // namespace kyv::musicxml
