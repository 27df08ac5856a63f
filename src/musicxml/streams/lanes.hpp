#pragma once
// The voice lanes of one measure: the notes that start together at one onset
// are dealt into lanes, each lane a voice of its line, so that a note goes into
// a lane whose previous note has ended. A lane remembers when it becomes free
// and the stem tag of the note it took last; a tagged note prefers a lane of
// its own tag. Four lanes per key are the usual voices of a line; a further
// lane opens only when all of them are still sounding, since two notes in one
// voice must never overlap.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "music/fraction.hpp"

namespace kyv::musicxml {

inline constexpr std::size_t kUsualLanes = 4;

struct LaneBook {
  std::map<std::int32_t, std::vector<music::Fraction>> lane_ends;  // per key: when each lane is free
  std::map<std::int32_t, std::vector<std::int32_t>> lane_tags;     // per key, may be shorter: missing is 0
};

// One lane per item, in item order. Items start at `onset` and last their
// `lengths`; `tags` (optional, one per item; 0 none, 1 stem up, 2 stem down)
// steer the choice. The book's ends and tags are updated.
std::vector<std::size_t> assign_lanes(LaneBook& book, std::int32_t key, const music::Fraction& onset,
                                      const std::vector<music::Fraction>& lengths,
                                      const std::optional<std::vector<std::int32_t>>& tags);

}  // namespace kyv::musicxml
