/*
 * Decides at which x positions a system has printed bar lines, weighing detected boxes against the
 * ink of the page. Candidates are gathered as BarlineFacts, and barline_verdict names the reading
 * or refuses it. Box clusters are read first, then set-aside boxes, ink columns and faint columns.
 * This order matters, because the later readers skip places the earlier ones have settled, and the
 * ink columns learn from the bar lines found so far which gaps should be inked.
 * read_printed_barlines runs this for each system and copies the outcome to its staves.
 */
#include "staff/barlines/printed_barlines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "staff/barlines/dashed_barline.hpp"
#include "staff/base/page_ink.hpp"
#include "staff/base/thresholds.hpp"
#include "staff/base/units.hpp"

namespace kyv::staff {
namespace {

using detail::nearest_row;

bool at_least(float v, float need) { return v >= need; }  // false for NaN

// Summed in double; an empty list gives 0 instead of dividing by zero.
float mean_x(const std::vector<BarlineCandidate>& members) {
  double sum = 0.0;
  for (const BarlineCandidate& m : members) sum += m.x;
  return members.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(members.size()));
}

std::vector<Span> intervals_of(const std::vector<BarlineCandidate>& members) {
  std::vector<Span> spans;
  spans.reserve(members.size());
  for (const BarlineCandidate& m : members) spans.push_back({m.top, m.bottom});
  return spans;
}

bool near_any(float x, const std::vector<float>& xs, float unit) {
  return std::any_of(xs.begin(), xs.end(), [&](float k) { return std::fabs(k - x) <= unit; });
}

// Overlap with the frame's rows is enough, so a kept box may stick out above or below;
// read_box_clusters clips it when measuring the span. The column, by contrast, must lie within the
// inner edges.
std::vector<BarlineCandidate> candidates_in(const std::vector<RotatedBoundingBox>& boxes, const SystemFrame& f) {
  std::vector<BarlineCandidate> kept;
  for (const RotatedBoundingBox& b : boxes) {
    const geometry::Range y = b.y_range();
    if (y.high >= f.top && y.low <= f.bottom && b.cx >= f.left_inner && b.cx <= f.right_inner)
      kept.push_back({b.cx, y.low, y.high});
  }
  return kept;
}

// A run of columns whose value reaches the floor: its best value, the first
// column reaching it, the last column of the plateau that follows, and the
// band count where the best was first reached.
struct ColumnRun {
  float best = 0.0f;
  long long first = 0, plateau_end = 0;
  std::size_t bands = 0;
};

// value(col, bands) gives a column's value; columns with fewer than two bands end a run.
std::vector<ColumnRun> column_runs(const MultiStaff& system, const SystemFrame& f,
                                   const std::function<float(long long, const std::vector<Span>&)>& value) {
  const float floor_share = printed_barline_consts().ink_column_run_floor;
  std::vector<ColumnRun> runs;
  std::optional<ColumnRun> open;
  bool on_plateau = false;
  const long long c0 = static_cast<long long>(std::ceil(f.left_inner));
  const long long c1 = static_cast<long long>(std::floor(f.right_inner));
  for (long long c = c0; c <= c1; ++c) {
    const std::vector<Span> bands = staff_bands_at(system, static_cast<float>(c));
    // With fewer than two bands value is not called at all, so the callbacks can count on having
    // bands to take a minimum over.
    const float v = bands.size() >= 2 ? value(c, bands) : -1.0f;
    if (bands.size() < 2 || !at_least(v, floor_share)) {
      if (open) runs.push_back(*open);
      open.reset();
      continue;
    }
    // A new best restarts the run's record, and the plateau grows only until the value first
    // drops. With values 0.6, 0.9, 0.9, 0.8, 0.9 at columns 10 to 14 and a floor of 0.5, first is
    // 11 and plateau_end is 12; the 0.9 at 14 no longer extends it.
    if (!open || v > open->best) {
      open = ColumnRun{v, c, c, bands.size()};
      on_plateau = true;
    } else if (on_plateau && v == open->best) {
      open->plateau_end = c;
    } else {
      on_plateau = false;
    }
  }
  if (open) runs.push_back(*open);
  return runs;
}

// Which inter-staff gaps the system's printed bar lines cross inked.
struct GapMask {
  std::vector<bool> gaps;
  // False for an empty mask and for one with no inked gap, so read_ink_columns treats both as
  // having no mask.
  bool any() const { return std::find(gaps.begin(), gaps.end(), true) != gaps.end(); }
};

// A vote among the bar lines already found. The first one with readable gaps fixes the number of
// gaps, and those with another number are left out, since their gaps would not correspond.
GapMask gap_mask_of(const MultiStaff& system, const Array3<std::uint8_t>& page, const std::vector<float>& printed) {
  const float s = printed_barline_consts().staff_span_frac;
  std::optional<std::size_t> count;
  std::vector<std::size_t> inked;
  std::size_t counted = 0;
  for (float x : printed) {
    const std::vector<float> shares = gap_ink_shares(system, page, x);
    if (shares.empty()) continue;
    if (!count) {
      count = shares.size();
      inked.assign(*count, 0);
    }
    if (shares.size() != *count) continue;
    ++counted;
    for (std::size_t g = 0; g < shares.size(); ++g) inked[g] += at_least(shares[g], s) ? 1 : 0;
  }
  GapMask mask;
  if (!count) return mask;
  // A strict majority is needed: 2 of 3 lines inked gives 4 > 3 and sets the gap, while 2 of 4
  // gives 4 > 4 and does not.
  for (std::size_t g = 0; g < *count; ++g) mask.gaps.push_back(2 * inked[g] > counted);
  return mask;
}

}  // namespace

std::optional<BarlineReading> barline_verdict(const BarlineFacts& f, bool set_aside_present, bool ink_column_mode) {
  const PrintedBarlineThresholds& k = printed_barline_consts();
  const float s = k.staff_span_frac;
  // A system of one plain five-line staff has no gaps to judge by, so it is settled here and none
  // of the later readings can apply.
  if (f.lone_staff_system) {
    if (f.bands == 1 && at_least(f.min_band_cover, s)) return BarlineReading::lone_staff;
    return std::nullopt;
  }
  if (f.lone_among_one_line && f.bands == 1 && at_least(f.min_band_cover, s)) return BarlineReading::lone_staff;
  // The span is measured from the topmost to the lowest end of the boxes, so holes between them do
  // not count against this reading.
  if (at_least(f.span, k.span_frac * f.height)) return BarlineReading::envelope;
  if (f.bands > 1 && at_least(f.min_band_cover, s)) return BarlineReading::broken_bar_line;
  // At least two boxes must back the dashes; a single box is not accepted on this ground.
  if (f.dashed && f.boxes > 1) return BarlineReading::dashed;
  if (set_aside_present && f.bands > 1 && at_least(f.stem_band_cover, s)) return BarlineReading::under_stems;
  if (f.bands > 2 && at_least(f.lost_band_ink, s)) return BarlineReading::lost_segment_ink;
  if (ink_column_mode && f.bands > 1 && at_least(f.ink_cover, s) && at_least(f.gap_ink, s))
    return BarlineReading::ink_column;
  return std::nullopt;
}

// Each box is compared with the running mean of the last cluster. With a tolerance of 10, boxes at
// 100, 109 and 114 end up together: the mean is 104.5 when 114 arrives, although 114 is 14 away
// from the first. Clusters come out from left to right.
std::vector<std::vector<BarlineCandidate>> cluster_barline_boxes(std::vector<BarlineCandidate> candidates,
                                                                 float tolerance) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BarlineCandidate& a, const BarlineCandidate& b) { return a.x < b.x; });
  std::vector<std::vector<BarlineCandidate>> clusters;
  double sum = 0.0;
  for (const BarlineCandidate& c : candidates) {
    if (!clusters.empty() &&
        std::fabs(static_cast<double>(c.x) - sum / static_cast<double>(clusters.back().size())) <= tolerance) {
      clusters.back().push_back(c);
      sum += c.x;
    } else {
      clusters.push_back({c});
      sum = c.x;
    }
  }
  return clusters;
}

// The cover of the worst band. Without bands it returns the largest float, which passes any
// threshold, so callers must check the number of bands as well.
float least_band_cover(const std::vector<BarlineCandidate>& members, const std::vector<Span>& bands) {
  const std::vector<Span> spans = intervals_of(members);
  float least = std::numeric_limits<float>::max();
  for (const Span& b : bands) least = std::min(least, band_cover(spans, b));
  return least;
}

// Exactly one band may fall short, and at least two must hold. If the needed share were 0.5,
// covers 1.0, 0.9, 0.1 would pass, but 1.0, 0.1 would not, as one band is too little evidence.
bool one_segment_lost(const std::vector<float>& band_covers) {
  const float s = printed_barline_consts().staff_span_frac;
  const auto reached = static_cast<std::size_t>(
      std::count_if(band_covers.begin(), band_covers.end(), [&](float c) { return at_least(c, s); }));
  return reached >= 2 && band_covers.size() - reached == 1;
}

bool faint_column_admits(std::size_t bands, float cover, float head_distance_units, bool near_known) {
  const PrintedBarlineThresholds& k = printed_barline_consts();
  return bands > 1 && at_least(cover, k.faint_column_band_frac) &&
         at_least(head_distance_units, k.faint_column_head_clear_units) && !near_known;
}

bool is_lone_staff_system(const std::vector<Staff>& staves) {
  return staves.size() == 1 && staves[0].kind == StaffKind::five_line && !staves[0].grand_staff;
}

// True when exactly one staff is not a one-line staff and it is no grand staff. Staves that are
// all one-line leave other null and give false.
bool is_lone_among_one_line(const std::vector<Staff>& staves) {
  if (staves.size() < 2) return false;
  const Staff* other = nullptr;
  for (const Staff& s : staves) {
    if (s.kind == StaffKind::one_line) continue;
    if (other) return false;
    other = &s;
  }
  return other && !other->grand_staff;
}

namespace {

// What every reading of one system's bar lines shares.
struct SystemScan {
  // Held by reference, so the system must outlive the scan.
  const MultiStaff& system;
  SystemFrame f;
  const Array3<std::uint8_t>* page;  // none unless a colour page
  bool dashed_switch = false;
  // The facts that hold for the whole system. Each candidate starts from a copy, so they are
  // filled in before any reader runs.
  BarlineFacts base;

  bool dashed_at(float x) const { return is_dashed_barline_at(system, page, dashed_switch, f.unit, x); }
};

// The clusters of bar-line boxes, each read as a bar line, one with a lost
// segment that the page's ink restores, or a reject. Answers the clusters'
// columns.
std::vector<float> read_box_clusters(const SystemScan& scan, const std::vector<RotatedBoundingBox>& boxes,
                                     const std::vector<BarlineCandidate>& aside, bool lost_segment_ink,
                                     PrintedBarlines& out) {
  const SystemFrame& f = scan.f;
  const float unit = f.unit;
  const float s = printed_barline_consts().staff_span_frac;
  const std::vector<std::vector<BarlineCandidate>> clusters = cluster_barline_boxes(candidates_in(boxes, f), unit);
  std::vector<float> cluster_xs;
  for (const std::vector<BarlineCandidate>& members : clusters) {
    const float x = mean_x(members);
    cluster_xs.push_back(x);
    BarlineFacts facts = scan.base;
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (const BarlineCandidate& m : members) {
      // Each box is clipped to the frame first. In a frame from 100 to 300, boxes 90 to 180 and
      // 210 to 320 give a span of 200, with the hole between them included.
      low = std::min(low, std::max(m.top, f.top));
      high = std::max(high, std::min(m.bottom, f.bottom));
    }
    facts.span = std::max(high - low, 0.0f);
    const std::vector<Span> bands = staff_bands_at(scan.system, x);
    facts.bands = bands.size();
    facts.min_band_cover = least_band_cover(members, bands);
    facts.dashed = scan.dashed_at(x);
    facts.boxes = members.size();
    std::vector<BarlineCandidate> with_stems = members;
    for (const BarlineCandidate& a : aside)
      if (std::fabs(a.x - x) <= unit) with_stems.push_back(a);
    // Without a set-aside box nearby the two covers are equal, and the broken_bar_line test, which
    // comes earlier, would already have taken a good one. An under_stems reading here therefore
    // means that such a box made the difference.
    facts.stem_band_cover =
        with_stems.size() > members.size() ? least_band_cover(with_stems, bands) : facts.min_band_cover;

    if (const std::optional<BarlineReading> r = barline_verdict(facts, !aside.empty(), false)) {
      out.printed.push_back(x);
      // Dashes are noted whichever reading accepted the column.
      if (facts.dashed) out.dashed.push_back(x);
      if (*r == BarlineReading::lone_staff) out.lone_staff.push_back(x);
      if (*r == BarlineReading::under_stems) out.under_stems.push_back(x);
      continue;
    }
    const std::vector<Span> spans = intervals_of(members);
    std::vector<float> covers;
    for (const Span& b : bands) covers.push_back(band_cover(spans, b));
    bool lost = false;
    if (one_segment_lost(covers)) {
      if (lost_segment_ink && scan.page) {
        // one_segment_lost guarantees exactly one band below the share, so the search finds it and
        // the index is valid.
        const std::size_t band = static_cast<std::size_t>(
            std::find_if(covers.begin(), covers.end(), [&](float c) { return !at_least(c, s); }) - covers.begin());
        // The ink may stand a little beside the mean x, so the best column within half a unit
        // counts. With a unit of 10, h is 5 and eleven columns are tried.
        const long long h = static_cast<long long>(std::floor(0.5f * unit));
        const long long c = nearest_row(x);
        for (long long col = c - h; col <= c + h; ++col)
          facts.lost_band_ink = std::max(facts.lost_band_ink, band_ink_shares(*scan.page, col, {bands[band]})[0]);
        // The other facts have not changed since the first verdict refused them, so only the lost
        // band's ink can make this one succeed.
        if (barline_verdict(facts, false, false)) {
          out.printed.push_back(x);
          if (facts.dashed) out.dashed.push_back(x);
          out.lost_segment_ink.push_back(x);
          continue;
        }
      }
      // The column is not accepted as a bar line, but it is kept as a witness besides being listed
      // among the rejects.
      out.one_segment_lost.push_back(x);
      lost = true;
    }
    float covered = covered_length(spans, f.top, f.bottom);
    out.rejects.push_back(BarlineReject{x, facts.span / f.height, covered / f.height, f.height, facts.boxes,
                                        facts.bands, facts.min_band_cover, lost});
  }
  return cluster_xs;
}

// Set-aside boxes that stand in no cluster of their own.
void read_set_aside_alone(const SystemScan& scan, const std::vector<BarlineCandidate>& aside,
                          const std::vector<float>& cluster_xs, PrintedBarlines& out) {
  const float unit = scan.f.unit;
  std::vector<BarlineCandidate> alone;
  // cluster_xs holds the rejected clusters as well. Boxes near any cluster were already weighed
  // with it as stems and are not given a second chance alone.
  for (const BarlineCandidate& a : aside)
    if (!near_any(a.x, cluster_xs, unit)) alone.push_back(a);
  for (const std::vector<BarlineCandidate>& members : cluster_barline_boxes(alone, unit)) {
    const float x = mean_x(members);
    BarlineFacts facts = scan.base;
    // With span and box cover at zero, the cover by the set-aside boxes is left to decide.
    facts.span = 0.0f;
    facts.min_band_cover = 0.0f;
    const std::vector<Span> bands = staff_bands_at(scan.system, x);
    facts.bands = bands.size();
    facts.stem_band_cover = least_band_cover(members, bands);
    if (barline_verdict(facts, true, false)) {
      out.printed.push_back(x);
      out.under_stems.push_back(x);
    }
  }
}

// Columns of ink across the staves where no bar line was found yet.
void read_ink_columns(const SystemScan& scan, const Array3<std::uint8_t>& page, bool gap_mask, PrintedBarlines& out) {
  const MultiStaff& system = scan.system;
  const float unit = scan.f.unit;
  // The mask has to be taken before the loop below adds to out.printed, so that ink columns do not
  // vote on their own gaps.
  const GapMask mask = gap_mask ? gap_mask_of(system, page, out.printed) : GapMask{};
  const std::vector<ColumnRun> runs = column_runs(system, scan.f, [&](long long c, const std::vector<Span>& bands) {
    const std::vector<float> shares = band_ink_shares(page, c, bands);
    // The weakest band stands for the column, so ink missing in one staff is not made up for by
    // the others.
    return *std::min_element(shares.begin(), shares.end());
  });
  for (const ColumnRun& run : runs) {
    const float x = static_cast<float>(run.first);
    // out.printed grows inside this loop, so a run within a unit of a column just accepted is
    // skipped too.
    if (near_any(x, out.printed, unit)) continue;
    BarlineFacts facts = scan.base;
    facts.span = 0.0f;
    facts.bands = run.bands;
    facts.ink_cover = run.best;
    if (mask.any()) {
      const std::vector<float> shares = gap_ink_shares(system, page, x);
      // When the number of gaps at this x differs from the mask's, they cannot be matched and
      // gap_ink stays as it was.
      if (shares.size() == mask.gaps.size())
        for (std::size_t g = 0; g < shares.size(); ++g)
          if (mask.gaps[g]) facts.gap_ink = std::min(facts.gap_ink, shares[g]);
    }
    if (barline_verdict(facts, false, true)) {
      out.printed.push_back(x);
      out.ink_column.push_back(x);
    }
  }
}

// Faint columns, darker than the paper, away from the note heads and the bar
// lines already found.
void read_faint_columns(const SystemScan& scan, const Array3<std::uint8_t>& page, PrintedBarlines& out) {
  const MultiStaff& system = scan.system;
  const float unit = scan.f.unit;
  const std::optional<std::pair<float, float>> grey = paper_and_line_luminance(system, page);
  // Without a paper tone brighter than the lines there is no scale to place faint ink on.
  if (!grey || grey->first <= grey->second) return;
  // The threshold lies a share of the way from paper to line. For paper at 240, lines at 40 and a
  // share of 0.25 it would be 240 - 50 = 190, and darker pixels count as faint ink.
  const float threshold = grey->first - (grey->first - grey->second) * printed_barline_consts().faint_ink_share;
  auto faint = [&](long long r, long long c) { return detail::luminance_or_paper(page, r, c) < threshold; };
  const std::vector<float> heads = note_xs_of_system(system);
  const std::vector<ColumnRun> runs = column_runs(system, scan.f, [&](long long c, const std::vector<Span>& bands) {
    float least = std::numeric_limits<float>::max();
    for (const Span& b : bands) {
      // The rows of the outer staff lines are left out. A band with no rows between them gets 0,
      // which pulls the whole column down to 0.
      const long long r0 = nearest_row(b.top) + 1, r1 = nearest_row(b.bottom) - 1;
      float best = 0.0f;
      // The best of three neighbouring columns is taken, so a line may drift by a pixel from one
      // band to the next.
      for (long long col = c - 1; col <= c + 1 && r0 <= r1; ++col) {
        std::size_t n = 0;
        for (long long r = r0; r <= r1; ++r) n += faint(r, col) ? 1 : 0;
        best = std::max(best, static_cast<float>(n) / static_cast<float>(r1 - r0 + 1));
      }
      least = std::min(least, best);
    }
    return least;
  });
  for (const ColumnRun& run : runs) {
    // Because each column also looks at its neighbours, a line one pixel wide at 20 gives equal
    // values at 19, 20 and 21. The middle of the plateau leads back to 20.
    const float x = 0.5f * static_cast<float>(run.first + run.plateau_end);
    // Stays infinite in a system without note heads, which passes the distance test.
    float head_distance = std::numeric_limits<float>::infinity();
    for (float h : heads) head_distance = std::min(head_distance, std::fabs(h - x) / unit);
    // Faint columns accepted earlier in this loop count as known, so one line does not give two
    // entries within a unit.
    const bool near_known = near_any(x, out.printed, unit) || near_any(x, out.one_segment_lost, unit) ||
                            near_any(x, out.faint_column, unit);
    // The column goes to faint_column and not to printed, so it ends up as a witness and not as a
    // bar line.
    if (faint_column_admits(run.bands, run.best, head_distance, near_known)) out.faint_column.push_back(x);
  }
}

}  // namespace

PrintedBarlines printed_barlines_of_system(const MultiStaff& system, const std::vector<RotatedBoundingBox>& boxes,
                                           const Array3<std::uint8_t>* page,
                                           const std::vector<RotatedBoundingBox>& set_aside_boxes,
                                           const StaffSwitches& switches, bool gap_mask) {
  // Static, so that set_aside can refer to an empty list without copying either one.
  static const std::vector<RotatedBoundingBox> kNone;
  const std::vector<RotatedBoundingBox>& set_aside = switches.bar_line_under_stems ? set_aside_boxes : kNone;
  PrintedBarlines out;
  if (system.staves.empty()) return out;
  // A page that is not in colour is treated like no page, which turns off the dashed test and the
  // ink readers together.
  if (page && !detail::colour_page(*page)) page = nullptr;
  SystemScan scan{system, system_frame(system), page, switches.dashed_barline, {}};
  scan.base.height = scan.f.height;
  scan.base.lone_staff_system = is_lone_staff_system(system.staves);
  scan.base.lone_among_one_line = is_lone_among_one_line(system.staves);

  const std::vector<BarlineCandidate> aside = candidates_in(set_aside, scan.f);
  const std::vector<float> cluster_xs = read_box_clusters(scan, boxes, aside, switches.bar_line_lost_segment_ink, out);
  read_set_aside_alone(scan, aside, cluster_xs, out);
  if (switches.bar_line_ink_column && page) read_ink_columns(scan, *page, gap_mask, out);
  if (switches.bar_line_faint_column && page) read_faint_columns(scan, *page, out);

  // The box clusters arrive from left to right, so sorting is needed only when a later reader has
  // appended columns behind them.
  if (!out.under_stems.empty() || !out.ink_column.empty()) {
    std::stable_sort(out.printed.begin(), out.printed.end());
    std::stable_sort(out.under_stems.begin(), out.under_stems.end());
  }
  float right = std::numeric_limits<float>::lowest();
  for (const Staff& st : system.staves) right = std::max(right, st.max_x);
  // The system's right end is tested by itself, as its closing line may lie outside the columns
  // the readers look at.
  out.closing_dashed = scan.dashed_at(right);
  return out;
}

// Passing no page and no set-aside boxes leaves the boxes as the sole evidence.
std::vector<float> printed_barlines_from_boxes(const MultiStaff& system, const std::vector<RotatedBoundingBox>& boxes) {
  StaffSwitches boxes_only;
  boxes_only.dashed_barline = false;
  boxes_only.bar_line_ink_column = false;
  boxes_only.bar_line_lost_segment_ink = false;
  boxes_only.bar_line_faint_column = false;
  return printed_barlines_of_system(system, boxes, nullptr, {}, boxes_only, false).printed;
}

// Writes the rejects with their measures, then the columns accepted on special grounds. Plain
// envelope, broken and dashed readings are not named here.
void print_barline_verdicts(const PrintedBarlines& result) {
  const PrintedBarlineThresholds& k = printed_barline_consts();
  for (const BarlineReject& r : result.rejects) {
    std::fprintf(stderr,
                 "printed_barline: reject x=%.1f span=%.3f covered=%.3f need=%.3f (height=%.1f n=%zu bands=%zu "
                 "minband=%.3f needband=%.3f)\n",
                 static_cast<double>(r.x), static_cast<double>(r.span_share), static_cast<double>(r.covered_share),
                 static_cast<double>(k.span_frac), static_cast<double>(r.height), r.boxes, r.bands,
                 static_cast<double>(r.min_band_cover), static_cast<double>(k.staff_span_frac));
    if (r.one_segment_lost)
      std::fprintf(stderr, "printed_barline: one segment lost x=%.1f (ADR 0145)\n", static_cast<double>(r.x));
  }
  const auto lines = [](const std::vector<float>& xs, const char* name, const char* adr) {
    for (float x : xs) std::fprintf(stderr, "printed_barline: %s x=%.1f (ADR %s)\n", name, static_cast<double>(x), adr);
  };
  lines(result.under_stems, "under_stems", "0310");
  lines(result.ink_column, "ink_column", "0311");
  lines(result.lost_segment_ink, "lost_segment_ink", "0316");
  lines(result.lone_staff, "lone_staff", "0486");
  lines(result.faint_column, "faint_column", "0439");
}

void read_printed_barlines(std::vector<MultiStaff>& systems, const std::vector<RotatedBoundingBox>& boxes,
                           const StaffSwitches& switches, const Array3<std::uint8_t>* page,
                           const std::vector<RotatedBoundingBox>& set_aside) {
  for (MultiStaff& system : systems) {
    if (system.staves.empty()) continue;
    // A single staff that is neither five-line nor a grand staff keeps whatever its fields held
    // before.
    if (system.staves.size() == 1 && !system.staves[0].grand_staff && system.staves[0].kind != StaffKind::five_line)
      continue;
    const PrintedBarlines r = printed_barlines_of_system(system, boxes, page, set_aside, switches, true);
    if (switches.senza_cut_debug) print_barline_verdicts(r);
    // For a lone staff, finding nothing leaves the earlier values in place. In other systems an
    // empty result does overwrite them.
    if (is_lone_staff_system(system.staves) && r.printed.empty()) continue;
    // Witnesses are columns with partial evidence that were not accepted. The two lists are each
    // in order but may interleave, hence the sort.
    std::vector<float> witnesses = r.one_segment_lost;
    witnesses.insert(witnesses.end(), r.faint_column.begin(), r.faint_column.end());
    std::stable_sort(witnesses.begin(), witnesses.end());
    // A bar line belongs to the whole system, so each staff gets the same lists, replacing what it
    // had.
    for (Staff& st : system.staves) {
      st.printed_barlines = r.printed;
      st.barline_witness_xs = witnesses;
      st.dashed_barline_xs = r.dashed;
      st.closing_barline_dashed = r.closing_dashed;
    }
  }
}

}  // namespace kyv::staff
