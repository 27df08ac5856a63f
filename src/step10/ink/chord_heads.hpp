#pragma once
// The notes of an onset the decoder left out. Where every note read at an
// onset stands on a printed head of it, a head left over at a staff position
// no note takes is read too: on the stem of a read note and not a second off
// it, as a member of its chord with its value; on a stem of its own pointing the other way with as
// many beams as a read note's, as the other voice's note of that value. Its
// pitch is the head's place under the clef in force, with no sign of its own.
// Only a staff that reads chords of three is read so (a piano's, not a
// choir's two voices).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/ink/pitch_geometry_enums.hpp"

namespace kyv::step10 {

struct ChordHeadsResult {
  music::SymbolStream stream;
  std::size_t added = 0;
  std::vector<std::string> log_lines;  // one a member added, only with the log flag
};

// A braced pair read as one ten-line staff is read half by half, each half's
// notes against its own staff's heads. One-line staves, and staves (halves)
// that are not chordal, come back unchanged.
ChordHeadsResult chord_heads_rule(music::SymbolStream stream, const staff::Staff& staff, bool log);

namespace chord_heads {

// Onsets of three or more read notes a staff (or half) needs before its
// heads are trusted for more: a choir's staff holds two voices at the most,
// and a head left over there is more often a misread mark than a voice.
inline constexpr std::size_t kChordalOnsets = 2;

// The stream (or its half) reads at least kChordalOnsets chords of three.
bool chordal(const music::SymbolStream& stream, std::optional<pitch_geometry::Half> half);

// The members added to the stream's onsets from `heads` (one staff's, or one
// half's with `half`); `log` may be null.
std::size_t add_members(music::SymbolStream& stream, const std::vector<pitch_geometry::Head>& heads,
                        const std::vector<float>* bar_xs, float unit, std::optional<pitch_geometry::Half> half,
                        std::vector<std::string>* log);

}  // namespace chord_heads
}  // namespace kyv::step10
