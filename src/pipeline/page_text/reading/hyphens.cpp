/*
 * Finds hyphens and extender strokes in ink masks by the size and position of their connected
 * components, and works out how far to the right of a text box to look for them. Components are
 * sorted into dashes and letters by shape, with limits scaled by the unit u, and a dash counts
 * only if its neighbours, gaps and height fit. The box functions yield column limits from
 * rectangles alone, while the mask functions yield spans in the mask's own columns. No state is
 * kept between calls; crop_baseline supplies the edge rule in find_hyphen_ccs, and dash_in_look
 * takes its baseline from the caller.
 */
#include "pipeline/page_text/reading/hyphens.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "core/rounding.hpp"
#include "image/components.hpp"

namespace kyv::pipeline::page_text {

using image::connected_components;
using image::MaskComponent;
namespace {

// One past the last column, whereas bottom_of gives the last row itself; gap and edge tests depend
// on this difference.
std::int32_t right_of(const MaskComponent& c) { return c.x + c.width; }
std::int32_t bottom_of(const MaskComponent& c) { return c.y + c.height - 1; }

// With u = 20 a dash is 4.4 to 20 wide, at most 8 high and at least 1.4 times as wide as high,
// with its middle between 25% and 80% of the mask's height.
bool dash_shaped(const MaskComponent& c, std::size_t rows, double u) {
  const double w = c.width, h = c.height;
  const double mid = c.y + h / 2.0;
  return w >= 0.22 * u && w <= u && h <= std::max(0.4 * u, 3.0) && w >= 1.4 * std::max(h, 1.0) && c.area >= 4 &&
         mid >= 0.25 * static_cast<double>(rows) && mid <= 0.8 * static_cast<double>(rows);
}

// A component may be neither dash nor letter; such a speck cannot bound a gap, but with an area of
// 4 or more it still spoils a clean one.
bool letter_shaped(const MaskComponent& c, std::size_t rows, double u) {
  return !dash_shaped(c, rows, u) && (c.height >= 0.4 * u || c.width >= 0.45 * u);
}

bool too_small(const Array2<std::uint8_t>& mask) { return mask.rows <= 4 || mask.cols <= 7; }

// The box kinds a centred look crosses: a dash's own small box.
bool dash_sized(const BoxRect& p, bool padded, double u) {
  const double w = p.x1 - p.x0, h = p.y1 - p.y0;
  if (h > 2.0 * u) return false;
  if (w <= 1.5 * u) return true;
  return padded && w <= 2.5 * u;
}

// The comparisons are strict, so boxes that only touch at an edge are on different rows.
bool on_one_row(const BoxRect& a, const BoxRect& b) { return a.y0 < b.y1 && b.y0 < a.y1; }

}  // namespace

std::optional<std::int32_t> crop_baseline(const Array2<std::uint8_t>& mask, double u) {
  if (mask.rows == 0 || mask.cols == 0) return std::nullopt;
  std::vector<std::int32_t> bottoms;
  for (const MaskComponent& c : connected_components(mask))
    if (c.height >= 0.4 * u) bottoms.push_back(bottom_of(c));
  return lower_median(std::move(bottoms));
}

std::vector<ColumnSpan> find_hyphen_ccs(const Array2<std::uint8_t>& mask, bool hyphen_wide, bool hyphen_at_edge,
                                        double u) {
  if (too_small(mask)) return {};
  const std::vector<MaskComponent> all = connected_components(mask);
  std::vector<MaskComponent> ink, dashes, letters;
  for (const MaskComponent& c : all) {
    if (c.area >= 4) ink.push_back(c);
    if (dash_shaped(c, mask.rows, u))
      dashes.push_back(c);
    else if (letter_shaped(c, mask.rows, u))
      letters.push_back(c);
  }
  // Rows grow downwards: with u = 20 and a baseline at row 30 the line is 25, and an edge dash
  // whose last row is 25 or more is refused as lying on the baseline.
  std::optional<double> edge_line;
  if (hyphen_at_edge)
    if (const auto b = crop_baseline(mask, u)) edge_line = *b - std::max(0.25 * u, 1.0);

  std::vector<ColumnSpan> out;
  for (const MaskComponent& d : dashes) {
    const std::int32_t d_right = right_of(d);
    const MaskComponent* left = nullptr;   // the left letter reaching furthest right
    const MaskComponent* right = nullptr;  // the right letter starting furthest left
    for (const MaskComponent& l : letters) {
      // One column of overlap is tolerated on either side, so a letter just touching the dash's
      // columns still counts as its neighbour.
      if (right_of(l) <= d.x + 1 && (!left || right_of(l) > right_of(*left))) left = &l;
      if (l.x >= d_right - 1 && (!right || l.x < right->x)) right = &l;
    }
    const bool tall_enough_left = left && left->height >= 1.6 * d.height;
    bool hyphen = false;
    if (right) {
      if (!left) continue;
      const double left_gap = d.x - right_of(*left), right_gap = right->x - d_right;
      const double g = std::max(left_gap, right_gap);
      bool clean = true;
      for (const MaskComponent& c : ink) {
        // The dash is itself in the ink list and must not count as dirt in its own gap.
        if (c.x == d.x && c.width == d.width) continue;
        if ((c.x < d.x && right_of(c) > right_of(*left)) || (right_of(c) > d_right && c.x < right->x)) {
          clean = false;
          break;
        }
      }
      const bool near = g <= 2.0 * u;
      // With u = 20 a larger gap of 50 fails the near limit of 40 but passes here, provided the
      // dash is at least 10 wide, both gaps are at least 10 and no other ink lies between.
      const bool wide =
          clean && hyphen_wide && g <= 3.0 * u && d.width >= 0.5 * u && std::min(left_gap, right_gap) >= 0.5 * u;
      hyphen = (near || wide) && tall_enough_left && right->height >= 1.6 * d.height;
    } else {
      if (!hyphen_at_edge) continue;
      // Unlike left, this skips letters too low to pass the height test, so a low piece beside the
      // dash does not hide a tall letter further back.
      const MaskComponent* p = nullptr;
      for (const MaskComponent& l : letters)
        if (right_of(l) <= d.x + 1 && l.height >= 1.6 * d.height && (!p || right_of(l) > right_of(*p))) p = &l;
      if (!p) continue;
      const bool over_letter = std::any_of(letters.begin(), letters.end(),
                                           [&](const MaskComponent& l) { return l.x < d_right && right_of(l) > d.x; });
      const double gap = d.x - right_of(*p);
      const double margin = static_cast<double>(mask.cols) - d_right;
      const bool on_baseline = edge_line && bottom_of(d) >= *edge_line;
      hyphen = !over_letter && std::max(gap, margin) <= 2.0 * u && !on_baseline;
    }
    if (hyphen) out.emplace_back(d.x, d_right);
  }
  return out;
}

std::vector<StubRect> extender_stubs(const Array2<std::uint8_t>& mask, double u) {
  if (too_small(mask)) return {};
  const std::vector<MaskComponent> all = connected_components(mask);
  std::vector<StubRect> out;
  const auto cols = static_cast<std::int32_t>(mask.cols);
  for (const MaskComponent& s : all) {
    // A stub must be thin, at least 0.4 u wide and end within three columns of the right edge,
    // where the crop may have cut it off.
    if (s.height > std::max(0.2 * u, 2.0) || s.width < 0.4 * u || right_of(s) < cols - 3) continue;
    const MaskComponent* before = nullptr;
    for (const MaskComponent& c : all)
      if (c.height >= 0.4 * u && right_of(c) <= s.x + 1 && (!before || right_of(c) > right_of(*before))) before = &c;
    // Rows grow downwards, so the stub must start no higher than the last row of the nearest tall
    // piece before it; this keeps out dashes at mid height.
    if (before && s.y >= bottom_of(*before)) out.push_back({s.x, s.y, right_of(s), s.y + s.height});
  }
  return out;
}

std::int32_t tail_look_end(const std::vector<BoxRect>& boxes, std::size_t i, double u) {
  const BoxRect& q = boxes.at(i);
  double end = q.x1 + 6.0 * u;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    const BoxRect& p = boxes[j];
    if (j != i && on_one_row(p, q) && p.x0 >= q.x1 - 1) end = std::min(end, p.x0);
  }
  return trunc_i32(end);
}

// With u = 10 and a right edge at 100, a next box at 250 ends the window there; one at 400 leaves
// the end at 300 but is still reported as next. If a neighbour starts inside this box and runs
// past it, the end is at most 160 and next stays unset.
LookWindow centred_look_window(const std::vector<BoxRect>& boxes, std::size_t i, bool hyphen_box_padded, double u) {
  const BoxRect& q = boxes.at(i);
  const double reach = q.x1 + 6.0 * u;
  bool overlapped = false;
  std::optional<double> next;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    const BoxRect& p = boxes[j];
    if (j == i || !on_one_row(p, q) || dash_sized(p, hyphen_box_padded, u)) continue;
    if (p.x0 < q.x1 - 1) {
      if (p.x1 > q.x1 + 1 && p.x0 > q.x0) overlapped = true;
    } else if (!next || p.x0 < *next) {
      next = p.x0;
    }
  }
  LookWindow w;
  w.reach = trunc_i32(reach);
  w.start = trunc_i32(q.x1);
  if (overlapped) {
    w.end = trunc_i32(next ? std::min(reach, *next) : reach);
  } else {
    w.end = trunc_i32(next ? std::min(q.x1 + 20.0 * u, *next) : reach);
    if (next) w.next = trunc_i32(*next);
  }
  return w;
}

// A column counts only if it is inked in every row, and runs wider than half a unit (at least 2
// columns) are left out as too thick for a bar line. A mask without rows would make every column
// full; dash_in_look turns such masks away before calling.
std::vector<std::int32_t> bar_line_columns(const Array2<std::uint8_t>& mask, double u) {
  std::vector<bool> full(mask.cols, true);
  for (std::size_t r = 0; r < mask.rows; ++r)
    for (std::size_t c = 0; c < mask.cols; ++c)
      if (mask.at(r, c) == 0) full[c] = false;
  const double widest = std::max(0.5 * u, 2.0);
  std::vector<std::int32_t> out;
  for (std::size_t c = 0; c < mask.cols;) {
    if (!full[c]) {
      ++c;
      continue;
    }
    std::size_t end = c;
    while (end < mask.cols && full[end]) ++end;
    if (static_cast<double>(end - c) <= widest)
      for (std::size_t x = c; x < end; ++x) out.push_back(static_cast<std::int32_t>(x));
    c = end;
  }
  return out;
}

std::optional<ColumnSpan> dash_in_look(const Array2<std::uint8_t>& mask, std::optional<std::int32_t> baseline,
                                       bool lift_bar_lines, double u) {
  if (mask.rows < 5 || mask.cols == 0) return std::nullopt;
  Array2<std::uint8_t> lifted;
  const Array2<std::uint8_t>* m = &mask;
  if (lift_bar_lines) {
    const std::vector<std::int32_t> bars = bar_line_columns(mask, u);
    if (!bars.empty()) {
      // Bars are cleared in a copy, as the caller's mask is const. A dash touching a bar would
      // otherwise join a component that reaches the mask's edges and be skipped with it.
      lifted = mask;
      for (std::int32_t c : bars)
        for (std::size_t r = 0; r < lifted.rows; ++r) lifted.at(r, static_cast<std::size_t>(c)) = 0;
      m = &lifted;
    }
  }
  const auto rows = static_cast<std::int32_t>(m->rows);
  const MaskComponent* first = nullptr;
  const std::vector<MaskComponent> all = connected_components(*m);
  for (const MaskComponent& c : all) {
    // Pieces touching the top, bottom or left edge may be parts of something cut off, so they
    // neither count as the dash nor block one.
    if (c.y == 0 || c.y + c.height >= rows || c.x == 0) continue;
    if (!dash_shaped(c, m->rows, u) && !letter_shaped(c, m->rows, u)) continue;
    if (!first || c.x < first->x) first = &c;
  }
  // The leftmost remaining piece decides: a letter standing before a dash means no dash is
  // reported.
  if (!first || !dash_shaped(*first, m->rows, u)) return std::nullopt;
  if (baseline && !(first->y + first->height < *baseline)) return std::nullopt;
  return ColumnSpan{first->x, right_of(*first)};
}

}  // namespace kyv::pipeline::page_text
