/*
 * Turns a decoded whole note into a breve where the ink shows two joined posts and the longer note
 * makes the bar fit the meter. For a staff, the stream is cut into bars, the printed lines into
 * spans and the ink into figures; a figure belongs to the span that holds its centre, and a
 * verdict on counts and lengths decides. The bar and span helpers also serve the two rest rules,
 * which rely on the same pairing of n bars with n + 1 bounds. Bar indices point into the stream
 * and hold until its length changes.
 */
#include "step10/ink/breve_head.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/median.hpp"
#include "music/groups.hpp"
#include "staff/base/units.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {
namespace {

namespace dom = staff_decoder_domain;

// Counts a chord of wholes once, by the member with no joiner before it: note_1 chord note_1 has
// one onset, at its first symbol. A note_1 after a joiner is no onset, whatever the chord opens
// with.
bool whole_onset(const music::SymbolStream& s, std::size_t i) {
  return s[i].rhythm == "note_1" && (i == 0 || s[i - 1].rhythm != "chord");
}

}  // namespace

const BreveConstants& load_breve_constants() {
  static const BreveConstants constants = [] {
    const nlohmann::json& t = dom::constants_of("breve_head");
    BreveConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.post_min_units = dom::read_float(t, "post_min_units");
    c.post_max_units = dom::read_float(t, "post_max_units");
    c.gap_min_units = dom::read_float(t, "gap_min_units");
    c.gap_max_units = dom::read_float(t, "gap_max_units");
    c.row_slack_units = dom::read_float(t, "row_slack_units");
    c.join_share = dom::read_float(t, "join_share");
    c.reach_units = dom::read_float(t, "reach_units");
    c.edge_units = dom::read_float(t, "edge_units");
    c.min_bars_for_a_meter = dom::read_count(t, "min_bars_for_a_meter");
    return c;
  }();
  return constants;
}

// Nine measures and one count, matching the keys read above.
std::size_t breve_constant_count() { return 10; }

std::vector<float> bar_spans(const staff::Staff& staff, const std::vector<float>& system_note_xs,
                             const std::vector<float>& bar_xs, float unit) {
  const float edge = load_breve_constants().edge_units * unit;
  // The leftmost head is sought over the whole system, so a staff whose own first bar is silent
  // still starts near the first notes; without heads the staff's left edge serves.
  const float start =
      system_note_xs.empty() ? staff.min_x : *std::min_element(system_note_xs.begin(), system_note_xs.end()) - edge;
  std::vector<float> sorted = bar_xs;
  std::sort(sorted.begin(), sorted.end());
  std::vector<float> out{start};
  // Lines within an edge of either end add no bar. With an edge of 5, a start of 100 and a right
  // end of 500, lines at 98, 250 and 498 give 100, 250, 500: two bars.
  for (const float x : sorted)
    if (x > start + edge && x < staff.max_x - edge) out.push_back(x);
  out.push_back(staff.max_x);
  return out;
}

// A median lets a short pickup or one misread bar pass without moving the meter: lengths of 1/4, 1
// and 1 give 1. Lengths of zero or less are left out first and do not count towards the minimum.
std::optional<music::Fraction> staff_meter(const std::vector<music::Fraction>& bar_lengths) {
  std::vector<music::Fraction> positive;
  for (const music::Fraction& f : bar_lengths)
    if (f > music::Fraction(0)) positive.push_back(f);
  if (positive.size() < load_breve_constants().min_bars_for_a_meter) return std::nullopt;
  return upper_median(std::move(positive));
}

// True when a single row in the range has ink in at least join_share of the columns strictly
// between the two given. Columns 10 and 21 have 10 between them, so a share of 0.6 asks for 6 ink
// pixels in one row; pixels of different rows are not added up. Adjacent columns, an empty range
// or a negative first row give false.
bool rows_join(const InkMask& mask, std::size_t left_column, std::size_t right_column, std::int64_t first_row,
               std::int64_t last_row) {
  if (right_column <= left_column + 1 || last_row < first_row || first_row < 0) return false;
  const std::size_t between = right_column - left_column - 1;
  const float need = load_breve_constants().join_share * static_cast<float>(between);
  // Signed, so that a mask of height 0 gives -1 and the loop does not run.
  const std::int64_t end = std::min<std::int64_t>(last_row, static_cast<std::int64_t>(mask.height()) - 1);
  for (std::int64_t r = first_row; r <= end; ++r) {
    std::size_t count = 0;
    for (std::size_t c = left_column + 1; c < right_column && c < mask.width(); ++c)
      count += mask.at(static_cast<std::size_t>(r), c);
    if (static_cast<float>(count) >= need) return true;
  }
  return false;
}

// Collects vertical runs of a post's length, then pairs those with like tops and bottoms at a
// fitting distance and asks for ink joining them both above and below the middle. The boxes are in
// the mask's own coordinates, ordered by left edge.
std::vector<BreveGlyph> breve_glyphs(const InkMask& mask, float unit) {
  std::vector<BreveGlyph> out;
  if (!(unit > 0.0f) || mask.height() == 0) return out;
  const BreveConstants& k = load_breve_constants();
  std::vector<Post> posts;
  const std::size_t last = mask.height() - 1;
  for (std::size_t c = 0; c < mask.width(); ++c) {
    for (std::size_t r = 0; r < mask.height();) {
      if (!mask.at(r, c)) {
        ++r;
        continue;
      }
      std::size_t e = r;
      while (e + 1 < mask.height() && mask.at(e + 1, c)) ++e;
      // A run that reaches the last row may be cut off by the window, so its true length is
      // unknown; nothing lies below it, so the column is done.
      if (e == last) break;
      const float length = static_cast<float>(e - r + 1);
      // A run from row 0 may be cut off in the same way and is passed over, but the scan goes on
      // below it.
      if (r != 0 && length >= k.post_min_units * unit && length <= k.post_max_units * unit) posts.push_back({c, r, e});
      r = e + 1;
    }
  }
  const float gap_min = k.gap_min_units * unit, gap_max = k.gap_max_units * unit, slack = k.row_slack_units * unit;
  // Subtracts the smaller from the larger, since an unsigned difference below zero would wrap.
  const auto differ = [](std::size_t a, std::size_t b) { return static_cast<float>(a > b ? a - b : b - a); };
  for (std::size_t i = 0; i < posts.size(); ++i) {
    const Post& p = posts[i];
    for (std::size_t j = i + 1; j < posts.size(); ++j) {
      const Post& q = posts[j];
      if (q.column == p.column) continue;
      const float gap = static_cast<float>(q.column - p.column);
      if (gap > gap_max) break;  // posts come in column order
      if (gap < gap_min || differ(p.top, q.top) > slack || differ(p.bottom, q.bottom) > slack) continue;
      const std::int64_t top = static_cast<std::int64_t>(std::max(p.top, q.top));
      const std::int64_t bottom = static_cast<std::int64_t>(std::min(p.bottom, q.bottom));
      // The shared rows are split about the middle one, which itself does not count: a top of 10
      // and a bottom of 18 give 14, so one joining row is wanted in 10 to 13 and another in 15 to
      // 18. A thin bar across the middle row, as in an H, is not enough. Fewer than four shared
      // rows are refused.
      const std::int64_t mid = (top + bottom) / 2;
      if (bottom <= top + 2 || !rows_join(mask, p.column, q.column, top, mid - 1) ||
          !rows_join(mask, p.column, q.column, mid + 1, bottom))
        continue;
      const BreveGlyph g{static_cast<float>(p.column), static_cast<float>(q.column), static_cast<float>(top),
                         static_cast<float>(bottom)};
      bool merged = false;
      // Posts more than a pixel thick give several pairs for one figure: columns 10 and 11 against
      // 30 and 31 give four. Their boxes overlap and grow into one from 10 to 31, so the figure is
      // counted once.
      for (BreveGlyph& o : out) {
        if (g.left > o.right || o.left > g.right || g.top > o.bottom || o.top > g.bottom) continue;
        o = {std::min(o.left, g.left), std::max(o.right, g.right), std::min(o.top, g.top),
             std::max(o.bottom, g.bottom)};
        merged = true;
        break;
      }
      if (!merged) out.push_back(g);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const BreveGlyph& a, const BreveGlyph& b) { return a.left < b.left; });
  return out;
}

// The indices in the bars are positions in the stream as passed in; take the bars again once
// symbols have been added or removed.
std::vector<reask::Bar> taken_bars(const music::SymbolStream& stream) {
  std::vector<reask::Bar> out;
  for (reask::Bar& b : reask::split_bars(stream, reask::positions_of(stream)))
    if (b.timed || b.closed) out.push_back(std::move(b));
  return out;
}

std::size_t count_in_bar(const music::SymbolStream& stream, const reask::Bar& bar, bool (*test)(std::string_view)) {
  std::size_t n = 0;
  // An index past the stream's end counts as no match and is not read.
  for (const std::uint64_t i : bar.indices) n += i < stream.size() && test(stream[i].rhythm);
  return n;
}

bool silent_bar(const music::SymbolStream& stream, const reask::Bar& bar) {
  return count_in_bar(stream, bar, music::is_note_token) == 0 && count_in_bar(stream, bar, music::is_rest_token) > 0;
}

bool has_stacked_wholes(const music::SymbolStream& stream, const std::vector<std::uint64_t>& bar_symbols) {
  for (const std::uint64_t i : bar_symbols)
    if (i >= 2 && i < stream.size() && stream[i].rhythm == "note_1" && stream[i - 1].rhythm == "chord" &&
        stream[i - 2].rhythm == "note_1")
      return true;
  return false;
}

// The first case that fits wins. Whole and figure must each be alone in the bar, since the counts
// do not tell which of two wholes a figure belongs to. Either meter may confirm: a bar decoded as
// 1 with one whole becomes 2, which is a breve where the staff's or the page's meter is 2, and
// off_meter where both are 1.
BreveVerdict breve_verdict(const BreveBar& bar) {
  if (bar.wholes == 0) return BreveVerdict::no_whole;
  if (bar.glyphs == 0) return BreveVerdict::no_glyph;
  if (bar.stacked) return BreveVerdict::stacked;
  if (bar.wholes != 1 || bar.glyphs != 1) return BreveVerdict::ambiguous;
  if (bar.staff_meter && *bar.staff_meter == bar.as_breves) return BreveVerdict::breve;
  if (bar.page_meter && *bar.page_meter == bar.as_breves) return BreveVerdict::breve;
  return BreveVerdict::off_meter;
}

StreamsAndLines breve_head(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled, bool breve_stacked) {
  StreamsAndLines out;
  if (!enabled) {
    out.streams = std::move(streams);
    return out;
  }
  const BreveConstants& k = load_breve_constants();
  for_each_barred_staff(
      systems, streams.size(),
      [&](std::size_t si, const staff::Staff& staff, const std::vector<float>& system_xs,
          const std::vector<float>& printed, float u) {
        music::SymbolStream& stream = streams[si];
        const std::vector<reask::Bar> taken = taken_bars(stream);
        const auto wholes_of = [&](const reask::Bar& b) {
          std::size_t n = 0;
          for (const std::uint64_t i : b.indices) n += i < stream.size() && whole_onset(stream, i);
          return n;
        };
        // Spares a staff without whole notes the mask and the search for figures.
        if (std::none_of(taken.begin(), taken.end(), [&](const reask::Bar& b) { return wholes_of(b) > 0; })) return;
        const std::vector<float> spans = bar_spans(staff, system_xs, printed, u);
        // Bars and spans are matched by position, so one missed or extra line would shift those
        // after it; the staff is logged and left as decoded.
        if (taken.size() + 1 != spans.size()) {
          out.log_lines.push_back(music::bounded_printf_string(
              160, "breve_head: staff=%zu bars=%zu spans=%zu unaligned", si, taken.size(), spans.size() - 1));
          return;
        }
        const PixelSpan cols =
            pixel_span(std::max(0.0f, spans[0]), std::min(staff.max_x, static_cast<float>(page.cols)), page.cols);
        const PixelSpan rows =
            pixel_span(std::max(0.0f, staff.min_y - k.reach_units * u),
                       std::min(static_cast<float>(page.rows), staff.max_y + k.reach_units * u), page.rows);
        std::vector<BreveGlyph> glyphs;
        if (cols.size() > 0 && rows.size() > 0) glyphs = breve_glyphs(luma_mask(page, cols, rows, k.ink_threshold), u);
        for (BreveGlyph& g : glyphs) {
          // Boxes are counted from the window's corner; the offsets bring them to page pixels, the
          // scale of spans.
          g.left += static_cast<float>(cols.begin), g.right += static_cast<float>(cols.begin);
          g.top += static_cast<float>(rows.begin), g.bottom += static_cast<float>(rows.begin);
        }
        std::vector<music::Fraction> lengths;
        for (const reask::Bar& b : taken) lengths.push_back(b.length);
        // Taken from the decoded lengths before a rewrite on this staff, so its bars are held to
        // the same meter.
        const std::optional<music::Fraction> own_meter = staff_meter(lengths);
        for (std::size_t b = 0; b < taken.size(); ++b) {
          BreveBar bar;
          bar.wholes = wholes_of(taken[b]);
          if (bar.wholes == 0) continue;
          for (const BreveGlyph& g : glyphs) {
            const float mid = (g.left + g.right) / 2.0f;
            // Half-open, so a centre on a bar line counts for the right-hand bar alone: 250 falls
            // in 250 to 500 and not in 100 to 250.
            bar.glyphs += mid >= spans[b] && mid < spans[b + 1];
          }
          // With breve_stacked off, a chord of wholes is judged as the single onset it counts for;
          // with it on, the verdict turns the bar away.
          bar.stacked = breve_stacked && has_stacked_wholes(stream, taken[b].indices);
          bar.decoded = taken[b].length;
          // A breve lasts two wholes, so each whole adds 1 to the decoded length: 3/2 with one
          // whole becomes 5/2.
          bar.as_breves = bar.decoded + music::Fraction(static_cast<std::int64_t>(bar.wholes));
          bar.staff_meter = own_meter;
          bar.page_meter = meter;
          // Leaves before the log line, so bars without a figure are not reported.
          if (bar.glyphs == 0) continue;
          const BreveVerdict verdict = breve_verdict(bar);
          out.log_lines.push_back(music::bounded_printf_string(
              200, "breve_head: staff=%zu bar=%zu wholes=%zu glyphs=%zu decoded=%s rung=%s", si, b, bar.wholes,
              bar.glyphs, music::to_string(bar.decoded).c_str(), breve_rung_name(verdict).data()));
          if (verdict != BreveVerdict::breve) continue;
          // The members of a chord of wholes change together, though the chord was counted once.
          // Symbols are renamed in place, so the indices stay good.
          for (const std::uint64_t i : taken[b].indices)
            if (i < stream.size() && stream[i].rhythm == "note_1") stream[i].rhythm = "note_0";
        }
      });
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
