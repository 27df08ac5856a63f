/*
 * Cuts a box of merged note heads into boxes of single heads, judging by its size in staff units
 * and by the ink in the mask. split_clumps_of_noteheads turns a head record into an integer box,
 * passes it through split_clump_box and builds one record per piece. The work is done in cut,
 * which first tries left and right halves, calling itself on each, and only then slices the box
 * into a stack of equal heights.
 */
#include "staff/notes/clump_split.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"

namespace kyv::staff {
namespace {

// The box's column and row ranges clipped to the mask; false when either is empty.
bool clipped(const ClumpBox& b, const Array2<std::uint8_t>& mask, std::size_t& c0, std::size_t& c1, std::size_t& r0,
             std::size_t& r1) {
  // Signed 64-bit values let negative box corners be compared with the mask's unsigned sizes.
  const auto cols = static_cast<std::int64_t>(mask.cols), rows = static_cast<std::int64_t>(mask.rows);
  const std::int64_t x0 = std::max<std::int64_t>(b.x0, 0), x1 = std::min<std::int64_t>(b.x1, cols);
  const std::int64_t y0 = std::max<std::int64_t>(b.y0, 0), y1 = std::min<std::int64_t>(b.y1, rows);
  if (x0 >= x1 || y0 >= y1) return false;
  c0 = static_cast<std::size_t>(x0);
  c1 = static_cast<std::size_t>(x1);
  r0 = static_cast<std::size_t>(y0);
  r1 = static_cast<std::size_t>(y1);
  return true;
}

std::uint64_t ink_count(const ClumpBox& b, const Array2<std::uint8_t>& mask) {
  std::size_t c0, c1, r0, r1;
  if (!clipped(b, mask, c0, c1, r0, r1)) return 0;
  std::uint64_t n = 0;
  for (std::size_t r = r0; r < r1; ++r)
    for (std::size_t c = c0; c < c1; ++c) n += mask.at(r, c) != 0 ? 1 : 0;
  return n;
}

bool inside_mask(const ClumpBox& b, const Array2<std::uint8_t>& mask) {
  std::size_t c0, c1, r0, r1;
  return clipped(b, mask, c0, c1, r0, r1);
}

// Returns the pieces left half first and stacks from the top down. The list is empty only for a
// box without width or height, so callers must allow for no piece at all.
std::vector<ClumpBox> cut(const ClumpBox& box, const Array2<std::uint8_t>& mask, const NotesAttachmentNumbers& n,
                          const StaffSwitches& sw, double u, int depth) {
  if (depth > kClumpCutDepth) return {box};
  const double w = static_cast<double>(box.x1) - box.x0;
  // The switch from one head to two lies at 1.5 head widths. With f * u = 12 a box 20 wide is 8
  // from one head and 4 from two, so it is halved; at 18 both distances are 6 and it is not.
  const double f = n.notehead_size_ratio;
  // Side by side: nearer two head widths than one. A box of one column has no halves.
  if (w >= 2.0 && std::fabs(w - f * u) > std::fabs(w - 2.0 * f * u)) {
    const auto xm = static_cast<std::int32_t>(box_centre(box).x);
    const ClumpBox left{box.x0, box.y0, xm, box.y1}, right{xm, box.y0, box.x1, box.y1};
    const auto [keep_left, keep_right] = halves_kept(ink_count(left, mask), ink_count(right, mask), sw.clump_ink_half);
    std::vector<ClumpBox> halves;
    for (const auto& [half, keep] : {std::pair{left, keep_left}, std::pair{right, keep_right}}) {
      // A half wholly outside the mask is dropped here, because trim_to_ink_rows would hand it
      // back unchanged.
      if (!keep || !inside_mask(half, mask)) continue;
      for (const ClumpBox& b : cut(trim_to_ink_rows(half, mask), mask, n, sw, u, depth + 1)) halves.push_back(b);
    }
    // When neither half is kept, control falls through and the whole box is tested as a stack
    // instead.
    if (!halves.empty()) {
      std::vector<ClumpBox> out;
      // Each piece is measured once more, one level deeper, since slicing into a stack may have
      // changed its height.
      for (const ClumpBox& h : halves)
        for (const ClumpBox& b : cut(h, mask, n, sw, u, depth + 1)) out.push_back(b);
      return out;
    }
  }
  const double h = static_cast<double>(box.y1) - box.y0;
  const std::int32_t k = clump_head_count(h / u, sw.clump_overhang, n.clump_overhang).first;
  if (k > 0) {
    // Integer division drops the remainder: 25 rows for 3 heads give slices of 8, and the last row
    // belongs to none.
    const std::int32_t s = static_cast<std::int32_t>((static_cast<std::int64_t>(box.y1) - box.y0) / k);
    // A stack lower than its head count (possible only below one pixel a unit) is no stack.
    if (s >= 1) {
      std::vector<ClumpBox> out;
      for (std::int32_t i = 0; i < k; ++i) out.push_back({box.x0, box.y0 + i * s, box.x1, box.y0 + (i + 1) * s});
      return out;
    }
  }
  if (w >= 1.0 && h >= 1.0) return {box};
  return {};
}

}  // namespace

Point box_centre(const ClumpBox& b) {
  // The default rounding mode takes halves to the even neighbour.
  return Point{static_cast<float>(std::nearbyint((static_cast<double>(b.x0) + b.x1) / 2.0)),
               static_cast<float>(std::nearbyint((static_cast<double>(b.y0) + b.y1) / 2.0))};
}

ClumpBox trim_to_ink_rows(const ClumpBox& box, const Array2<std::uint8_t>& mask) {
  std::size_t c0, c1, r0, r1;
  if (!clipped(box, mask, c0, c1, r0, r1)) return box;
  std::int64_t first = -1, last = -1;
  for (std::size_t r = r0; r < r1; ++r) {
    const std::uint8_t* row = &mask.data[r * mask.cols];
    if (std::any_of(row + c0, row + c1, [](std::uint8_t v) { return v != 0; })) {
      if (first < 0) first = static_cast<std::int64_t>(r);
      last = static_cast<std::int64_t>(r);
    }
  }
  if (first < 0) return box;
  ClumpBox out = box;
  // The extra row above can lie outside the given box: ink in rows 10 to 14 gives y0 = 9 and y1 =
  // 15. Ink in row 0 gives y0 = -1, which clipped brings back to 0 on the next use.
  out.y0 = static_cast<std::int32_t>(first - 1);
  out.y1 = static_cast<std::int32_t>(last + 1);
  return out;
}

std::vector<ClumpBox> split_clump_box(const ClumpBox& box, const Array2<std::uint8_t>& mask,
                                      const NotesAttachmentNumbers& numbers, const StaffSwitches& switches,
                                      float unit) {
  // The negated comparison also catches a NaN unit, which would pass a plain unit <= 1 test.
  if (!(unit > 1.0f) || !std::isfinite(unit)) return {box};
  return cut(box, mask, numbers, switches, unit, 0);
}

std::vector<NoteheadWithStem> split_clumps_of_noteheads(const NoteheadWithStem& head, const Array2<std::uint8_t>& mask,
                                                        const Staff& staff, const StaffSwitches& switches,
                                                        const NotesAttachmentNumbers& numbers) {
  const float u = staff.unit;
  if (!(u > 1.0f) || !std::isfinite(u)) return {head};
  const RotatedBoundingBox& h = head.head;
  // The head's angle is not used: the box is width by height about the centre.
  ClumpBox box{trunc_i32(h.cx - h.width / 2.0f), trunc_i32(h.cy - h.height / 2.0f), trunc_i32(h.cx + h.width / 2.0f),
               trunc_i32(h.cy + h.height / 2.0f)};
  if (switches.split_ink_box && box.x0 < box.x1 && box.y0 < box.y1) box = trim_to_ink_rows(box, mask);
  const std::vector<ClumpBox> pieces = split_clump_box(box, mask, numbers, switches, u);
  // With no piece or just one, the caller gets the untouched record, so its angle survives and the
  // trimmed box is discarded.
  if (pieces.size() < 2) return {head};
  std::vector<NoteheadWithStem> out;
  out.reserve(pieces.size());
  for (const ClumpBox& b : pieces) {
    const auto [w, ht] = split_head_size(static_cast<float>(b.x1 - b.x0), static_cast<float>(b.y1 - b.y0), u,
                                         numbers.short_half_padding_fraction);
    // Copying the whole record gives every piece the clump's stem fields; only the ellipse is
    // replaced, upright and centred on the piece.
    NoteheadWithStem piece = head;
    piece.head = BoundingEllipse::create(box_centre(b), {w, ht}, 0.0f);
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace kyv::staff
