#pragma once
// The ink join: every decoded note that a printed head stands for gets the
// link to that head (staff, index in the stream, centre on the page), which
// the later re-reads and the ink map read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/note_heads.hpp"

namespace kyv::step10 {

struct InkJoinCounts {
  std::size_t heads = 0, notes = 0, matched = 0, columns = 0;
};
struct InkJoinResult {
  music::SymbolStream stream;
  InkJoinCounts counts;
};
InkJoinResult ink_join_staff(music::SymbolStream stream, const staff::Staff& staff, std::size_t ordinal,
                             bool slot_clef_per_half);
// One line when enabled, none otherwise.
std::vector<std::string> ink_join_log(std::size_t ordinal, const InkJoinCounts& counts, bool enabled);

namespace ink_join {

using pitch_geometry::Head;
using pitch_geometry::SlotNote;

struct JoinNote {
  std::optional<std::int32_t> position;  // from the note's slot
  std::optional<std::int32_t> step;      // of its pitch token
  bool lower = false;                    // its position token is "lower"
};

struct BraceSplit {
  std::vector<Head> upper, lower;  // each top first
};

InkJoinCounts ink_join_pass(music::SymbolStream& stream, const std::vector<Head>& heads, std::size_t ordinal,
                            const std::vector<float>* bar_xs, bool per_half_clefs, bool ten_line, float unit);
// Parts a run of heads at its widest vertical gap when that gap is a brace's.
std::optional<BraceSplit> split_at_brace_gap(const std::vector<Head>& heads, float unit);
std::size_t link_notes(music::SymbolStream& stream, const std::vector<SlotNote>& notes, const std::vector<Head>& heads,
                       std::size_t ordinal);
// For each note, the index of its head, if any.
std::vector<std::optional<std::size_t>> assign_heads(const std::vector<JoinNote>& notes,
                                                     const std::vector<Head>& heads);

}  // namespace ink_join
}  // namespace kyv::step10
