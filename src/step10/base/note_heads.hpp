#pragma once
// The printed note heads of a staff as flat records, left to right, and the
// onsets of a decoded stream aligned with them: what the ink re-reads and the
// pair re-asks hold a decoded stream against.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10::pitch_geometry {

using staff::StemSpan;

// One note head of one staff, page pixels.
struct Head {
  float x = 0.0f;  // centre of the head's box
  float y = 0.0f;
  std::int32_t position = 0;                          // half spaces, bottom line 1
  std::optional<std::int32_t> stem_direction;         // 0 tip above the head, 1 below
  std::optional<StemSpan> stem;                       // the first attached stem
  std::optional<std::int32_t> second_stem_direction;  // 1 - stem_direction, with a second stem box
  std::optional<std::uint8_t> stem_beams;             // beams at the first stem's tip
  std::optional<std::uint8_t> second_stem_beams;
  bool parenthesised = false;
  std::optional<std::int32_t> beam_side;  // where stem_beams lie for a head without a stem direction
};

// One Head per note of the staff, sorted by x, then y.
std::vector<Head> collect_heads(const staff::Staff& staff);

// A note of an onset and the staff position its pitch gives under the clef in
// force (none before any clef, or under a clef without a base step).
struct SlotNote {
  std::size_t symbol = 0;
  std::optional<std::int32_t> position;
};

// The notes that sound together; `bar` counts only bars that hold slots.
struct Slot {
  std::vector<SlotNote> notes;
  bool has_rest = false;
  std::size_t bar = 0;
};

// A slot with a run of `count` heads, a slot alone (no heads, count 0) or a
// head alone (no slot, count 1). Points into the caller's lists.
struct Pairing {
  const Slot* slot = nullptr;
  const Head* heads = nullptr;
  std::size_t count = 0;
};

// The onsets of a stream. With `per_half_clefs`, "upper" and "lower" notes
// take the last clef of their own half.
std::vector<Slot> slots_of(const music::SymbolStream& stream, bool per_half_clefs);

// The least-cost alignment of slots with runs of heads, left to right. Printed
// bar xs break ties when there is one between each two bars of the slots.
std::vector<Pairing> align_slots(const std::vector<Slot>& slots, const std::vector<Head>& heads,
                                 const std::vector<float>* bar_xs, float merge_width);

// Notes and heads of the pairing with no partner at the same staff position.
int mismatch(const Slot& slot, const Head* heads, std::size_t count);

// The staff's printed bar-line xs, or null when it has none.
const std::vector<float>* printed_bar_xs(const staff::Staff& staff);

// The beam count of the head's stem on `side` (0 above, 1 below).
std::optional<std::uint8_t> beams_toward(const Head& head, std::int32_t side);

}  // namespace kyv::step10::pitch_geometry
