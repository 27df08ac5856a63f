/*
 * Finds silent bars whose ink shows bare staff and marks their rests as unprinted, then replaces
 * notes decoded on one half of a braced pair where that half's first bar is bare. Both passes turn
 * a window of page pixels into darkness, collect marked columns against the row medians and put
 * the widest run and the tallest column through one verdict. Bars are paired with printed spans by
 * position, so a staff whose counts differ is left as it was. The first pass keeps the streams'
 * lengths; the second may change them and so runs last.
 */
#include "step10/ink/blank_rest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/median.hpp"
#include "music/groups.hpp"
#include "music/rests.hpp"
#include "music/timeline.hpp"
#include "staff/base/units.hpp"
#include "step10/ink/breve_head.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {
namespace {}  // namespace

const BlankConstants& load_blank_constants() {
  // Read on the first call and shared by later ones; the language initialises a static local once,
  // even with several threads.
  static const BlankConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("blank_rest");
    BlankConstants c;
    c.line_dark = dom::read_float(t, "line_dark");
    c.mark_dark = dom::read_float(t, "mark_dark");
    c.edge_units = dom::read_float(t, "edge_units");
    c.band_units = dom::read_float(t, "band_units");
    c.min_glyph_units = dom::read_float(t, "min_glyph_units");
    c.min_tall_units = dom::read_float(t, "min_tall_units");
    return c;
  }();
  return constants;
}

// Equals the number of keys load_blank_constants reads, so a constant added there changes this
// count too.
std::size_t blank_constant_count() { return 6; }

std::vector<ColumnMark> bar_marks(const std::vector<std::vector<float>>& rows) {
  const BlankConstants& k = load_blank_constants();
  const std::size_t height = rows.size();
  const std::size_t width = height == 0 ? 0 : rows[0].size();
  // The bare staff's darkness per row: a staff line crosses the whole window and so sets its row's
  // median, while a glyph narrower than half the window does not.
  std::vector<float> bare(height, 0.0f);
  for (std::size_t r = 0; r < height; ++r) {
    // An empty row has no median to dereference; its level stays 0.
    if (rows[r].empty()) continue;
    bare[r] = *upper_median(rows[r]);
  }
  // Counts stretches of adjacent dark rows, so a thick line is one band: dark rows 4, 5, 6 and 14,
  // 15 make two.
  std::size_t bands = 0, first = 0, last = 0;
  bool seen = false;
  for (std::size_t r = 0; r < height; ++r) {
    if (!(bare[r] >= k.line_dark)) continue;
    if (!seen || r == 0 || !(bare[r - 1] >= k.line_dark)) ++bands;
    if (!seen) first = r;
    last = r;
    seen = true;
  }
  std::vector<ColumnMark> out;
  if (height >= 2 && bands == 5) {
    // The first and last dark rows bound the search, drawn in by one where they touch the window's
    // edge, because the test below reads the rows above and below r.
    const std::size_t from = std::max<std::size_t>(first, 1), to = std::min(last, height - 2);
    for (std::size_t c = 0; c < width; ++c) {
      std::size_t count = 0;
      for (std::size_t r = from; r <= to; ++r) {
        // Ink must stand out against the darkest of three neighbouring rows, so a line that drifts
        // by one row across the window is not taken for a mark. Where a row's median is 0.1 and
        // the next row's 0.8, a line pixel of 0.75 in the first gives -0.05.
        const float about = std::max({bare[r - 1], bare[r], bare[r + 1]});
        count += rows[r][c] - about >= k.mark_dark;
      }
      if (count > 0) out.push_back({c, count});
    }
  } else {
    // Without five bands there is no bare staff to compare with, so the columns are reported as
    // marked over the window's full height.
    for (std::size_t c = 0; c < width; ++c) out.push_back({c, height});
  }
  return out;
}

// Returns a width in columns, both ends included and bridged gaps counted in. Columns must ascend,
// as bar_marks gives them, since the step is an unsigned difference.
std::size_t widest_mark(const std::vector<ColumnMark>& marks) {
  if (marks.size() <= 1) return marks.size();
  std::size_t best = 1, run = 1;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    const std::size_t step = marks[i].column - marks[i - 1].column;
    // A step of 2 skips one unmarked column and still extends the run; a step of 3 starts a new
    // one. Columns 4, 6, 7, 10 give runs of 1, 3, 4 and then 1 again, so the widest is 4.
    run = step < 3 ? run + step : 1;
    best = std::max(best, run);
  }
  return best;
}

// The order matters: the ink is weighed once the bar is known to have rests and no notes. Either
// measure reaching its minimum is enough for marked, so a thin tall stroke counts as well as a
// wide low one; blank needs both below.
BlankVerdict blank_verdict(const BlankBar& bar) {
  const BlankConstants& k = load_blank_constants();
  if (bar.notes > 0) return BlankVerdict::sounding;
  if (bar.rests == 0) return BlankVerdict::empty;
  if (bar.glyph >= k.min_glyph_units || bar.tall >= k.min_tall_units) return BlankVerdict::marked;
  return BlankVerdict::blank;
}

namespace {

// The widest glyph and the tallest column on the bare staff between `from`
// and `to`, the staff's lines from `top` to `bottom`; a system's first bar
// drops the run of marks that starts on its left edge (the opening glyph).
void measure_window(BlankBar& bar, const PageImage& page, float from, float to, float top, float bottom, bool first,
                    float u) {
  const BlankConstants& k = load_blank_constants();
  const PixelSpan cols = pixel_span(std::max(0.0f, from), to, page.cols);
  // The band leaves a margin about the outer lines so that they fall inside the window; bar_marks
  // itself looks no further than those lines.
  const PixelSpan rows = pixel_span(top - k.band_units * u, bottom + k.band_units * u, page.rows);
  if (cols.size() == 0 || rows.size() == 0) return;
  std::vector<std::vector<float>> dark(rows.size(), std::vector<float>(cols.size()));
  // Darkness runs from 0 for white to 1 for black, the scale of line_dark and mark_dark.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c)
      dark[r][c] = 1.0f - ink::page_luma(page, rows.begin + r, cols.begin + c) / 255.0f;
  std::vector<ColumnMark> marks = bar_marks(dark);
  if (first) {
    // Marks in the unbroken run from column 0 have an index equal to their column: with columns 0,
    // 1, 2, 6, 7 the count stops at 3, and 6 and 7 stay.
    std::size_t lead = 0;
    while (lead < marks.size() && marks[lead].column == lead) ++lead;
    marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(lead));
  }
  std::size_t tall = 0;
  for (const ColumnMark& m : marks) tall = std::max(tall, m.rows);
  // Divided into staff units, so that the minimums do not depend on the page's scale; u must be
  // above 0.
  bar.tall = static_cast<float>(tall) / u;
  bar.glyph = static_cast<float>(widest_mark(marks)) / u;
}

}  // namespace

// Gathers the symbols into chords by their joiners, then rebuilds the chords without the half's
// members while adding up the bar's length from their shortest members. The input is not edited,
// so a refusal leaves the caller's bar as it was.
std::optional<music::SymbolStream> without_half(const music::SymbolStream& bar, const std::string& half) {
  std::vector<std::vector<music::EncodedSymbol>> groups;
  bool joined = false;
  for (const music::EncodedSymbol& s : bar) {
    if (music::is_newline(s)) return std::nullopt;
    if (music::is_chord_joiner(s)) {
      // A joiner with nothing before it is ignored; otherwise the next symbol goes into the last
      // chord.
      joined = !groups.empty();
      continue;
    }
    if (joined) {
      groups.back().push_back(s);
    } else {
      groups.push_back({s});
    }
    joined = false;
  }
  std::vector<std::vector<music::EncodedSymbol>> kept;
  std::optional<std::size_t> first_timed;
  music::Fraction length;
  bool sounded = false;
  for (const std::vector<music::EncodedSymbol>& g : groups) {
    std::optional<music::Fraction> all, rest;
    std::vector<music::EncodedSymbol> left;
    bool took = false;
    for (const music::EncodedSymbol& s : g) {
      if (!music::is_note_or_rest(s)) {
        left.push_back(s);
        continue;
      }
      const std::optional<music::Fraction> l = music::length_of(s);
      // A chord's length is that of its shortest member, which needs a positive length from its
      // notes and rests; a grace note or an unreadable length refuses the bar.
      if (music::is_grace(s) || !l || *l <= 0) return std::nullopt;
      all = all ? std::min(*all, *l) : *l;
      // Rests of the half go as well, yet a removed note is needed to set sounded: a half that
      // held nothing but rests is refused further down.
      if (s.position == half) {
        took = true;
        sounded = sounded || music::is_note_token(s.rhythm);
        continue;
      }
      // The shortest length among the members that stay, for comparison with that of the full
      // chord. With an upper quarter joined to a lower half note, removing the lower leaves 1/4
      // and passes; removing the upper would leave 1/2 and is refused.
      rest = rest ? std::min(*rest, *l) : *l;
      left.push_back(s);
    }
    // Taking the half's members out must leave every chord's length, so that
    // the other half keeps its onsets.
    if (took && (!rest || *rest != *all)) return std::nullopt;
    if (all) {
      length += *all;
      // kept gains one entry per chord, timed or not, so its size before the push is this chord's
      // index.
      if (!first_timed) first_timed = kept.size();
    }
    kept.push_back(std::move(left));
  }
  if (!sounded || !first_timed) return std::nullopt;
  // Made-up notes run over the bar that the other half fills.
  music::Fraction own;
  // Sums the half's line taken alone, from the bar as decoded. A quarter and a half note joined in
  // a chord move the bar on by 1/4, while the half note's own line is 1/2 long; without such an
  // excess the notes stay.
  for (const music::TimelineEntry& e : music::measure_timeline(music::voice_stream(bar, half))) own += e.time;
  if (!(own > length)) return std::nullopt;
  std::optional<music::SymbolStream> rests = music::rests_for(length.num, length.den);
  // One rest has to fill the bar: no single rest is 5/8 long, so a bar of that length is refused.
  if (!rests || rests->size() != 1) return std::nullopt;
  music::EncodedSymbol r = rests->front();
  r.position = half;
  r.unprinted = true;
  std::vector<music::EncodedSymbol>& opening = kept[*first_timed];
  // The checks above leave at least one note or rest in this chord, so the new rest goes in front
  // of it and after any leading symbols without a length.
  opening.insert(std::find_if(opening.begin(), opening.end(), music::is_note_or_rest), std::move(r));
  music::SymbolStream out;
  for (const std::vector<music::EncodedSymbol>& g : kept)
    for (std::size_t i = 0; i < g.size(); ++i) {
      // The joiners were dropped while grouping and are written anew before notes and rests past a
      // chord's first symbol.
      if (i > 0 && music::is_note_or_rest(g[i])) out.emplace_back("chord");
      out.push_back(g[i]);
    }
  return out;
}

namespace {

// A braced pair's half that shows bare staff through the system's first bar
// while the decoder read notes there, longer than the bar the other half
// fills (a staff silent through a pickup, given the chord that opens the next
// bar): the notes were made up and give way to one rest, not printed.
void made_up_halves(Streams& streams, const Systems& systems, const PageImage& page, std::vector<std::string>& lines) {
  const BlankConstants& k = load_blank_constants();
  std::size_t si = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::vector<float> system_xs = staff::system_geometry(system).notehead_xs;
    for (const staff::Staff& pair : system.staves) {
      if (si >= streams.size()) return;
      // The index moves on before the skips below, so staves and streams stay in step; the log
      // line therefore uses si - 1.
      music::SymbolStream& stream = streams[si++];
      const std::vector<float>* printed = pitch_geometry::printed_bar_xs(pair);
      if (!pair.grand_staff || printed == nullptr) continue;
      const std::optional<std::pair<staff::Staff, staff::Staff>> halves = pair.split_fused_halves();
      if (!halves) continue;
      for (const auto& [half, name] : {std::pair{&halves->first, "upper"}, std::pair{&halves->second, "lower"}}) {
        const float u = staff::staff_unit(*half);
        if (!(u > 0.0f)) continue;
        // Taken afresh for each half, since a rewrite of the upper half can change the stream's
        // length and with it the indices.
        const std::vector<reask::Bar> bars = taken_bars(stream);
        const std::vector<float> spans = bar_spans(*half, system_xs, *printed, u);
        // n bars need n + 1 bounds; without that match the first bar's ink cannot be placed.
        if (bars.empty() || spans.size() != bars.size() + 1) continue;
        // The system's first bar only: a pickup, the place where a decoder
        // writes out the chord that opens the next bar.
        const std::vector<std::uint64_t>& at = bars[0].indices;
        if (at.empty() || at.back() >= stream.size()) continue;
        // The swap covers the whole stretch between the two, stop excluded: indices 0 to 6 give
        // first 0 and stop 7.
        const std::size_t first = at.front(), stop = at.back() + 1;
        const bool sings = std::any_of(at.begin(), at.end(), [&, name = name](std::uint64_t i) {
          return music::is_note_token(stream[i].rhythm) && stream[i].position == name;
        });
        if (!sings) continue;
        BlankBar bar;
        // The decoded notes are left out and one rest is claimed, so that the verdict passes its
        // sounding and empty cases and rests on the ink alone.
        bar.rests = 1;
        measure_window(bar, page, spans[0], spans[1] - k.edge_units * u, half->min_y, half->max_y, true, u);
        if (blank_verdict(bar) != BlankVerdict::blank) continue;
        const music::SymbolStream symbols(stream.begin() + std::ptrdiff_t(first),
                                          stream.begin() + std::ptrdiff_t(stop));
        const std::optional<music::SymbolStream> rewritten = without_half(symbols, name);
        if (!rewritten) continue;
        lines.push_back(
            music::bounded_printf_string(160, "blank_rest: staff=%zu bar=0 half=%s glyph=%.2f tall=%.2f rung=made_up",
                                         si - 1, name, static_cast<double>(bar.glyph), static_cast<double>(bar.tall)));
        // The new symbols are held apart from the stream, so the old ones can go first; the two
        // lengths may differ.
        stream.erase(stream.begin() + std::ptrdiff_t(first), stream.begin() + std::ptrdiff_t(stop));
        stream.insert(stream.begin() + std::ptrdiff_t(first), rewritten->begin(), rewritten->end());
      }
    }
  }
}

}  // namespace

StreamsAndLines blank_rest(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out;
  if (!enabled) {
    out.streams = std::move(streams);
    return out;
  }
  const BlankConstants& k = load_blank_constants();
  for_each_barred_staff(
      systems, streams.size(),
      [&](std::size_t si, const staff::Staff& staff, const std::vector<float>& system_xs,
          const std::vector<float>& printed, float u) {
        music::SymbolStream& stream = streams[si];
        const std::vector<reask::Bar> bars = taken_bars(stream);
        const auto count = [&](const reask::Bar& b, bool (*test)(std::string_view)) {
          return count_in_bar(stream, b, test);
        };
        const auto silent = [&](const reask::Bar& b) { return silent_bar(stream, b); };
        // A return here leaves just this staff; the walk goes on to the next.
        if (std::none_of(bars.begin(), bars.end(), silent)) return;
        const std::vector<float> spans = bar_spans(staff, system_xs, printed, u);
        if (spans.size() != bars.size() + 1) {
          out.log_lines.push_back(music::bounded_printf_string(
              160, "blank_rest: staff=%zu bars=%zu spans=%zu unaligned", si, bars.size(), spans.size() - 1));
          return;
        }
        for (std::size_t b = 0; b < bars.size(); ++b) {
          if (!silent(bars[b])) continue;
          BlankBar bar;
          bar.rests = count(bars[b], music::is_rest_token);
          // The edges are drawn in to keep the bar lines' own ink out. The first bar has no inner
          // line on its left, so it starts at spans[0] and drops the opening run of marks instead.
          // With u at 10 and edge_units at 0.5, spans of 200 and 400 give a later bar the window
          // 205 to 395.
          measure_window(bar, page, spans[b] + (b == 0 ? 0.0f : k.edge_units * u), spans[b + 1] - k.edge_units * u,
                         staff.min_y, staff.max_y, b == 0, u);
          if (blank_verdict(bar) != BlankVerdict::blank) continue;
          out.log_lines.push_back(
              music::bounded_printf_string(160, "blank_rest: staff=%zu bar=%zu rests=%zu glyph=%.2f tall=%.2f rung=%s",
                                           si, b, bar.rests, static_cast<double>(bar.glyph),
                                           static_cast<double>(bar.tall), blank_rung_name(BlankVerdict::blank).data()));
          // Marking keeps the symbols and their order, so the indices in bars still hold for the
          // bars to come.
          for (const std::uint64_t i : bars[b].indices)
            if (i < stream.size() && music::is_rest_token(stream[i].rhythm)) stream[i].unprinted = true;
        }
      });
  // Runs after the walk, which works with indices into the streams, because it may change a
  // stream's length.
  made_up_halves(streams, systems, page, out.log_lines);
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
