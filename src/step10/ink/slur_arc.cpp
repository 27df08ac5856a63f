/*
 * Gives a slur stop that has no open start a matching "slurStart" by following the curve's ink in
 * the page image. For each staff the notes are grouped into chords, and each stop left without a
 * start is traced leftwards from above its top head, then from below its bottom head if the first
 * try does not qualify. The traced path is reduced to a span and a bulge in staff units, and its
 * left end is matched to an earlier chord. The verdict on that reading decides whether the stream
 * is changed, and a log line is written either way.
 */
#include "step10/ink/slur_arc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/rounding.hpp"
#include "music/groups.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/ink/sign_rules.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10::slur_arc {
namespace {

struct VerticalRun {
  std::int64_t length = 0;
  float centre = 0.0f;
};

// The run of ink through (x, r), r itself ink.
VerticalRun run_through(const IsInk& is_ink, std::int64_t x, std::int64_t r) {
  std::int64_t up = 0, down = 0;
  while (is_ink(x, r - up - 1)) ++up;
  while (is_ink(x, r + down + 1)) ++down;
  return {up + down + 1, static_cast<float>((r - up) + (r + down)) / 2.0f};
}

}  // namespace

// Read once, on the first call, and shared afterwards. The values named units are multiples of the
// staff unit, so callers either scale them by u or compare them with lengths already divided by u.
const SlurArcConstants& load_slur_arc_constants() {
  static const SlurArcConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("slur_arc");
    SlurArcConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.seed_near_units = dom::read_float(t, "seed_near_units");
    c.seed_far_units = dom::read_float(t, "seed_far_units");
    c.seed_left_units = dom::read_float(t, "seed_left_units");
    c.seed_right_units = dom::read_float(t, "seed_right_units");
    c.thin_units = dom::read_float(t, "thin_units");
    c.thick_units = dom::read_float(t, "thick_units");
    c.bridge_units = dom::read_float(t, "bridge_units");
    c.gap_units = dom::read_float(t, "gap_units");
    c.min_span_units = dom::read_float(t, "min_span_units");
    c.min_bulge_units = dom::read_float(t, "min_bulge_units");
    c.land_units = dom::read_float(t, "land_units");
    return c;
  }();
  return constants;
}

// Returns indices into chords, not into the stream. A chord counts as one stop and one start at
// most, however many of its notes carry the mark.
std::vector<std::size_t> orphan_stops(const music::SymbolStream& stream,
                                      const std::vector<tenuto::ChordGroup>& chords) {
  std::vector<std::size_t> orphans;
  std::size_t open = 0;
  const auto any = [&](const tenuto::ChordGroup& chord, std::string_view mark) {
    return std::any_of(chord.begin(), chord.end(),
                       [&](std::size_t i) { return music::has_articulation_part(stream[i], mark); });
  };
  for (std::size_t k = 0; k < chords.size(); ++k) {
    // The stop is handled before the start, so a chord that ends one slur and begins the next
    // closes the earlier one. Start, stop with start, stop gives no orphan; stop, start, stop
    // gives only index 0.
    if (any(chords[k], "slurStop")) {
      if (open > 0)
        --open;
      else
        orphans.push_back(k);
    }
    if (any(chords[k], "slurStart")) ++open;
  }
  return orphans;
}

// The path runs from right to left, one point per accepted column, so front() is the end near the
// stop and back() the far end. Columns that were bridged or blank have no point.
std::optional<ArcPath> trace_arc(const IsInk& is_ink, bool above, float x, float y, float u) {
  const SlurArcConstants& k = load_slur_arc_constants();
  const std::int64_t left = trunc_i32(k.seed_left_units * u), right = trunc_i32(k.seed_right_units * u);
  const std::int64_t near = trunc_i32(k.seed_near_units * u), far = trunc_i32(k.seed_far_units * u);
  // Truncation to whole pixels can make the bounds meet when u is small, which leaves nothing to
  // search.
  if (!(-left < right && near < far)) return std::nullopt;
  const std::int64_t hx = trunc_i32(x), hy = trunc_i32(y);
  std::optional<std::pair<std::int64_t, float>> seed;
  // Columns are tried from left to right, and in each one rows are tried moving away from the
  // head. Only the first ink met in a column is judged: if its run is too thick, the break gives
  // up that column and the next is tried.
  for (std::int64_t c = hx - left; c < hx + right && !seed; ++c)
    for (std::int64_t d = near; d < far; ++d) {
      const std::int64_t r = above ? hy - d : hy + d;
      if (!is_ink(c, r)) continue;
      const VerticalRun run = run_through(is_ink, c, r);
      if (static_cast<float>(run.length) <= k.thin_units * u) seed = {{c, run.centre}};
      break;
    }
  if (!seed) return std::nullopt;
  // Rows the curve may move between neighbouring columns, at least 2 so that a small staff still
  // allows some slope. With u = 20 it is 3.
  const std::int64_t h = std::max<std::int64_t>(2, round_i32(0.15 * u));
  ArcPath path{Point{static_cast<float>(seed->first), seed->second}};
  float reference = seed->second;
  std::int64_t gaps = 0, bridges = 0;
  for (std::int64_t c = seed->first - 1; c >= 0; --c) {
    const std::int64_t row = round_i32(reference);
    std::optional<VerticalRun> candidate;
    for (std::int64_t r = row - h; r <= row + h; ++r) {
      if (!is_ink(c, r)) continue;
      const VerticalRun run = run_through(is_ink, c, r);
      // Of several runs within reach, the one whose centre is nearest the last accepted centre is
      // kept, so the trace holds to its curve where other ink runs close by.
      if (!candidate || std::fabs(run.centre - reference) < std::fabs(candidate->centre - reference)) candidate = run;
    }
    if (candidate && static_cast<float>(candidate->length) <= k.thick_units * u) {
      path.push_back(Point{static_cast<float>(c), candidate->centre});
      reference = candidate->centre;
      gaps = bridges = 0;
    } else if (candidate) {
      // A thick run is taken as something crossing the curve: it is passed over without moving the
      // reference, since its centre would pull the trace away. Bridged and blank columns are
      // counted apart, and only a thin run resets both counts. If the limit comes to 3 columns,
      // the fourth ends the trace.
      if (static_cast<float>(++bridges) > k.bridge_units * u) break;
    } else {
      if (static_cast<float>(++gaps) > k.gap_units * u) break;
    }
  }
  return path;
}

std::pair<float, float> arc_span_bulge(const ArcPath& path, bool above, float u) {
  if (path.empty()) return {0.0f, 0.0f};
  const Point& p0 = path.front();
  const Point& pn = path.back();
  const float span = (p0.x - pn.x) / u;
  float lo = p0.y, hi = p0.y;
  for (const Point& p : path) {
    lo = std::min(lo, p.y);
    hi = std::max(hi, p.y);
  }
  // Rows grow downwards, so an arc above peaks at the smallest y. Measuring from the end nearer
  // the peak keeps a straight slanted line at 0. Ends at 100 and 104 with the peak at 80 and u =
  // 10 give a bulge of 2.
  const float bulge = above ? (std::min(p0.y, pn.y) - lo) / u : (hi - std::max(p0.y, pn.y)) / u;
  return {span, bulge};
}

// The first failed test names the verdict, so a short and flat path is reported as short, and a
// missing landing only shows once the shape has passed.
ArcVerdict arc_verdict(const ArcReading& reading) {
  const SlurArcConstants& k = load_slur_arc_constants();
  if (!reading.found) return ArcVerdict::no_arc;
  if (reading.span < k.min_span_units) return ArcVerdict::short_;
  if (reading.bulge < k.min_bulge_units) return ArcVerdict::flat;
  return reading.landing ? ArcVerdict::start : ArcVerdict::no_note;
}

StreamLines correct_stream(music::SymbolStream stream, const std::vector<tenuto::ChordGroup>& chords, float u,
                           const PageImage& page) {
  const SlurArcConstants& k = load_slur_arc_constants();
  StreamLines out{std::move(stream), {}};
  // Negative coordinates are refused before the unsigned casts, which would turn them into huge
  // values.
  const IsInk is_ink = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= page.cols || static_cast<std::uint64_t>(y) >= page.rows)
      return false;
    return ink::page_ink(page, static_cast<std::size_t>(y), static_cast<std::size_t>(x), k.ink_threshold);
  };
  // Found once before any mark is added, so a start placed for one orphan does not change which
  // other stops are treated.
  const std::vector<std::size_t> orphans = orphan_stops(out.stream, chords);
  for (const std::size_t s : orphans) {
    const tenuto::ChordGroup& chord = chords[s];
    std::optional<std::size_t> top, bottom;
    for (const std::size_t i : chord) {
      if (!out.stream[i].ink) continue;
      if (!top || out.stream[i].ink->y < out.stream[*top].ink->y) top = i;
      if (!bottom || out.stream[i].ink->y > out.stream[*bottom].ink->y) bottom = i;
    }
    // A chord with no ink position gives no place to search from; it is skipped without a log
    // line.
    if (!top) continue;
    ArcReading reading;
    // Fills the shared reading and tells whether it qualifies. When no path is found the reading
    // is left alone, so a failed try below keeps the figures from above.
    const auto attempt = [&](bool above, std::size_t head) {
      const std::optional<ArcPath> path = trace_arc(is_ink, above, out.stream[head].ink->x, out.stream[head].ink->y, u);
      if (!path) return false;
      reading.found = true;
      std::tie(reading.span, reading.bulge) = arc_span_bulge(*path, above, u);
      // An earlier try may have set a landing that does not belong to this path.
      reading.landing.reset();
      float best = std::numeric_limits<float>::infinity();
      // Only chords before the stop are candidates. Each is measured by its head nearest the
      // path's left end, and the strict comparison gives a tie to the earlier chord.
      for (std::size_t j = 0; j < s; ++j) {
        std::optional<float> distance;
        for (const std::size_t i : chords[j])
          if (out.stream[i].ink) {
            const float d = std::fabs(out.stream[i].ink->x - path->back().x);
            if (!distance || d < *distance) distance = d;
          }
        if (distance && *distance <= k.land_units * u && *distance < best) {
          best = *distance;
          reading.landing = j;
        }
      }
      return reading.span >= k.min_span_units && reading.bulge >= k.min_bulge_units && reading.landing.has_value();
    };
    if (!attempt(true, *top)) attempt(false, *bottom);
    const ArcVerdict verdict = arc_verdict(reading);
    const music::EncodedSymbol& first = out.stream[chord.front()];
    const float stop_x = first.ink && std::isfinite(first.ink->x) ? first.ink->x : 0.0f;
    const bool none = verdict == ArcVerdict::no_arc;
    // Finite numbers and a fixed word: the line is never cut, so it stays JSON.
    out.lines.push_back(music::printf_string("slur_arc: {\"rung\":\"%s\",\"stop_x\":%.1f,\"span\":%.2f,\"bulge\":%.2f}",
                                             arc_rung_name(verdict).data(), static_cast<double>(stop_x),
                                             none ? 0.0 : static_cast<double>(reading.span),
                                             none ? 0.0 : static_cast<double>(reading.bulge)));
    if (verdict == ArcVerdict::start) {
      music::EncodedSymbol& target = out.stream[chords[*reading.landing].front()];
      tenuto::add_mark(target, "slurStart");
    }
  }
  return out;
}

StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const std::vector<const staff::Staff*> staves = page_staves(systems);
  for (std::size_t s = 0; s < staves.size() && s < out.streams.size(); ++s) {
    const staff::Staff& staff = *staves[s];
    const float u = rule_unit(staff, false);
    // A unit past the page's size leaves no room for an arc and would only make the searches long.
    if (u > static_cast<float>(std::max(page.rows, page.cols))) continue;
    const std::vector<tenuto::ChordGroup> chords = tenuto::chord_groups(out.streams[s], 0, out.streams[s].size());
    std::vector<std::vector<tenuto::ChordGroup>> lists;
    // The halves of a grand staff are paired separately, so a start in one cannot answer a stop in
    // the other. Notes whose position is neither word are left out of both lists.
    if (staff.grand_staff) {
      for (const char* word : {"upper", "lower"}) {
        std::vector<tenuto::ChordGroup> list;
        for (const tenuto::ChordGroup& chord : chords) {
          tenuto::ChordGroup part;
          for (const std::size_t i : chord)
            if (out.streams[s][i].position == word) part.push_back(i);
          if (!part.empty()) list.push_back(std::move(part));
        }
        lists.push_back(std::move(list));
      }
    } else {
      lists.push_back(chords);
    }
    for (const std::vector<tenuto::ChordGroup>& list : lists) {
      StreamLines done = correct_stream(std::move(out.streams[s]), list, u, page);
      // The stream was moved out and has to be back before the next list is handled. The chord
      // indices stay valid because correct_stream marks symbols in place and neither adds nor
      // removes them.
      out.streams[s] = std::move(done.stream);
      for (std::string& line : done.lines) out.log_lines.push_back(std::move(line));
    }
  }
  return out;
}

}  // namespace kyv::step10::slur_arc
