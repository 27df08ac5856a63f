/*
 * Finds bars of a grand staff decoded with fewer note columns than their printed heads form, and
 * has the decoder read them again. reread_page drives the work: it cuts the stream into bars, ties
 * them to printed bars through the share of notes before each boundary, and compares column
 * counts. A short bar is decoded from its own window, or from two pieces of it when the window
 * runs past the page. The new notes replace the old ones only if their column count equals the
 * printed one exactly; otherwise the stream keeps what it had.
 */
#include "step10/senza/bar_reread.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "step10/base/bar_shares.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::bar_reread {
namespace {

using music::SymbolStream;

bool is_head_token(const std::string& rhythm) {
  return music::is_clef_token(rhythm) || music::is_key_signature_token(rhythm) ||
         music::is_time_signature_token(rhythm);
}

// The first symbol after the staff's head of clefs, signatures and chord tokens.
std::size_t body_start(const SymbolStream& stream) {
  std::size_t i = 0;
  while (i < stream.size() && (is_head_token(stream[i].rhythm) || stream[i].rhythm == "chord")) ++i;
  return i;
}

// Note columns of stream[a, b): notes a chord token does not join to a note before them.
std::uint64_t columns_in(const SymbolStream& stream, std::size_t a, std::size_t b) {
  std::uint64_t count = 0;
  // joined says a chord token came just before, holds that the current column already has a note.
  // Note, chord, note, note counts 2: the second note joins the first, the third opens a column.
  // Rest, chord, note counts 1, since the rest gave the column no note to join.
  bool joined = false, holds = false;
  for (std::size_t i = a; i < b; ++i) {
    const std::string& r = stream[i].rhythm;
    if (r == "chord") {
      joined = true;
      continue;
    }
    if (music::is_note_token(r)) {
      if (!(joined && holds)) {
        ++count;
        holds = true;
      }
    } else if (!joined) {
      // A symbol that is not a note ends the column only when it stands alone; in note, chord,
      // rest, chord, note the column stays open and counts once.
      holds = false;
    }
    joined = false;
  }
  return count;
}

std::uint64_t notes_in(const SymbolStream& stream, std::size_t a, std::size_t b) {
  std::uint64_t n = 0;
  for (std::size_t i = a; i < b; ++i) n += music::is_note_token(stream[i].rhythm);
  return n;
}

// For each boundary between decoded bars, the printed line it matched.
std::vector<std::optional<std::uint64_t>> boundary_lines(const std::vector<DecodedBar>& bars,
                                                         const std::vector<float>& printed,
                                                         const std::vector<float>& head_xs) {
  // There is one boundary fewer than there are bars, and the empty case is split off because 0 - 1
  // would wrap round.
  std::vector<std::optional<std::uint64_t>> out(bars.empty() ? 0 : bars.size() - 1);
  std::uint64_t total = 0;
  for (const DecodedBar& b : bars) total += b.notes;
  std::vector<float> decoded;
  std::uint64_t before = 0;
  for (std::size_t b = 0; b + 1 < bars.size(); ++b) {
    before += bars[b].notes;
    // Bars of 4, 4 and 8 notes put their boundaries at 0.25 and 0.5. A stream without notes gives
    // 0 throughout and avoids the division by zero.
    decoded.push_back(total == 0 ? 0.0f : static_cast<float>(before) / static_cast<float>(total));
  }
  const std::vector<std::int64_t> partners = align_bar_lines(share_left_of(printed, head_xs), decoded);
  // The partners run by printed line and name a boundary, negative for none; this turns them round
  // so that callers can look up the line by boundary.
  for (std::size_t line = 0; line < partners.size(); ++line)
    if (partners[line] >= 0) out[static_cast<std::size_t>(partners[line])] = line;
  return out;
}

// A column over both halves of the staff. clusters_of sets last to the column's start and beamed
// to false; piece_split then widens and marks them from the heads.
struct Cluster {
  float first = 0.0f, last = 0.0f;
  bool beamed = false;
};

std::vector<Cluster> clusters_of(const std::vector<Head>& upper, const std::vector<Head>& lower, float u) {
  std::vector<float> starts = column_starts(upper, u);
  const std::vector<float> more = column_starts(lower, u);
  starts.insert(starts.end(), more.begin(), more.end());
  std::sort(starts.begin(), starts.end());
  const float gap = bar_reread_thresholds().column_gap * u;
  std::vector<Cluster> out;
  // The distance is taken from the cluster's first start, not its latest, so a chain of close
  // starts cannot grow without end: with a gap of 10, starts at 0, 8 and 16 give two clusters, 0
  // with 8 and 16 alone.
  for (const float x : starts)
    if (out.empty() || x - out.back().first > gap) out.push_back({x, x, false});
  return out;
}

void print_line(const std::string& record) { std::fprintf(stderr, "bar_reread: %s\n", record.c_str()); }

}  // namespace

StaffHeads heads_of_staff(const staff::Staff& staff, bool bar_pieces) {
  std::optional<float> split;
  if (!staff.samples.empty()) {
    const staff::StaffPoint& middle = staff.samples[staff.samples.size() / 2];
    // Halfway between the fifth and sixth lines of the middle sample. With fewer than ten lines
    // there is no split and every head counts as upper.
    if (middle.ys.size() >= 10) split = (middle.ys[4] + middle.ys[5]) / 2.0f;
  }
  // Keeps the half beside its head through the sort, so that the two lists returned run in step.
  struct Found {
    Head head;
    bool upper;
  };
  std::vector<Found> found;
  for (const staff::Note* n : staff.get_notes()) {
    Head h;
    h.x = n->head.cx;
    h.position = n->staff_position;
    h.stemless = !n->stem.has_value();
    // Stem positions and beams are filled in only for bar pieces. Without them column_starts has
    // no stem positions from here to join two stemmed heads a step apart, so the switch can change
    // the column count too.
    if (bar_pieces) {
      // The left x of the upright rectangle round the stem.
      if (n->stem) {
        h.stem_x = static_cast<std::int32_t>(std::floor(n->stem->to_aabb().min_x));
        h.has_stem_x = true;
      }
      h.beamed = (n->beam_right && *n->beam_right != 0) || (n->second_beam_right && *n->second_beam_right != 0);
    }
    found.push_back({h, !split || n->head.cy < *split});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.head.x < b.head.x; });
  StaffHeads out;
  for (const Found& f : found) {
    out.heads.push_back(f.head);
    out.upper.push_back(f.upper);
  }
  return out;
}

std::vector<DecodedBar> decoded_bars(const SymbolStream& stream) {
  std::vector<DecodedBar> out;
  std::size_t start = body_start(stream);
  if (start >= stream.size()) return out;
  for (std::size_t j = start; j < stream.size(); ++j) {
    if (!music::is_bar_line_token(stream[j].rhythm)) continue;
    // The range leaves out the bar line at j, so replacing a bar's symbols later keeps the line
    // that closes it. Two bar lines in a row give an empty bar with both counts 0.
    out.push_back({start, j, columns_in(stream, start, j), notes_in(stream, start, j)});
    start = j + 1;
  }
  // What follows the last bar line is a bar only if it has a note column, so trailing rests or
  // other symbols add none.
  if (start < stream.size() && columns_in(stream, start, stream.size()) > 0)
    out.push_back(
        {start, stream.size(), columns_in(stream, start, stream.size()), notes_in(stream, start, stream.size())});
  return out;
}

std::vector<std::optional<std::uint64_t>> align_to_printed(const std::vector<DecodedBar>& bars,
                                                           const std::vector<float>& printed,
                                                           const std::vector<float>& head_xs) {
  std::vector<std::optional<std::uint64_t>> out(bars.size());
  if (bars.empty()) return out;
  const std::vector<std::optional<std::uint64_t>> line = boundary_lines(bars, printed, head_xs);
  const std::size_t n = bars.size();
  if (n == 1) {
    // A single bar has no boundary to compare, so it is mapped only where no line is printed
    // either.
    if (printed.empty()) out[0] = 0;
    return out;
  }
  if (line[0] == std::optional<std::uint64_t>(0)) out[0] = 0;
  for (std::size_t j = 1; j < n; ++j) {
    if (!line[j - 1]) continue;
    const std::uint64_t g = *line[j - 1] + 1;
    // The last bar has no boundary on its right; instead, the line on its left must be the last
    // one printed.
    if (j + 1 < n ? line[j] == std::optional<std::uint64_t>(g) : g == printed.size()) out[j] = g;
  }
  return out;
}

// Joins decoded bars until a boundary matches a printed line. With three bars, one printed line
// and only the second boundary matched to it, bars 0 and 1 form a group on printed bar 0, and bar
// 2 stands alone on printed bar 1.
std::vector<JudgedBar> group_to_printed(const SymbolStream& stream, const std::vector<DecodedBar>& bars,
                                        const std::vector<float>& printed, const std::vector<float>& head_xs) {
  std::vector<JudgedBar> out;
  const std::vector<std::optional<std::uint64_t>> line = boundary_lines(bars, printed, head_xs);
  std::size_t d = 0;
  for (std::size_t j = 0; j < bars.size(); ++j) {
    const bool last = j + 1 == bars.size();
    if (!last && !line[j]) continue;
    JudgedBar g;
    // The range spans the bar lines between the joined bars, so a mend removes them along with the
    // old notes.
    g.start = bars[d].start;
    g.end = bars[j].end;
    g.count = j - d + 1;
    g.first = d;
    for (std::size_t b = d; b <= j; ++b) g.notes += bars[b].notes;
    g.columns = g.count == 1 ? bars[d].columns : columns_in(stream, g.start, g.end);
    // A group after the first begins just behind a matched boundary, so line[d - 1] has a value
    // whenever d is above 0.
    const std::uint64_t h = d == 0 ? 0 : *line[d - 1] + 1;
    // A group is left unmapped when a printed line was skipped between its two ends.
    if (last ? h == printed.size() : line[j] == std::optional<std::uint64_t>(h)) g.printed = h;
    out.push_back(g);
    d = j + 1;
  }
  return out;
}

// Takes the heads by value: it sorts its own copy, and the column's pointers refer into that copy
// until the return.
std::vector<float> column_starts(std::vector<Head> heads, float u) {
  std::stable_sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.x < b.x; });
  const BarRereadThresholds& t = bar_reread_thresholds();
  std::vector<float> out;
  std::vector<const Head*> column;
  // Two heads one position apart are set side by side, so the wider second_gap applies to them if
  // they share a stem or one of them has none.
  const auto second_of = [](const Head& a, const Head& b) {
    return std::abs(a.position - b.position) == 1 &&
           (a.stemless || b.stemless || (a.has_stem_x && b.has_stem_x && a.stem_x == b.stem_x));
  };
  for (const Head& h : heads) {
    if (!column.empty()) {
      // Measured from the leftmost head of the column, while the test for a second looks at every
      // head already in it.
      const float right = h.x - column.front()->x;
      const bool near = right <= t.column_gap * u;
      const bool second = right <= t.second_gap * u &&
                          std::any_of(column.begin(), column.end(), [&](const Head* c) { return second_of(*c, h); });
      if (near || second) {
        column.push_back(&h);
        continue;
      }
    }
    column.assign(1, &h);
    out.push_back(h.x);
  }
  return out;
}

std::uint64_t ink_columns(const std::vector<Head>& upper, const std::vector<Head>& lower, float u) {
  return clusters_of(upper, lower, u).size();
}

// No value means the decoder must be asked. With 5 decoded columns against 7 printed, a mapped bar
// gives none, or Rung::mended if it is to stand; 8 against 7 agrees, since a surplus is not
// pursued here.
std::optional<Rung> verdict_code(bool mapped, std::uint64_t decoded, std::uint64_t ink, bool mended) {
  if (mapped && decoded < ink && !mended) return std::nullopt;
  if (!mapped) return Rung::unmapped;
  if (decoded >= ink) return Rung::agrees;
  return Rung::mended;
}

// Accepts a reading of one bar only: a clef or signature among its notes, or a note after its
// first bar line, rejects it. Rests after that bar line are ignored.
std::optional<SymbolStream> reread_notes(const SymbolStream& reread) {
  SymbolStream notes;
  std::size_t i = body_start(reread);
  for (; i < reread.size() && !music::is_bar_line_token(reread[i].rhythm); ++i) {
    if (is_head_token(reread[i].rhythm)) return std::nullopt;
    notes.push_back(reread[i]);
  }
  for (; i < reread.size(); ++i)
    if (music::is_note_token(reread[i].rhythm)) return std::nullopt;
  // A chord token left at the end would join the last note to whatever follows once the notes are
  // spliced in.
  if (!notes.empty() && notes.back().rhythm == "chord") notes.pop_back();
  return notes;
}

namespace {

Mend mend_with(const SymbolStream& stream, const JudgedBar& bar, const SymbolStream& notes, std::uint64_t ink,
               Rung taken) {
  // Being nearer is not enough: for 7 printed columns, a reading of 6 is refused even if the bar
  // had 4.
  if (columns_in(notes, 0, notes.size()) != ink) return {Rung::not_closer, std::nullopt};
  SymbolStream out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(bar.start));
  out.insert(out.end(), notes.begin(), notes.end());
  out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(bar.end), stream.end());
  return {taken, std::move(out)};
}

}  // namespace

Mend mend_bar(const SymbolStream& stream, const JudgedBar& bar, const SymbolStream& reread, std::uint64_t ink) {
  const std::optional<SymbolStream> notes = reread_notes(reread);
  if (!notes) return {Rung::bars_differ, std::nullopt};
  return mend_with(stream, bar, *notes, ink, Rung::kept);
}

Mend mend_bar_pair(const SymbolStream& stream, const JudgedBar& bar, const SymbolStream& first,
                   const SymbolStream& second, std::uint64_t ink) {
  std::optional<SymbolStream> a = reread_notes(first);
  const std::optional<SymbolStream> b = reread_notes(second);
  if (!a || !b) return {Rung::bars_differ, std::nullopt};
  // Both pieces must be readable; their columns are then counted on the joined notes, against the
  // whole bar's ink.
  a->insert(a->end(), b->begin(), b->end());
  return mend_with(stream, bar, *a, ink, Rung::kept_in_pieces);
}

std::optional<float> piece_split(const std::vector<Head>& upper, const std::vector<Head>& lower, float from, float to,
                                 float u) {
  std::vector<Cluster> clusters = clusters_of(upper, lower, u);
  if (clusters.empty()) return std::nullopt;
  for (const std::vector<Head>* half : {&upper, &lower}) {
    for (const Head& h : *half) {
      // A head belongs to the last cluster that starts at or before it, so a head of a second set
      // to the right still extends its own column.
      std::size_t c = 0;
      for (std::size_t k = 0; k < clusters.size(); ++k)
        if (clusters[k].first <= h.x) c = k;
      clusters[c].last = std::max(clusters[c].last, h.x);
      clusters[c].beamed = clusters[c].beamed || h.beamed;
    }
  }
  if (clusters.size() < 4) return std::nullopt;
  const float gap = bar_reread_thresholds().piece_gap * u;
  const float middle = (from + to) / 2.0f;
  std::optional<float> best;
  // Leaves at least two clusters on each side: four clusters allow only c = 2, five allow 2 and 3.
  for (std::size_t c = 2; c + 2 <= clusters.size(); ++c) {
    const Cluster& left = clusters[c - 1];
    // No cut goes through a beam that runs on to the right, or through a space narrower than the
    // gap.
    if (left.beamed || clusters[c].first - left.last < gap) continue;
    const float cut = (left.last + clusters[c].first) / 2.0f;
    // The cut nearest the middle of the window wins, and on a tie the one further left stays.
    if (!best || std::fabs(cut - middle) < std::fabs(*best - middle)) best = cut;
  }
  return best;
}

// The pieces meet at x, so together they cover the same stretch as the whole window.
std::pair<StaffWindow, StaffWindow> split_window(const StaffWindow& window, float x) {
  return {StaffWindow{window.x0, window.from, x, 1.0f}, StaffWindow{window.x0, x, window.to, 1.0f}};
}

std::string record_json(std::uint64_t staff, std::uint64_t bar, std::uint64_t printed_bar, std::uint64_t decoded,
                        std::uint64_t ink, Rung rung) {
  const nlohmann::json j = {{"bar", bar},
                            {"decoded", decoded},
                            {"ink", ink},
                            {"printed_bar", printed_bar},
                            {"rung", std::string(rung_name(rung))},
                            {"staff", staff}};
  return j.dump();
}

void reread_page(std::vector<SymbolStream>& streams, const std::vector<staff::MultiStaff>& systems,
                 std::size_t page_width, const std::vector<std::vector<std::uint64_t>>& mended,
                 const Switches& switches, const WindowDecode& decode, const ChangedStaff& changed) {
  std::vector<const staff::Staff*> staves;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) staves.push_back(&s);

  // Staff i is counted over all systems in order, the numbering that streams, mended and decode
  // share.
  for (std::size_t i = 0; i < std::min(streams.size(), staves.size()); ++i) {
    const staff::Staff& staff = *staves[i];
    if (!staff.grand_staff || !staff.printed_barlines || staff.samples.empty()) continue;
    const std::vector<float>& printed = *staff.printed_barlines;
    const StaffHeads found = heads_of_staff(staff, switches.bar_pieces);
    std::vector<float> head_xs;
    for (const Head& h : found.heads) head_xs.push_back(h.x);
    const float u = window_unit(staff);

    SymbolStream stream = streams[i];
    const std::vector<DecodedBar> bars = decoded_bars(stream);
    std::vector<JudgedBar> judged;
    if (switches.bar_pieces) {
      judged = group_to_printed(stream, bars, printed, head_xs);
    } else {
      const std::vector<std::optional<std::uint64_t>> mapped = align_to_printed(bars, printed, head_xs);
      // Each decoded bar stands alone here, as a group of one whose first is its own index.
      for (std::size_t b = 0; b < bars.size(); ++b)
        judged.push_back({bars[b].start, bars[b].end, bars[b].columns, bars[b].notes, mapped[b], 1, b});
    }

    bool any_change = false;
    // Goes from the last bar to the first: a mend can change the stream's length, but it shifts
    // only what lies behind the bar, so the start and end of the bars still to be judged hold.
    for (std::size_t r = judged.size(); r-- > 0;) {
      const JudgedBar& bar = judged[r];
      const std::vector<std::uint64_t> none;
      const std::vector<std::uint64_t>& mends = i < mended.size() ? mended[i] : none;
      // The mended numbers are decoded bar indices, so a group with first 2 and count 2 stands if
      // either bar 2 or bar 3 was mended.
      const bool stands = switches.mended_bar_stands && std::any_of(mends.begin(), mends.end(), [&](std::uint64_t m) {
                            return m >= bar.first && m < bar.first + bar.count;
                          });
      std::vector<Head> upper, lower;
      std::uint64_t ink = 0, printed_bar = 0;
      if (bar.printed) {
        printed_bar = *bar.printed;
        for (std::size_t h = 0; h < found.heads.size(); ++h) {
          // The number of printed lines left of a head is its printed bar; a head exactly on a
          // line falls to the bar before it.
          const auto left = static_cast<std::uint64_t>(
              std::count_if(printed.begin(), printed.end(), [&](float x) { return x < found.heads[h].x; }));
          if (left == printed_bar) (found.upper[h] ? upper : lower).push_back(found.heads[h]);
        }
        ink = ink_columns(upper, lower, u);
      }
      if (const std::optional<Rung> code = verdict_code(bar.printed.has_value(), bar.columns, ink, stands)) {
        // Agreement is passed over silently; the other verdicts leave a record, and none of them
        // costs a decode.
        if (*code != Rung::agrees) print_line(record_json(i, r, printed_bar, bar.columns, ink, *code));
        continue;
      }
      // Reached only for a mapped bar, so printed_bar is a matched number and not the 0 it starts
      // with.
      const StaffWindow window = bar_window(staff, head_xs, printed_bar);
      // The window's right edge after widening is held against the page: x0 100, a span of 400 and
      // a factor of 2 reach 900, which overruns a page 800 wide.
      const bool overruns =
          switches.bar_pieces && window.x0 + (window.to - window.from) * window.widen > static_cast<float>(page_width);
      // Joined bars are read again only when their window overruns; otherwise they are recorded as
      // unmapped, with ink given as 0.
      if (bar.count >= 2 && !overruns) {
        print_line(record_json(i, r, printed_bar, bar.columns, 0, Rung::unmapped));
        continue;
      }
      Mend mend = mend_bar(stream, bar, decode(i, window), ink);
      // The whole window is tried first, and the pieces cost two more decodes. Their result counts
      // only if kept; otherwise the record shows the rung of the first try.
      if (mend.rung != Rung::kept && overruns) {
        if (const std::optional<float> cut = piece_split(upper, lower, window.from, window.to, u)) {
          const auto [left, right] = split_window(window, *cut);
          Mend pieces = mend_bar_pair(stream, bar, decode(i, left), decode(i, right), ink);
          if (pieces.rung == Rung::kept_in_pieces) mend = std::move(pieces);
        }
      }
      print_line(record_json(i, r, printed_bar, bar.columns, ink, mend.rung));
      if (mend.stream) {
        stream = std::move(*mend.stream);
        any_change = true;
      }
    }
    streams[i] = std::move(stream);
    // Called once per staff, after its last mend and with the new stream already stored, and not
    // at all for a staff left unchanged.
    if (any_change && changed)
      for (const std::string& line : changed(i, streams[i])) std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace kyv::step10::bar_reread
