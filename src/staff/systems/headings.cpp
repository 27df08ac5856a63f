/*
 * Looks for centred ink in the gap above each system and cuts the page's systems at the bands it
 * finds. detect_number_headings works out each gap's rows, gap_ink_runs splits them into runs of
 * consecutive ink rows, and centred runs near a tall enough one are joined into one band. A band
 * needs blank rows on both sides. partitions_from_heading_bands then works from the bands' gap
 * numbers and rows alone. Rows and columns of a run are inclusive, while a gap's end row is
 * exclusive.
 */
#include "staff/systems/headings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kyv::staff {
namespace {

// gap_ink_runs and measure_ink_run share this level; with two levels a row could count as ink in
// one and be blank in the other.
constexpr std::uint8_t kInkLevel = 97;

// A stretch of columns with ink, both ends inclusive, that bridges blanks narrower than the
// minimum gap. ink counts pixels, not columns.
struct Segment {
  std::size_t start = 0, end = 0;
  std::size_t ink = 0;
};

// Sums the unmasked ink of rows a to b, both inclusive, per column, splits the columns into
// segments, trims light segments from the sides and measures what is left. Page and mask must both
// cover these rows.
std::optional<InkRun> measure_ink_run(const Array2<std::uint8_t>& page, const Array2<std::uint8_t>* mask, std::size_t a,
                                      std::size_t b, float unit, const HeadingParams& params) {
  const std::size_t width = page.cols;
  std::vector<std::size_t> ink(width, 0);
  std::size_t total = 0;
  for (std::size_t r = a; r <= b; ++r)
    for (std::size_t c = 0; c < width; ++c)
      if (page.at(r, c) <= kInkLevel && (!mask || mask->at(r, c) == 0)) {
        ++ink[c];
        ++total;
      }
  // A row ink share of zero lets rows without ink through, and with no segment the size() - 1
  // below would wrap.
  if (total == 0) return std::nullopt;

  // Truncated to whole columns, so a unit of 12.7 at 1.0 gap units gives 12. The floor of 1
  // matters: at 0 each ink column would open its own segment.
  const auto min_gap = static_cast<std::size_t>(std::max(1.0f, params.column_gap_units * unit));
  std::vector<Segment> segments;
  std::size_t blank = 0;
  for (std::size_t c = 0; c < width; ++c) {
    if (ink[c] == 0) {
      ++blank;
      continue;
    }
    if (segments.empty() || blank >= min_gap) {
      segments.push_back({c, c, ink[c]});
    } else {
      segments.back().end = c;
      segments.back().ink += ink[c];
    }
    blank = 0;
  }
  std::size_t first = 0, last = segments.size() - 1;
  // Takes off the lighter end segment while it holds less than side_share of the ink still kept,
  // so small marks beside a heading do not shift its centre. With inks 5, 200, 10 and a share of
  // 0.08 the limit is 17 and the 5 goes; then the limit is 16 and the 10 goes. One segment is
  // always left.
  while (last > first) {
    std::size_t remaining = 0;
    for (std::size_t k = first; k <= last; ++k) remaining += segments[k].ink;
    const auto limit = static_cast<std::size_t>(params.side_share * static_cast<float>(remaining));
    const std::size_t f = segments[first].ink, l = segments[last].ink;
    if (f <= l && f < limit)
      ++first;
    else if (l < limit)
      --last;
    else
      break;
  }
  InkRun run;
  run.y0 = a;
  run.y1 = b;
  run.x0 = segments[first].start;
  run.x1 = segments[last].end;
  std::size_t widest = 0;
  for (std::size_t k = first + 1; k <= last; ++k)
    widest = std::max(widest, segments[k].start - segments[k - 1].end - 1);
  const auto w = static_cast<float>(width);
  run.height_units = static_cast<float>(b - a + 1) / unit;
  run.width_frac = static_cast<float>(run.x1 - run.x0 + 1) / w;
  // With 1000 columns and ink from 400 to 619 the centres are 509.5 and 499.5, which gives an
  // offset of 0.01.
  run.centre_offset =
      std::fabs((static_cast<float>(run.x0) + static_cast<float>(run.x1)) / 2.0f - (w - 1.0f) / 2.0f) / w;
  run.max_gap_units = static_cast<float>(widest) / unit;
  // Only a run that is both low and narrow is dropped as a speck. A thin but wide line stays, and
  // so still counts as a neighbour when a heading's clearance is measured.
  if (run.height_units < params.min_run_height_units && run.width_frac < params.min_width_frac) return std::nullopt;
  return run;
}

// Blank rows strictly between two runs: rows ending at 10 and starting at 14 give 3. Touching or
// overlapping runs give 0; the test comes first because the unsigned difference would wrap.
std::size_t rows_between(const InkRun& upper, const InkRun& lower) {
  return lower.y0 > upper.y1 + 1 ? lower.y0 - upper.y1 - 1 : 0;
}

void trace_verdict(std::size_t g, float gap_top, float gap_bottom, float y0, float y1, float h, float w, float xoff,
                   const char* verdict, float conf) {
  std::fprintf(stderr,
               "heading gap=%zu gap_y=%.2f..%.2f band_y=%.2f..%.2f band_h=%.2fu w=%.3f xoff=%.3f verdict=%s "
               "conf=%.2f\n",
               g, gap_top, gap_bottom, y0, y1, h, w, xoff, verdict, conf);
}

// Row bound of a float within rows: 0 when not positive, at most rows.
std::size_t row_bound(double v, std::size_t rows) {
  // Written as a negation so that NaN also gives 0. Together with the next test it keeps values
  // that do not fit out of the cast.
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(rows)) return rows;
  return static_cast<std::size_t>(v);
}

// Orders bands by first row and drops a band whose two rows equal those of the band kept just
// before it. The sort is stable, so of two such neighbours the one given first stays.
std::vector<HeadingBand> sort_heading_bands(std::vector<HeadingBand> bands) {
  std::stable_sort(bands.begin(), bands.end(), [](const HeadingBand& a, const HeadingBand& b) { return a.y0 < b.y0; });
  std::vector<HeadingBand> out;
  for (HeadingBand& b : bands)
    if (out.empty() || out.back().y0 != b.y0 || out.back().y1 != b.y1) out.push_back(std::move(b));
  return out;
}

}  // namespace

// All limits are inclusive. Height is left out on purpose of the join: the caller tests it
// separately, so that a low centred run can still be joined to a tall one.
bool is_centred_short(const InkRun& r, const HeadingParams& p) {
  return p.min_width_frac <= r.width_frac && r.width_frac <= p.max_width_frac && r.centre_offset <= p.max_offset_frac &&
         r.max_gap_units <= p.max_inner_gap_units;
}

std::vector<InkRun> gap_ink_runs(const Array2<std::uint8_t>& page, const Array2<std::uint8_t>& mask, float unit,
                                 std::size_t first_row, std::size_t end_row, const HeadingParams& params) {
  std::vector<InkRun> runs;
  // An empty range, a unit that is not positive or a range past the page's last row gives no runs,
  // which also keeps the row reads below in bounds.
  if (end_row <= first_row || !(unit > 0.0f) || page.cols == 0 || page.rows < end_row) return runs;
  const Array2<std::uint8_t>* m = mask.rows == page.rows && mask.cols == page.cols ? &mask : nullptr;
  // At a share of 0.005 a page of 1000 columns needs 5 unmasked ink pixels in a row; a row with
  // fewer ends the run.
  const float least = params.row_ink_share * static_cast<float>(page.cols);
  auto ink_row = [&](std::size_t r) {
    std::size_t n = 0;
    for (std::size_t c = 0; c < page.cols; ++c) n += page.at(r, c) <= kInkLevel && (!m || m->at(r, c) == 0);
    return static_cast<float>(n) >= least;
  };
  std::size_t r = first_row;
  while (r < end_row) {
    if (!ink_row(r)) {
      ++r;
      continue;
    }
    // r stops on the run's last row, so a and r are the inclusive bounds that measure_ink_run
    // expects.
    const std::size_t a = r;
    while (r + 1 < end_row && ink_row(r + 1)) ++r;
    if (auto run = measure_ink_run(page, m, a, r, unit, params)) runs.push_back(*run);
    ++r;
  }
  return runs;
}

// Gap g lies above system g, so the systems must come from top to bottom, and the rows under the
// last system are not searched. A refused gap adds no band and leaves the other gaps untouched.
std::vector<HeadingBand> detect_number_headings(const std::vector<SystemExtent>& systems,
                                                const Array2<std::uint8_t>& page, const Array2<std::uint8_t>& mask,
                                                float unit, const std::vector<std::uint8_t>& gap_marks,
                                                const HeadingParams& params, std::size_t trace_level) {
  std::vector<HeadingBand> bands;
  if (page.rows == 0 || page.cols == 0 || !(unit > 0.0f) || systems.empty()) return bands;
  const bool trace = trace_level >= 1;
  for (std::size_t g = 0; g < systems.size(); ++g) {
    const float top = systems[g].top;
    const float gap_top = g == 0 ? 0.0f : systems[g - 1].bottom;
    auto refuse_empty = [&] {
      if (trace) trace_verdict(g, gap_top, top, 0, 0, 0, 0, 0, "refuse-empty", 0);
    };
    if (g == 0 ? !(top > 0.0f) : !(top > systems[g - 1].bottom)) {
      refuse_empty();
      continue;
    }
    std::size_t first = 0;
    if (g > 0) {
      // The search starts below the previous system and its margin, whichever is lower on the
      // page. With bottom 100.4, unit 10 and 4 margin units, under is 101 and margin is 141, so
      // first is 141. The gap above the first system has no margin and starts at row 0.
      const double bottom = systems[g - 1].bottom;
      const std::size_t under = bottom < 0.0 ? 0 : row_bound(std::floor(bottom) + 1.0, page.rows);
      const std::size_t margin =
          row_bound(std::ceil(bottom + static_cast<double>(params.gap_margin_units) * unit), page.rows);
      first = std::max(under, margin);
    }
    // Exclusive end: a top of 200.0 ends the gap at row 199, and 200.3 still takes in row 200.
    const std::size_t end = row_bound(std::ceil(static_cast<double>(top)), page.rows);
    if (first >= end) {
      refuse_empty();
      continue;
    }
    const std::vector<InkRun> runs = gap_ink_runs(page, mask, unit, first, end, params);
    if (trace_level >= 2)
      for (const InkRun& r : runs)
        std::fprintf(stderr, "  heading-run gap=%zu y=%zu..%zu h=%.2fu x=%zu..%zu w=%.3f xoff=%.3f maxgap=%.2fu %s%s\n",
                     g, r.y0, r.y1, r.height_units, r.x0, r.x1, r.width_frac, r.centre_offset, r.max_gap_units,
                     is_centred_short(r, params) ? "centred" : "off-centre",
                     r.height_units >= params.min_height_units ? "+large" : "");
    if (runs.empty()) {
      refuse_empty();
      continue;
    }

    // Pairs of first and last run index, both inclusive.
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    auto joins = [&](std::size_t upper, std::size_t lower) {
      return static_cast<float>(rows_between(runs[upper], runs[lower])) / unit <= params.max_join_gap_units;
    };
    // Each run that is tall and centred seeds a group, which grows up and down over centred runs
    // of whatever height as long as the blank between neighbours is small enough. At 3.0 join
    // units and a unit of 10, 30 blank rows still join and 31 do not.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!(runs[i].height_units >= params.min_height_units && is_centred_short(runs[i], params))) continue;
      std::size_t lo = i, hi = i;
      while (lo > 0 && is_centred_short(runs[lo - 1], params) && joins(lo - 1, lo)) --lo;
      while (hi + 1 < runs.size() && is_centred_short(runs[hi + 1], params) && joins(hi, hi + 1)) ++hi;
      // Two tall runs of one heading grow to the same span; merging them here keeps that heading
      // from giving two bands.
      if (!groups.empty() && lo <= groups.back().second)
        groups.back().second = std::max(groups.back().second, hi);
      else
        groups.emplace_back(lo, hi);
    }
    if (groups.empty()) {
      if (trace) {
        std::size_t tallest = 0;
        for (std::size_t i = 1; i < runs.size(); ++i)
          if (runs[i].height_units > runs[tallest].height_units) tallest = i;
        const InkRun& t = runs[tallest];
        trace_verdict(g, gap_top, top, static_cast<float>(t.y0), static_cast<float>(t.y1), t.height_units, t.width_frac,
                      t.centre_offset, "refuse-no-centred-heading", 0);
      }
      continue;
    }
    // gap_marks[g - 1] belongs to the gap under system g - 1, which is gap g. The first gap and
    // gaps past the list's end count as unmarked.
    const float confidence = g > 0 && g - 1 < gap_marks.size() && gap_marks[g - 1] != 0 ? 0.95f : 0.75f;
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const InkRun& f = runs[groups[k].first];
      const InkRun& l = runs[groups[k].second];
      // Clearance is measured to the neighbouring run, or to the gap's edge when there is none.
      // With end 200 and a last row of 196, 3 rows are clear below.
      const std::size_t above = groups[k].first == 0 ? f.y0 - first : rows_between(runs[groups[k].first - 1], f);
      const std::size_t below = groups[k].second + 1 == runs.size() ? (l.y1 + 1 >= end ? 0 : end - l.y1 - 1)
                                                                    : rows_between(l, runs[groups[k].second + 1]);
      // Ink that touches the gap's edge has no clearance and may go on beyond it, so it is not
      // taken as a heading.
      if (above < params.min_clearance_rows || below < params.min_clearance_rows) {
        if (trace)
          trace_verdict(g, gap_top, top, static_cast<float>(f.y0), static_cast<float>(f.y1), f.height_units,
                        f.width_frac, f.centre_offset, "refuse-glued", 0);
        continue;
      }
      HeadingBand band{static_cast<float>(f.y0), static_cast<float>(l.y1), g, confidence, 0.0f, 0.0f};
      // The runs of a group can differ in width, so the band's columns are the union over all of
      // them.
      std::size_t x0 = f.x0, x1 = f.x1;
      for (std::size_t i = groups[k].first; i <= groups[k].second; ++i) {
        x0 = std::min(x0, runs[i].x0);
        x1 = std::max(x1, runs[i].x1);
      }
      band.x0 = static_cast<float>(x0);
      band.x1 = static_cast<float>(x1);
      bands.push_back(band);
      // The verdict word changes the trace only; the band has been stored either way.
      if (trace)
        trace_verdict(g, gap_top, top, band.y0, band.y1, static_cast<float>(l.y1 - f.y0 + 1) / unit, f.width_frac,
                      f.centre_offset, k + 1 == groups.size() ? "accept" : "accept-no-music", confidence);
    }
  }
  return bands;
}

// Each system falls into exactly one partition. With 5 systems and bands in gaps 0 and 3 the
// result is 0 to 2 and 3 to 4. Without systems the bands are ignored.
std::vector<HeadingPartition> partitions_from_heading_bands(std::size_t n, const std::vector<HeadingBand>& bands) {
  std::vector<HeadingPartition> out;
  if (n == 0) return out;
  // One list more than there are systems: list n takes bands below the last system, and bands with
  // a higher gap are dropped.
  std::vector<std::vector<HeadingBand>> by_gap(n + 1);
  for (const HeadingBand& b : bands)
    if (b.gap <= n) by_gap[b.gap].push_back(b);
  for (auto& list : by_gap) list = sort_heading_bands(std::move(list));

  // The lists are sorted by now, so the last band is the one nearest the music and becomes the
  // heading; those above it go to empty_headings.
  auto open = [&](std::size_t first) {
    HeadingPartition p;
    p.first_system = first;
    std::vector<HeadingBand>& list = by_gap[first];
    if (!list.empty()) {
      p.heading = list.back();
      p.empty_headings.assign(list.begin(), list.end() - 1);
    }
    return p;
  };
  // The first partition opens at system 0 even when no band stands there, and then has no heading.
  HeadingPartition current = open(0);
  for (std::size_t j = 1; j < n; ++j) {
    if (by_gap[j].empty()) continue;
    current.last_system = j - 1;
    out.push_back(std::move(current));
    current = open(j);
  }
  current.last_system = n - 1;
  // No system follows these bands, so they open no partition and are kept with the last one.
  for (const HeadingBand& b : by_gap[n]) current.empty_headings.push_back(b);
  out.push_back(std::move(current));
  return out;
}

}  // namespace kyv::staff
