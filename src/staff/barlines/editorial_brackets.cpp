/*
 * Finds uprights that span two neighbouring staves and hook outwards at both ends, and notes their
 * x on those staves. Bar-line boxes are grouped into columns, and a column whose boxes cover
 * enough of either staff of a pair is looked up in a page mask freed of long horizontal runs.
 * serif_at isolates the stroke there and turns it into rows, which measure_serif reduces to one
 * hook length in units. The mask is built once and shared by the systems, while the other
 * distances scale with each system's own unit.
 */
#include "staff/barlines/editorial_brackets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/median.hpp"
#include "staff/connectors/connector_ink.hpp"
#include "staff/connectors/ink_blobs.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

// The page's ink with every long horizontal run cleared, so that staff lines
// do not join the uprights.
std::vector<std::uint8_t> upright_mask(const Array3<std::uint8_t>& page, float ink_threshold, std::size_t longest) {
  std::vector<std::uint8_t> mask(page.rows * page.cols, 0);
  for (std::size_t r = 0; r < page.rows; ++r) {
    std::uint8_t* row = &mask[r * page.cols];
    for (std::size_t c = 0; c < page.cols; ++c) row[c] = detail::luminance(page, r, c) < ink_threshold ? 1 : 0;
    for (std::size_t c = 0; c < page.cols;) {
      if (!row[c]) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < page.cols && row[end]) ++end;
      // The whole run goes, including the pixels where an upright crosses a staff line. This cuts
      // uprights into pieces, which serif_at joins again through its stitch gap.
      if (end - c > longest) std::fill(row + c, row + end, 0);
      c = end;
    }
  }
  return mask;
}

// A float window bound as a pixel index held to [0, extent].
std::size_t window_bound(float v, std::size_t extent) {
  // The negated test also sends NaN to 0.
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  // The comparison is made in double before the cast, so a value too large for size_t, or
  // infinity, becomes extent instead of overflowing.
  return r >= static_cast<double>(extent) ? extent : static_cast<std::size_t>(r);
}

// One five-line group at some x, with the index of the staff it belongs to. Two spans may share an
// index.
struct StaffSpan {
  Span span;
  std::size_t staff = 0;
};

// Null for a staff without samples. Of two equally near samples the earlier one stays.
const StaffPoint* nearest_sample(const Staff& s, float x) {
  const StaffPoint* best = nullptr;
  for (const StaffPoint& p : s.samples)
    if (!best || std::fabs(p.x - x) < std::fabs(best->x - x)) best = &p;
  return best;
}

std::vector<StaffSpan> spans_at(const MultiStaff& system, float x) {
  std::vector<StaffSpan> spans;
  for (std::size_t i = 0; i < system.staves.size(); ++i) {
    const StaffPoint* p = nearest_sample(system.staves[i], x);
    if (!p) continue;
    // The line positions are read in fives, from the first line to the fifth. Ten values give two
    // spans of the same staff (k = 0 and 5), and fewer than five give none. A group whose fifth
    // line is not below its first is dropped.
    for (std::size_t k = 0; k + 4 < p->ys.size(); k += 5)
      if (p->ys[k + 4] > p->ys[k]) spans.push_back({{p->ys[k], p->ys[k + 4]}, i});
  }
  return spans;
}

// Bar-line boxes standing at about the same x: their mean x and the rows each one covers.
struct Column {
  float x = 0.0f;
  std::vector<Span> spans;
};

// The chosen group of ink pieces. root is its index in the groups and the value that find_root
// gives for its labels; box is in window coordinates.
struct Stroke {
  std::int32_t root = 0;
  detail::Component box;
};

// The serif measured between spans u and l at the column, or none when the
// pair cannot be measured.
std::optional<float> serif_at(const std::vector<std::uint8_t>& mask, const Array3<std::uint8_t>& page, float x,
                              const Span& u, const Span& l, float unit) {
  const EditorialBracketThresholds& k = editorial_bracket_consts();
  InkWindow w;
  w.x0 = window_bound(x - k.pad_x_units * unit, page.cols);
  // The added 1 makes the bound exclusive, so the last padded column is still inside the window;
  // y1 works the same way.
  const std::size_t x1 = window_bound(x + k.pad_x_units * unit + 1.0f, page.cols);
  w.y0 = window_bound(u.top - k.pad_y_units * unit, page.rows);
  const std::size_t y1 = window_bound(l.bottom + k.pad_y_units * unit + 1.0f, page.rows);
  if (x1 <= w.x0 || y1 <= w.y0) return std::nullopt;
  w.cols = x1 - w.x0;
  w.rows = y1 - w.y0;
  w.ink.resize(w.cols * w.rows);
  for (std::size_t r = 0; r < w.rows; ++r)
    std::copy_n(&mask[(w.y0 + r) * page.cols + w.x0], w.cols, &w.ink[r * w.cols]);

  std::vector<std::int32_t> labels;
  const std::vector<detail::Component> pieces = detail::label_components(w, labels);
  if (pieces.empty()) return std::nullopt;
  std::vector<std::int32_t> parent = detail::stitch(pieces, w.rows, k.stitch_gap_units * unit);
  const std::vector<std::optional<detail::Component>> groups = detail::group_boxes(pieces, parent);

  // Both reaches are in window rows. The stroke must start no lower than the slack under the upper
  // staff's top and end no higher than the slack above the lower staff's bottom.
  const float top_reach = u.top + k.pair_slack_units * unit - static_cast<float>(w.y0);
  const float bottom_reach = l.bottom - k.pair_slack_units * unit - static_cast<float>(w.y0);
  std::optional<Stroke> stroke;
  for (std::size_t root = 0; root < groups.size(); ++root) {
    if (!groups[root]) continue;
    const detail::Component& g = *groups[root];
    // g.x1 is exclusive, so x may lie one pixel outside the group's ink on either side.
    const float left = static_cast<float>(w.x0 + g.x0) - 1.0f, right = static_cast<float>(w.x0 + g.x1);
    if (x < left || x > right) continue;
    if (static_cast<float>(g.y0) > top_reach || static_cast<float>(g.y1) < bottom_reach) continue;
    // A group touching the window's first or last row may run on beyond it, so its true end is not
    // visible and its hook cannot be measured. This drops lines that carry on past the pair.
    if (g.y0 == 0 || g.y1 >= w.rows) continue;
    // The tallest group wins, and the first one among equals.
    if (!stroke || g.y1 - g.y0 > stroke->box.y1 - stroke->box.y0) stroke = Stroke{static_cast<std::int32_t>(root), g};
  }
  if (!stroke) return std::nullopt;

  std::vector<StrokeRow> rows;
  for (std::size_t r = stroke->box.y0; r < stroke->box.y1; ++r) {
    StrokeRow row;
    bool any = false;
    for (std::size_t c = stroke->box.x0; c < stroke->box.x1; ++c) {
      const std::int32_t label = labels[r * w.cols + c];
      // The box can also hold ink of other groups, so each pixel's label is traced to its root
      // before it counts.
      if (label == detail::kUnlabelled || detail::find_root(parent, label) != stroke->root) continue;
      const auto col = static_cast<long long>(w.x0) + static_cast<long long>(c);
      if (!any) row.left = col;
      row.right = col;
      any = true;
    }
    if (any) row.width = row.right - row.left + 1;
    // Rows without ink are kept too, because measure_serif relies on index i being the i-th row of
    // the stroke.
    rows.push_back(row);
  }
  const auto y0 = static_cast<long long>(stroke->box.y0);
  // Both limits are counted from the stroke's first row and leave out the margin row itself. With
  // u.top 100, a margin of 5 pixels, w.y0 60 and y0 10, top_end is 35 - 10 = 25, so rows 0 to 24
  // stand for page rows 70 to 94.
  const long long top_end =
      static_cast<long long>(std::floor(u.top - k.band_margin_units * unit - static_cast<float>(w.y0))) - y0;
  const long long bottom_begin =
      static_cast<long long>(std::ceil(l.bottom + k.band_margin_units * unit - static_cast<float>(w.y0))) - y0 + 1;
  return measure_serif(rows, top_end, bottom_begin, unit);
}

}  // namespace

std::optional<float> measure_serif(const std::vector<StrokeRow>& rows, long long top_end, long long bottom_begin,
                                   float unit) {
  const EditorialBracketThresholds& k = editorial_bracket_consts();
  const auto h = static_cast<long long>(rows.size());
  const auto first = static_cast<long long>(std::floor(static_cast<float>(h) * k.body_from));
  const long long last = std::min(h - 1, static_cast<long long>(std::floor(static_cast<float>(h) * k.body_to)));
  // This also catches an empty stroke: h is 0, last is -1, and no row is indexed.
  if (last <= first) return std::nullopt;
  std::vector<double> widths, lefts, rights;
  for (long long i = first; i <= last; ++i) {
    const StrokeRow& r = rows[static_cast<std::size_t>(i)];
    widths.push_back(static_cast<double>(r.width));
    lefts.push_back(static_cast<double>(r.left));
    rights.push_back(static_cast<double>(r.right));
  }
  for (std::vector<double>* v : {&widths, &lefts, &rights}) std::sort(v->begin(), v->end());
  // Medians over the middle rows describe the body, so a few rows widened by a crossing line
  // hardly shift them.
  const double width = middle_median(widths), left = middle_median(lefts), right = middle_median(rights);

  struct End {
    bool any = false, reached = false;
    double width = 0.0, left_reach = 0.0, right_reach = 0.0;
  };
  // A row without ink widens nothing and reaches nowhere.
  auto end_of = [&](long long from, long long to) {
    End e;
    // The limits may fall outside the stroke. They are clamped here, and an empty range leaves any
    // false.
    for (long long i = std::max(from, 0LL); i < std::min(to, h); ++i) {
      const StrokeRow& r = rows[static_cast<std::size_t>(i)];
      e.any = true;
      e.width = std::max(e.width, static_cast<double>(r.width));
      if (r.width == 0) continue;
      const double lr = left - static_cast<double>(r.left), rr = static_cast<double>(r.right) - right;
      // The first inked row replaces the initial 0, so an end that falls short of the body's edge
      // keeps its negative reach.
      e.left_reach = e.reached ? std::max(e.left_reach, lr) : lr;
      e.right_reach = e.reached ? std::max(e.right_reach, rr) : rr;
      e.reached = true;
    }
    return e;
  };
  const End top = end_of(0, top_end), bottom = end_of(bottom_begin, h);
  if (!top.any || !bottom.any) return 0.0f;
  // The weaker end decides. With a body 4 wide, ends 12 and 10 wide and a unit of 10, widen is (10
  // - 4) / 10 = 0.6.
  const double widen = (std::min(top.width, bottom.width) - width) / unit;
  // Both ends must reach out to the same side. A stroke whose top goes 8 to the left and whose
  // bottom goes 8 to the right has a minimum of 0 on each side, so its hook is 0.
  const double hook =
      std::max(std::min(top.left_reach, bottom.left_reach), std::min(top.right_reach, bottom.right_reach)) / unit;
  // Reach alone is not enough: a leaning stroke shifts sideways at its ends without growing wider,
  // and widen then holds the result down.
  return static_cast<float>(std::min(hook, widen));
}

void find_editorial_brackets(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                             const Array3<std::uint8_t>* page, const StaffSwitches& switches) {
  if (!page || !detail::colour_page(*page)) return;
  if (std::none_of(systems.begin(), systems.end(), [](const MultiStaff& s) { return s.staves.size() > 1; })) return;
  const EditorialBracketThresholds& k = editorial_bracket_consts();
  const PrintedBarlineThresholds& pk = printed_barline_consts();
  // One mask serves the whole page, so the run limit follows the largest unit, and at least 1.
  float page_unit = 1.0f;
  for (const MultiStaff& s : systems) page_unit = std::max(page_unit, system_unit(s));
  const std::vector<std::uint8_t> mask =
      upright_mask(*page, k.ink_threshold, detail::floor_count(k.horizontal_run_units * page_unit));

  for (MultiStaff& system : systems) {
    if (system.staves.size() < 2) continue;
    const float unit = system_unit(system);
    float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
    float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
    for (const Staff& s : system.staves) {
      left = std::min(left, s.min_x);
      right = std::max(right, s.max_x);
      top = std::min(top, s.min_y);
      bottom = std::max(bottom, s.max_y);
    }
    struct Kept {
      float x;
      Span span;
    };
    std::vector<Kept> kept;
    for (const RotatedBoundingBox& b : boxes) {
      const geometry::Range y = b.y_range();
      if (y.high >= top - 2.0f * unit && y.low <= bottom + 2.0f * unit) kept.push_back({b.cx, {y.low, y.high}});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.x < b.x; });
    std::vector<Column> columns;
    double sum = 0.0;
    for (const Kept& b : kept) {
      // The sorted order means that only the last column can take the box, and sum belongs to that
      // column. With a unit of 10, boxes at 100, 108 and 113 form one column: the mean goes to
      // 104, and 113 is 9 away from it.
      if (!columns.empty() && std::fabs(b.x - columns.back().x) <= unit) {
        columns.back().spans.push_back(b.span);
        sum += b.x;
        columns.back().x = static_cast<float>(sum / static_cast<double>(columns.back().spans.size()));
      } else {
        columns.push_back({b.x, {b.span}});
        sum = b.x;
      }
    }

    std::vector<std::pair<std::size_t, float>> recorded;
    for (const Column& col : columns) {
      const float x = col.x;
      if (x < left + pk.edge_units * unit || x > right - pk.edge_units * unit) continue;
      const std::vector<StaffSpan> spans = spans_at(system, x);
      for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        const StaffSpan& u = spans[i];
        const StaffSpan& l = spans[i + 1];
        auto share = [&](const Span& s) {
          return covered_length(col.spans, s.top, s.bottom) / std::max(s.bottom - s.top, 1.0f);
        };
        // Boxes covering one staff of the pair are enough to go on, since the ink decides whether
        // the stroke spans both.
        if (!(share(u.span) >= pk.staff_span_frac || share(l.span) >= pk.staff_span_frac)) continue;
        const std::optional<float> serif = serif_at(mask, *page, x, u.span, l.span, unit);
        if (!serif) continue;
        if (switches.editorial_bracket_debug)
          std::fprintf(stderr, "editorial_bracket: x=%.1f staffs=%zu,%zu serif=%.2f need=%.2f unit=%.2f\n",
                       static_cast<double>(x), u.staff, l.staff, static_cast<double>(*serif),
                       static_cast<double>(k.serif_units), static_cast<double>(unit));
        if (*serif >= k.serif_units) {
          recorded.emplace_back(u.staff, x);
          // Two spans of one staff record the column once for this pair.
          if (l.staff != u.staff) recorded.emplace_back(l.staff, x);
        }
      }
    }
    // The columns are appended to what the staff already holds, so a second call would add them
    // again. A staff that passes with both neighbours gets the same x twice.
    for (const auto& [staff, x] : recorded) system.staves[staff].editorial_bracket_xs.push_back(x);
  }
}

}  // namespace kyv::staff
