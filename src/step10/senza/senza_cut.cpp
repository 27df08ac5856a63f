/*
 * Rewrites the bar lines of decoded voices to match the inner bar lines of the printed grid,
 * system by system. cut_voices checks that the voices have as many systems as the page, cut_voice
 * walks a voice from newline to newline, and cut_system keeps, drops or inserts cuts in one run.
 * Cuts are paired with grid lines by the share of notes to their left or by relative place along
 * the run and the staff. The closing cut stays and bounds the inserts. If the new voices disagree
 * on inner cuts per system, the input voices are returned unchanged.
 */
#include "step10/senza/senza_cut.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "music/groups.hpp"
#include "staff/base/units.hpp"
#include "step10/base/bar_shares.hpp"

namespace kyv::step10::senza_cut {
namespace {

bool is_chord(const music::SymbolStream& run, std::size_t i) { return run[i].rhythm == "chord"; }

std::size_t notes_in(const music::SymbolStream& run, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) n += music::is_note_token(run[i].rhythm);
  return n;
}

// Round half away from zero; NaN gives 0 and negatives stay negative (callers clamp).
std::int64_t round_index(double v) { return trunc_to<std::int64_t>(std::round(v)); }

}  // namespace

const char* rung_name(SenzaRung rung) { return rung == SenzaRung::heads ? "heads" : "tokens"; }

// One entry per system, with the closing cut taken off: three cuts give 2, and a system without
// cuts gives 0 instead of wrapping. A last system without a newline still counts.
std::vector<std::size_t> inner_cut_counts(const music::SymbolStream& stream) {
  std::vector<std::size_t> out;
  std::size_t cuts = 0;
  for (const music::EncodedSymbol& s : stream) {
    if (s.rhythm == "newline") {
      out.push_back(cuts == 0 ? 0 : cuts - 1);
      cuts = 0;
    } else {
      cuts += is_cut_token(s);
    }
  }
  if (!stream.empty() && stream.back().rhythm != "newline") out.push_back(cuts == 0 ? 0 : cuts - 1);
  return out;
}

// The added positions pass through inner_bar_xs first, while xs is taken as already filtered. With
// nothing to add, xs comes back in its given order.
std::vector<float> add_inner_bar_xs(std::vector<float> xs, const std::vector<float>& more,
                                    const std::vector<float>& head_xs, float unit) {
  if (more.empty()) return xs;
  const InnerBarXs kept = inner_bar_xs(more, head_xs, unit);
  xs.insert(xs.end(), kept.xs.begin(), kept.xs.end());
  std::stable_sort(xs.begin(), xs.end());
  return xs;
}

// Dereferences printed_barlines, so the grid staff must have it set.
GridSplits grid_splits(const staff::Staff& grid, const std::vector<float>& head_xs, float unit) {
  GridSplits out;
  out.printed = inner_bar_xs(*grid.printed_barlines, head_xs, unit);
  out.split_xs = add_inner_bar_xs(out.printed.xs, grid.barline_witness_xs, head_xs, unit);
  return out;
}

// Turns a share of the run into a token index from 1 up to cap: 20 tokens and a share of 0.33 give
// 6.6, so 7. On a "chord" symbol it steps by two, over the symbol and the note it joins, until the
// chord is behind it.
std::size_t split_index(const music::SymbolStream& run, std::size_t cap, double share) {
  const std::size_t n = run.size();
  const double count = n == 0 ? 1.0 : static_cast<double>(static_cast<float>(n));
  const std::int64_t rounded = round_index(count * share);
  std::size_t p = rounded < 1 ? 1 : static_cast<std::size_t>(rounded);
  p = std::min(p, cap);
  while (p < n && is_chord(run, p)) p += 2;
  if (p < cap) {
    // Moves on while a cut stands on either side, since a bar line there would make an empty bar.
    // Running into the closing cut gives cap.
    while (is_cut_token(run[p]) || (p > 0 && is_cut_token(run[p - 1]))) {
      ++p;
      if (p >= cap) return cap;
    }
  }
  return std::min(p, cap);
}

// Splits before or after a chord that index falls into, by where most of its notes lie. For a
// chord at 10 to 14 (note, chord, note, chord, note), index 11 has one note before and two after,
// so the split goes to 10; index 13 has two before and one after, so split_index carries it on to
// 15, if cap allows.
std::size_t split_beside_chord(const music::SymbolStream& run, std::size_t index, std::size_t cap) {
  const std::size_t n = run.size();
  const float share = n == 0 ? 0.0f : static_cast<float>(index) / static_cast<float>(n);
  const std::size_t result = split_index(run, cap, share);
  if (index == 0 || index >= n || !is_chord(run, index)) return result;
  std::size_t s = index - 1;
  while (s > 1 && is_chord(run, s - 1)) s -= 2;
  std::size_t e = index;
  while (e < n && is_chord(run, e)) e += 2;
  e = std::min(e, n);
  if (s >= e) return result;
  const std::size_t before = notes_in(run, s, index);
  const std::size_t after = notes_in(run, index, e);
  // With a cut right before the chord, a split there would leave an empty bar, so the place after
  // the chord is used.
  if (s > 0 && before < after) return is_cut_token(run[s - 1]) ? result : s;
  return result;
}

// A cut with 3 of the run's 12 notes before it gets 0.25. A run without notes gives zeros instead
// of dividing by zero.
std::vector<float> note_shares(const music::SymbolStream& run, const std::vector<std::size_t>& cut_indices) {
  const std::size_t total = notes_in(run, 0, run.size());
  std::vector<float> out;
  out.reserve(cut_indices.size());
  for (const std::size_t c : cut_indices)
    out.push_back(
        total == 0 ? 0.0f : static_cast<float>(notes_in(run, 0, std::min(c, run.size()))) / static_cast<float>(total));
  return out;
}

// Without a grid staff or any cut in the run, the run is returned as it came and rewritten stays
// false, which also silences its log lines.
SystemCut cut_system(const music::SymbolStream& run, const staff::MultiStaff& system, bool by_heads) {
  SystemCut out;
  out.cut_run = run;
  const staff::Staff* grid = grid_staff(system);
  if (grid == nullptr) return out;
  const staff::SystemGeometry geometry = staff::system_geometry(system);
  const std::vector<float>& head_xs = geometry.notehead_xs;
  const GridSplits splits = grid_splits(*grid, head_xs, geometry.unit);
  const InnerBarXs& printed = splits.printed;
  const std::vector<float>& split_xs = splits.split_xs;

  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < run.size(); ++i)
    if (is_cut_token(run[i])) cuts.push_back(i);
  if (cuts.empty()) return out;
  const std::size_t cap = cuts.back();
  const std::vector<std::size_t> inner(cuts.begin(), cuts.end() - 1);
  const std::size_t n = run.size();

  const std::size_t w = notes_in(run, 0, n);
  // Note counts are used only if the run has at least half as many notes as the system has
  // noteheads: 10 heads need 5 notes.
  const SenzaRung rung = by_heads && w >= 1 && 2 * w >= head_xs.size() ? SenzaRung::heads : SenzaRung::tokens;
  std::vector<bool> keep(inner.size(), false);
  std::vector<std::size_t> inserts;
  // The rebuild below meets the inserts in one forward pass, so they must not decrease. A position
  // behind the last one is pulled up to it.
  const auto place = [&](std::size_t position) {
    if (!inserts.empty()) position = std::max(position, inserts.back());
    inserts.push_back(position);
  };

  if (rung == SenzaRung::heads) {
    const std::vector<float> d = note_shares(run, inner);
    const std::vector<float> c = share_left_of(split_xs, head_xs);
    const std::vector<std::int64_t> partners = align_bar_lines(c, d);
    std::vector<float> targets;
    for (std::size_t j = 0; j < split_xs.size(); ++j) {
      if (partners[j] >= 0) {
        keep[static_cast<std::size_t>(partners[j])] = true;
        continue;
      }
      // A grid line without a partner is placed by interpolation between its nearest paired
      // neighbours, with the run's ends 0 and 1 as defaults. Pairs at (0.2, 0.3) and (0.6, 0.7)
      // put a line at 0.4 on the share 0.5.
      float lc = 0.0f, ld = 0.0f, rc = 1.0f, rd = 1.0f;
      for (std::size_t i = j; i-- > 0;)
        if (partners[i] >= 0) {
          lc = c[i], ld = d[static_cast<std::size_t>(partners[i])];
          break;
        }
      for (std::size_t i = j + 1; i < split_xs.size(); ++i)
        if (partners[i] >= 0) {
          rc = c[i], rd = d[static_cast<std::size_t>(partners[i])];
          break;
        }
      const float span = rc - lc;
      targets.push_back(span > 1e-6f ? ld + (rd - ld) * (c[j] - lc) / span : ld);
    }
    for (const float t : targets) {
      // The share becomes a number of notes, and k the index just after the last of them: 0 when
      // none are wanted, n when the run has too few.
      const std::int64_t want = round_index(static_cast<double>(w) * static_cast<double>(t));
      std::size_t k = 0;
      if (want > 0) {
        k = n;
        std::int64_t count = 0;
        for (std::size_t i = 0; i < n; ++i)
          if (music::is_note_token(run[i].rhythm) && ++count == want) {
            k = i + 1;
            break;
          }
      }
      place(split_beside_chord(run, k, cap));
    }
  } else {
    // The floor of 1 keeps a missing or tiny extent from dividing by zero.
    const float width = geometry.max_x - geometry.min_x < 1.0f ? 1.0f : geometry.max_x - geometry.min_x;
    std::vector<bool> taken(inner.size(), false);
    std::vector<float> targets;
    for (const float x : split_xs) {
      const float q = (x - geometry.min_x) / width;
      // Each grid line takes the closest cut still free, however far off, so a target is added
      // only when lines outnumber inner cuts: three lines and two cuts give two kept and one
      // inserted. inner.size() means none found.
      std::size_t best = inner.size();
      float best_gap = 0.0f;
      for (std::size_t k = 0; k < inner.size(); ++k) {
        if (taken[k]) continue;
        const float gap = std::fabs(static_cast<float>(inner[k]) / static_cast<float>(n) - q);
        if (best == inner.size() || gap < best_gap) best = k, best_gap = gap;
      }
      if (best < inner.size())
        taken[best] = keep[best] = true;
      else
        targets.push_back(q);
    }
    std::sort(targets.begin(), targets.end());
    for (const float q : targets) place(split_index(run, cap, q));
  }

  std::vector<bool> dropped(n, false);
  std::uint64_t dropped_count = 0;
  for (std::size_t k = 0; k < inner.size(); ++k)
    if (!keep[k]) dropped[inner[k]] = true, ++dropped_count;
  music::SymbolStream rebuilt;
  rebuilt.reserve(n + inserts.size() + 1);
  std::size_t next = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // An insert goes before the symbol at its index. None lies past the closing cut, so all are
    // reached before the loop ends.
    for (; next < inserts.size() && inserts[next] == k; ++next) rebuilt.emplace_back("barline");
    if (!dropped[k]) rebuilt.push_back(run[k]);
  }
  bool duplicated = false;
  // The extra bar line is added only after a single closing cut; a double bar line or two cuts in
  // a row are left alone.
  if (printed.trailing_inset && !rebuilt.empty() && is_cut_token(rebuilt.back()) &&
      rebuilt.back().rhythm.find("doublebarline") == std::string::npos &&
      !(rebuilt.size() >= 2 && is_cut_token(rebuilt[rebuilt.size() - 2]))) {
    rebuilt.emplace_back("barline");
    duplicated = true;
  }

  out.cut_run = std::move(rebuilt);
  out.rewritten = true;
  out.printed_xs = *grid->printed_barlines;
  out.split_xs = split_xs;
  out.segment_lost_xs = grid->barline_witness_xs;
  out.trailing_inset = printed.trailing_inset;
  out.notes = head_xs.size();
  out.decoded_inners = cuts.size() - 1;
  out.dropped = dropped_count;
  out.inserted = inserts.size();
  out.duplicated = duplicated;
  out.rung = rung;
  return out;
}

std::vector<std::string> system_log_lines(std::size_t system_index, const SystemCut& cut) {
  std::vector<std::string> out;
  if (!cut.rewritten) return out;
  out.push_back(music::printf_string(
      "senza_cut: system %zu: printed_n=%zu splits=%zu trailing_inset=%d notes=%zu decoded_inners=%zu dropped=%zu "
      "inserted=%zu duplicated=%d%s",
      system_index, cut.printed_xs.size(), cut.split_xs.size(), cut.trailing_inset ? 1 : 0,
      static_cast<std::size_t>(cut.notes), static_cast<std::size_t>(cut.decoded_inners),
      static_cast<std::size_t>(cut.dropped), static_cast<std::size_t>(cut.inserted), cut.duplicated ? 1 : 0,
      cut.rung == SenzaRung::heads ? " rung=heads" : ""));
  for (const float x : cut.printed_xs) out.push_back(music::printf_string("  printed_x=%.1f", static_cast<double>(x)));
  for (const float x : cut.split_xs) out.push_back(music::printf_string("  split_x=%.1f", static_cast<double>(x)));
  for (const float x : cut.segment_lost_xs)
    out.push_back(music::printf_string("  segment_lost_x=%.1f", static_cast<double>(x)));
  return out;
}

// Runs past the last known system are copied unchanged. A stream that ends in a newline leaves no
// tail, so no further run is closed.
std::pair<music::SymbolStream, std::vector<std::string>> cut_voice(const music::SymbolStream& stream,
                                                                   const Systems& systems, bool debug, bool by_heads) {
  music::SymbolStream out;
  std::vector<std::string> lines;
  std::size_t g = 0, from = 0;
  const auto close_run = [&](std::size_t to) {
    const music::SymbolStream run(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                  stream.begin() + static_cast<std::ptrdiff_t>(to));
    if (g < systems.size()) {
      SystemCut cut = cut_system(run, systems[g], by_heads);
      if (debug) {
        std::vector<std::string> more = system_log_lines(g, cut);
        lines.insert(lines.end(), more.begin(), more.end());
      }
      out.insert(out.end(), cut.cut_run.begin(), cut.cut_run.end());
    } else {
      out.insert(out.end(), run.begin(), run.end());
    }
  };
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i].rhythm != "newline") continue;
    close_run(i);
    out.push_back(stream[i]);
    ++g;
    from = i + 1;
  }
  if (from < stream.size()) close_run(stream.size());
  return {std::move(out), std::move(lines)};
}

SenzaResult cut_voices(Streams voices, const Systems& systems, bool is_senza, bool debug, bool by_heads) {
  SenzaResult out;
  if (!is_senza) {
    out.voices = std::move(voices);
    return out;
  }
  const bool any_grid =
      std::any_of(systems.begin(), systems.end(), [](const staff::MultiStaff& s) { return grid_staff(s) != nullptr; });
  if (!any_grid) {
    out.voices = std::move(voices);
    if (debug) out.lines.emplace_back("senza_cut: no MultiStaff has printed_barline_xs; no-op");
    return out;
  }
  for (const music::SymbolStream& v : voices) {
    const std::size_t count = system_count(v);
    if (count != systems.size()) {
      // count was read before this move, and v, which refers into voices, is not used after it.
      out.voices = std::move(voices);
      if (debug)
        out.lines.push_back(
            music::printf_string("senza_cut: chunks=%zu multi_staffs=%zu; no-op", count, systems.size()));
      return out;
    }
  }
  Streams cut;
  cut.reserve(voices.size());
  for (const music::SymbolStream& v : voices) {
    auto [stream, lines] = cut_voice(v, systems, debug, by_heads);
    cut.push_back(std::move(stream));
    out.lines.insert(out.lines.end(), lines.begin(), lines.end());
  }
  // Voices sound together, so each system needs the same number of inner cuts in all of them.
  // voices has not been touched up to here and can still be handed back whole.
  if (cut.size() >= 2) {
    const std::vector<std::size_t> first = inner_cut_counts(cut.front());
    for (std::size_t i = 1; i < cut.size(); ++i) {
      if (inner_cut_counts(cut[i]) == first) continue;
      out.voices = std::move(voices);
      if (debug) out.lines.emplace_back("senza_cut: rewritten voices disagree on per-system inner counts; no-op");
      return out;
    }
  }
  out.voices = std::move(cut);
  return out;
}

}  // namespace kyv::step10::senza_cut
