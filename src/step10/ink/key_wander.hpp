#pragma once
// The key stage of lift_ink: when the systems of a page open in keys that
// wander from the one key that dominates, the notes those openings govern get
// the page key's lifts back, unless a sign stands printed before their head.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/ink/sign_window.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10::key_wander {

using Place = std::pair<std::size_t, std::size_t>;  // system, slot

struct KeyRecord {
  std::size_t sys = 0;
  std::size_t slot = 0;
  std::string key;  // the key token
  bool opening = false;
};

struct KeyRecords {
  std::vector<KeyRecord> records;  // stream order, then symbol order
  std::size_t systems = 0;
  std::size_t slots = 0;
};

// 0 agrees or is left alone, 1 a wandered opening (key: the page's), 2 a stray sounded key.
struct KeyState {
  int state = 0;
  std::string key;
};

struct KeyWander {
  int fifths = 0;
  std::set<Place> wandered;
  std::set<Place> armed;
};

struct LiftContext {
  std::size_t sys = 0, slot = 0;
  bool fused = false;
  std::size_t slots = 0;
  std::pair<bool, bool> armed_pair;  // upper half, lower half at each line's start
  const std::set<Place>* armed = nullptr;
};

struct RowVerdict {
  int verdict = 0;  // 0 no opening key, 1 keys differ, 2 one key
  std::string key;
};

// The (system, slot) of every stream, in page order; streams past the last staff get (0, 0).
std::vector<Place> stream_places(const Streams& streams, const Systems& systems, const TracksAssignment& tracks,
                                 std::size_t slots);
std::size_t slot_count(const Streams& streams, const Systems& systems, const TracksAssignment& tracks);
KeyRecords collect_key_records(const Streams& streams, const Systems& systems, const TracksAssignment& tracks);
std::optional<std::string> unique_mode(const std::vector<std::string>& texts);
RowVerdict row_key_verdict(const std::vector<std::optional<std::string>>& opening_keys);
// The first system of the run at the page's end that opens in one key, and that key.
std::optional<std::pair<std::size_t, std::string>> trailing_key_run(const std::vector<RowVerdict>& rows);
std::vector<KeyState> key_record_states(const std::vector<KeyRecord>& records, std::size_t systems, std::size_t slots);
std::optional<KeyWander> find_key_wander(const std::vector<KeyRecord>& records, std::size_t systems, std::size_t slots);

bool key_applies_to_half(const LiftContext& context, std::string_view position, std::size_t half);
std::optional<std::string> key_lift_for_pitch(int fifths, std::string_view pitch);
bool reset_lift_to_key(music::EncodedSymbol& note, int fifths, std::vector<std::string>* log);
// The number of lifts changed.
std::size_t rewrite_armed_lifts(music::SymbolStream& stream, std::vector<HeadCell> heads, int fifths,
                                const LiftContext& context, std::vector<std::string>* log);

}  // namespace kyv::step10::key_wander

namespace kyv::step10 {

// The key stage of lift_ink over the page's streams; lines go to `log` when given.
void key_wander_stage(Streams& streams, const Systems& systems, const PageImage& page, const TracksAssignment& tracks,
                      bool strike_bar_lines, std::vector<std::string>* log);

}  // namespace kyv::step10
