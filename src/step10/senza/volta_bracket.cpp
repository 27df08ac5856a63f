/*
 * Finds the brackets printed above the top staff of each system and writes them as marks into that
 * staff's stream. run builds one VoltaSystem per system, with bar edges from the printed grid,
 * bars from the stream and level ink from read_window. system_brackets turns the ink into spans of
 * bars, page_endings joins spans over system breaks and numbers them, and insert_marks writes the
 * result. Bars are matched by index alone, so a system whose stream and grid differ in bar count
 * yields no bracket. Rises are in staff units above the top line, xs in page pixels.
 */
#include "step10/senza/volta_bracket.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/rounding.hpp"
#include "music/groups.hpp"
#include "staff/base/units.hpp"
#include "step10/senza/cut_tokens.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/base/ink_window.hpp"
#include "step10/senza/senza_cut.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10::volta_bracket {
namespace {

// Both rows are inclusive: a segment one row thick has top equal to bottom.
struct Segment {
  std::size_t top = 0, bottom = 0;
};

// The vertical ink segments of a column, top down.
std::vector<Segment> segments(const std::vector<bool>& bits, std::size_t width, std::size_t rows, std::size_t c) {
  std::vector<Segment> out;
  for (std::size_t r = 0; r < rows;) {
    if (!bits[r * width + c]) {
      ++r;
      continue;
    }
    std::size_t e = r;
    while (e + 1 < rows && bits[(e + 1) * width + c]) ++e;
    out.push_back({r, e});
    r = e + 1;
  }
  return out;
}

// At least one row, so that a thin line still passes on a very small staff.
std::size_t thick_limit(float unit) {
  return std::max<std::size_t>(1, pixel_index(load_volta_constants().max_thick_units * unit));
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The nearest of edges[from .. to] to x (the lower index on a tie), when within reach.
std::optional<std::size_t> snapped(const std::vector<float>& edges, std::size_t from, std::size_t to, float x,
                                   float reach) {
  std::optional<std::size_t> best;
  for (std::size_t i = from; i <= to && i < edges.size(); ++i)
    if (!best || std::fabs(edges[i] - x) < std::fabs(edges[*best] - x)) best = i;
  if (best && std::fabs(edges[*best] - x) <= reach) return best;
  return std::nullopt;
}

// The window follows the staff's top line column by column, so a bracket parallel to a sloping
// staff comes out level. Row 0 lies window_top_units above the line.
std::vector<LevelRun> read_window(const Array3<std::uint8_t>& page, const staff::Staff& top,
                                  const std::vector<const staff::Staff*>& all, float u) {
  const VoltaConstants& k = load_volta_constants();
  const PixelSpan cols =
      pixel_span(top.min_x - k.window_side_units * u, top.max_x + k.window_side_units * u, page.cols);
  const std::size_t rows = pixel_index(u * (k.window_top_units - k.window_bottom_units));
  if (cols.size() == 0 || rows == 0) return {};
  // The lower edge of the lowest staff lying above this one, plus a margin. Pixels higher than
  // that stay blank, so a neighbour's ink is not taken for a bracket.
  float clearance = 0.0f;
  for (const staff::Staff* s : all)
    if (s->max_y < top.min_y) clearance = std::max(clearance, s->max_y + k.staff_above_clear_units * u);
  const std::size_t width = cols.size();
  std::vector<bool> bits(width * rows, false);
  for (std::size_t c = 0; c < width; ++c) {
    const float x = static_cast<float>(cols.begin + c);
    const staff::StaffPoint* p = top.get_at(x);
    // Columns where the staff has no point fall back to its least y.
    const float line = p != nullptr && !p->ys.empty() ? p->ys.front() : top.min_y;
    const double first = std::floor(static_cast<double>(line) - static_cast<double>(k.window_top_units * u));
    for (std::size_t r = 0; r < rows; ++r) {
      const double y = first + static_cast<double>(r);
      if (y < 0 || y >= static_cast<double>(page.rows) || y < static_cast<double>(clearance)) continue;
      bits[r * width + c] = ink::page_ink(page, trunc_to<std::size_t>(y), cols.begin + c, k.ink_threshold);
    }
  }
  std::vector<LevelRun> out;
  for (const KeptRun& kr : level_runs(bits, width, rows, u)) {
    // The run's middle row becomes a height above the top line: with window_top_units 8 and a unit
    // of 10 pixels, row 20 gives a rise of 8 - 20 / 10 = 6.
    const float m = static_cast<float>(kr.run.top_row + kr.run.bottom_row) / 2.0f;
    out.push_back({static_cast<float>(cols.begin + kr.run.first_column),
                   static_cast<float>(cols.begin + kr.run.last_column), k.window_top_units - m / u, kr.left_hook,
                   kr.right_hook});
  }
  return out;
}

// The bar before bar b of system s, across a system break.
const StreamBar* bar_before(const std::vector<VoltaSystem>& systems, std::size_t s, std::size_t b) {
  // A system without bars gives no bar before, so nothing is linked across it.
  if (b > 0) return b - 1 < systems[s].bars.size() ? &systems[s].bars[b - 1] : nullptr;
  if (s == 0 || systems[s - 1].bars.empty()) return nullptr;
  return &systems[s - 1].bars.back();
}

// True when b starts in the bar right after a's last one, either in the same system or as bar 0 of
// the next system when a ends with its own system's last bar.
bool follows(const std::vector<VoltaSystem>& systems, const Ending& a, const Ending& b) {
  if (b.system_from == a.system_to && b.bar_from == a.bar_to + 1) return true;
  return a.bar_to + 1 == systems[a.system_to].bars.size() && b.system_from == a.system_to + 1 && b.bar_from == 0;
}

}  // namespace

// Read once, on the first call. Fields ending in _units grow with the staff, but level_slack_rows
// and gap_columns are plain pixel counts and do not.
const VoltaConstants& load_volta_constants() {
  static const VoltaConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("volta_bracket");
    VoltaConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.window_top_units = dom::read_float(t, "window_top_units");
    c.window_bottom_units = dom::read_float(t, "window_bottom_units");
    c.window_side_units = dom::read_float(t, "window_side_units");
    c.staff_above_clear_units = dom::read_float(t, "staff_above_clear_units");
    c.max_thick_units = dom::read_float(t, "max_thick_units");
    c.level_slack_rows = dom::read_count(t, "level_slack_rows");
    c.gap_columns = dom::read_count(t, "gap_columns");
    c.fragment_min_units = dom::read_float(t, "fragment_min_units");
    c.hook_reach_units = dom::read_float(t, "hook_reach_units");
    c.hook_min_units = dom::read_float(t, "hook_min_units");
    c.hook_max_units = dom::read_float(t, "hook_max_units");
    c.band_bottom_units = dom::read_float(t, "band_bottom_units");
    c.band_top_units = dom::read_float(t, "band_top_units");
    c.min_length_units = dom::read_float(t, "min_length_units");
    c.snap_units = dom::read_float(t, "snap_units");
    c.level_units = dom::read_float(t, "level_units");
    c.dash_gap_units = dom::read_float(t, "dash_gap_units");
    c.half_bar = dom::read_float(t, "half_bar");
    return c;
  }();
  return constants;
}

bool hook_at(const std::vector<bool>& bits, std::size_t width, std::size_t rows, std::size_t max_thick,
             const InkRun& run, std::size_t column, float unit) {
  const VoltaConstants& k = load_volta_constants();
  if (column >= width || bits.size() != width * rows) return false;
  for (const Segment& s : segments(bits, width, rows, column)) {
    // A segment that touches the window's last row is passed over, since its true length cannot be
    // told. The sums are written so that no unsigned subtraction drops below zero.
    if (s.top + max_thick < run.top_row || s.top > run.bottom_row + 1 || s.bottom + 1 >= rows ||
        s.bottom <= run.bottom_row)
      continue;
    const float hang = static_cast<float>(s.bottom - run.bottom_row);
    if (hang >= k.hook_min_units * unit && hang <= k.hook_max_units * unit) return true;
  }
  return false;
}

// Sweeps the columns from left to right, growing open runs with the thin segments that touch them,
// and looks for hooks only once the runs are complete.
std::vector<KeptRun> level_runs(const std::vector<bool>& bits, std::size_t width, std::size_t rows, float unit) {
  const VoltaConstants& k = load_volta_constants();
  if (width == 0 || rows == 0 || !(unit > 0.0f) || bits.size() != width * rows) return {};
  const std::size_t limit = thick_limit(unit);
  std::vector<InkRun> open, closed;
  for (std::size_t c = 0; c < width; ++c) {
    for (const Segment& s : segments(bits, width, rows, c)) {
      // Thick segments, such as a hook or a stem, do not extend a run; it has to bridge their
      // columns as a gap.
      if (s.bottom - s.top + 1 > limit) continue;
      bool extended = false;
      for (InkRun& r : open) {
        // The first test keeps a run from taking two segments of one column. With gap_columns 2, a
        // run last seen at column 10 can go on at column 13 but not at 14.
        if (!(r.last_column < c) || r.last_column + k.gap_columns + 1 < c) continue;
        if (!(s.top <= r.bottom_row + 1 && s.bottom + 1 >= r.top_row)) continue;
        const std::size_t top = std::min(r.top_row, s.top), bottom = std::max(r.bottom_row, s.bottom);
        // The height is that of the whole run so far, so a slanting line breaks up as it drifts.
        // With a limit of 3 and a slack of 1, rows 10 to 13 hold together and row 14 starts a new
        // run.
        if (bottom - top + 1 > limit + k.level_slack_rows) continue;
        r.last_column = c, r.top_row = top, r.bottom_row = bottom;
        extended = true;
        break;
      }
      if (!extended) open.push_back({c, c, s.top, s.bottom});
    }
    // Uses the same bound as above: the run last seen at column 10 stays open after column 12, and
    // closes after column 13 if nothing extended it there.
    for (std::size_t i = 0; i < open.size();)
      if (open[i].last_column + k.gap_columns < c) {
        closed.push_back(open[i]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
  }
  // Runs that reach the window's right side are still open here and count as well.
  closed.insert(closed.end(), open.begin(), open.end());
  // Runs close in the order of their right ends, so they are put in order from the left.
  std::stable_sort(closed.begin(), closed.end(), [](const InkRun& a, const InkRun& b) {
    return a.first_column != b.first_column ? a.first_column < b.first_column : a.top_row < b.top_row;
  });
  const std::size_t reach = std::max<std::size_t>(2, pixel_index(k.hook_reach_units * unit));
  std::vector<KeptRun> out;
  for (const InkRun& r : closed) {
    if (static_cast<float>(r.last_column - r.first_column + 1) < k.fragment_min_units * unit) continue;
    KeptRun kept{r};
    // The search goes on after a hit, so the run's end moves to the farthest column with a hook.
    // Bounding d by first_column keeps the subtraction from wrapping.
    for (std::size_t d = 1; d <= reach && d <= r.first_column; ++d)
      if (hook_at(bits, width, rows, limit, r, r.first_column - d, unit))
        kept.left_hook = true, kept.run.first_column = r.first_column - d;
    for (std::size_t d = 1; d <= reach && r.last_column + d < width; ++d)
      if (hook_at(bits, width, rows, limit, r, r.last_column + d, unit))
        kept.right_hook = true, kept.run.last_column = r.last_column + d;
    out.push_back(kept);
  }
  return out;
}

// One bar per cut token; symbols after the last one form no bar.
std::vector<StreamBar> stream_bars(const music::SymbolStream& stream) {
  std::vector<StreamBar> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (!is_cut_token(stream[i])) continue;
    StreamBar b;
    b.first = i;
    // The start mark goes after clefs, signatures and "chord" tokens: in clef, keySignature, note,
    // note, barline it goes at index 2. A bar with nothing else keeps the index of its bar line.
    for (std::size_t j = start; j < i; ++j) {
      const std::string& r = stream[j].rhythm;
      if (starts_with(r, "clef") || starts_with(r, "keySignature") || starts_with(r, "timeSignature") || r == "chord")
        continue;
      b.first = j;
      break;
    }
    b.bar_line = i;
    b.repeat_end = stream[i].rhythm == "repeatEnd" || stream[i].rhythm == "repeatEndStart";
    for (std::size_t j = start; j <= i; ++j) b.has_volta = b.has_volta || starts_with(stream[j].rhythm, "volta");
    out.push_back(b);
    start = i + 1;
  }
  return out;
}

std::vector<BracketSpan> system_brackets(const VoltaSystem& system) {
  const VoltaConstants& k = load_volta_constants();
  std::vector<BracketSpan> out;
  const float u = system.unit;
  const std::size_t bars = system.bars.size();
  // Bars and edges are paired by index, which holds only when n bars have n - 1 inner bar lines.
  if (!(u > 0.0f) || bars == 0 || bars != system.bar_xs.size() + 1) return out;
  // Bar i lies between e[i] and e[i + 1], so there is one edge more than there are bars.
  std::vector<float> e{system.x_min};
  e.insert(e.end(), system.bar_xs.begin(), system.bar_xs.end());
  e.push_back(system.x_max);
  std::vector<LevelRun> runs = system.runs;
  std::stable_sort(runs.begin(), runs.end(), [](const LevelRun& a, const LevelRun& b) { return a.x0 < b.x0; });
  // Neighbouring runs at one height with a small gap and no hook at it are pieces of a dashed
  // line, and neither is taken as a bracket.
  std::vector<bool> dash(runs.size(), false);
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const LevelRun &a = runs[i], &b = runs[i + 1];
    if (!a.right_hook && !b.left_hook && std::fabs(a.rise - b.rise) <= k.level_units &&
        b.x0 - a.x1 <= k.dash_gap_units * u)
      dash[i] = dash[i + 1] = true;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const LevelRun& r = runs[i];
    if (dash[i] || r.rise < k.band_bottom_units || r.rise > k.band_top_units || r.x1 - r.x0 < k.min_length_units * u)
      continue;
    // Stops at bars - 1, because no bar starts at the system's right edge.
    const std::optional<std::size_t> left = snapped(e, 0, bars - 1, r.x0, k.snap_units * u);
    std::size_t start = 0;
    // Before the first note a run needs no left hook, as it may carry on a bracket from the system
    // above; it then starts at bar 0. Farther right, a run without a left hook near a bar edge is
    // dropped.
    if (r.x0 < system.first_note_x && r.x0 < e[1]) {
      start = r.left_hook && left ? *left : 0;
    } else {
      if (!r.left_hook || !left) continue;
      start = *left;
    }
    BracketSpan span{start, start, r.left_hook, r.right_hook, false};
    if (r.right_hook) {
      // The snapped edge closes the bar before it: edge 3 gives to_bar 2. An edge at or before the
      // start would leave no bar, so the run is dropped.
      const std::optional<std::size_t> right = snapped(e, 1, bars, r.x1, k.snap_units * u);
      if (!right || *right <= start) continue;
      span.to_bar = *right - 1;
    } else {
      // Without a right hook the run takes in each next bar of which it covers at least the
      // half_bar share. With a share of 0.5 and a next bar from x 200 to 300, a run ending at 240
      // covers 40 of 100 and stops before it.
      while (span.to_bar + 1 < bars) {
        const std::size_t n = span.to_bar;
        if (!(std::min(e[n + 2], r.x1) - e[n + 1] >= k.half_bar * (e[n + 2] - e[n + 1]))) break;
        ++span.to_bar;
      }
      // Only a run that comes near the system's right edge can be carried on by the next system.
      span.runs_on = r.x1 >= system.x_max - k.snap_units * u;
    }
    out.push_back(span);
  }
  return out;
}

std::vector<Ending> page_endings(const std::vector<VoltaSystem>& systems) {
  std::vector<Ending> endings;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t open = kNone;  // the ending that runs on, if any
  for (std::size_t s = 0; s < systems.size(); ++s) {
    const std::vector<BracketSpan> brackets = system_brackets(systems[s]);
    // A system without brackets ends an ending that was running on.
    if (brackets.empty()) {
      open = kNone;
      continue;
    }
    for (std::size_t i = 0; i < brackets.size(); ++i) {
      const BracketSpan& b = brackets[i];
      if (b.left_hook) {
        endings.push_back({s, b.from_bar, s, b.to_bar, b.right_hook, 0});
        // Kept as an index, since a reference would not survive the vector's growth.
        open = b.runs_on ? endings.size() - 1 : kNone;
      } else if (i == 0 && open != kNone) {
        // Only a system's first bracket can carry an ending on. One from bar 3 of system 0, met by
        // a hookless start over bar 0 of system 1, becomes a single ending that takes its closing
        // from the second part.
        Ending& e = endings[open];
        e.system_to = s, e.bar_to = b.to_bar, e.closed = b.right_hook;
        if (!b.runs_on) open = kNone;
      } else if (i == 0) {
        open = kNone;
      }
    }
  }
  // Numbering by groups of endings bar after bar.
  std::vector<Ending> numbered;
  for (std::size_t k = 0; k < endings.size();) {
    std::size_t last = k;
    // Only endings closed by a right hook lead on to the next number; an open one is the last of
    // its group.
    while (last + 1 < endings.size() && endings[last].closed && follows(systems, endings[last], endings[last + 1]))
      ++last;
    // Endings that still follow on after the numbered group are stepped over and get no number, so
    // they cannot start a group of their own.
    std::size_t next = last + 1;
    while (next < endings.size() && follows(systems, endings[next - 1], endings[next])) ++next;
    int first = 0;
    const StreamBar* before = bar_before(systems, endings[k].system_from, endings[k].bar_from);
    const StreamBar* closing = endings[last].bar_to < systems[endings[last].system_to].bars.size()
                                   ? &systems[endings[last].system_to].bars[endings[last].bar_to]
                                   : nullptr;
    // An ending right after a repeat end is number 2 even when no first ending was found.
    // Otherwise a chain, or a single closed ending on a repeat end, starts at 1, and a single
    // bracket with neither sign is left out.
    if (before != nullptr && before->repeat_end)
      first = 2;
    else if (last > k)
      first = 1;
    else if (endings[k].closed && closing != nullptr && closing->repeat_end)
      first = 1;
    if (first > 0)
      for (std::size_t i = k; i <= last; ++i) {
        Ending e = endings[i];
        // Numbered by place in the group, so an ending left out below does not shift the numbers
        // of the others.
        e.number = first + static_cast<int>(i - k);
        bool voltas = false;
        for (std::size_t s = e.system_from; s <= e.system_to; ++s)
          for (std::size_t b = s == e.system_from ? e.bar_from : 0;
               b < systems[s].bars.size() && (s < e.system_to || b <= e.bar_to); ++b)
            voltas = voltas || systems[s].bars[b].has_volta;
        // An ending with a volta token already in one of its bars is not marked a second time.
        if (!voltas) numbered.push_back(e);
      }
    k = next;
  }
  return numbered;
}

music::SymbolStream insert_marks(const music::SymbolStream& stream, const std::vector<StreamBar>& bars,
                                 const std::vector<VoltaMark>& marks) {
  struct Placed {
    std::size_t position;
    MarkKind kind;
  };
  std::vector<Placed> placed;
  for (const VoltaMark& m : marks) {
    if (m.bar >= bars.size()) continue;
    placed.push_back({m.kind == MarkKind::start ? bars[m.bar].first : bars[m.bar].bar_line, m.kind});
  }
  // Positions refer to the stream before any insertion, so marks go in from the back and leave
  // earlier positions valid. At equal positions the start goes in last and so stands first: for an
  // empty bar with its bar line at 5 the result is start, stop, barline.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.position != b.position) return a.position > b.position;
    return a.kind != MarkKind::start && b.kind == MarkKind::start;
  });
  music::SymbolStream out = stream;
  for (const Placed& p : placed)
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(p.position, out.size())),
               music::EncodedSymbol(std::string(mark_token(p.kind))));
  return out;
}

}  // namespace kyv::step10::volta_bracket

namespace kyv::step10 {

StreamsAndLines volta_bracket::run(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out;
  if (!enabled) {
    out.streams = std::move(streams);
    return out;
  }
  // Staves of the whole page, because the staff that limits a window from above belongs to another
  // system.
  std::vector<const staff::Staff*> all;
  for (const staff::MultiStaff& s : systems)
    for (const staff::Staff& st : s.staves) all.push_back(&st);
  std::vector<VoltaSystem> page_systems;
  std::vector<std::size_t> first_stream;
  std::size_t counted = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::size_t first = counted;
    counted += system.staves.size();
    first_stream.push_back(first);
    VoltaSystem v;
    // A system with too few streams or no printed grid still gets an empty entry, which keeps
    // system indices in step with first_stream and marks.
    const staff::Staff* grid = streams.size() >= counted ? grid_staff(system) : nullptr;
    if (grid == nullptr) {
      page_systems.push_back(v);
      continue;
    }
    const staff::Staff& top = system.staves.front();
    const staff::SystemGeometry g = staff::system_geometry(system);
    v.unit = staff::staff_unit(top);
    v.x_min = top.min_x, v.x_max = top.max_x;
    v.first_note_x = g.notehead_xs.empty() ? top.min_x : *std::min_element(g.notehead_xs.begin(), g.notehead_xs.end());
    v.bar_xs = senza_cut::inner_bar_xs(*grid->printed_barlines, g.notehead_xs, g.unit).xs;
    v.bars = stream_bars(streams[first]);
    // The ink is read only when the bar counts agree, as system_brackets would not use it
    // otherwise.
    if (v.unit > 0.0f && v.bars.size() == v.bar_xs.size() + 1) v.runs = read_window(page, top, all, v.unit);
    // A volta token in a lower staff's stream rules out the whole system: without bars it gives no
    // brackets. Tokens in the top staff's stream are weighed ending by ending in page_endings.
    for (std::size_t i = first + 1; i < counted; ++i)
      for (const music::EncodedSymbol& s : streams[i])
        if (starts_with(s.rhythm, "volta")) v.bars.clear();
    page_systems.push_back(std::move(v));
  }
  // Marks are gathered per system and inserted in one call, because the bar positions hold only
  // for the unchanged stream.
  std::vector<std::vector<VoltaMark>> marks(page_systems.size());
  for (const Ending& e : page_endings(page_systems)) {
    marks[e.system_from].push_back({e.bar_from, MarkKind::start});
    marks[e.system_to].push_back({e.bar_to, e.closed ? MarkKind::stop : MarkKind::discontinue});
    out.log_lines.push_back(
        music::printf_string("volta_bracket: number=%d from system=%zu bar=%zu to system=%zu bar=%zu %s", e.number,
                             e.system_from, e.bar_from, e.system_to, e.bar_to, e.closed ? "stop" : "discontinue"));
  }
  for (std::size_t s = 0; s < marks.size(); ++s)
    if (!marks[s].empty())
      streams[first_stream[s]] = insert_marks(streams[first_stream[s]], page_systems[s].bars, marks[s]);
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
