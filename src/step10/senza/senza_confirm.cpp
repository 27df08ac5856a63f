/*
 * Moves the bar lines of each system to where the note durations say its bars end. confirm_cuts
 * splits the voices at their newlines, runs even_split on those with notes, and accepts a bar
 * length when more than half of them divide exactly and agree. The others are fitted by echo_split
 * or cut_nearest, and systems without a length of their own may borrow the one the settled systems
 * share. The helpers lift the inner cuts out into SystemParts, choose new places among the event
 * boundaries and put the same cut symbols back, so a run keeps its number of bars.
 */
#include "step10/senza/senza_confirm.hpp"

#include "music/groups.hpp"
#include "music/timeline.hpp"
#include "step10/senza/senza_cut.hpp"

namespace kyv::step10::senza_cut {
namespace {

using music::Fraction;
using music::SymbolStream;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool has_note(const SymbolStream& run) {
  for (const music::EncodedSymbol& s : run)
    if (music::is_note_token(s.rhythm)) return true;
  return false;
}

Fraction distance(const Fraction& a, const Fraction& b) { return a < b ? b - a : a - b; }

bool echo_match(const music::EncodedSymbol& a, const music::EncodedSymbol& b) {
  return a.rhythm == b.rhythm && a.pitch == b.pitch && a.lift == b.lift && a.position == b.position;
}

bool same_run(const SymbolStream& a, const SymbolStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!music::same_tokens(a[i], b[i])) return false;
  return true;
}

std::size_t cut_count(const SymbolStream& run) {
  std::size_t n = 0;
  for (const music::EncodedSymbol& s : run) n += is_cut_token(s);
  return n;
}

// Holds runs.size() == newlines.size() + 1, since split_runs opens one run at the start and one
// after each newline. The rejoin at the end of confirm_cuts relies on it.
struct SplitVoice {
  std::vector<SymbolStream> runs;
  SymbolStream newlines;
};

SplitVoice split_runs(const SymbolStream& voice) {
  SplitVoice out;
  out.runs.emplace_back();
  for (const music::EncodedSymbol& s : voice) {
    if (s.rhythm == "newline") {
      out.newlines.push_back(s);
      out.runs.emplace_back();
    } else {
      out.runs.back().push_back(s);
    }
  }
  return out;
}

// Silent voices and runs that parts_of_system refuses have no say in the bar length: they are not
// counted in asked.
bool can_settle(const SymbolStream& run) { return has_note(run) && parts_of_system(run).has_value(); }

}  // namespace

// A "chord" symbol joins the note after it to the one before, so in note, chord, note only the
// first index starts an event.
bool event_starts_at(const SymbolStream& run, std::size_t index) {
  if (index >= run.size()) return false;
  const std::string& r = run[index].rhythm;
  return (music::is_note_token(r) || music::is_rest_token(r)) && (index == 0 || run[index - 1].rhythm != "chord");
}

// The added barline closes the bar for timed_symbols. A count past the end is clamped to the whole
// stream.
Fraction length_of_run(const SymbolStream& symbols, std::size_t count) {
  if (count == 0) return Fraction(0);
  SymbolStream bar(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(std::min(count, symbols.size())));
  bar.emplace_back("barline");
  Fraction total(0);
  for (const music::TimedSymbol& t : music::timed_symbols(bar)) total += t.time;
  return total;
}

std::optional<SystemParts> parts_of_system(const SymbolStream& run) {
  if (run.empty()) return std::nullopt;
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < run.size(); ++i)
    if (is_cut_token(run[i])) cuts.push_back(i);
  if (cuts.size() < 2) return std::nullopt;
  const std::size_t last = cuts.back();
  for (std::size_t i = last + 1; i < run.size(); ++i)
    if (event_starts_at(run, i)) return std::nullopt;
  SystemParts parts;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    // The loop stops before the last cut, so a repeat sign that closes the system is accepted.
    if (starts_with(run[cuts[k]].rhythm, "repeat")) return std::nullopt;
    parts.inner_cuts.push_back(run[cuts[k]]);
  }
  for (std::size_t i = 0; i < run.size(); ++i) {
    // Every inner cut lies before last, so the events gathered so far give the closing cut's new
    // place: cuts at 4, 8 and 12 make closing_index 10.
    if (i == last) parts.closing_index = parts.events.size();
    if (i == last || !is_cut_token(run[i])) parts.events.push_back(run[i]);
  }
  return parts;
}

// Index 0 is left out because a cut there would open the run with an empty bar. Each onset
// measures its whole prefix afresh.
std::vector<Boundary> event_boundaries(const SystemParts& parts) {
  std::vector<Boundary> out;
  for (std::size_t i = 1; i < parts.closing_index; ++i)
    if (event_starts_at(parts.events, i)) out.push_back({i, length_of_run(parts.events, i)});
  return out;
}

// The k-th cut symbol goes to the k-th position, so a double bar line keeps its rank among the
// cuts. A position smaller than the one before it would never be met, and the cuts from there on
// would be lost.
SymbolStream rebuild_with_cuts(const SystemParts& parts, const std::vector<std::size_t>& positions) {
  SymbolStream out;
  out.reserve(parts.events.size() + parts.inner_cuts.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < parts.events.size(); ++i) {
    if (next < positions.size() && next < parts.inner_cuts.size() && positions[next] == i)
      out.push_back(parts.inner_cuts[next++]);
    out.push_back(parts.events[i]);
  }
  return out;
}

// A total of 3 with two inner cuts gives a bar of 1 and the targets 1 and 2. Some event must start
// exactly on each target, so a note held across one makes the split fail.
std::optional<SymbolStream> even_split(const SymbolStream& run, std::optional<Fraction>& bar_length) {
  const std::optional<SystemParts> parts = parts_of_system(run);
  if (!parts) return std::nullopt;
  const Fraction total = length_of_run(parts->events, parts->closing_index);
  if (!(total > Fraction(0))) return std::nullopt;
  const std::size_t m = parts->inner_cuts.size();
  const Fraction bar = total / Fraction(static_cast<std::int64_t>(m + 1));
  bar_length = bar;
  const std::vector<Boundary> boundaries = event_boundaries(*parts);
  std::vector<std::size_t> positions;
  std::size_t from = 0;
  for (std::size_t k = 1; k <= m; ++k) {
    const Fraction target = Fraction(static_cast<std::int64_t>(k)) * bar;
    while (from < boundaries.size() && boundaries[from].onset < target) ++from;
    if (from == boundaries.size() || boundaries[from].onset != target) return std::nullopt;
    // Stepping past the used boundary keeps the positions strictly increasing. Where events share
    // an onset, the first takes the cut.
    positions.push_back(boundaries[from++].index);
  }
  return rebuild_with_cuts(*parts, positions);
}

std::optional<SymbolStream> cut_nearest(const SymbolStream& run, const Fraction& bar_length) {
  const std::optional<SystemParts> parts = parts_of_system(run);
  if (!parts) return std::nullopt;
  const std::vector<Boundary> boundaries = event_boundaries(*parts);
  const std::size_t m = parts->inner_cuts.size();
  if (boundaries.size() < m) return std::nullopt;
  std::vector<std::size_t> positions;
  std::size_t first = 0;
  for (std::size_t a = 1; a <= m; ++a) {
    const Fraction target = Fraction(static_cast<std::int64_t>(a)) * bar_length;
    // Leaves m - a boundaries for the cuts still to come: with five boundaries and two cuts, the
    // first may take indices 0 to 3 and the second up to 4. The size check above keeps the
    // subtraction from wrapping.
    const std::size_t last = boundaries.size() - (m - a) - 1;
    if (last < first) return std::nullopt;
    std::size_t best = first;
    // The strict comparison gives a tie to the earlier boundary.
    for (std::size_t b = first + 1; b <= last; ++b)
      if (distance(boundaries[b].onset, target) < distance(boundaries[best].onset, target)) best = b;
    positions.push_back(boundaries[best].index);
    first = best + 1;
  }
  return rebuild_with_cuts(*parts, positions);
}

// Looks for two adjoining stretches with equal symbols, the first exactly excess long, and leaves
// out the second. Both must begin and end on event boundaries, so no chord is torn apart.
std::optional<SymbolStream> drop_echo(const SymbolStream& run, const Fraction& excess) {
  const std::optional<SystemParts> parts = parts_of_system(run);
  if (!parts || !(excess > Fraction(0))) return std::nullopt;
  const SymbolStream& ev = parts->events;
  const std::size_t closing = parts->closing_index;
  std::vector<Boundary> b;
  // event_boundaries skips index 0 and stops before the closing cut, yet a doubled stretch may
  // begin at the one or end at the other.
  if (event_starts_at(ev, 0)) b.push_back({0, Fraction(0)});
  for (const Boundary& x : event_boundaries(*parts)) b.push_back(x);
  b.push_back({closing, length_of_run(ev, closing)});
  std::optional<SymbolStream> found;
  bool conflict = false;
  for (std::size_t l = 0; l < b.size(); ++l) {
    for (std::size_t i = l + 1; i < b.size(); ++i) {
      const Fraction d = b[i].onset - b[l].onset;
      if (d > excess) break;
      if (d != excess) continue;
      // The copy must have as many symbols as the first stretch: s = 4 and u = 8 give e = 12, and
      // symbols 4 to 7 are compared with 8 to 11.
      const std::size_t s = b[l].index, u = b[i].index, e = 2 * u - s;
      if (e > closing) break;
      bool ends_at_boundary = false;
      for (std::size_t j = i; j < b.size(); ++j) ends_at_boundary = ends_at_boundary || b[j].index == e;
      if (!ends_at_boundary) continue;
      bool copy = true;
      for (std::size_t t = 0; t < u - s && copy; ++t) copy = echo_match(ev[s + t], ev[u + t]);
      if (!copy) continue;
      SymbolStream candidate(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(u));
      candidate.insert(candidate.end(), ev.begin() + static_cast<std::ptrdiff_t>(e),
                       ev.begin() + static_cast<std::ptrdiff_t>(closing));
      // The inner cuts are parked before the closing cut. Their number matters but their place
      // does not, as even_split lifts them out again.
      candidate.insert(candidate.end(), parts->inner_cuts.begin(), parts->inner_cuts.end());
      candidate.insert(candidate.end(), ev.begin() + static_cast<std::ptrdiff_t>(closing), ev.end());
      // Equal quarters in a row give several hits with one outcome, which is no conflict. Hits
      // that leave different music are ambiguous and give none.
      if (found && !same_run(*found, candidate)) conflict = true;
      if (!found) found = std::move(candidate);
    }
  }
  if (conflict) return std::nullopt;
  return found;
}

// With a bar of 1 and two inner cuts the expected length is 3, so a total of 7/2 sends drop_echo
// looking for an excess of 1/2. The shortened run must then split evenly into that same bar.
std::optional<SymbolStream> echo_split(const SymbolStream& run, const Fraction& bar_length) {
  const std::optional<SystemParts> parts = parts_of_system(run);
  if (!parts) return std::nullopt;
  const Fraction expected = Fraction(static_cast<std::int64_t>(parts->inner_cuts.size() + 1)) * bar_length;
  const Fraction total = length_of_run(parts->events, parts->closing_index);
  if (!(expected < total)) return std::nullopt;
  const std::optional<SymbolStream> candidate = drop_echo(run, total - expected);
  if (!candidate) return std::nullopt;
  std::optional<Fraction> l;
  std::optional<SymbolStream> r = even_split(*candidate, l);
  if (r && l && *l == bar_length) return r;
  return std::nullopt;
}

// A length of 3/4 matches at c = 2 as "rest_2.", while 5/4 has no single rest. confirm_cuts does
// not settle a system on a length that gives none here.
std::optional<std::string> bar_rest_token(const Fraction& bar_length) {
  for (const std::int64_t c : {1, 2, 4, 8, 16}) {
    if (bar_length == Fraction(1, c)) return "rest_" + std::to_string(c);
    if (bar_length == Fraction(3, 2 * c)) return "rest_" + std::to_string(c) + ".";
  }
  if (bar_length == Fraction(2)) return std::string("rest_0");
  return std::nullopt;
}

SenzaResult confirm_cuts(Streams voices, bool debug, bool echo, const Streams& voices_before_cut) {
  SenzaResult out;
  std::vector<SplitVoice> split;
  split.reserve(voices.size());
  for (const SymbolStream& v : voices) split.push_back(split_runs(v));
  std::size_t systems = split.empty() ? 0 : split.front().runs.size();
  // Runs past the shortest voice's count are joined back unchanged.
  for (const SplitVoice& v : split) systems = std::min(systems, v.runs.size());

  if (systems > 0) {
    std::vector<bool> marked(systems, false);
    if (voices_before_cut.size() == voices.size()) {
      std::vector<std::vector<std::size_t>> before(voices.size());
      for (std::size_t v = 0; v < voices.size(); ++v)
        for (const SymbolStream& r : split_runs(voices_before_cut[v]).runs) before[v].push_back(cut_count(r));
      for (std::size_t s = 0; s < systems; ++s) {
        bool all = true;
        // A system is marked, and its cuts left alone, when no voice's number of cuts changed, say
        // 4 before and 4 after. Counts are compared, not places.
        for (std::size_t v = 0; v < voices.size() && all; ++v)
          all = before[v].size() > s && cut_count(split[v].runs[s]) == before[v][s];
        marked[s] = all;
      }
    }
    std::vector<const char*> verdict(systems, "left as the grid cut it");
    std::vector<std::optional<Fraction>> bar(systems);
    std::vector<std::size_t> asked(systems, 0), exact(systems, 0), nearest(systems, 0), echoed(systems, 0);
    for (std::size_t s = 0; s < systems; ++s)
      if (marked[s]) verdict[s] = "left as the decoder cut it";

    for (std::size_t s = 0; s < systems; ++s) {
      if (marked[s]) continue;
      std::vector<std::optional<SymbolStream>> fresh(split.size());
      std::optional<Fraction> common;
      bool agree = true;
      for (std::size_t v = 0; v < split.size(); ++v) {
        const SymbolStream& run = split[v].runs[s];
        if (!can_settle(run)) continue;
        ++asked[s];
        std::optional<Fraction> l;
        fresh[v] = even_split(run, l);
        if (!fresh[v]) continue;
        ++exact[s];
        if (common && !(l == common)) agree = false;
        common = l;
      }
      // A strict majority must divide exactly: two voices of three pass (3 < 4), one of two does
      // not (2 < 2).
      if (exact[s] == 0 || !agree || !(asked[s] < 2 * exact[s]) || !common || !bar_rest_token(*common)) continue;
      for (std::size_t v = 0; v < split.size(); ++v) {
        const SymbolStream& run = split[v].runs[s];
        if (fresh[v] || !can_settle(run)) continue;
        // The echo goes first because cut_nearest accepts uneven bars and would leave a doubled
        // stretch in place. A voice that fails both keeps its old cuts while the system is still
        // settled.
        if (echo && (fresh[v] = echo_split(run, *common))) {
          ++echoed[s];
          continue;
        }
        if ((fresh[v] = cut_nearest(run, *common))) ++nearest[s];
      }
      for (std::size_t v = 0; v < split.size(); ++v)
        if (fresh[v]) split[v].runs[s] = std::move(*fresh[v]);
      bar[s] = common;
      verdict[s] = "cut by duration";
    }

    std::optional<Fraction> page_bar;
    bool one_bar = true;
    for (const std::optional<Fraction>& b : bar) {
      if (!b) continue;
      if (page_bar && !(*page_bar == *b)) one_bar = false;
      page_bar = b;
    }
    // Settled bars of 1 and 1 give a page bar of 1; bars of 1 and 3/4 give none, and the remaining
    // systems stay as they are.
    if (!one_bar) page_bar.reset();
    if (page_bar) {
      for (std::size_t s = 0; s < systems; ++s) {
        if (bar[s] || marked[s] || asked[s] == 0) continue;
        std::vector<std::optional<SymbolStream>> fresh(split.size());
        bool failed = false;
        for (std::size_t v = 0; v < split.size() && !failed; ++v) {
          const SymbolStream& run = split[v].runs[s];
          if (!can_settle(run)) continue;
          if (echo && (fresh[v] = echo_split(run, *page_bar))) {
            ++echoed[s];
            continue;
          }
          fresh[v] = cut_nearest(run, *page_bar);
          // Stricter than the first pass: one voice without a result leaves the whole system
          // untouched, which is why fresh is written back only after the loop.
          failed = !fresh[v];
        }
        if (failed) continue;
        for (std::size_t v = 0; v < split.size(); ++v)
          if (fresh[v]) split[v].runs[s] = std::move(*fresh[v]);
        nearest[s] = asked[s] - echoed[s];
        verdict[s] = "cut nearest the page's bar";
      }
    }

    for (std::size_t s = 0; s < systems; ++s) {
      std::optional<Fraction> b = bar[s];
      if (!b && nearest[s] > 0) b = page_bar;
      if (!b) continue;
      const std::optional<std::string> text = bar_rest_token(*b);
      if (!text) continue;
      for (SplitVoice& v : split) {
        SymbolStream& run = v.runs[s];
        bool rests = false, other = false;
        for (const music::EncodedSymbol& x : run) {
          rests = rests || music::is_rest_token(x.rhythm);
          other = other || music::is_note_token(x.rhythm) || x.rhythm == "chord";
        }
        if (run.empty() || other || !rests) continue;
        SymbolStream rebuilt;
        bool placed = false;
        for (const music::EncodedSymbol& x : run) {
          if (music::is_rest_token(x.rhythm)) {
            // The first rest of a bar becomes the bar-long one and the rest are skipped until the
            // next cut: at a bar of 3/4, three "rest_4" become one "rest_2.".
            if (placed) continue;
            music::EncodedSymbol whole = x;
            whole.rhythm = *text;
            rebuilt.push_back(std::move(whole));
            placed = true;
            continue;
          }
          rebuilt.push_back(x);
          if (is_cut_token(x)) placed = false;
        }
        run = std::move(rebuilt);
      }
    }

    if (debug)
      for (std::size_t s = 0; s < systems; ++s)
        out.lines.push_back(
            music::printf_string("senza_cut: even system %zu: asked=%zu exact=%zu nearest=%zu echo=%zu %s", s, asked[s],
                                 exact[s], nearest[s], echoed[s], verdict[s]));
  }

  out.voices.reserve(split.size());
  for (SplitVoice& v : split) {
    SymbolStream joined = std::move(v.runs.front());
    for (std::size_t r = 1; r < v.runs.size(); ++r) {
      joined.push_back(v.newlines[r - 1]);
      joined.insert(joined.end(), v.runs[r].begin(), v.runs[r].end());
    }
    out.voices.push_back(std::move(joined));
  }
  return out;
}

}  // namespace kyv::step10::senza_cut
