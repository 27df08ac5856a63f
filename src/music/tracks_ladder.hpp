#pragma once
// The tracks ladder: which part track each printed unit of a page (a staff,
// or a note column) goes to. Callers turn what the page shows into claims on
// eight rungs; the ladder pools every claim, sorts them by the rung order of
// "config/domain/tracks.json", then strength, unit and track, and walks them:
// the first claim the page's shape admits places its unit, later claims
// inside the unit's run agree and those outside are outranked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/fraction.hpp"

namespace kyv::music {

inline constexpr const char* kTracksLadderFile = "config/domain/tracks.json";

// Rung numbers are fixed here whatever the document's order.
enum class Rung : std::uint8_t {
  label = 0,
  role = 1,
  connector = 2,
  clef = 3,
  sung = 4,
  stem = 5,
  carry = 6,
  position = 7
};
inline constexpr std::size_t kRungCount = 8;

// The document's word for the rung; any number above 6 is "position".
std::string_view rung_name(Rung rung);

struct TracksLadder {
  std::vector<std::uint8_t> order;              // the rung numbers in the document's order
  std::array<std::uint8_t, kRungCount> rank{};  // rank[r]: rung r's place in `order`

  friend bool operator==(const TracksLadder&, const TracksLadder&) = default;
};

// Soloist and named are the callers' own rules; the ladder never reads them.
struct LadderSwitches {
  bool label = true;
  bool role = true;
  bool connector = true;
  bool soloist = true;
  bool named = true;
  bool clef = true;
  bool sung = true;
  bool stem = true;
  bool carry = true;
  bool position = true;
};

// The flag of rung r; false for a number above 7.
bool rung_switch(const LadderSwitches& switches, Rung rung);

struct UnitClaim {
  std::size_t track = 0;
  Rung rung = Rung::position;
  float strength = 1.0f;    // larger is stronger; the caller's scale
  std::uint8_t offset = 0;  // which of the unit's own tracks is meant: the run starts at track - offset
};

struct TrackUnit {
  std::vector<UnitClaim> claims;
  bool timed = false;  // column mode: the unit has a place in time
  Fraction onset;
  Fraction length;
  std::uint8_t width = 1;                           // consecutive tracks taken; 0 counts as 1
  std::optional<std::vector<std::size_t>> allowed;  // when set, the only tracks the unit may take
};

struct TrackCarry {
  std::vector<std::optional<std::size_t>> previous;  // per unit: the track held here before
  bool same_shape = false;
};

struct TrackQuestion {
  std::vector<TrackUnit> units;
  std::size_t track_count = 0;
  TrackCarry carry;
  bool columns = false;  // false: staff mode, runs keep the printed order; true: column mode
  LadderSwitches switches;
};

// One claim of the pool as the walk sees it.
struct TrackClaim {
  std::size_t unit = 0;
  std::size_t start = 0;  // claimed track minus offset
  Rung rung = Rung::position;
  float strength = 1.0f;
  std::size_t track = 0;
};

struct UnitVerdict {
  std::optional<Rung> placed_by;
  std::vector<Rung> agreeing;   // later claims inside the run, each rung once
  std::vector<Rung> outranked;  // claims outside the run or refused by the shape, each rung once
};

struct TrackAssignment {
  std::vector<std::vector<std::size_t>> tracks_of_unit;  // empty for an unplaced unit
  std::vector<UnitVerdict> verdicts;
};

// The embedded text of kTracksLadderFile.
std::string_view tracks_ladder_json();

// None, with one of the reader's messages in `message`, for a document that
// does not name every rung exactly once under "tracks_ladder"."order".
std::optional<TracksLadder> build_tracks_ladder(std::string_view text, std::string& message);

// The embedded document's ladder, built on first use and kept for the
// process. A document that does not build throws std::logic_error
// ("config/domain/tracks.json: " and the message), and the next call tries again.
const TracksLadder& tracks_ladder();

// Builds the ladder and names the document's one table, for the test that
// loads every embedded document.
std::vector<std::string> tracks_ladder_tables_read();

TrackAssignment assign_tracks(const TrackQuestion& question);
TrackAssignment assign_tracks(const TrackQuestion& question, const TracksLadder& ladder);

// The unit's first track; none past the end or for an unplaced unit.
std::optional<std::size_t> first_track_of_unit(const TrackAssignment& assignment, std::size_t unit);
std::size_t placed_unit_count(const TrackAssignment& assignment);

}  // namespace kyv::music
