/*
 * Turns the ink between neighbouring staves into wedge start and stop marks in the score. Each gap
 * is cut out as a binary matrix, its connected shapes are classified by how many strokes they show
 * at either end, and the survivors are mapped back to page columns. Both ends of a hairpin are
 * then matched to a measure and a time offset, using note columns where they agree with the
 * score's onsets and proportional distance otherwise. Writing comes last, because the wedge
 * numbers depend on all the hairpins of the page that could be placed.
 */
#include "pipeline/page_text/marks/hairpins.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "image/components.hpp"
#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "score/directions.hpp"
#include "score/document.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {

using image::connected_components;
using image::Connectivity;
using image::MaskComponent;

namespace mx = score::musicxml_model;

namespace {

// Negative values and NaN become 0, since converting them to an unsigned type is undefined.
std::size_t truncated(double v) { return v > 0.0 ? static_cast<std::size_t>(v) : 0; }

// The mean stroke count of the counted columns in [a, b] of the box.
std::pair<double, bool> mean_strokes(const std::vector<std::int64_t>& strokes, std::int64_t x_min, std::int64_t a,
                                     std::int64_t b) {
  // Columns without ink are left out of the mean, so strokes 2, 0, 1 average 1.5. The flag tells
  // an empty range from a real mean.
  double sum = 0.0;
  std::size_t n = 0;
  for (std::int64_t x = std::max(a, x_min); x <= b && x - x_min < static_cast<std::int64_t>(strokes.size()); ++x)
    if (strokes[static_cast<std::size_t>(x - x_min)] > 0) {
      sum += static_cast<double>(strokes[static_cast<std::size_t>(x - x_min)]);
      ++n;
    }
  return {n ? sum / static_cast<double>(n) : 0.0, n > 0};
}

}  // namespace

std::vector<StaffLines> staff_lines(const PageShape& shape) {
  std::vector<StaffLines> out;
  if (!shape.staff_records) return out;
  std::vector<std::pair<double, StaffLines>> by_top;
  for (const staff::Staff& s : *shape.staff_records) {
    StaffLines lines;
    for (const staff::StaffPoint& p : s.samples) {
      // The first and last heights of a sample are taken as the top and bottom line, with the
      // exact heights preferred. A sample with neither adds no point, so a staff can end up with
      // empty polylines, for which polyline_height gives none.
      if (!p.exact_ys.empty()) {
        lines.top.emplace_back(p.x, p.exact_ys.front());
        lines.bottom.emplace_back(p.x, p.exact_ys.back());
      } else if (!p.ys.empty()) {
        lines.top.emplace_back(p.x, p.ys.front());
        lines.bottom.emplace_back(p.x, p.ys.back());
      }
    }
    std::sort(lines.top.begin(), lines.top.end());
    std::sort(lines.bottom.begin(), lines.bottom.end());
    by_top.emplace_back(staff_geom(s).top, std::move(lines));
  }
  std::stable_sort(by_top.begin(), by_top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Lines are matched to shape.staffs by rank from the top down, so differing counts would pair
  // them with the wrong staves. The empty result makes read_hairpins use the flat staff edges.
  if (by_top.size() != shape.staffs.size()) return out;
  for (auto& [top, lines] : by_top) out.push_back(std::move(lines));
  return out;
}

std::optional<double> polyline_height(const Polyline& line, double x) {
  if (line.empty()) return std::nullopt;
  // Left of the first point and right of the last the height stays flat; between points it is
  // interpolated, so (10,100) and (20,104) give 102 at x 15.
  if (x <= line.front().first) return line.front().second;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i].first < x) continue;
    const auto [x0, y0] = line[i - 1];
    const auto [x1, y1] = line[i];
    return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
  }
  return line.back().second;
}

std::vector<HairpinComponent> hairpin_components(const std::vector<std::uint8_t>& ink, std::size_t width,
                                                 std::size_t height, bool two, double unit) {
  const HairpinThresholds& t = hairpin_thresholds();
  std::vector<HairpinComponent> out;
  if (width == 0 || height == 0 || ink.size() < width * height) return out;
  std::vector<std::int32_t> labels;
  // Eight-way connectivity keeps a thin slanted stroke whole where its pixels touch only at
  // corners. Background pixels carry a negative label and are skipped below.
  const std::vector<MaskComponent> components = connected_components(ink, height, width, Connectivity::eight, &labels);
  std::vector<std::vector<std::size_t>> pixels_of(components.size());
  for (std::size_t p = 0; p < labels.size(); ++p)
    if (labels[p] >= 0) pixels_of[static_cast<std::size_t>(labels[p])].push_back(p);
  for (std::size_t k = 0; k < components.size(); ++k) {
    const MaskComponent& m = components[k];
    const std::vector<std::size_t>& pixels = pixels_of[k];
    const std::int64_t x_min = m.x, x_max = m.x + m.width - 1, y_min = m.y, y_max = m.y + m.height - 1;
    const double length = static_cast<double>(x_max - x_min), opening = static_cast<double>(y_max - y_min);
    // Shapes too short or too tall for the staff unit are dropped before the costlier stroke
    // count.
    if (t.min_len * unit > length || t.max_open * unit < opening) continue;
    std::vector<std::vector<std::int64_t>> ys(static_cast<std::size_t>(x_max - x_min + 1));
    for (const std::size_t p : pixels)
      ys[static_cast<std::size_t>(static_cast<std::int64_t>(p % width) - x_min)].push_back(
          static_cast<std::int64_t>(p / width));
    std::vector<std::int64_t> strokes(ys.size(), 0);
    for (std::size_t i = 0; i < ys.size(); ++i) {
      if (ys[i].empty()) continue;
      std::sort(ys[i].begin(), ys[i].end());
      strokes[i] = 1;
      // Rows of one column belong to the same stroke until a gap exceeds the limit, so a thick
      // line counts once. With a limit of 3 pixels, rows 4, 5, 14, 15 make two strokes.
      for (std::size_t k = 1; k < ys[i].size(); ++k)
        if (static_cast<double>(ys[i][k] - ys[i][k - 1]) > t.min_gap * unit) ++strokes[i];
    }
    // Each end window spans n + 1 columns, so even a fraction that truncates to 0 still reads the
    // outermost column.
    const auto n = static_cast<std::int64_t>(t.end * length);
    const auto [p, left_counts] = mean_strokes(strokes, x_min, x_min, x_min + n);
    const auto [q, right_counts] = mean_strokes(strokes, x_min, x_max - n, x_max);
    (void)left_counts;
    WedgeKind kind;
    // The open end must average close to two strokes and the closed end close to one. Means of 1.0
    // on the left and 2.0 on the right give a crescendo; 1.6 and 2.0 give nothing.
    if (right_counts && q >= 1.8 && p < 1.5)
      kind = WedgeKind::crescendo;
    else if (p >= 1.8 && q < 1.5)
      kind = WedgeKind::diminuendo;
    else
      continue;
    // Between staves of different parts the test is stricter: the two strokes must also hold over
    // the body fraction of the length, measured from the open end.
    if (two) {
      const auto b = static_cast<std::int64_t>(t.body * length);
      const auto [mouth, counts] = kind == WedgeKind::crescendo ? mean_strokes(strokes, x_min, x_max - b, x_max)
                                                                : mean_strokes(strokes, x_min, x_min, x_min + b);
      if (!counts || mouth < 1.8) continue;
    }
    out.push_back({kind, x_min, x_max});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
  return out;
}

std::vector<Hairpin> read_hairpins(const Array3<std::uint8_t>& image, const PageShape& shape, const StaffParts& parts,
                                   std::uint32_t flags) {
  std::vector<Hairpin> out;
  const std::vector<StaffGeom>& staffs = shape.staffs;
  const std::vector<std::uint64_t>& counts = page_counts(shape);
  if (counts.empty() || staffs.size() < 2) return out;
  const std::vector<StaffLines> lines = (flags & kHairpinByLines) ? staff_lines(shape) : std::vector<StaffLines>{};
  const std::uint32_t dark = hairpin_thresholds().dark;
  for (std::size_t j = 0; j + 1 < staffs.size(); ++j) {
    // Neighbours in page order may belong to different systems, and the space between systems
    // holds no hairpin to read.
    if (system_index(counts, 0, j) != system_index(counts, 0, j + 1)) continue;
    if (j + 1 >= parts.staff_part.size() || !parts.staff_part[j] || !parts.staff_part[j + 1]) continue;
    const bool two = *parts.staff_part[j] != *parts.staff_part[j + 1];
    if (two && !(flags & kHairpinTwoParts)) continue;
    const StaffGeom& a = staffs[j];
    const StaffGeom& b = staffs[j + 1];
    // The columns come from the upper staff alone and exclude c1.
    const std::size_t c0 = truncated(a.left), c1 = truncated(a.right);
    if (c1 <= c0) continue;
    const double u = (a.unit + b.unit) / 2.0;
    std::vector<std::pair<std::size_t, std::size_t>> bands(c1 - c0);
    std::size_t r0 = SIZE_MAX, r1 = 0;
    for (std::size_t x = c0; x < c1; ++x) {
      double y1 = a.bottom, y2 = b.top;
      if (!lines.empty()) {
        const std::optional<double> lo = polyline_height(lines[j].bottom, static_cast<double>(x));
        const std::optional<double> hi = polyline_height(lines[j + 1].top, static_cast<double>(x));
        // Both heights are needed to replace the flat edges, so a column never mixes a traced line
        // with a flat one.
        if (lo && hi) y1 = *lo, y2 = *hi;
      }
      // Half a staff unit is left out at each side to keep staff line ink from joining the shapes.
      // With edges at 200 and 260 and a unit of 10, rows 205 up to but not including 255 are read.
      bands[x - c0] = {truncated(y1 + u / 2.0), truncated(y2 - u / 2.0)};
      r0 = std::min(r0, bands[x - c0].first);
      r1 = std::max(r1, bands[x - c0].second);
    }
    // A gap that reaches past the image is not read.
    if (image.cols < c1 || image.rows < r1 || image.channels == 0 || r1 <= r0) continue;
    const std::size_t width = c1 - c0, height = r1 - r0;
    // The matrix covers the rows of all bands together; cells outside a column's own band stay 0,
    // which matters when the staves slope.
    std::vector<std::uint8_t> ink(width * height, 0);
    for (std::size_t x = c0; x < c1; ++x)
      for (std::size_t y = std::max(bands[x - c0].first, r0); y < bands[x - c0].second; ++y) {
        const std::uint8_t* px = &image.at(y, x, 0);
        const std::uint32_t grey = image.channels < 3 ? px[0] : (static_cast<std::uint32_t>(px[0]) + px[1] + px[2]) / 3;
        if (grey < dark) ink[(y - r0) * width + (x - c0)] = 1;
      }
    // Matrix columns are shifted by c0 back to page columns. The hairpin is credited to the upper
    // staff's part, even when the lower staff belongs to another.
    for (const HairpinComponent& h : hairpin_components(ink, width, height, two, u))
      out.push_back({j, *parts.staff_part[j], h.kind, static_cast<double>(h.x0 + static_cast<std::int64_t>(c0)),
                     static_cast<double>(h.x1 + static_cast<std::int64_t>(c0))});
  }
  return out;
}

std::optional<WedgeAt> wedge_at(const mx::Document& document, const PageShape& shape, const PageBars& bars,
                                const std::vector<std::vector<double>>& columns, std::uint64_t staffs_per_system,
                                std::size_t staff, const std::string& part_id, double x) {
  // Gathers what wedge_offset needs to turn x into a time: the bar's edges, its note columns, its
  // onsets and its length. Without a measure at x, both here and in the document, there is no
  // result.
  const std::optional<std::string> measure = measure_at(bars, staff, staffs_per_system, part_id, x);
  if (!measure || staff >= shape.staffs.size()) return std::nullopt;
  const std::vector<double> none;
  const std::vector<double>& xs = staff < shape.bar_xs.size() ? shape.bar_xs[staff] : none;
  // An x exactly on a barline belongs to the bar on its right: with barlines at 100, 200, 300 and
  // x 200, c is 2 and the bar runs from 200 to 300.
  const auto c = static_cast<std::size_t>(std::count_if(xs.begin(), xs.end(), [&](double b) { return b <= x; }));
  WedgeAt at;
  at.measure = *measure;
  at.x = x;
  at.left = c == 0 ? shape.staffs[staff].left : xs[c - 1];
  at.right = c < xs.size() ? xs[c] : shape.staffs[staff].right;
  for (const double col : columns_of_staff(columns, staff))
    if (at.left <= col && col < at.right) at.columns.push_back(col);
  const mx::MeasureView* m = document.find_measure(part_id, *measure);
  if (!m) return std::nullopt;
  for (const mx::NoteView& n : m->notes) {
    // Onsets come only from pitched, non-grace notes of staff 1, while the length takes in every
    // note, rests included.
    if (n.staff == 1 && n.has_pitch && !n.grace && !n.rest) at.onsets.push_back(n.onset);
    at.length = std::max(at.length, n.onset + n.duration);
  }
  std::sort(at.onsets.begin(), at.onsets.end());
  // Notes of a chord share an onset; one entry per time is needed for the count to be comparable
  // with the printed columns.
  at.onsets.erase(std::unique(at.onsets.begin(), at.onsets.end()), at.onsets.end());
  return at;
}

std::int64_t wedge_offset(const WedgeAt& at, bool end) {
  // Equal counts let the i-th column stand for the i-th onset. A start takes the nearest column,
  // the earlier on a tie; an end takes the first column beyond x, or the bar's length. With
  // columns 10, 40, 70, onsets 0, 4, 8 and length 12, a start at 38 gives 4 and an end at 75 gives
  // 12.
  if (!at.columns.empty() && at.columns.size() == at.onsets.size()) {
    if (!end) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < at.columns.size(); ++i)
        if (std::abs(at.columns[i] - at.x) < std::abs(at.columns[best] - at.x)) best = i;
      return at.onsets[best];
    }
    for (std::size_t i = 0; i < at.columns.size(); ++i)
      if (at.columns[i] > at.x) return at.onsets[i];
    return at.length;
  }
  // Otherwise x is scaled to time and snapped to the closest candidate. In a bar from 100 to 300
  // of length 16, x 250 aims at 12. A bar without width counts as fraction 0.
  const double f = at.left >= at.right ? 0.0 : std::clamp((at.x - at.left) / (at.right - at.left), 0.0, 1.0);
  const double target = f * static_cast<double>(at.length);
  // The fallback 0 keeps the list from being empty, and only an end may land on the bar's length.
  std::vector<std::int64_t> candidates = at.onsets.empty() ? std::vector<std::int64_t>{0} : at.onsets;
  if (end) candidates.push_back(at.length);
  std::int64_t best = candidates.front();
  for (const std::int64_t v : candidates)
    if (std::abs(static_cast<double>(v) - target) < std::abs(static_cast<double>(best) - target)) best = v;
  return best;
}

std::vector<std::uint32_t> wedge_numbers(const std::vector<HairpinSpan>& spans) {
  std::vector<std::uint32_t> numbers(spans.size(), 0);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    for (std::uint32_t n = 1; n <= kWedgeNumbers && numbers[i] == 0; ++n) {
      bool taken = false;
      // Positions compare by measure element first, then offset, and equality counts as touching.
      // In one part, spans from (1,0) to (1,8), (1,8) to (1,16) and (2,0) to (2,4) get 1, 2 and 1.
      for (std::size_t j = 0; j < i && !taken; ++j)
        taken = numbers[j] == n && spans[j].part == spans[i].part && spans[j].from <= spans[i].to &&
                spans[i].from <= spans[j].to;
      if (!taken) numbers[i] = n;
    }
  }
  return numbers;
}

void write_hairpins(mx::Document& document, const Array3<std::uint8_t>& image,
                    const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const PageBars& bars,
                    const std::optional<std::vector<PartOrigin>>& origins, std::uint32_t flags) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  if (staffs.size() < 2) return;
  const std::vector<std::string> ids = document.part_ids();
  const std::uint64_t per_system = staffs_per_system_of(shape);
  if (ids.empty() || per_system == 0 || !origins_fit(origins, ids.size())) return;
  const StaffParts parts = staff_parts(shape, origins, ids.size());
  const std::vector<std::vector<double>> columns = column_xs_by_staff(notehead_columns_by_staff(notehead_mask, staffs));
  struct Placed {
    std::string part, start_measure, end_measure;
    mx::DirectionMark open, stop;
  };
  // These two lists grow together, so numbers[i] later belongs to placed[i].
  std::vector<Placed> placed;
  std::vector<HairpinSpan> spans;
  // The wedge is written for the part's first staff: a <staff> of 0 is no MusicXML.
  for (const Hairpin& h : read_hairpins(image, shape, parts, flags)) {
    if (h.part >= ids.size()) continue;
    const std::string& p = ids[h.part];
    const std::optional<WedgeAt> start = wedge_at(document, shape, bars, columns, per_system, h.staff, p, h.x0);
    const std::optional<WedgeAt> end = wedge_at(document, shape, bars, columns, per_system, h.staff, p, h.x1);
    // A hairpin is dropped whole when either end cannot be placed, so no start is written without
    // its stop.
    if (!start || !end) continue;
    // Element positions give the measures an order that spans can be compared by, which their
    // names do not.
    const std::optional<std::uint64_t> from = document.measure_element(p, start->measure);
    const std::optional<std::uint64_t> to = document.measure_element(p, end->measure);
    if (!from || !to) continue;
    Placed w{p, start->measure, end->measure, {}, {}};
    w.stop.placement = "below";
    // The number 1 is provisional here and below; the real one is set once all spans are known.
    w.stop.payload = mx::Wedge{"stop", wedge_offset(*end, true), 1};
    w.open.placement = "below";
    w.open.payload =
        mx::Wedge{h.kind == WedgeKind::crescendo ? "crescendo" : "diminuendo", wedge_offset(*start, false), 1};
    spans.push_back(
        {p, {*from, std::get<mx::Wedge>(w.open.payload).offset}, {*to, std::get<mx::Wedge>(w.stop.payload).offset}});
    placed.push_back(std::move(w));
  }
  const std::vector<std::uint32_t> numbers = wedge_numbers(spans);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (numbers[i] == 0) continue;
    Placed& w = placed[i];
    std::get<mx::Wedge>(w.open.payload).number = numbers[i];
    std::get<mx::Wedge>(w.stop.payload).number = numbers[i];
    // Wedges placed at one time keep the order they are inserted in: a
    // hairpin that starts and stops there writes its start first, any other
    // its stop first, after a stop of an earlier hairpin there.
    const bool one_time = w.start_measure == w.end_measure && spans[i].from == spans[i].to;
    if (one_time) document.insert_wedge(w.part, w.start_measure, w.open);
    document.insert_wedge(w.part, w.end_measure, w.stop);
    if (!one_time) document.insert_wedge(w.part, w.start_measure, w.open);
  }
}

}  // namespace kyv::pipeline::page_text
