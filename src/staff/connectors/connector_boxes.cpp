#include "staff/connectors/connector_boxes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "core/rounding.hpp"
#include "geometry/contour_finder.hpp"
#include "image/morphology.hpp"
#include "staff/base/thresholds.hpp"

namespace kyv::staff {
namespace {

float box_top(const RotatedBoundingBox& b) { return b.cy - b.height / 2.0f; }
float box_bottom(const RotatedBoundingBox& b) { return b.cy + b.height / 2.0f; }

bool overlaps(const RotatedBoundingBox& b, const Staff& s) { return box_bottom(b) >= s.min_y && box_top(b) <= s.max_y; }

// Among the staves the box overlaps: the one with the least min_y and the one
// with the greatest max_y, the first of equals; null when it overlaps none.
struct OverlapEnds {
  std::size_t count = 0;
  const Staff* top = nullptr;
  const Staff* bottom = nullptr;
};
OverlapEnds overlap_ends(const RotatedBoundingBox& b, const std::vector<Staff>& staves) {
  OverlapEnds e;
  for (const Staff& s : staves) {
    if (!overlaps(b, s)) continue;
    ++e.count;
    if (!e.top || s.min_y < e.top->min_y) e.top = &s;
    if (!e.bottom || s.max_y > e.bottom->max_y) e.bottom = &s;
  }
  return e;
}

float half_dilation() { return static_cast<float>(staff_consts().brace_dot_dilate_rows) / 2.0f; }

// A box whose ends stand within the slack of its outer lines, from either side.
bool frames_its_system(const RotatedBoundingBox& b, const std::vector<Staff>& staves) {
  const OverlapEnds e = overlap_ends(b, staves);
  if (e.count < 2 || e.top->unit <= 0.0f) return false;
  const float slack = staff_consts().frame_end_slack_units;
  const float u = e.top->unit;
  return std::fabs((e.top->min_y - box_top(b) - half_dilation()) / u) <= slack &&
         std::fabs((box_bottom(b) - e.bottom->max_y - half_dilation()) / u) <= slack;
}

// Boxes standing in one column, found by growing each cluster from its first
// unclustered box until a pass over all boxes adds none.
std::vector<std::vector<std::size_t>> column_clusters(const std::vector<RotatedBoundingBox>& boxes, float reach) {
  std::vector<bool> taken(boxes.size(), false);
  std::vector<std::vector<std::size_t>> clusters;
  for (std::size_t seed = 0; seed < boxes.size(); ++seed) {
    if (taken[seed]) continue;
    taken[seed] = true;
    std::vector<std::size_t> cluster{seed};
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (taken[i]) continue;
        const bool near = std::any_of(cluster.begin(), cluster.end(),
                                      [&](std::size_t k) { return std::fabs(boxes[i].cx - boxes[k].cx) < reach; });
        if (near) {
          taken[i] = true;
          cluster.push_back(i);
          grew = true;
        }
      }
    }
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

// Over more staves than one brace may cover, unless tall_frame is on and the
// box stops at the outer lines of its first and last staff.
bool too_tall_for_a_brace(const RotatedBoundingBox& b, const std::vector<Staff>& staves, bool tall_frame) {
  const StaffThresholds& t = staff_consts();
  if (overlap_ends(b, staves).count <= t.max_staffs_one_brace_may_cover) return false;
  if (!tall_frame) return true;
  const BoxStaffEnds ends = box_staff_ends(b, staves);
  return !(ends.count > 0 && ends.top_units <= t.frame_end_slack_units && ends.bottom_units <= t.frame_end_slack_units);
}

// The strokes in a box's columns c0..c1.
struct StrokeColumns {
  const Array2<std::uint8_t>& strokes;
  std::size_t c0 = 0, c1 = 0;

  std::size_t width() const { return c1 - c0 + 1; }
  bool ink(std::ptrdiff_t r, std::size_t k) const { return strokes.at(static_cast<std::size_t>(r), c0 + k) != 0; }
  // Which columns hold ink in rows first..last.
  std::vector<bool> inked(std::ptrdiff_t first, std::ptrdiff_t last) const {
    std::vector<bool> out(width(), false);
    for (std::ptrdiff_t r = first; r <= last; ++r)
      for (std::size_t k = 0; k < width(); ++k) out[k] = out[k] || ink(r, k);
    return out;
  }
};

struct GapWalk {
  std::vector<bool> rows;  // per row walked, in walk order: it holds strokes that run on
  bool arrives = false;    // they run on into the far staff
};

// A walk over the rows first..last of the gap between two staves (by step:
// +1 down, -1 up), from the near staff, whose inked columns stand reached in
// the row before `first`. A run of ink is reached when it stands within
// connector_cut_step_px columns of ink reached fewer than `gap` empty rows
// back; the walk arrives when the far staff's inked columns, in the row after
// `last`, are reached so too. A stroke is followed through its short breaks,
// those the staff lines left included, but not onto ink that only lies
// beside it in the gap, such as a bracket's hook or a bar number.
GapWalk walk_gap(const StrokeColumns& s, const std::vector<bool>& near, const std::vector<bool>& far,
                 std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t step, float gap) {
  const std::size_t width = s.width();
  const auto reach = static_cast<std::size_t>(staff_consts().connector_cut_step_px);
  std::vector<std::optional<std::ptrdiff_t>> last_reached(width);  // the last row each column was reached in
  for (std::size_t k = 0; k < width; ++k)
    if (near[k]) last_reached[k] = first - step;
  const auto runs_on = [&](std::ptrdiff_t r, std::size_t a, std::size_t b) {
    for (std::size_t k = a > reach ? a - reach : 0; k <= std::min(width - 1, b + reach); ++k)
      if (last_reached[k] && static_cast<float>(std::abs(r - *last_reached[k]) - 1) < gap) return true;
    return false;
  };

  GapWalk walk;
  std::vector<std::size_t> taken;
  for (std::ptrdiff_t r = first;; r += step) {
    taken.clear();
    for (std::size_t a = 0; a < width;) {
      if (!s.ink(r, a)) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b + 1 < width && s.ink(r, b + 1)) ++b;
      if (runs_on(r, a, b))
        for (std::size_t k = a; k <= b; ++k) taken.push_back(k);
      a = b + 1;
    }
    for (std::size_t k : taken) last_reached[k] = r;
    walk.rows.push_back(!taken.empty());
    if (r == last) break;
  }
  for (std::size_t k = 0; k < width && !walk.arrives; ++k) walk.arrives = far[k] && runs_on(last + step, k, k);
  return walk;
}

// How many rows of a walk lead up to the last one its strokes reach, that one
// included; 0 when they reach none.
std::ptrdiff_t rows_reached(const GapWalk& w) {
  return static_cast<std::ptrdiff_t>(w.rows.rend() - std::find(w.rows.rbegin(), w.rows.rend(), true));
}

}  // namespace

BoxesInBand boxes_in_band(const std::vector<RotatedBoundingBox>& boxes, float unit, float min_height, float max_width) {
  BoxesInBand out;
  out.verdicts.reserve(boxes.size());
  for (const RotatedBoundingBox& b : boxes) {
    // Comparisons with NaN are false, so a box without a size is refused.
    const bool keep = b.width <= max_width * unit && b.height >= min_height * unit;
    out.verdicts.push_back(keep ? 1 : 0);
    if (keep) out.kept.push_back(b);
  }
  return out;
}

Array2<std::uint8_t> connector_strokes(const Array2<std::uint8_t>& first, const Array2<std::uint8_t>& second) {
  if (first.rows != second.rows || first.cols != second.cols)
    throw std::invalid_argument("The connector mask needs two masks of one size.");
  Array2<std::uint8_t> diff(first.rows, first.cols, 0);
  for (std::size_t i = 0; i < diff.data.size(); ++i)
    diff.data[i] = first.data[i] > second.data[i] ? static_cast<std::uint8_t>(first.data[i] - second.data[i]) : 0;
  return image::erode(diff, 5, 1);
}

Array2<std::uint8_t> join_connector_strokes(const Array2<std::uint8_t>& strokes) {
  return image::dilate(strokes, static_cast<std::size_t>(staff_consts().brace_dot_dilate_rows), 5);
}

Array2<std::uint8_t> open_connector_mask(const Array2<std::uint8_t>& first, const Array2<std::uint8_t>& second) {
  return join_connector_strokes(connector_strokes(first, second));
}

std::vector<RotatedBoundingBox> cut_bridged_connectors(const std::vector<RotatedBoundingBox>& boxes,
                                                       const Array2<std::uint8_t>& strokes,
                                                       const std::vector<Staff>& staves, bool tall_frame) {
  const StaffThresholds& t = staff_consts();
  std::vector<RotatedBoundingBox> out;
  out.reserve(boxes.size());
  for (const RotatedBoundingBox& b : boxes) {
    std::vector<const Staff*> over;
    for (const Staff& s : staves)
      if (overlaps(b, s)) over.push_back(&s);
    // A box one brace may cover is cut only into pieces of two staves or more
    // each: a brace broken at its cusp stays whole, while two bracketed pairs
    // set closer than the dilation come apart.
    const bool too_tall = too_tall_for_a_brace(b, staves, tall_frame);
    const bool pairs_of_pairs = over.size() >= 4 && over.size() <= t.max_staffs_one_brace_may_cover;
    if (!(too_tall || pairs_of_pairs) || strokes.empty()) {
      out.push_back(b);
      continue;
    }
    std::stable_sort(over.begin(), over.end(), [](const Staff* a, const Staff* c) { return a->min_y < c->min_y; });
    const std::size_t least_piece = too_tall ? 1 : 2;

    const auto clamp_row = [&](float y) {
      return static_cast<std::size_t>(std::clamp(y, 0.0f, static_cast<float>(strokes.rows - 1)));
    };
    const auto clamp_col = [&](float x) {
      return static_cast<std::size_t>(std::clamp(x, 0.0f, static_cast<float>(strokes.cols - 1)));
    };
    const std::size_t c0 = clamp_col(std::floor(b.cx - b.width / 2.0f));
    const std::size_t c1 = clamp_col(std::ceil(b.cx + b.width / 2.0f));
    const StrokeColumns columns{strokes, c0, c1};
    const auto row = [&](float y) { return static_cast<std::ptrdiff_t>(clamp_row(y)); };

    // Rows [first, last) of each piece. A gap is cut where the strokes of the
    // staff above do not run on into the staff below; the piece above ends
    // where its strokes stop, the one below starts where its own do.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t from = clamp_row(std::floor(box_top(b)));
    std::size_t piece_first = 0;  // the first staff of the piece being cut
    for (std::size_t k = 0; k + 1 < over.size(); ++k) {
      if (k + 1 - piece_first < least_piece || over.size() - (k + 1) < least_piece) continue;
      const std::ptrdiff_t top = row(std::floor(over[k]->min_y)), g0 = row(std::ceil(over[k]->max_y) + 1.0f);
      const std::ptrdiff_t g1 = row(std::floor(over[k + 1]->min_y) - 1.0f), bottom = row(std::ceil(over[k + 1]->max_y));
      if (g0 > g1 || g1 >= bottom) continue;
      const float gap = t.connector_cut_gap_units * over[k]->unit;
      const std::vector<bool> above = columns.inked(top, g0 - 1), below = columns.inked(g1 + 1, bottom);
      const GapWalk down = walk_gap(columns, above, below, g0, g1, 1, gap);
      if (down.arrives) continue;
      const GapWalk up = walk_gap(columns, below, above, g1, g0, -1, gap);
      spans.emplace_back(from, static_cast<std::size_t>(g0 + rows_reached(down)));
      from = static_cast<std::size_t>(g1 + 1 - rows_reached(up));
      piece_first = k + 1;
    }
    if (spans.empty()) {
      out.push_back(b);
      continue;
    }
    spans.emplace_back(from, clamp_row(std::ceil(box_bottom(b))) + 1);

    // A piece keeps the dilation at the box's own ends; at a cut it stops at
    // its strokes, so that it does not reach over the gap to the next system.
    const float half = static_cast<float>(t.brace_dot_dilate_rows - 1) / 2.0f;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      std::size_t top = spans[k].second, bottom = 0, left = c1 + 1, right = 0;
      for (std::size_t r = spans[k].first; r < spans[k].second; ++r)
        for (std::size_t c = c0; c <= c1; ++c) {
          if (strokes.at(r, c) == 0) continue;
          top = std::min(top, r);
          bottom = std::max(bottom, r);
          left = std::min(left, c);
          right = std::max(right, c);
        }
      if (top > bottom) continue;
      const float y0 = static_cast<float>(top) - (k == 0 ? half : 0.0f);
      const float y1 = static_cast<float>(bottom + 1) + (k + 1 == spans.size() ? half : 0.0f);
      const float x0 = static_cast<float>(left) - 2.0f;
      const float x1 = static_cast<float>(right + 1) + 2.0f;
      out.push_back(RotatedBoundingBox::create(Point{(x0 + x1) / 2.0f, (y0 + y1) / 2.0f}, {x1 - x0, y1 - y0}, 0.0f));
    }
  }
  return out;
}

std::vector<RotatedBoundingBox> connector_mask_boxes(const Array2<std::uint8_t>& mask) {
  geometry::ContourFinder finder;
  finder.min_area = 1.0f;
  finder.max_area = std::numeric_limits<float>::max();
  finder.max_size = std::pair{100.0f, 0.0f};  // a height of 0 sets no limit
  finder.min_ratio = 0.0f;
  finder.max_ratio = std::numeric_limits<float>::max();
  finder.skip_merging = false;
  return finder.create_rotated_bounding_boxes(mask);
}

std::vector<RotatedBoundingBox> connector_candidate_boxes(const std::vector<RotatedBoundingBox>& boxes,
                                                          const std::vector<Staff>& staves) {
  std::vector<RotatedBoundingBox> kept;
  if (staves.empty()) return kept;
  const float u = staves.front().unit;
  for (const RotatedBoundingBox& b : boxes) {
    if (!(b.height > 2.0f * u && b.width < 3.0f * u)) continue;
    const Staff* nearest = nullptr;
    float best = 0.0f;
    for (const Staff& s : staves) {
      const float d = s.y_distance_to(Point{b.cx, b.cy});
      if (!nearest || d < best) {
        nearest = &s;
        best = d;
      }
    }
    if (4.0f * nearest->unit < b.height) kept.push_back(b);
  }
  return kept;
}

BoxStaffEnds box_staff_ends(const RotatedBoundingBox& box, const std::vector<Staff>& staves) {
  const OverlapEnds e = overlap_ends(box, staves);
  if (!e.top || e.top->unit <= 0.0f) return {};
  const float u = e.top->unit;
  return BoxStaffEnds{e.count, (e.top->min_y - box_top(box) - half_dilation()) / u,
                      (box_bottom(box) - e.bottom->max_y - half_dilation()) / u};
}

std::vector<RotatedBoundingBox> filter_connector_boxes(const std::vector<RotatedBoundingBox>& boxes,
                                                       const std::vector<Staff>& staves, bool tall_frame,
                                                       bool frame_in_run) {
  if (boxes.empty() || staves.empty()) return boxes;
  const StaffThresholds& t = staff_consts();
  const float u = staves.front().unit;
  std::vector<bool> removed(boxes.size(), false);

  for (std::size_t i = 0; i < boxes.size(); ++i) removed[i] = too_tall_for_a_brace(boxes[i], staves, tall_frame);

  for (std::vector<std::size_t> cluster : column_clusters(boxes, t.shadow_column_x_tolerance_units * u)) {
    std::stable_sort(cluster.begin(), cluster.end(),
                     [&](std::size_t a, std::size_t b) { return box_top(boxes[a]) < box_top(boxes[b]); });
    std::size_t run_start = 0;
    for (std::size_t k = 1; k <= cluster.size(); ++k) {
      const bool cut = k == cluster.size() || box_top(boxes[cluster[k]]) - box_bottom(boxes[cluster[k - 1]]) >=
                                                  t.shadow_column_run_gap_units * u;
      if (!cut) continue;
      if (k - run_start >= t.shadow_column_min_boxes)
        for (std::size_t m = run_start; m < k; ++m)
          if (!frame_in_run || !frames_its_system(boxes[cluster[m]], staves)) removed[cluster[m]] = true;
      run_start = k;
    }
  }

  std::vector<RotatedBoundingBox> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (!removed[i]) kept.push_back(boxes[i]);
  return kept;
}

float box_coverage(const Staff& staff, const RotatedBoundingBox& box) {
  const float h = staff.max_y - staff.min_y;
  if (!(h > 0.0f)) return 0.0f;
  const float c = (std::min(staff.max_y, box_bottom(box)) - std::max(staff.min_y, box_top(box))) / h;
  return std::clamp(c, 0.0f, 1.0f);
}

bool box_meets_column(const RotatedBoundingBox& box, const StaffPoint& sample) {
  const BoundingBox column = sample.to_bounding_box();
  return box.cx - box.width / 2.0f <= column.x && column.x <= box.cx + box.width / 2.0f &&
         box_top(box) <= column.y + column.height && column.y <= box_bottom(box);
}

BoxJoinReason box_join_reason(const RotatedBoundingBox& box, const Staff& a, const Staff& b, bool a_has_sample,
                              bool b_has_sample) {
  if (a_has_sample == b_has_sample) return BoxJoinReason::not_one_sample;
  const Staff& n = a_has_sample ? a : b;
  const Staff& o = a_has_sample ? b : a;
  const StaffThresholds& t = staff_consts();
  if (box.cx >= o.min_x) return BoxJoinReason::not_left_of_other;
  if (box.cx > n.min_x + t.connector_left_margin_units * n.unit) return BoxJoinReason::beyond_margin;
  if (box_coverage(o, box) < t.connector_min_staff_reach) return BoxJoinReason::too_little_reach;
  return BoxJoinReason::passes;
}

bool box_joins_staves(const RotatedBoundingBox& box, const Staff& a, const Staff& b) {
  const StaffPoint* sa = a.get_at(box.cx);
  const StaffPoint* sb = b.get_at(box.cx);
  if (box_join_reason(box, a, b, sa != nullptr, sb != nullptr) != BoxJoinReason::passes) return false;
  const Staff& n = sa ? a : b;
  RotatedBoundingBox widened = box;
  widened.width += 2.0f * static_cast<float>(round_i32(2.0 * n.unit));
  return box_meets_column(widened, sa ? *sa : *sb);
}

}  // namespace kyv::staff
