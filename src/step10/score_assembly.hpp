#pragma once
// The score assembly of a page: the corrected staff streams become the page's
// tracks, an octave shift per track, page-long voice streams and the bar
// snapshots of every stage, which Step 11 and the invariants read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/groups.hpp"
#include "music/stream_bars.hpp"
#include "step10/base/chain_types.hpp"
#include "step10/base/context.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10 {

// The page's full system list (one-line staves too) with the labels of its
// one-line staves; without systems the percussion tracks are not named.
struct NamingInput {
  std::optional<Systems> systems;
  std::vector<std::optional<std::string>> labels;
};

struct AssembledScore {
  Streams voices;                           // page-long, systems separated by newline symbols
  std::vector<std::int32_t> octave_shifts;  // per track: 0, or -1 for a track sounding an octave below
  bool senza_misura = false;
  TracksAssignment tracks;
  PageTracks tracks_result;                  // with the tracks' voice names
  std::vector<TrackEvidence> track_records;  // the carry for the next page, percussion records last
  TracksAssignment named_tracks;             // the percussion tracks; empty without naming input
  PageEvidence evidence;
  std::vector<std::string> log_lines;  // those of voice assembly
  std::vector<music::BarSnapshot> snapshots;
  std::optional<music::Fraction> voice_extra;  // the page meter voice assembly settled on
  TracksAssignment tracks_copy;
};

// `streams` and `systems` as the page decode reads them (one-line staves
// left out); `labels` and `lyric_crops` by unit; `carried` the records the
// page before handed on. Every stage's log lines go to standard error as it
// ends.
AssembledScore assemble_score(const Streams& streams, const Systems& systems,
                              const std::vector<std::optional<std::string>>& labels,
                              const std::vector<std::size_t>& lyric_crops, const std::vector<TrackEvidence>& carried,
                              const NamingInput& naming, const Step10Context& context);

// -1 for a track when half or more of its staves (a tie counts) carry an
// octave shift; indices past the page's staves are not counted.
std::vector<std::int32_t> octave_shifts_of_tracks(const Systems& systems, const TracksAssignment& tracks);

struct VocalTenorLayout {
  std::vector<std::int32_t> octave_shifts;
  std::vector<std::string> log_lines;
};

// Six streams in a row opening G2, G2, G2, F4, G2, F4 are a vocal score with
// a soloist's pair: the track of the third sings an octave below when that
// staff prints the 8 under its clef (`printed_eight`, per page staff), so
// that its other systems sound as it does; without the 8 a treble clef is
// a treble clef.
VocalTenorLayout vocal_tenor_layout(const Streams& streams, const TracksAssignment& tracks,
                                    std::vector<std::int32_t> shifts, const std::vector<bool>& printed_eight, bool log);

}  // namespace kyv::step10
