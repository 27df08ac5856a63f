#pragma once
// The printed note heads of a staff as flat records, left to right: what the
// ink re-reads and the pair re-asks hold a decoded stream against.
#include <cstdint>
#include <optional>
#include <vector>

#include "staff/records.hpp"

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

}  // namespace kyv::step10::pitch_geometry
