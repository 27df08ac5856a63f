/*
 * Finds ledger lines by looking for short horizontal ink at whole staff units beyond a staff's
 * outer line. ledger_stack builds a per-column probe, climbs from rung to rung as long as the ink
 * overlaps the rung before, then walks on from the deepest rung to see where the ink ends. The two
 * crop functions use the downward stack to move a crop's edge, and hand back the edge they were
 * given when the move would be too small. Staff coordinates are used directly as image rows and
 * columns, so both must share one scale and origin.
 */
#include "step10/crops/ledger_ink.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/rounding.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

// Does no bounds check; callers keep r and c inside the image.
bool ledger_ink(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c) {
  const std::uint8_t* px = &image.data[(r * image.cols + c) * image.channels];
  // Blue first: the same luma as the page's red-first weights.
  const double luma = image.channels < 3 ? px[0] : 0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2];
  return std::round(luma) <= ledger_thresholds().dark;
}

// Gives one edge and one unit per image column, so the probe follows a bent or tilted staff. Fewer
// than four columns give no probe.
std::optional<LedgerProbe> probe_of(const Array3<std::uint8_t>& image, const staff::Staff& staff,
                                    std::int32_t direction) {
  const std::int64_t w = static_cast<std::int64_t>(std::min<std::size_t>(image.cols, 1u << 30));
  const std::int64_t x0 = staff.min_x < 0.0f ? 0 : std::min<std::int64_t>(trunc_i32(staff.min_x), w - 1);
  // The end is exclusive, and the added 1 brings in the column that holds max_x: 100.4 to 200.6
  // gives columns 100 to 200.
  const std::int64_t x1 = staff.max_x + 1.0f < 0.0f ? 0 : std::min<std::int64_t>(trunc_i32(staff.max_x + 1.0f), w);
  if (x0 + 3 >= x1) return std::nullopt;
  LedgerProbe p;
  p.x0 = static_cast<std::int32_t>(x0);
  p.direction = direction;
  p.staff_unit = staff.unit;
  for (std::int64_t x = x0; x < x1; ++x) {
    const staff::StaffPoint* s = staff.get_at(static_cast<float>(x));
    if (s && !s->ys.empty()) {
      p.edge.push_back(direction > 0 ? s->ys.back() : s->ys.front());
      p.unit.push_back(s->unit > 0.0f ? s->unit : staff.unit);
    } else {
      // A column without a sample takes the staff's overall extent and unit, which keeps edge and
      // unit the same length and free of holes.
      p.edge.push_back(direction > 0 ? staff.max_y : staff.min_y);
      p.unit.push_back(staff.unit);
    }
  }
  return p;
}

using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Ends are exclusive: [10, 20) and [15, 30) share 5 columns, and runs that only touch share 0.
std::int32_t shared_columns(const std::pair<std::int32_t, std::int32_t>& a,
                            const std::pair<std::int32_t, std::int32_t>& b) {
  return std::max(0, std::min(a.second, b.second) - std::max(a.first, b.first));
}

}  // namespace

// A column counts as ink when any pixel in a narrow band about rung k is dark. Neighbouring ink
// columns form a run, and runs shorter or longer than the table allows are dropped. Runs count
// from the probe's first column, so x0 must be added to reach an image column.
Runs ledger_rung_runs(const Array3<std::uint8_t>& image, const LedgerProbe& probe, std::int32_t k) {
  const LedgerThresholds& t = ledger_thresholds();
  // Float products, so that 0.6 u of a 10 px unit is 6 columns.
  const float u = probe.staff_unit;
  const auto h = static_cast<std::int64_t>(std::min<std::size_t>(image.rows, std::size_t{1} << 40));
  const auto n = static_cast<std::int32_t>(probe.edge.size());
  Runs runs;
  std::int32_t start = -1;
  const auto keep = [&](std::int32_t end) {
    const double length = end - start;
    if (start >= 0 && t.run_min * u <= length && length <= t.run_max * u) runs.emplace_back(start, end);
    start = -1;
  };
  for (std::int32_t j = 0; j < n; ++j) {
    // For an edge at 200, a local unit of 10 and direction 1, rung 2 is looked for at 220.
    const double y = double{probe.edge[static_cast<std::size_t>(j)]} +
                     static_cast<double>(k) * probe.direction * probe.unit[static_cast<std::size_t>(j)];
    const std::int64_t first = floor_i32(y - t.band * u);
    const std::int64_t last = trunc_i32(std::ceil(y + t.band * u));
    bool ink = false;
    const auto column = probe.x0 + j;
    // A band that leaves the image even in part counts as white, and so ends a run.
    if (first >= 0 && last < h)
      for (std::int64_t r = first; r <= last && !ink; ++r)
        ink = ledger_ink(image, static_cast<std::size_t>(r), static_cast<std::size_t>(column));
    if (ink && start < 0) start = j;
    if (!ink && start >= 0) keep(j);
  }
  // A run that reaches the last column meets no white column to close it.
  if (start >= 0) keep(n);
  return runs;
}

LedgerStack ledger_stack(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth,
                         std::int32_t direction) {
  const LedgerThresholds& t = ledger_thresholds();
  const float u = staff.unit;
  if (!(u > 0.0f) || image.rows == 0 || image.cols == 0 || max_depth < 1 || (direction != 1 && direction != -1))
    return {};
  const std::optional<LedgerProbe> probe = probe_of(image, staff, direction);
  if (!probe) return {};

  Runs kept = ledger_rung_runs(image, *probe, 1);
  if (kept.empty()) return {};
  std::int32_t stack = 1;
  // Each further rung has to lie over a kept run of the rung before, so ink elsewhere beside the
  // staff does not lengthen the stack. The first rung without such a run ends the climb, even if a
  // deeper one has ink.
  for (std::int32_t k = 2; k <= max_depth; ++k) {
    Runs next;
    for (const auto& run : ledger_rung_runs(image, *probe, k))
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const auto& inner) { return shared_columns(run, inner) >= t.overlap * u; }))
        next.push_back(run);
    if (next.empty()) break;
    // Only the deepest rung's runs survive, so the walk below starts in those columns alone.
    kept = std::move(next);
    stack = k;
  }

  // The number of white rows in a row that the walk crosses, at least 1, so a small break does not
  // end the ink.
  const std::int64_t bridge = std::max(round_i32(t.gap * u), 1);
  const auto h = static_cast<std::int64_t>(std::min<std::size_t>(image.rows, std::size_t{1} << 40));
  bool walked = false;
  // Starting values that any walked column replaces: the smallest for a maximum, the image height
  // for a minimum.
  double reach = direction > 0 ? 0.0 : static_cast<double>(h);
  for (const auto& [from, to] : kept)
    for (std::int32_t j = from; j < to; ++j) {
      const auto i = static_cast<std::size_t>(j);
      // The walk runs from the deepest rung (ys) to `walk` units beyond it (yl). With edge 200,
      // unit 10 and stack 3 it starts at 230 going down.
      const double ys = double{probe->edge[i]} + static_cast<double>(stack) * direction * probe->unit[i];
      const double yl = double{probe->edge[i]} + (t.walk + stack) * direction * probe->unit[i];
      const auto column = probe->x0 + j;
      const auto c = static_cast<std::size_t>(column);
      if (ys < 0.0) continue;
      if (direction > 0) {
        // Starting from the rung itself, a column without further ink still reports the rung's own
        // position.
        double last = ys;
        std::int64_t white = 0;
        const std::int64_t end = trunc_i32(std::min(static_cast<double>(h - 1), yl));
        for (std::int64_t r = trunc_i32(ys); r < end; ++r) {
          if (ledger_ink(image, static_cast<std::size_t>(r), c)) {
            last = static_cast<double>(r);
            white = 0;
          } else if (++white > bridge) {
            break;
          }
        }
        reach = std::max(reach, last);
      } else {
        if (ys >= static_cast<double>(h)) continue;
        walked = true;
        double last = ys;
        std::int64_t white = 0;
        const std::int64_t end = trunc_i32(std::max(yl, 0.0));
        for (std::int64_t r = trunc_i32(std::min(static_cast<double>(h - 1), ys)); r >= end; --r) {
          if (ledger_ink(image, static_cast<std::size_t>(r), c)) {
            last = static_cast<double>(r);
            white = 0;
          } else if (++white > bridge) {
            break;
          }
        }
        reach = std::min(reach, last);
      }
    }
  // With no column walked, reach would still be the image height, which is no upper end of any
  // ink.
  if (direction < 0 && !walked) reach = 0.0;
  return {stack, static_cast<float>(reach)};
}

LedgerStack ledger_stack_below(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth) {
  if (staff.kind == staff::StaffKind::one_line) return {};
  return ledger_stack(image, staff, max_depth, 1);
}

LedgerStack ledger_stack_above(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth) {
  if (staff.kind == staff::StaffKind::one_line) return {};
  return ledger_stack(image, staff, max_depth, -1);
}

CropBottom ledger_crop_bottom(const Array3<std::uint8_t>& image, const staff::Staff& staff, float base, float ceiling,
                              float min_extension_units) {
  const LedgerThresholds& t = ledger_thresholds();
  const float u = staff.unit;
  if (!(u > 0.0f) || image.rows == 0 || image.cols == 0 || staff.kind == staff::StaffKind::one_line) return {base, 0};
  const float bottom = staff.max_y;
  // Two caps apply: half the way to the ceiling, and the deepest stack the probe looks for. With
  // bottom 300 and ceiling 420 the first is 360.
  const float limit = std::min(bottom + (ceiling - bottom) / 2.0f, bottom + u * static_cast<float>(t.max_depth));
  // If even the limit adds too little, the page is not probed at all, and the stack is reported as
  // 0.
  if (limit < base + u * min_extension_units) return {base, 0};
  const LedgerStack below = ledger_stack_below(image, staff, t.max_depth);
  // A shallow stack leaves the edge alone but is still reported.
  if (below.stack < t.min_depth) return {base, below.stack};
  const float grown = std::min(below.reach + u * t.margin, limit);
  if (grown - base < u * min_extension_units) return {base, below.stack};
  return {grown, below.stack};
}

OverhangCut overhang_cut(const Array3<std::uint8_t>& image, const staff::Staff& above, const staff::Staff& staff,
                         float top, float min_shrink_units, float min_pad_units) {
  const float u = staff.unit, v = above.unit;
  if (above.kind == staff::StaffKind::one_line || staff.kind == staff::StaffKind::one_line || !(u > 0.0f) ||
      !(v > 0.0f) || image.rows == 0 || image.cols == 0)
    return {top, 0, 0.0f};
  // The lowest row the cut may reach, which leaves min_pad_units of room above this staff's top
  // line.
  const float keep = staff.min_y - u * min_pad_units;
  if (keep - top < u * min_shrink_units) return {top, 0, 0.0f};
  // The room under the staff above counts in its own unit.
  const std::int32_t room = floor_i32((keep - above.max_y) / v);
  if (room < 1) return {top, 0, 0.0f};
  // The depth stops at the rungs that fit above `keep`. With the line above at 100, keep at 145
  // and v = 10, that is 4, so this staff's own ink is not probed as a deeper rung.
  const LedgerStack stack = ledger_stack_below(image, above, std::min(ledger_thresholds().max_depth, room));
  if (stack.stack < 1) return {top, 0, 0.0f};
  const float cut = std::min(keep, stack.reach + u * overhang_thresholds().margin);
  const float reach = (stack.reach - above.max_y) / u;
  // Too small a cut leaves the top as it was, yet the stack and its reach are still returned.
  if (cut - top < u * min_shrink_units) return {top, stack.stack, reach};
  return {cut, stack.stack, reach};
}

}  // namespace kyv::step10
