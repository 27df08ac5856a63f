#pragma once
// Note heads paired with the stems that touch them, and the small arithmetic
// of splitting a clump of touching heads.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

struct NoteheadWithStem {
  RotatedBoundingBox head;  // the head's ellipse box as it came in
  std::optional<RotatedBoundingBox> stem;
  std::optional<StemDirection> stem_direction;    // down when the stem's centre is at or below the head's
  std::optional<RotatedBoundingBox> second_stem;  // a stem on the other side
};

// One record per head, top to bottom (a stable sort of the heads by centre y).
// A stem belongs to a head when it overlaps the head's ellipse thickened by
// thicken_px; a head no stem overlaps takes the nearest stem within reach.
std::vector<NoteheadWithStem> combine_noteheads_with_stems(const std::vector<BoundingEllipse>& heads,
                                                           const std::vector<RotatedBoundingBox>& stems,
                                                           float thicken_px);

// The stem closest above or below the head (of the given side, when one is
// given) among those standing over the head's columns; none past one head width.
std::optional<RotatedBoundingBox> nearest_stem(const BoundingEllipse& head,
                                               const std::vector<RotatedBoundingBox>& stems,
                                               std::optional<StemDirection> side);

// Which halves of a split clump stay: with drop_empty, a half with no ink
// goes when the other has some.
std::pair<bool, bool> halves_kept(std::uint64_t first, std::uint64_t second, bool drop_empty);

// Heads in a clump from its height ratio (halves to even); with the overhang
// rule a fractional part in [0.5, overhang) counts down, and the second
// result tells so.
std::pair<std::int32_t, bool> clump_head_count(double ratio, bool overhang_rule, double overhang);

// A split head's size, its height raised to at least unit × fraction.
std::pair<float, float> split_head_size(float width, float height, float unit, float fraction);

}  // namespace kyv::staff
