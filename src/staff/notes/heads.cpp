/*
 * Pairs each head with up to two stems and does the arithmetic for splitting a clump. The pairing
 * first tests outline overlap between the thickened head and every stem, then falls back on a
 * distance search over the stems' upright bounds. The first stem found fixes the head's side, and
 * a second one is taken only from the other side. The clump helpers at the end work on plain
 * numbers and share nothing with the pairing.
 */
#include "staff/notes/heads.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "staff/base/outline.hpp"

namespace kyv::staff {
namespace {

StemDirection side_of(const RotatedBoundingBox& stem, float head_cy) {
  return stem.cy >= head_cy ? StemDirection::down : StemDirection::up;
}

StemDirection other_side(StemDirection s) { return s == StemDirection::down ? StemDirection::up : StemDirection::down; }

}  // namespace

std::optional<RotatedBoundingBox> nearest_stem(const BoundingEllipse& head,
                                               const std::vector<RotatedBoundingBox>& stems,
                                               std::optional<StemDirection> side) {
  const float w = head.width, h = head.height;
  const RotatedBoundingBox* best = nullptr;
  float best_gap = 0.0f;
  for (const RotatedBoundingBox& stem : stems) {
    if (side && side_of(stem, head.cy) != *side) continue;
    const auto [x0, y0, x1, y1] = stem.to_aabb();
    // Sideways reach is half the head's width plus 4 px: a head 20 px wide admits stems whose
    // middle lies within 14 px of its centre.
    if (std::fabs((x0 + x1) / 2.0f - head.cx) > w / 2.0f + 4.0f) continue;
    // Zero when the stem's rows meet the head's, otherwise the empty distance below or above it.
    // The strict comparison further down lets the earlier stem win a tie.
    const float gap = std::max({0.0f, y0 - (head.cy + h / 2.0f), (head.cy - h / 2.0f) - y1});
    if (gap > w) continue;
    if (!best || gap < best_gap) {
      best = &stem;
      best_gap = gap;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::vector<NoteheadWithStem> combine_noteheads_with_stems(const std::vector<BoundingEllipse>& heads,
                                                           const std::vector<RotatedBoundingBox>& stems,
                                                           float thicken_px) {
  std::vector<BoundingEllipse> sorted = heads;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const BoundingEllipse& a, const BoundingEllipse& b) { return a.cy < b.cy; });

  std::vector<detail::Outline> outlines;
  outlines.reserve(stems.size());
  // Kept in step with stems by index, and built once because each head is tested against all of
  // them.
  for (const RotatedBoundingBox& stem : stems) outlines.emplace_back(geometry::box_points_i32(stem));

  std::vector<NoteheadWithStem> out;
  out.reserve(sorted.size());
  for (const BoundingEllipse& head : sorted) {
    // The thickened head's window, widened by 2 px like the stems' bounds.
    const detail::Outline thick(head.make_box_thicker(thicken_px).to_polygon());
    NoteheadWithStem record;
    record.head = static_cast<const RotatedBoundingBox&>(head);
    StemDirection side = StemDirection::up;
    for (std::size_t i = 0; i < stems.size(); ++i) {
      if (!outlines[i].overlaps(thick)) continue;
      const StemDirection s = side_of(stems[i], head.cy);
      if (!record.stem) {
        record.stem = stems[i];
        side = s;
      } else if (s != side) {
        record.second_stem = stems[i];
        break;
      }
    }
    if (!record.stem) {
      record.stem = nearest_stem(head, stems, std::nullopt);
      if (record.stem) side = side_of(*record.stem, head.cy);
    }
    // Also runs when overlap gave the first stem, so a second stem may stand clear of the head.
    if (record.stem && !record.second_stem) record.second_stem = nearest_stem(head, stems, other_side(side));
    if (record.stem) record.stem_direction = side;
    out.push_back(std::move(record));
  }
  return out;
}

std::pair<bool, bool> halves_kept(std::uint64_t first, std::uint64_t second, bool drop_empty) {
  if (!drop_empty) return {true, true};
  // Two empty halves both stay; a half goes only when it alone is empty.
  return {!(first == 0 && second != 0), !(second == 0 && first != 0)};
}

std::pair<std::int32_t, bool> clump_head_count(double ratio, bool overhang_rule, double overhang) {
  // The default rounding mode takes halves to the even neighbour.
  std::int32_t count = trunc_i32(std::nearbyint(ratio));
  // With an overhang of 0.7, a ratio of 2.6 rounds to 3 but has a fraction of 0.6, so the result
  // is 2 and true.
  if (overhang_rule && ratio >= 1.0) {
    const double whole = std::floor(ratio);
    const double f = ratio - whole;
    if (f >= 0.5 && f < overhang) return {trunc_i32(whole), true};
  }
  return {count, false};
}

std::pair<float, float> split_head_size(float width, float height, float unit, float fraction) {
  return {width, std::max(height, unit * fraction)};
}

}  // namespace kyv::staff
