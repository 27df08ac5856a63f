/*
 * Works out the page rectangle of one staff's crop and the row down to which the upper neighbour's
 * ink is to be erased. staff_crop_limits pads the staff by multiples of its unit, holds the pads
 * back at the staves above and below, and lets overhang_cut and ledger_crop_bottom settle the
 * erase line and the bottom edge from the page itself. Edges are worked out in float and become
 * whole pixels when stored in the limits. The diagnostic prints read these results and change none
 * of them.
 */
#include "step10/crops/crop_limits.hpp"

#include <algorithm>
#include <cstdio>

#include "core/rounding.hpp"
#include "step10/crops/ledger_ink.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::detail {
namespace {

using staff::Staff;
using staff::StaffKind;

constexpr float kSidePadUnits = 2.0f;
constexpr float kVerticalPadUnits = 4.0f;

// The nearest five-line staff above: the greatest bottom among the staves
// starting above this one (the first of equals).
const Staff* staff_above(const Staff& staff, const std::vector<const Staff*>& staves) {
  const Staff* best = nullptr;
  for (const Staff* s : staves) {
    // The negated comparison drops a staff that starts level with this one, so side-by-side staves
    // do not count as neighbours, and also one whose min_y is NaN.
    if (s == &staff || s->kind == StaffKind::one_line || !(s->min_y < staff.min_y)) continue;
    if (!best || s->max_y > best->max_y) best = s;
  }
  return best;
}

// The nearest five-line staff below: the least top among the staves ending
// below this one (the first of equals).
const Staff* staff_below(const Staff& staff, const std::vector<const Staff*>& staves) {
  const Staff* best = nullptr;
  for (const Staff* s : staves) {
    if (s == &staff || s->kind == StaffKind::one_line || !(s->max_y > staff.max_y)) continue;
    if (!best || s->min_y < best->min_y) best = s;
  }
  return best;
}

// A length in units of u; 0 when u is not positive.
float in_units(float length, float u) { return u > 0.0f ? length / u : 0.0f; }

void print_underhang(const Array3<std::uint8_t>& page, const Staff& staff, const std::vector<const Staff*>& staves,
                     float bottom, float extra) {
  const float u = staff.unit;
  const Staff* below = staff_below(staff, staves);
  // A positive unit is needed as well as a staff below, because the printed gaps are divided by u.
  if (below && u > 0.0f) {
    const float v = below->unit > 0.0f ? below->unit : u;
    const LedgerStack up = ledger_stack_above(page, *below, ledger_thresholds().max_depth);
    const float top = below->min_y;
    const bool stacked = up.stack >= 1;
    // l1_in and l2_in tell whether the rows one and two units above the lower staff fall inside
    // the crop: with that staff at 300, v 10 and the crop ending at 285, row 290 gives 0 and row
    // 280 gives 1.
    std::fprintf(stderr,
                 "underhang max_y=%.2f unit=%.2f crop=%.2f below=%.2f gap=%.2fu clearance=%.2fu extra=%.2fu "
                 "l1_in=%d l2_in=%d stack=%d reach=%.2fu in_crop=%d\n",
                 staff.max_y, u, bottom, top, (top - staff.max_y) / u, (top - bottom) / u, extra,
                 top - v < bottom ? 1 : 0, top - 2.0f * v < bottom ? 1 : 0, up.stack,
                 stacked ? (top - up.reach) / u : 0.0f, stacked && up.reach < bottom ? 1 : 0);
    return;
  }
  std::fprintf(stderr,
               "underhang max_y=%.2f unit=%.2f crop=%.2f below=-1.00 gap=0.00u clearance=0.00u extra=%.2fu "
               "l1_in=0 l2_in=0 stack=0 reach=0.00u in_crop=0\n",
               staff.max_y, u, bottom, extra);
}

}  // namespace

void staff_crop_limits(const Array3<std::uint8_t>& page, const Staff& staff,
                       const std::vector<staff::StaffRange>& ranges, const std::vector<const Staff*>& staves,
                       CropLimits& limits, float* erase_y, const config::Step10Options& options,
                       const config::Step10Diagnostics& diagnostics) {
  const float u = staff.unit;
  limits.x0 = trunc_i32(staff.min_x - kSidePadUnits * u);
  limits.x1 = trunc_i32(staff.max_x + kSidePadUnits * u);

  // With min_y 200 and a unit of 10 the pad asks for row 160; a staff above that ends at 175 moves
  // the top to 175.
  const float top = std::max(staff.min_y - kVerticalPadUnits * u, staff::lowest_bottom_above(ranges, staff.min_y));
  limits.y0 = trunc_i32(top);

  const Staff* above = staff_above(staff, staves);
  // Starts as a cut at the crop's own top, so without a staff above the erase line comes out as 0.
  OverhangCut overhang{top, 0, 0.0f};
  if (above) overhang = overhang_cut(page, *above, staff, top, options.overhang_min_shrink, options.overhang_min_pad);
  if (erase_y) *erase_y = overhang.top > top ? overhang.top : 0.0f;
  if (diagnostics.overhang_debug) {
    const float gap = above && u > 0.0f ? (staff.min_y - above->max_y) / u : 0.0f;
    std::fprintf(stderr,
                 "overhang min_y=%.2f unit=%.2f above=%.2f gap=%.2fu pad=%.2fu erased=%.2fu reach=%.2fu stack=%d\n",
                 staff.min_y, u, above ? above->max_y : -1.0f, gap, in_units(staff.min_y - top, u),
                 in_units(overhang.top - top, u), overhang.reach, overhang.stack);
  }

  const float ceiling = staff::highest_top_below(ranges, staff.max_y);
  // With max_y 240 and a unit of 10 the pad asks for row 280; a lower staff starting at 270 holds
  // the base at 270.
  const float base = std::min(staff.max_y + kVerticalPadUnits * u, ceiling);
  const CropBottom depth = ledger_crop_bottom(page, staff, base, ceiling, options.ledger_min_extension);
  const float extra = in_units(depth.bottom - base, u);
  if (diagnostics.ledger_debug)
    std::fprintf(stderr, "ledger max_y=%.2f unit=%.2f base=%.2f new=%.2f extra=%.2fu ceiling=%.2f stack=%d\n",
                 staff.max_y, u, base, depth.bottom, extra, ceiling, depth.stack);
  if (diagnostics.underhang_debug) print_underhang(page, staff, staves, depth.bottom, extra);
  limits.y1 = trunc_i32(depth.bottom);
}

}  // namespace kyv::step10::detail
