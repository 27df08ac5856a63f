/*
 * Cuts vertical strokes of ink out of a page box and reads them as connector strokes.
 * read_box_strokes drives the path: open_ink_window copies the padded box as ink without its long
 * horizontal runs, stitched_pieces groups that ink, cut_frame_seams cuts the groups across,
 * split_cores cuts them lengthwise, and read_piece turns what is left into readings. Pieces carry
 * boxes in window coordinates and masks as large as the whole window, so a piece can only be used
 * with the window it was cut from. Lengths come from connector_shape() in staff units and are
 * multiplied by u, the staff unit in pixels.
 */
#include "staff/connectors/connector_strokes.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "staff/connectors/connector_ink.hpp"
#include "staff/connectors/connector_shape.hpp"
#include "staff/connectors/ink_blobs.hpp"
#include "staff/connectors/stroke_waist.hpp"
#include "staff/base/page_ink.hpp"

namespace kyv::staff {
namespace {

using detail::Component;
using detail::find_root;
using detail::floor_count;
using detail::kUnlabelled;
using detail::label_components;
using detail::nearest_count;
using detail::stitch;

// The stitched groups at least a stroke tall, in ascending order of their roots.
std::vector<StrokePiece> stitched_pieces(const InkWindow& w, float u) {
  const ConnectorShape& k = connector_shape();
  std::vector<std::int32_t> labels;
  const std::vector<Component> comps = label_components(w, labels);
  if (comps.empty()) return {};
  std::vector<std::int32_t> parent = stitch(comps, w.rows, k.stitch_gap_units * u);

  const std::vector<std::optional<Component>> groups = detail::group_boxes(comps, parent);
  const float min_height = k.min_stroke_height_units * u;
  // Maps a group's root to its index in pieces. Roots of groups that are too short keep
  // kUnlabelled, which is how the pixel loop below drops their ink.
  std::vector<std::int32_t> piece_of(comps.size(), kUnlabelled);
  std::vector<StrokePiece> pieces;
  for (std::size_t root = 0; root < groups.size(); ++root) {
    if (!groups[root] || static_cast<float>(groups[root]->y1 - groups[root]->y0) < min_height) continue;
    piece_of[root] = static_cast<std::int32_t>(pieces.size());
    const Component& g = *groups[root];
    pieces.push_back(StrokePiece{g.x0, g.x1, g.y0, g.y1, std::vector<std::uint8_t>(w.rows * w.cols, 0)});
  }
  // One pass over the window fills the masks of all pieces: a pixel's label leads to its root, and
  // the root to its piece.
  for (std::size_t p = 0; p < labels.size(); ++p) {
    if (labels[p] == kUnlabelled) continue;
    const std::int32_t which = piece_of[find_root(parent, labels[p])];
    if (which != kUnlabelled) pieces[which].mask[p] = 1;
  }
  return pieces;
}

// A piece's pixels counted and their leftmost column per piece row.
struct RowProfile {
  // Both vectors are indexed from the piece's top row, but left holds window columns. An entry of
  // left is empty exactly when that row's count is 0.
  std::vector<std::size_t> count;
  std::vector<std::optional<std::size_t>> left;
};

RowProfile row_profile(const InkWindow& w, const StrokePiece& p) {
  RowProfile out{std::vector<std::size_t>(p.height(), 0), std::vector<std::optional<std::size_t>>(p.height())};
  for (std::size_t r = 0; r < p.height(); ++r)
    for (std::size_t c = p.x0; c < p.x1; ++c)
      if (p.mask[(p.y0 + r) * w.cols + c]) {
        if (!out.left[r]) out.left[r] = c;
        ++out.count[r];
      }
  return out;
}

// Rows are piece rows, b exclusive. Empty when the range is empty or holds no ink, so callers must
// test the result before using it.
std::optional<std::size_t> leftmost(const RowProfile& prof, std::size_t a, std::size_t b) {
  std::optional<std::size_t> best;
  for (std::size_t r = a; r < b; ++r)
    if (prof.left[r] && (!best || *prof.left[r] < *best)) best = prof.left[r];
  return best;
}

// The rightmost column over piece rows [a, b) of a pixel in no column of `taken`.
std::optional<std::size_t> rightmost_outside(const InkWindow& w, const StrokePiece& p, std::size_t a, std::size_t b,
                                             const std::vector<std::uint8_t>& taken) {
  std::optional<std::size_t> best;
  // Each row is scanned from the right, so its first hit is its rightmost and the break is enough.
  // The test c-- > p.x0 keeps the unsigned column from wrapping when x0 is 0.
  for (std::size_t r = a; r < b; ++r)
    for (std::size_t c = p.x1; c-- > p.x0;)
      if (p.mask[(p.y0 + r) * w.cols + c] && !taken[c - p.x0]) {
        if (!best || c > *best) best = c;
        break;
      }
  return best;
}

// Whether the hairline run [a, b) of the piece is a seam of the system frame.
bool is_frame_seam(const InkWindow& w, const StrokePiece& p, const RowProfile& prof, std::size_t a, std::size_t b,
                   bool any_render, float u) {
  const ConnectorShape& k = connector_shape();
  const std::size_t v = p.height();
  const std::size_t fr = std::max<std::size_t>(1, nearest_count(k.frame_run_units * u));
  // A run that touches the top or bottom of the piece has nothing to part on that side, and a run
  // shorter than fr rows is no seam.
  if (a == 0 || b >= v || b - a < fr) return false;
  const float min_height = k.min_stroke_height_units * u;
  // With any_render, the rows above and below the run must each be at least a stroke tall. They
  // are counted to the ends of the piece, not to a neighbouring seam.
  if (any_render && (static_cast<float>(a) < min_height || static_cast<float>(v - b) < min_height)) return false;
  const std::size_t nb = std::max<std::size_t>(1, nearest_count(k.frame_neighbour_units * u));
  const std::size_t near = std::max<std::size_t>(1, nearest_count(k.cusp_near_units * u));
  const std::optional<std::size_t> run_left = leftmost(prof, a, b);
  const std::optional<std::size_t> above_left = leftmost(prof, a > nb ? a - nb : 0, a);
  const std::optional<std::size_t> below_left = leftmost(prof, b, std::min(v, b + nb));
  if (!run_left || !above_left || !below_left) return false;
  const float reach = k.cusp_reach_units * u;
  // A run that stands out to the left of the ink on both sides is taken for a brace's cusp and not
  // cut. With reach 3, a run starting at column 10 between neighbours starting at 15 and 14 gives
  // 13 < 14, so it is no seam.
  if (static_cast<float>(*run_left) + reach < static_cast<float>(std::min(*above_left, *below_left))) return false;

  // Columns the hairline itself uses are set aside, so that a line running on above and below the
  // run does not hide how the rest of the ink narrows.
  std::vector<std::uint8_t> run_columns(p.width(), 0);
  for (std::size_t r = a; r < b; ++r)
    for (std::size_t c = p.x0; c < p.x1; ++c)
      if (p.mask[(p.y0 + r) * w.cols + c]) run_columns[c - p.x0] = 1;
  // True when the ink beside the hairline ends more than reach further left in the band near the
  // run than in the band beyond it. With reach 3, right edges at 12 near and 16 far give 15 < 16,
  // which narrows. A band without such ink makes it false.
  auto narrows = [&](std::size_t near0, std::size_t near1, std::size_t far0, std::size_t far1) {
    const std::optional<std::size_t> n = rightmost_outside(w, p, near0, near1, run_columns);
    const std::optional<std::size_t> f = rightmost_outside(w, p, far0, far1, run_columns);
    return n && f && static_cast<float>(*n) + reach < static_cast<float>(*f);
  };
  const std::size_t up_near0 = a > near ? a - near : 0;
  const std::size_t up_far0 = up_near0 > nb ? up_near0 - nb : 0;
  const std::size_t down_near1 = std::min(v, b + near);
  const std::size_t down_far1 = std::min(v, down_near1 + nb);
  const bool broken_cusp = narrows(up_near0, a, up_far0, up_near0) && narrows(b, down_near1, down_near1, down_far1);
  // Ink that narrows towards the run from both sides marks a brace worn thin at its cusp, which
  // has to stay whole. Only with any_render, and only when the run is longer than
  // broken_cusp_max_units, is it cut all the same.
  if (!broken_cusp) return true;
  return any_render && static_cast<float>(b - a) > k.broken_cusp_max_units * u;
}

// Parts of a piece taken as its own pieces: the empty ones and those shorter
// than a stroke left out.
void keep_tall(std::vector<StrokePiece>& parts, StrokePiece part, float u) {
  if (!part.empty() && static_cast<float>(part.height()) >= connector_shape().min_stroke_height_units * u)
    parts.push_back(std::move(part));
}

// The piece cut at the system frame's hairline seams; whole when it has none.
std::vector<StrokePiece> cut_frame_seams(const InkWindow& w, StrokePiece piece, bool any_render, float u) {
  const ConnectorShape& k = connector_shape();
  const std::size_t v = piece.height();
  const std::size_t fr = std::max<std::size_t>(1, nearest_count(k.frame_run_units * u));
  std::vector<StrokePiece> whole;
  // Short pieces skip the search: with fr at 5, a piece under 12 rows comes back whole.
  if (v < 2 * fr + 2) {
    whole.push_back(std::move(piece));
    return whole;
  }
  const RowProfile prof = row_profile(w, piece);
  const float hairline = k.hairline_units * u;
  std::vector<std::pair<std::size_t, std::size_t>> seams;
  for (std::size_t r = 0; r < v;) {
    // Rows without ink count as hairline rows too, so a run may mix thin and blank rows. A run
    // that is blank throughout is refused by is_frame_seam, which finds no left edge in it.
    if (static_cast<float>(prof.count[r]) > hairline) {
      ++r;
      continue;
    }
    std::size_t end = r;
    while (end < v && static_cast<float>(prof.count[end]) <= hairline) ++end;
    if (is_frame_seam(w, piece, prof, r, end, any_render, u)) seams.emplace_back(r, end);
    r = end;
  }
  std::vector<StrokePiece> parts;
  std::size_t from = 0;
  // The seam's own rows go into no part, so their ink is dropped. In a piece of 100 rows, a seam
  // [40, 60) leaves rows 0 to 39 and 60 to 99.
  for (const auto& [a, b] : seams) {
    keep_tall(parts, piece_rows(w, piece, piece.y0 + from, piece.y0 + a), u);
    from = b;
  }
  if (!seams.empty()) keep_tall(parts, piece_rows(w, piece, piece.y0 + from, piece.y0 + v), u);
  // piece_rows only copied from the piece, so it is still intact here. It is returned whole when
  // there is no seam, and also when every part was too short to keep.
  if (parts.empty()) parts.push_back(std::move(piece));
  return parts;
}

// A wide piece split between the runs of its heavily inked columns; whole
// when it is narrow or has fewer than two such runs.
std::vector<StrokePiece> split_cores(const InkWindow& w, StrokePiece piece, float u) {
  const ConnectorShape& k = connector_shape();
  std::vector<StrokePiece> whole;
  if (static_cast<float>(piece.width()) < k.wide_stroke_units * u) {
    whole.push_back(std::move(piece));
    return whole;
  }
  std::vector<std::size_t> count(piece.width(), 0);
  for (std::size_t r = piece.y0; r < piece.y1; ++r)
    for (std::size_t c = piece.x0; c < piece.x1; ++c) count[c - piece.x0] += piece.mask[r * w.cols + c];
  // A column belongs to a core when its ink fills at least this share of the piece's height; a
  // faint column between two strokes separates them.
  const float core_least = k.core_column_fraction * static_cast<float>(piece.height());
  std::vector<std::pair<std::size_t, std::size_t>> cores;  // window columns, end exclusive
  for (std::size_t i = 0; i < count.size();) {
    if (static_cast<float>(count[i]) < core_least) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < count.size() && static_cast<float>(count[end]) >= core_least) ++end;
    cores.emplace_back(piece.x0 + i, piece.x0 + end);
    i = end;
  }
  if (cores.size() < 2) {
    whole.push_back(std::move(piece));
    return whole;
  }
  // Each column goes to its nearest core; a tie keeps the earlier core.
  std::vector<std::size_t> owner(piece.width(), 0);
  for (std::size_t c = piece.x0; c < piece.x1; ++c) {
    std::size_t best = 0, best_d = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < cores.size(); ++i) {
      const auto [first, end] = cores[i];
      // Distance is counted to the nearest column inside the core, since end is exclusive. With
      // cores [2, 4) and [9, 11), column 6 lies 3 from both and goes to the first.
      const std::size_t d = c < first ? first - c : (c >= end ? c + 1 - end : 0);
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    owner[c - piece.x0] = best;
  }
  std::vector<StrokePiece> parts;
  for (std::size_t i = 0; i < cores.size(); ++i) {
    StrokePiece part;
    part.mask.assign(piece.mask.size(), 0);
    bool any = false;
    for (std::size_t r = piece.y0; r < piece.y1; ++r)
      for (std::size_t c = piece.x0; c < piece.x1; ++c) {
        if (!piece.mask[r * w.cols + c] || owner[c - piece.x0] != i) continue;
        part.mask[r * w.cols + c] = 1;
        if (!any) {
          // The first pixel found fixes y0 for good because rows are visited downwards. Columns
          // can still grow both ways, so x0 and x1 are updated at every pixel.
          part.x0 = c, part.x1 = c + 1, part.y0 = r, part.y1 = r + 1;
          any = true;
        }
        part.x0 = std::min(part.x0, c);
        part.x1 = std::max(part.x1, c + 1);
        part.y1 = r + 1;
      }
    if (any) keep_tall(parts, std::move(part), u);
  }
  if (parts.empty()) parts.push_back(std::move(piece));
  return parts;
}

// The piece's reading, or, when rows of paper taller than the stitch gap part
// it and one of its parts reads brace, the readings of its parts.
void read_piece(const InkWindow& w, const StrokePiece& piece, bool row_gap, bool lean, float u,
                std::vector<ConnectorStroke>& out) {
  ConnectorStroke whole;
  // The whole piece has to read first: if it does not, nothing is appended, and its parts are not
  // tried.
  if (!read_waist(w, piece, whole, lean, u)) return;
  if (!row_gap) {
    out.push_back(whole);
    return;
  }
  // split_cores takes columns away from a piece, which can open blank rows taller than the stitch
  // gap even where the ink was joined before.
  const float max_gap = connector_shape().stitch_gap_units * u;
  std::vector<std::pair<std::size_t, std::size_t>> parts;  // window rows, end exclusive
  std::size_t start = piece.y0;
  std::optional<std::size_t> last_inked;
  for (std::size_t r = piece.y0; r < piece.y1; ++r) {
    bool inked = false;
    for (std::size_t c = piece.x0; c < piece.x1 && !inked; ++c) inked = piece.mask[r * w.cols + c] != 0;
    if (!inked) continue;
    // Counts the blank rows strictly between two inked ones: with the last ink in row 14 and the
    // next in row 20, the gap is 5. A gap equal to max_gap does not part the piece.
    if (last_inked && static_cast<float>(r - *last_inked - 1) > max_gap) {
      parts.emplace_back(start, *last_inked + 1);
      start = r;
    }
    last_inked = r;
  }
  parts.emplace_back(start, piece.y1);
  if (parts.size() == 1) {
    out.push_back(whole);
    return;
  }
  std::vector<ConnectorStroke> read;
  bool brace = false;
  for (const auto& [first, end] : parts) {
    std::vector<StrokePiece> kept;
    // keep_tall serves as a filter here: kept ends up with one piece, or with none when the part
    // is too short.
    keep_tall(kept, piece_rows(w, piece, first, end), u);
    ConnectorStroke s;
    if (kept.empty() || !read_waist(w, kept.front(), s, lean, u)) continue;
    brace = brace || s.kind == ConnectorKind::brace;
    read.push_back(s);
  }
  // One brace among the parts is enough to replace the whole by its parts, and then the readings
  // of the other kinds go out as well. Otherwise the gap is ignored and the single reading stands.
  if (brace)
    out.insert(out.end(), read.begin(), read.end());
  else
    out.push_back(whole);
}

}  // namespace

// Bounds are page pixels. A grey page, or bounds that enclose no pixel, gives an empty window,
// which the caller has to test for.
InkWindow open_ink_window(const Array3<std::uint8_t>& page, float left, float right, float top, float bottom, float u) {
  InkWindow w;
  if (!detail::colour_page(page)) return w;
  const std::size_t c0 = detail::page_bound(left, page.cols), c1 = detail::page_bound(right, page.cols);
  const std::size_t r0 = detail::page_bound(top, page.rows), r1 = detail::page_bound(bottom, page.rows);
  if (c0 >= c1 || r0 >= r1) return w;
  w.x0 = c0;
  w.y0 = r0;
  w.cols = c1 - c0;
  w.rows = r1 - r0;
  w.ink.assign(w.cols * w.rows, 0);
  for (std::size_t r = 0; r < w.rows; ++r)
    for (std::size_t c = 0; c < w.cols; ++c) w.ink[r * w.cols + c] = detail::connector_ink(page, r0 + r, c0 + c);
  // Staff lines, beams and slurs cross the window as long runs; the crossing
  // of a vertical stroke is short.
  const std::size_t longest = floor_count(connector_shape().horizontal_run_units * u);
  for (std::size_t r = 0; r < w.rows; ++r) {
    std::uint8_t* row = w.ink.data() + r * w.cols;
    for (std::size_t c = 0; c < w.cols;) {
      if (!row[c]) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < w.cols && row[end]) ++end;
      // The run is measured inside the window and erased with whatever stroke pixels lie in it,
      // which leaves gaps in strokes for stitching to bridge. With longest at 12, a run of 12
      // stays and one of 13 goes.
      if (end - c > longest) std::fill(row + c, row + end, std::uint8_t{0});
      c = end;
    }
  }
  return w;
}

// Copies the ink of window rows [first, end), clamped to the piece, and shrinks the box to that
// ink. Without ink there the result is a default StrokePiece, which keep_tall discards; the source
// piece is left unchanged.
StrokePiece piece_rows(const InkWindow& window, const StrokePiece& piece, std::size_t first, std::size_t end) {
  StrokePiece out;
  first = std::max(first, piece.y0);
  end = std::min(end, piece.y1);
  bool any = false;
  std::vector<std::uint8_t> mask;
  for (std::size_t r = first; r < end; ++r)
    for (std::size_t c = piece.x0; c < piece.x1; ++c) {
      const std::size_t p = r * window.cols + c;
      if (!piece.mask[p]) continue;
      if (!any) {
        mask.assign(piece.mask.size(), 0);
        out.x0 = c, out.x1 = c + 1, out.y0 = r;
        any = true;
      }
      mask[p] = 1;
      out.x0 = std::min(out.x0, c);
      out.x1 = std::max(out.x1, c + 1);
      out.y1 = r + 1;
    }
  if (!any) return StrokePiece{};
  out.mask = std::move(mask);
  return out;
}

std::vector<ConnectorStroke> read_box_strokes(const Array3<std::uint8_t>& page, const RotatedBoundingBox& box,
                                              bool any_render, bool row_gap, bool lean, float u) {
  // Written as a negation so that a NaN unit is turned away along with zero and negative ones.
  if (!(u > 0.0f) || !detail::colour_page(page)) return {};
  const ConnectorShape& k = connector_shape();
  const float pad_x = k.pad_x_units * u, pad_y = k.pad_y_units * u;
  const InkWindow w = open_ink_window(page, box.cx - box.width / 2.0f - pad_x, box.cx + box.width / 2.0f + pad_x,
                                      box.cy - box.height / 2.0f - pad_y, box.cy + box.height / 2.0f + pad_y, u);
  if (w.empty()) return {};
  std::vector<ConnectorStroke> strokes;
  // Pieces are moved from step to step, so none may be used after it is passed on. Strokes come
  // out in the order of the pieces, then from top to bottom between seams, then from left to right
  // between cores.
  for (StrokePiece& piece : stitched_pieces(w, u))
    for (StrokePiece& part : cut_frame_seams(w, std::move(piece), any_render, u))
      for (const StrokePiece& core : split_cores(w, std::move(part), u)) read_piece(w, core, row_gap, lean, u, strokes);
  return strokes;
}

}  // namespace kyv::staff
