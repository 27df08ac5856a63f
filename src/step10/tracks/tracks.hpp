#pragma once
// The part tracks of a page: which voice slot each staff belongs to, system
// by system from the top, placed by the tracks ladder from the evidence of
// each staff; the carry of a page's last system to the next page; the
// tracks of the one-line percussion staves; and the page's track record.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "music/tracks_ladder.hpp"
#include "music/voice_assembly.hpp"
#include "music/voice_readings.hpp"
#include "step10/tracks/track_evidence.hpp"

namespace kyv::step10 {

using music::LadderSwitches;
using music::VoiceSlot;

// One voice slot per track, top track first; each holds one optional page
// staff index per system. A ten-line staff stands in the first of its two
// tracks only.
using TracksAssignment = std::vector<VoiceSlot>;

// The switches of the score assembly and the correction chain: every rung
// on, the soloist and named rules as the run options set them.
LadderSwitches ladder_switches(const config::Step10Options& options);

// The entry of `PageTracks::track_of_staff` for a staff that no voice slot
// holds. Read it through `slot_of_staff`.
inline constexpr std::size_t kNoTrack = std::numeric_limits<std::size_t>::max();

struct PageTracks {
  std::vector<std::size_t> track_of_staff;  // per page staff: its voice slot, or kNoTrack
  std::vector<TrackEvidence> units;         // every unit of the page, in page unit order
  std::vector<StaffUnits> staves;           // per page staff; first_unit counted over the page
  std::vector<music::SingerLine> voice_names;
};

// The voice slot of a page staff; none for a staff no slot holds or past the list.
std::optional<std::size_t> slot_of_staff(const PageTracks& tracks, std::size_t staff);

// The page's voice slots from its evidence (one list per system). Every
// staff of the page stands in exactly one slot; slots that no staff holds
// are dropped.
TracksAssignment run_tracks_ladder(const PageEvidence& evidence, const LadderSwitches& switches);
// The same with the seats already read (one per unit of every system).
TracksAssignment run_tracks_ladder(const PageEvidence& evidence, const std::vector<std::vector<Seat>>& seats,
                                   const LadderSwitches& switches);

// Whether a staff (its first unit's record and seat, and its system's
// records) may take the track opened by `track` with seat `track_seat`.
bool track_allowed(const TrackEvidence& unit, const Seat& seat, const TrackEvidence& track, const Seat& track_seat,
                   const std::vector<TrackEvidence>& system, const LadderSwitches& switches);

// The records carried from the page before, by kind, each in carried order.
struct CarriedEvidence {
  std::vector<TrackEvidence> staves;
  std::vector<TrackEvidence> percussion;
};
CarriedEvidence split_carried_evidence(const std::vector<TrackEvidence>& records);

// The carried records as a system of their own in front of the page's, when
// both are non-empty and the carried records match the page's first system
// in number and shape.
std::optional<PageEvidence> prepend_carried_system(const std::vector<TrackEvidence>& carried,
                                                   const PageEvidence& evidence);

// The page's voice slots, continuing the tracks of the carried system where
// it matches the first system; slots only the carried system held are dropped.
TracksAssignment assign_tracks_for_page(const std::vector<TrackEvidence>& carried, const PageEvidence& evidence,
                                        const LadderSwitches& switches);

// The records of the page's last system, each without a printed label taking
// the label its track carried earlier on the page (or in the carried system).
std::vector<TrackEvidence> carry_for_next_page(const std::vector<TrackEvidence>& carried, const PageEvidence& evidence,
                                               const LadderSwitches& switches);

// The record with its label in the form first met among `names`, which
// gains the label when no name agrees with it.
TrackEvidence agree_label(std::vector<std::string>& names, TrackEvidence record);

struct PercussionTracks {
  // One entry per percussion list; an entry numbers a percussion record
  // among the records of the non-empty lists, not a page staff. The records
  // are the one-line staves of the systems that hold other staves too, in
  // page order.
  TracksAssignment slots;
  std::vector<TrackEvidence> carry;
};
PercussionTracks assign_percussion_tracks(const std::vector<TrackEvidence>& carried, const PageEvidence& lists);

// The track record of the page, with empty voice names.
PageTracks tracks_result(const PageEvidence& evidence, const TracksAssignment& slots);

// The singer lines of the page's voice slots, from the seats of its units.
std::vector<music::SingerLine> track_voice_names(const PageEvidence& evidence, const TracksAssignment& slots,
                                                 bool soloist_switch);

// The track record of a page gathered afresh, without carried records or lyric crops.
PageTracks tracks_of_page(const std::vector<staff::MultiStaff>& systems,
                          const std::vector<music::SymbolStream>& streams,
                          const std::vector<std::optional<std::string>>& labels, const LadderSwitches& switches);

}  // namespace kyv::step10
