#pragma once
// A decoded note takes the pitch of the printed head it stands on when the
// decoder read it far above that head, on the second ledger line with the
// head further out, a few steps nearer the staff than a head past that line,
// one step off it with a sign its letter takes in no key, or, as the one
// note left over beside the one head left (solid, or of a braced pair), a
// step or two off it with no sign; two notes of an onset, neither on a head,
// go so to its two heads in order, as do the notes of a pair's chord left off
// its heads beside members that stand on theirs, as many as the heads left.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/ink/pitch_geometry_enums.hpp"

namespace kyv::step10 {

struct PitchGeometryResult {
  music::SymbolStream stream;
  std::vector<std::string> log_lines;  // only with the log flag
  std::size_t respelled = 0;
};
// A braced pair read as one ten-line staff is read half by half: each half's
// notes against the heads of its own staff under its own clef. One-line
// staves, and staves whose first sample holds neither five lines nor a
// pair's ten, come back unchanged.
PitchGeometryResult pitch_geometry_rule(music::SymbolStream stream, const staff::Staff& staff, bool debug,
                                        bool slipped_sign);

namespace pitch_geometry {

// -1 flat, +1 sharp, 0 natural, by letter step C 0 ... B 6.
using KeyAlterations = std::array<std::int32_t, 7>;

struct ClefAndKey {
  std::optional<std::string> clef;
  KeyAlterations key{};
};

struct SpelledPitch {
  std::string pitch;
  std::string lift;  // "#", "##", "b", "bb" or music::EMPTY
};

// The number of notes respelled; `log` may be null.
std::size_t pitch_geometry_pass(music::SymbolStream& stream, const std::vector<Head>& heads,
                                const std::vector<float>* bar_xs, std::vector<std::string>* log, bool slipped_sign,
                                float unit);
// The heads of a ten-line pair by the staff they stand on.
struct PairHeads {
  std::vector<Head> upper, lower;
};
PairHeads split_pair_heads(const staff::Staff& staff, const std::vector<Head>& heads);
std::size_t pitch_geometry_pair_pass(music::SymbolStream& stream, const PairHeads& heads,
                                     const std::vector<float>* bar_xs, std::vector<std::string>* log, bool slipped_sign,
                                     float unit);
// With `half`, the notes are of that half of a pair and are spelled under
// its own clef.
std::size_t correct_slot(music::SymbolStream& stream, const Slot& slot, const Head* heads, std::size_t count,
                         std::vector<std::string>* log, bool slipped_sign, std::optional<Half> half = std::nullopt);
// The last clef and key at or before symbol `index`; with `half`, the last
// clef of that half of a pair.
ClefAndKey clef_and_key_at(const music::SymbolStream& stream, std::size_t index,
                           std::optional<Half> half = std::nullopt);
// Sharps F C G D A E B, flats B E A D G C F; an unreadable count reads 0.
void parse_key_signature(std::string_view rhythm, KeyAlterations& key);
std::optional<SpelledPitch> pitch_at_position(std::int32_t position, std::string_view clef, const KeyAlterations& key);
// The decoder read one step off the head with a sign its letter takes in no
// key, while the key gives the head's letter that sign.
bool slipped_sign_fits(std::string_view pitch, std::string_view lift, const KeyAlterations& key,
                       const SpelledPitch& at_head);

}  // namespace pitch_geometry
}  // namespace kyv::step10
