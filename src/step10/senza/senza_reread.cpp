/*
 * Finds one bar length that the page's staves agree on, then decodes again, printed cell by
 * printed cell, the staves that do not fit it. reread_cells wraps the staff decoder in a callback
 * and logs what reread_page returns. reread_page walks the staves once to gather claims and
 * candidates, and only then, with the bar known, rebuilds streams through reread_staff. Streams
 * are matched to staves by a running count over the systems, so both must be in the same order.
 */
#include "step10/senza/senza_reread.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "music/fraction.hpp"
#include "music/meter.hpp"
#include "staff/base/units.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/senza/senza_confirm.hpp"
#include "step10/senza/senza_cut.hpp"
#include "step10/base/staff_window.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10::senza_reread {
namespace {

using music::Fraction;
using music::SymbolStream;

std::size_t first_event(const SymbolStream& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (senza_cut::event_starts_at(s, i)) return i;
  return s.size();
}

}  // namespace

// No value means no printed grid, while an empty list means a grid without inner bar lines;
// reread_page passes over both.
std::optional<std::vector<float>> printed_bars_of(const staff::MultiStaff& system) {
  const staff::Staff* grid = grid_staff(system);
  if (grid == nullptr) return std::nullopt;
  const staff::SystemGeometry geometry = staff::system_geometry(system);
  return senza_cut::grid_splits(*grid, geometry.notehead_xs, geometry.unit).split_xs;
}

std::optional<float> first_head_x_of(const staff::MultiStaff& system) {
  std::optional<float> first;
  for (const staff::Staff& s : system.staves)
    for (const pitch_geometry::Head& head : pitch_geometry::collect_heads(s))
      first = first ? std::min(*first, head.x) : head.x;
  return first;
}

std::vector<float> cell_head_xs(const staff::Staff& staff, std::optional<float> first_head_x) {
  std::vector<float> out;
  for (const pitch_geometry::Head& head : pitch_geometry::collect_heads(staff)) out.push_back(head.x);
  if (first_head_x) out.push_back(*first_head_x);
  return out;
}

Fraction whole_of(const SymbolStream& stream) { return senza_cut::length_of_run(stream, stream.size()); }

// Wholes 4, 4 and 3 over 4, 4 and 2 cells give bars 1, 1 and 3/2; 1 occurs twice and 2 * 2 > 3, so
// it can win. Two claims that differ give nothing, since 2 * 1 > 2 fails.
std::optional<Fraction> page_bar_of(const std::vector<BarClaim>& claims) {
  std::vector<Fraction> bars;
  for (const BarClaim& c : claims)
    if (c.cells > 0) bars.push_back(c.whole / Fraction(static_cast<std::int64_t>(c.cells)));
  for (const Fraction& b : bars) {
    const std::size_t count = static_cast<std::size_t>(std::count(bars.begin(), bars.end(), b));
    if (2 * count > bars.size() && senza_cut::bar_rest_token(b)) return b;
  }
  return std::nullopt;
}

// The stream is taken as a head before k, music from k to h, and closing cut tokens from h on.
// Only the middle is replaced, and no bar line is added where two cells join.
std::optional<SymbolStream> reread_staff(const SymbolStream& stream, const std::vector<SymbolStream>& cell_readings,
                                         const Fraction& bar) {
  const std::size_t k = first_event(stream);
  std::size_t h = k;
  for (std::size_t i = stream.size(); i > k; --i)
    if (!is_cut_token(stream[i - 1])) {
      h = i;
      break;
    }
  // Each inner cut token is kept with the length of music before it, as its index means nothing in
  // the new music.
  std::vector<std::pair<Fraction, music::EncodedSymbol>> old_cuts;
  for (std::size_t l = k; l < h; ++l)
    if (is_cut_token(stream[l])) old_cuts.emplace_back(senza_cut::length_of_run(stream, l), stream[l]);

  const std::optional<std::string> rest = senza_cut::bar_rest_token(bar);
  SymbolStream body;
  for (const SymbolStream& reading : cell_readings) {
    const std::size_t first = first_event(reading);
    // A reading without an event refuses the whole staff, not just its cell.
    if (first == reading.size()) return std::nullopt;
    std::size_t m = reading.size();
    while (first < m && is_cut_token(reading[m - 1])) --m;
    // A cell is one printed bar, so cut tokens read inside it are dropped, as is what stands
    // before its first event: the stream's own head is used instead.
    SymbolStream cell;
    for (std::size_t i = first; i < m; ++i)
      if (!is_cut_token(reading[i])) cell.push_back(reading[i]);
    const bool only_rests = std::all_of(cell.begin(), cell.end(),
                                        [](const music::EncodedSymbol& s) { return music::is_rest_token(s.rhythm); });
    // A cell of rests alone becomes one bar-long rest, so a silent bar is not refused because its
    // decoded rests add up to another length.
    if (only_rests && rest) {
      music::EncodedSymbol whole = cell.front();
      whole.rhythm = *rest;
      cell = {std::move(whole)};
    }
    if (senza_cut::length_of_run(cell, cell.size()) != bar) return std::nullopt;
    body.insert(body.end(), cell.begin(), cell.end());
  }

  SymbolStream out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(k));
  std::size_t placed = 0;
  for (std::size_t l = 0; l < body.size(); ++l) {
    if (senza_cut::event_starts_at(body, l)) {
      const Fraction t = senza_cut::length_of_run(body, l);
      // Old cuts go in only where an event starts, which keeps them out of chords. A cut at 3/2
      // between events at 1 and 2 lands before the event at 2; those later than the last event
      // start are added after the loop.
      for (; placed < old_cuts.size() && old_cuts[placed].first <= t; ++placed) out.push_back(old_cuts[placed].second);
    }
    out.push_back(body[l]);
  }
  for (; placed < old_cuts.size(); ++placed) out.push_back(old_cuts[placed].second);
  // The old closing tokens come back as they were; a stream that had none is closed with a
  // "barline".
  if (h < stream.size())
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(h), stream.end());
  else
    out.emplace_back("barline");
  return out;
}

std::vector<std::string> reread_page(std::vector<SymbolStream>& streams, const std::vector<staff::MultiStaff>& systems,
                                     const bar_reread::WindowDecode& decode) {
  std::vector<std::string> lines;
  // A metered page has nothing to re-read: say so before walking its staves.
  if (!music::reads_senza_misura(streams)) return lines;
  std::vector<BarClaim> claims;
  std::vector<RereadCandidate> candidates;
  std::size_t w = 0;
  for (const staff::MultiStaff& system : systems) {
    const std::optional<std::vector<float>> splits = printed_bars_of(system);
    const std::optional<float> first_head_x = first_head_x_of(system);
    for (const staff::Staff& s : system.staves) {
      // Counted before the skips below, so that a staff passed over still uses up its stream
      // index.
      const std::size_t index = w++;
      if (!splits || splits->empty() || s.grand_staff || s.samples.empty() || index >= streams.size()) continue;
      const Fraction whole = whole_of(streams[index]);
      if (!(whole > Fraction(0))) continue;
      // Staves with enough bar lines claim too, so well-read staves help to set the bar for the
      // others.
      claims.push_back({whole, splits->size() + 1});
      std::size_t cuts = 0;
      for (const music::EncodedSymbol& x : streams[index]) cuts += is_cut_token(x);
      // The last cut token closes the run and is not an inner one: with 3 printed inner bar lines,
      // 3 tokens make 2 inner cuts and a candidate, 4 tokens do not.
      if ((cuts == 0 ? 0 : cuts - 1) < splits->size()) candidates.push_back({index, s, *splits, whole, first_head_x});
    }
  }
  const std::optional<Fraction> bar = page_bar_of(claims);
  if (!bar) return lines;

  std::vector<SenzaUndo> undo;
  for (const RereadCandidate& c : candidates) {
    const std::size_t cells = c.split_xs.size() + 1;
    // Four cells of bar 1 and a whole of 4 already agree: such a staff lacks only bar lines, and
    // its music is left alone.
    if (Fraction(static_cast<std::int64_t>(cells)) * *bar == c.whole) continue;
    staff::Staff grid = c.staff;
    // The windows are cut from the same split xs that gave the cell count, so index i means the
    // same cell in both.
    grid.printed_barlines = c.split_xs;
    const std::vector<float> head_xs = cell_head_xs(c.staff, c.first_head_x);
    std::vector<SymbolStream> readings;
    readings.reserve(cells);
    for (std::size_t i = 0; i < cells; ++i)
      readings.push_back(decode(c.staff_index, bar_reread::bar_window(grid, head_xs, i)));
    std::optional<SymbolStream> result = reread_staff(streams[c.staff_index], readings, *bar);
    lines.push_back("senza_reread: " + core::json_text(nlohmann::json{{"bar", music::fraction_with_slash(*bar)},
                                                                      {"cells", cells},
                                                                      {"rung", result ? "kept" : "cell_off"},
                                                                      {"staff", c.staff_index},
                                                                      {"whole", music::fraction_with_slash(c.whole)}}));
    if (!result) continue;
    // The old stream is moved out before its place is overwritten, and reread_staff has finished
    // reading it by then.
    undo.push_back({c.staff_index, std::move(streams[c.staff_index])});
    streams[c.staff_index] = std::move(*result);
  }
  // The new music can change how the page as a whole reads, so this is tested after the last
  // replacement, and then all replaced streams go back together. Such a staff has a "kept" line
  // and a "metered" line.
  if (!undo.empty() && !music::reads_senza_misura(streams))
    for (SenzaUndo& u : undo) {
      lines.push_back("senza_reread: " +
                      core::json_text(nlohmann::json{{"rung", "metered"}, {"staff", u.staff_index}}));
      streams[u.staff_index] = std::move(u.stream);
    }
  return lines;
}

void reread_cells(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                  std::vector<SymbolStream>& streams, const StaffDecoder& decoder, const Step10Context& context) {
  const bar_reread::WindowDecode decode = [&](std::size_t staff, const StaffWindow& window) {
    return decode_staff_window(page, systems, staff, window, decoder, context);
  };
  for (const std::string& line : reread_page(streams, systems, decode)) log_line(line);
}

}  // namespace kyv::step10::senza_reread
