#pragma once
// What a page prints about each of its staves, for the track assignment: the
// bracket or brace it stands under and its place in that run, its opening
// clef, whether it is a braced pair read as one ten-line staff, its printed
// label, whether words stand in its band, and, in a choir, which singers it
// carries.
//
// The unit of evidence is a five-line staff or one half of a ten-line staff
// (upper half first). Units and staves are counted in page order over the
// systems the page decode reads (one-line staves left out); the decoded
// streams are numbered by the same staves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

struct TrackEvidence {
  std::int32_t connector = 0;       // 0 none, 1 brace, 2 bracket
  std::size_t run_size = 1;         // units in the unit's connector run; 1 outside one
  std::size_t run_index = 0;        // place in the run from the top
  std::optional<std::string> clef;  // rhythm token of the opening clef; "perc" for a one-line staff
  bool pair = false;                // a ten-line staff; both units carry it
  std::optional<std::string> label;
  std::size_t lyric_crops = 0;
  bool has_symbols = false;  // Steps 7 and 8 found symbols on the staff
  bool percussion = false;

  friend bool operator==(const TrackEvidence&, const TrackEvidence&) = default;
};

// Equal in connector, run, pair and percussion: everything but clef, label,
// lyric crops and symbols.
bool same_layout(const TrackEvidence& a, const TrackEvidence& b);
// Equal in layout and clef.
bool same_shape(const TrackEvidence& a, const TrackEvidence& b);
// Equal in length and record by record in shape.
bool same_shape(const std::vector<TrackEvidence>& a, const std::vector<TrackEvidence>& b);

// Under a connector with other staves, or a braced pair.
bool grouped(const TrackEvidence& record);

// One list per system, in page unit order.
using PageEvidence = std::vector<std::vector<TrackEvidence>>;

// The units of one staff in its system's list.
struct StaffUnits {
  std::size_t first_unit = 0;
  std::size_t unit_count = 1;  // 2 for a ten-line staff

  friend bool operator==(const StaffUnits&, const StaffUnits&) = default;
};

struct Seat {
  std::uint8_t voices = 0;       // singer bits read for the unit; 0 outside a choir that was read
  std::uint8_t above_choir = 0;  // alone above the system's first choir
  std::uint8_t soloist = 0;      // a soloist set apart from the choir

  friend bool operator==(const Seat&, const Seat&) = default;
};

// The evidence's connector kind of a staff: brace 1, bracket 2, and 0 for
// anything else, so that no value the connector reading does not name joins
// staves into a run.
std::int32_t connector_of(const staff::Staff& staff);

// `systems` without their one-line staves; `streams` by page staff index;
// `labels` and `lyric_crops` by page unit index, either may be short or empty.
// One list per system, an empty one for a system without staves.
PageEvidence gather_track_evidence(const std::vector<staff::MultiStaff>& systems,
                                   const std::vector<music::SymbolStream>& streams,
                                   const std::vector<std::optional<std::string>>& labels,
                                   const std::vector<std::size_t>& lyric_crops);

// The rhythm token of the first clef whose position token is `word`.
std::optional<std::string> first_clef_of_half(const music::SymbolStream& symbols, std::string_view word);

// One entry per staff of the system, in staff order.
std::vector<StaffUnits> staff_units_of_system(const std::vector<TrackEvidence>& system);

// Whether each unit of one system counts as sung.
std::vector<bool> sung_units(const std::vector<TrackEvidence>& system);

// How a choir's staves are read: one code per staff, top first (low byte the
// clef kind, high byte the label's singer bits), and the voices of the choir
// read before it; one voice-bit set per staff, or empty when it cannot read them.
using ChoirReading = std::vector<std::uint8_t> (*)(const std::vector<std::uint16_t>& codes, std::uint8_t previous);

// One seat per unit of every system. The reading is the MusicXML module's
// cheapest reading unless another is given.
std::vector<std::vector<Seat>> seat_choirs(const PageEvidence& evidence, bool soloist_switch,
                                           ChoirReading read = nullptr);

// The one-line staves of `all_systems` (one-line staves included): one list
// per system that holds a staff of another kind; `labels` by one-line staff,
// counted over every system.
PageEvidence percussion_evidence(const std::vector<staff::MultiStaff>& all_systems,
                                 const std::vector<std::optional<std::string>>& labels);

}  // namespace kyv::step10
