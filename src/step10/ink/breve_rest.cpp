/*
 * Replaces the decoded rests of a silent bar with a single breve rest where the page shows one
 * solid block of the right size in that bar. A staff's ink is read once, block centres are found
 * from the column runs, and they are placed in bars through the same bars and spans as the breve
 * rule. The meter has a say first: without one, or with one no longer than a whole, nothing is
 * rewritten. Edits are gathered over the staff's bars and applied at the end, since removing
 * symbols moves the indices.
 */
#include "step10/ink/breve_rest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "music/groups.hpp"
#include "staff/base/units.hpp"
#include "step10/ink/breve_head.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {
namespace {

// The vertical ink run that stands for a column: its length in pixels and its top row. A column
// without ink keeps length 0.
struct ColumnRun {
  std::size_t length = 0;
  std::size_t start = 0;
};

// The longest vertical run of each column; the topmost of equals.
std::vector<ColumnRun> column_runs(const InkMask& mask) {
  std::vector<ColumnRun> out(mask.width());
  for (std::size_t c = 0; c < mask.width(); ++c)
    for (std::size_t r = 0; r < mask.height();) {
      if (!mask.at(r, c)) {
        ++r;
        continue;
      }
      // Here e ends one past the run, so e - r is its length: rows 5 to 9 give e at 10 and a
      // length of 5.
      std::size_t e = r;
      while (e < mask.height() && mask.at(e, c)) ++e;
      if (e - r > out[c].length) out[c] = {e - r, r};
      r = e;
    }
  return out;
}

// Page x of the centre of every space-tall block of the window.
std::vector<float> block_centres(const InkMask& mask, float u) {
  const BreveRestConstants& k = load_breve_rest_constants();
  const std::vector<ColumnRun> runs = column_runs(mask);
  // The range has an upper limit too: a column whose longest run is over it fails, even where a
  // shorter run in the same column would fit.
  const auto tall = [&](std::size_t c) {
    const float l = static_cast<float>(runs[c].length);
    return l >= k.run_min_units * u && l <= k.run_max_units * u;
  };
  std::vector<float> out;
  for (std::size_t c = 0; c < runs.size();) {
    if (!tall(c)) {
      ++c;
      continue;
    }
    std::size_t last = c;
    while (last + 1 < runs.size() && tall(last + 1)) ++last;
    // Tops are compared with that of the group's first column, not the neighbour's, so a slanting
    // shape fails once it has drifted past the slack. With a slack of 2 pixels, tops of 10, 11,
    // 12, 13 fail at the last, and the group is dropped whole.
    bool level = true;
    for (std::size_t i = c; i <= last; ++i) {
      const std::size_t a = runs[i].start, b = runs[c].start;
      level = level && static_cast<float>(a > b ? a - b : b - a) <= k.top_slack_units * u;
    }
    const float width = static_cast<float>(last - c + 1);
    // The centre is moved to page pixels: columns 40 to 45 of a window that begins at 100 give
    // 142.5.
    if (level && width >= k.block_min_units * u && width <= k.block_max_units * u)
      out.push_back(static_cast<float>(c + last) / 2.0f + static_cast<float>(mask.cols.begin));
    c = last + 1;
  }
  return out;
}

}  // namespace

const BreveRestConstants& load_breve_rest_constants() {
  static const BreveRestConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("breve_rest");
    BreveRestConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.run_min_units = dom::read_float(t, "run_min_units");
    c.run_max_units = dom::read_float(t, "run_max_units");
    c.top_slack_units = dom::read_float(t, "top_slack_units");
    c.block_min_units = dom::read_float(t, "block_min_units");
    c.block_max_units = dom::read_float(t, "block_max_units");
    c.band_units = dom::read_float(t, "band_units");
    return c;
  }();
  return constants;
}

// Matches the seven keys read above.
std::size_t breve_rest_constant_count() { return 7; }

StreamsAndLines breve_rest(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled) {
  StreamsAndLines out;
  if (!enabled) {
    out.streams = std::move(streams);
    return out;
  }
  const BreveRestConstants& k = load_breve_rest_constants();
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
        if (std::none_of(bars.begin(), bars.end(), silent)) return;
        const std::vector<float> bounds = bar_spans(staff, system_xs, printed, u);
        if (bounds.size() != bars.size() + 1) {
          out.log_lines.push_back(music::bounded_printf_string(
              160, "breve_rest: staff=%zu bars=%zu spans=%zu unaligned", si, bars.size(), bounds.size() - 1));
          return;
        }
        const PixelSpan cols = pixel_span(std::max(0.0f, bounds[0]), staff.max_x, page.cols);
        const PixelSpan rows = pixel_span(staff.min_y - k.band_units * u, staff.max_y + k.band_units * u, page.rows);
        std::vector<float> centres;
        if (cols.size() > 0 && rows.size() > 0)
          centres = block_centres(luma_mask(page, cols, rows, k.ink_threshold), u);
        std::vector<music::Fraction> measured;
        // Silent bars are left out, because their lengths come from the very rests under test and
        // would pull the meter towards them.
        for (const reask::Bar& b : bars)
          if (count(b, music::is_note_token) > 0 && b.length > music::Fraction(0)) measured.push_back(b.length);
        std::optional<music::Fraction> bar_meter = staff_meter(measured);
        // The page's meter stands in where this staff has too few sounding bars for one of its
        // own.
        if (!bar_meter) bar_meter = meter;
        std::vector<std::uint64_t> rewrite_first, drop;
        for (std::size_t b = 0; b < bars.size(); ++b) {
          const std::size_t notes = count(bars[b], music::is_note_token);
          const std::size_t rests = count(bars[b], music::is_rest_token);
          std::size_t blocks = 0;
          for (const float c : centres) blocks += c >= bounds[b] && c < bounds[b + 1];
          if (notes > 0 || rests == 0) continue;
          using V = BreveRestVerdict;
          // The cases are tried in order. A meter of 3/4 or 1 has den >= num, so a breve rest is
          // longer than its bar; 3/2 and 2 go on to the count of blocks. No block gives an empty
          // rung and no log line, whereas the two meter cases are logged even without one. The
          // explicit optional lets the chain yield either a verdict or nothing.
          const std::optional<V> rung = !bar_meter                         ? V::unmetered
                                        : bar_meter->den >= bar_meter->num ? V::short_meter
                                        : blocks == 0                      ? std::optional<V>()
                                        : blocks == 1                      ? V::bar
                                                                           : V::ambiguous;
          if (!rung) continue;
          out.log_lines.push_back(music::bounded_printf_string(
              200, "breve_rest: staff=%zu bar=%zu rests=%zu blocks=%zu decoded=%s rung=%s", si, b, rests, blocks,
              music::to_string(bars[b].length).c_str(), breve_rest_rung_name(*rung).data()));
          if (*rung != V::bar) continue;
          // The first rest will become the breve rest and the others go: rests at 12, 13 and 15
          // put 12 in rewrite_first and 13 and 15 in drop.
          bool first = true;
          for (const std::uint64_t i : bars[b].indices) {
            if (i >= stream.size() || !music::is_rest_token(stream[i].rhythm)) continue;
            (first ? rewrite_first : drop).push_back(i);
            first = false;
          }
        }
        // Renaming comes before removal, while the indices still fit the stream.
        for (const std::uint64_t i : rewrite_first) stream[i].rhythm = "rest_0";
        if (drop.empty()) return;
        // The binary search below needs sorted indices.
        std::sort(drop.begin(), drop.end());
        music::SymbolStream kept;
        kept.reserve(stream.size() - drop.size());
        // Symbols to keep are moved out in their old order, which leaves the old stream spent; it
        // is replaced as a whole afterwards.
        for (std::size_t i = 0; i < stream.size(); ++i)
          if (!std::binary_search(drop.begin(), drop.end(), i)) kept.push_back(std::move(stream[i]));
        stream = std::move(kept);
      });
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
