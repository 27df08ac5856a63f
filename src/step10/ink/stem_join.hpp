#pragma once
// The stem join: decoded notes take the stem direction, the parentheses and
// the beam count of the printed heads they are joined to, onset by onset,
// and the repairs that the join makes possible (beam side, unison voices,
// the beam count at a chord's end head, stemmed wholes).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/run_options.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/ink/stem_join_enums.hpp"

namespace kyv::step10::stem_join {

using pitch_geometry::Head;
using pitch_geometry::Slot;

struct StemJoinCounts {
  std::uint64_t heads = 0, stemmed = 0, notes = 0, matched = 0, directed = 0, columns = 0, multi = 0, opposing = 0,
                contradicting = 0, shared = 0, checkable = 0, agreeing = 0, sharedheads = 0, wholes = 0;
};

// The printed head a decoded symbol was joined to.
struct HeadMatch {
  std::size_t head = 0;
  bool matched = false;
};

struct StemJoinResult {
  music::SymbolStream stream;
  StemJoinCounts counts;
  std::vector<HeadMatch> matches;  // one per symbol
};

// The heads of one slot on one printed stem (indices into the slot's heads,
// top first) and its direction, 0 up or 1 down.
struct StemGroup {
  std::vector<std::size_t> heads;
  std::optional<std::int32_t> direction;
};

// Stem pieces joined into one printed stem.
struct Stroke {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
  std::vector<staff::StemSpan> pieces;
};

struct Directed {
  std::optional<std::int32_t> direction;
  DirectionRung rung = DirectionRung::unread;
};

// Two decoded notes of one slot on one head, and the slot's first and last
// stream index.
struct UnisonPair {
  std::size_t first = 0, second = 0;
  std::size_t lowest = 0, highest = 0;
};

// The switches read: stem_pieces, stem_pitch_once, stem_beam_side,
// slot_clef_per_half, stem_unison_voice and stem_own_piece.
StemJoinResult run(music::SymbolStream stream, const staff::Staff& staff, const config::Step10Options& switches);
// grand_staff: the slots take their clefs per half when slot_clef_per_half is on too.
StemJoinCounts join_staff(music::SymbolStream& stream, const std::vector<Head>& heads, const std::vector<float>* bar_xs,
                          std::vector<HeadMatch>& matches, const config::Step10Options& switches, bool grand_staff,
                          float unit);

std::vector<StemGroup> stem_groups_by_piece(const std::vector<Head>& heads);
std::vector<StemGroup> stem_groups_by_stroke(const std::vector<Head>& heads, bool own_piece, float unit);
Directed piece_direction(const std::vector<Head>& heads, const staff::StemSpan& piece);
Directed stroke_direction(const std::vector<Head>& heads, float top, float bottom, float unit);
// 0 none, 1 up, 2 down.
music::Stem stem_code(const std::optional<std::int32_t>& direction);

// The slot's notes grouped by equal pitch and position tokens, in the order
// of their first notes.
std::vector<std::vector<std::size_t>> pitch_groups(const Slot& slot, const music::SymbolStream& stream);
// The heads that stay when a head at the position of an earlier one, within
// 0.5 u of its height, is dropped.
std::vector<std::size_t> heads_once(const Head* heads, std::size_t count, float unit);
// {checkable, agreeing}.
std::pair<bool, bool> slot_check(const Slot& slot, const std::vector<std::size_t>& joined_order,
                                 const std::vector<Head>& heads);
// Two notes that differ only in dots both take the dotted one.
void share_dot(music::SymbolStream& stream, std::size_t first, std::size_t second);
// "note_1", dotted or not.
bool is_whole_token(const music::EncodedSymbol& symbol);

// Two stem pieces are one when x, top and bottom are all equal.
inline bool same_piece(const staff::StemSpan& a, const staff::StemSpan& b) {
  return a.x == b.x && a.top == b.top && a.bottom == b.bottom;
}
// The rhythm token with its trailing dots taken off.
inline std::string_view without_dots(std::string_view rhythm) {
  while (!rhythm.empty() && rhythm.back() == '.') rhythm.remove_suffix(1);
  return rhythm;
}

// One line when enabled, none otherwise.
std::vector<std::string> log_line(std::size_t staff_index, bool ten_line, const StemJoinCounts& counts, bool enabled);

// --- Repairs -------------------------------------------------------------------

// An eighth or shorter, no grace.
bool is_beamed_value(const music::EncodedSymbol& symbol);
void turn_to_beam_side(music::SymbolStream& stream, const std::vector<Head>& heads,
                       const std::vector<HeadMatch>& matches);
void unison_voice(music::SymbolStream& stream, const std::vector<Head>& heads, const std::vector<HeadMatch>& matches,
                  const std::vector<music::Stem>& snapshot, const UnisonPair& pair);
void beam_counts(StemJoinResult& result, const std::vector<Head>& heads, const std::vector<HeadMatch>& matches,
                 bool stem_pitch_once, float unit);
std::optional<std::int32_t> cluster_direction(const std::vector<Head>& heads, std::size_t head,
                                              const std::optional<std::int32_t>& own, float unit);
std::optional<std::uint8_t> piece_beam_count(const std::vector<Head>& heads, std::size_t head, std::int32_t direction);
music::SymbolStream chord_beam_end(music::SymbolStream stream, const std::vector<Head>& heads,
                                   const std::vector<HeadMatch>& matches);
std::optional<std::uint8_t> chord_end_beam_count(const std::vector<Head>& heads, std::int32_t direction);
music::SymbolStream rewrite_notes(music::SymbolStream stream, const std::vector<Head>& heads,
                                  const std::vector<HeadMatch>& matches, bool stemmed_whole);

}  // namespace kyv::step10::stem_join
