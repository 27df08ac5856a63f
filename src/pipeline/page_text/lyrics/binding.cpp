/*
 * Decides which note each lyric syllable belongs to and files its text under that note's key.
 * staff_heads_by_bar lists a part's notes by system and bar; bind_staffs takes such a list and,
 * verse by verse, has make_bar_rows cut notes, columns and syllables into rows and bind_bar_row
 * bind them into one shared LyricMap. drop_tied_held_syllables edits that map, so its place is
 * between binding and write_lyrics, which puts the map into the document. A row's binding holds
 * indices into that row's own notes, and verses count from 0 in the syllable lists but from 1 in
 * rows and entries.
 */
#include "pipeline/page_text/lyrics/binding.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/utf8.hpp"
#include "pipeline/page_text/lyrics/syllable_align.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

// emplace leaves a key that is already present alone, so into wins note by note: if it holds verse
// 1 of a note and from holds verse 2 of the same note, verse 2 is not added.
void merge_lyric_map(LyricMap& into, const LyricMap& from) {
  for (const auto& [key, entries] : from) into.emplace(key, entries);
}

// Tells for each note whether a slur begun on an earlier note is still open when it is reached. A
// slur over notes 1 to 3 of five gives false, false, true, true, false: its first note is not
// carried, its last one is.
std::vector<bool> slur_carried(const std::vector<BindNote>& notes) {
  std::vector<bool> carried;
  carried.reserve(notes.size());
  std::uint64_t open = 0;
  for (const BindNote& n : notes) {
    carried.push_back(open > 0);
    // Stops come off before starts are added, and not below zero, so a note that ends one slur and
    // begins the next leaves the count at 1.
    open = n.slur_starts + (open < n.slur_stops ? 0 : open - n.slur_stops);
  }
  return carried;
}

// Moves a syllable bound inside a slur back to the note where the slurring began. With a slur over
// notes 1 to 3, a syllable on note 3 goes to note 1, unless another syllable sits on note 1 or 2.
// Moves are made in place, so later syllables are checked against bindings already moved.
std::vector<std::optional<std::uint64_t>> open_melismas(const std::vector<BindNote>& notes,
                                                        std::vector<std::optional<std::uint64_t>> binding) {
  const std::vector<bool> carried = slur_carried(notes);
  for (std::size_t i = 0; i < binding.size(); ++i) {
    if (!binding[i] || *binding[i] >= notes.size() || !carried[*binding[i]]) continue;
    const std::uint64_t k = *binding[i];
    std::optional<std::uint64_t> c;
    // Counts from k down to 0 without the unsigned index wrapping.
    for (std::uint64_t e = k + 1; e-- > 0;)
      if (!carried[e]) {
        c = e;
        break;
      }
    if (!c) continue;
    bool taken = false;
    for (std::size_t j = 0; j < binding.size() && !taken; ++j)
      taken = j != i && binding[j] && *binding[j] >= *c && *binding[j] < k;
    if (!taken) binding[i] = c;
  }
  return binding;
}

namespace {

// Brings values to a 0 to 1 range, so that lists in different units, such as x places and onsets,
// can be compared: 10, 20, 40 become 0, 0.33, 1. With a given span, values outside it are clamped.
// A span of zero width, as a single value has, gives 0 for each instead of a division by zero.
std::vector<double> scaled_positions(const std::vector<double>& xs, std::optional<std::pair<double, double>> span) {
  if (xs.empty()) return {};
  if (!span) {
    const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    span = {*lo, *hi};
  }
  const double width = span->second - span->first;
  std::vector<double> out;
  for (const double x : xs) out.push_back(width > 0 ? std::clamp((x - span->first) / width, 0.0, 1.0) : 0.0);
  return out;
}

// Where each note of a row stands: its onset in a printed bar, its order in
// a system's run (whose onsets start again in every bar) or where the notes
// carry no onsets apart.
std::vector<double> note_positions(const BarRow& row) {
  const bool onsets = row.clamp && std::any_of(row.notes.begin(), row.notes.end(),
                                               [&](const BindNote& n) { return n.onset != row.notes.front().onset; });
  std::vector<double> out;
  for (std::size_t i = 0; i < row.notes.size(); ++i)
    out.push_back(onsets ? static_cast<double>(row.notes[i].onset) : static_cast<double>(i));
  return out;
}

}  // namespace

// Aligns two ascending lists at least total cost by dynamic programming: a pair costs the distance
// between its scaled places, an item left out costs a gap. Matches do not cross. {0, 10} against
// {0, 5, 10} scales to 0, 1 and 0, 0.5, 1; pairing the ends and leaving out the middle costs 0.5,
// so the result is {0, 2}.
std::vector<std::optional<std::uint64_t>> position_match(const std::vector<double>& from, const std::vector<double>& to,
                                                         std::optional<std::pair<double, double>> from_span) {
  const std::vector<double> a = scaled_positions(from, from_span), b = scaled_positions(to, std::nullopt);
  const std::size_t m = a.size(), n = b.size();
  // Scaled distances are at most 1, the price of two gaps, so pairing two items costs no more than
  // leaving both out.
  constexpr double kGap = 0.5;
  // cost[i][j]: the first i of `from` against the first j of `to`.
  std::vector<std::vector<double>> cost(m + 1, std::vector<double>(n + 1, 0.0));
  for (std::size_t i = 1; i <= m; ++i) cost[i][0] = kGap * static_cast<double>(i);
  for (std::size_t j = 1; j <= n; ++j) cost[0][j] = kGap * static_cast<double>(j);
  for (std::size_t i = 1; i <= m; ++i)
    for (std::size_t j = 1; j <= n; ++j)
      cost[i][j] =
          std::min({cost[i - 1][j - 1] + std::abs(a[i - 1] - b[j - 1]), cost[i - 1][j] + kGap, cost[i][j - 1] + kGap});
  std::vector<std::optional<std::uint64_t>> out(m);
  // Walks back from the full lists to the start. The exact comparisons work because each repeats
  // the sum that filled the cell. On a tie the pair is preferred, and items of from that are
  // passed over stay nullopt.
  for (std::size_t i = m, j = n; i > 0 && j > 0;) {
    if (cost[i][j] == cost[i - 1][j - 1] + std::abs(a[i - 1] - b[j - 1])) {
      out[i - 1] = j - 1;
      --i;
      --j;
    } else if (cost[i][j] == cost[i - 1][j] + kGap) {
      --i;
    } else {
      --j;
    }
  }
  return out;
}

// Gives each syllable a note through its column where it has one: by pair slot, else by column
// number, else by the column's place. Without columns, the syllable's order or its own place can
// decide, if the options allow it. row.binding is rebuilt with one element per syllable; lyric_map
// gains entries, and those it already holds stay as they are. trace may be null.
void bind_bar_row(BarRow& row, LyricMap& lyric_map, std::vector<BindTraceBar>* trace, bool by_order, bool melisma_opens,
                  bool by_position) {
  // Keeps the margin's division away from zero when the row has no unit.
  const double u = std::max(row.unit, 0.000001);
  // Used here for the trace alone; whether a syllable has a column comes from align_syllables.
  const double skip = bind_thresholds().bind_skip_syl;
  row.binding.assign(row.syllables.size(), std::nullopt);
  std::vector<double> column_xs, syllable_xs;
  for (const NoteColumn& c : row.columns) column_xs.push_back(c.x);
  for (const UnderlaySyllable& s : row.syllables) syllable_xs.push_back(s.x);
  const std::vector<SyllableAlignment> align = align_syllables(column_xs, syllable_xs, u);
  auto column_of = [&](std::size_t j) -> std::optional<std::uint64_t> {
    if (j < align.size() && align[j].bound) return align[j].column;
    return std::nullopt;
  };
  // With no columns to go by and as many syllables as notes, syllable j takes note j.
  const bool ordered =
      by_order && row.clamp && row.columns.empty() && !row.notes.empty() && row.syllables.size() == row.notes.size();

  // By position: columns that do not match the notes by count, or no columns
  // and syllables that do not match them by count.
  const bool placed = by_position && !ordered && !row.pair_slots && !row.notes.empty() && row.slots == row.notes.size();
  // At most one of these is filled, since the first needs columns and the second needs none.
  // column_note is indexed by column, syllable_note by syllable.
  std::optional<std::vector<std::optional<std::uint64_t>>> column_note, syllable_note;
  if (placed && !row.columns.empty() && row.columns.size() != row.slots) {
    // The columns found may not reach the bar's ends; its syllables do.
    std::vector<double> all = column_xs;
    all.insert(all.end(), syllable_xs.begin(), syllable_xs.end());
    const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
    column_note = position_match(column_xs, note_positions(row), std::pair{*lo, *hi});
  } else if (placed && row.columns.empty() && row.clamp)
    syllable_note = position_match(syllable_xs, note_positions(row));

  std::vector<std::optional<std::uint64_t>> binding(row.syllables.size());
  for (std::size_t j = 0; j < row.syllables.size(); ++j) {
    std::optional<std::uint64_t> candidate;
    if (syllable_note) {
      candidate = (*syllable_note)[j];
    } else if (const std::optional<std::uint64_t> f = column_of(j)) {
      // A slot may itself be nullopt, and the syllable then stays unbound: placed is false for a
      // row with pair slots, so column_note is empty too.
      if (row.pair_slots) {
        if (*f < row.pair_slots->size()) candidate = (*row.pair_slots)[*f];
      } else if (row.clamp) {
        // In a clamped row a surplus column falls back on the last note: with 4 slots, column 5
        // gives min(5, 3) = 3. An unclamped row gives such a column no candidate, and that is the
        // case column_note can fill.
        if (row.slots > 0) candidate = std::min<std::uint64_t>(*f, row.slots - 1);
      } else if (*f < row.slots) {
        candidate = f;
      }
      // Only a syllable the count leaves out goes by its column's place: a
      // bound one keeps its note.
      if (!candidate && column_note) candidate = (*column_note)[*f];
    }
    if (ordered && j < row.slots) {
      if (j < row.notes.size()) binding[j] = j;
    } else if (candidate && *candidate < row.notes.size()) {
      binding[j] = candidate;
    }
  }
  // Runs on the finished row, because a move depends on where the other syllables sit.
  if (melisma_opens) binding = open_melismas(row.notes, std::move(binding));

  std::vector<BindTraceEntry> entries;
  for (std::size_t i = 0; i < row.syllables.size(); ++i) {
    if (binding[i] && *binding[i] < row.notes.size()) row.binding[i] = binding[i];
    if (trace) {
      BindTraceEntry e;
      e.syllable = i;
      e.column = column_of(i);
      e.note = row.binding[i];
      e.threshold = skip;
      // Distance to the column in units, less the threshold: 1.5 units against a threshold of 2
      // would give -0.5. A negative margin means closer than the threshold.
      if (e.column) e.margin = std::abs(row.syllables[i].x - row.columns[*e.column].x) / u - skip;
      entries.push_back(e);
    }
    const UnderlaySyllable& s = row.syllables[i];
    // Has to come before the map lookup, which would create an empty list for a note that gets no
    // text.
    if (!row.binding[i] || s.text.empty()) continue;
    std::vector<LyricEntry>& list = lyric_map[row.notes[*row.binding[i]].key];
    // The first syllable filed for a verse of a note stays. A second one bound to the same note
    // still shows in row.binding and the trace but adds no entry.
    const bool has_verse =
        std::any_of(list.begin(), list.end(), [&](const LyricEntry& l) { return l.verse == row.verse; });
    if (!has_verse) list.push_back({row.verse, s.syllabic, s.text});
  }
  if (trace)
    trace->push_back({row.staff, row.bar_id, row.verse, row.columns, row.notes, row.syllables, std::move(entries)});
}

namespace {

// Notes flagged as chord members are passed over, so a stacked chord counts once.
bool sung_note(const mx::NoteView& n, std::uint64_t staff) {
  return n.has_pitch && !n.chord && !n.rest && static_cast<std::uint64_t>(n.staff) == staff;
}

// An unknown step on either side gives false.
bool a_second_apart(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  return a && b && (*a - *b == 1 || *b - *a == 1);
}

}  // namespace

// Lists the notes of one staff that can carry lyrics, grouped by system and bar. Without by_voice,
// staff 1 is read whatever staff is passed. A bar without such notes stays in the list as an empty
// one, so that bars keep step with measures.
HeadsBySystem staff_heads_by_bar(const mx::PartView& part, std::uint64_t staff, bool by_voice, bool by_onset) {
  const std::uint64_t read = by_voice ? staff : 1;
  std::optional<std::string> lead;
  // The lead voice is that of the staff's first sung note in the whole part, so it stays the same
  // from bar to bar.
  if (by_voice)
    for (const mx::MeasureView& m : part.measures) {
      for (const mx::NoteView& n : m.notes)
        if (sung_note(n, read)) {
          lead = n.voice;
          break;
        }
      if (lead) break;
    }
  // new_system is read in one of two ways. If any measure has leads_with_new_system set, a flagged
  // measure begins a system; otherwise it ends one. A flag on measure 3 thus starts the new system
  // at 3 or at 4.
  const bool opening = std::any_of(part.measures.begin(), part.measures.end(),
                                   [](const mx::MeasureView& m) { return m.leads_with_new_system; });

  HeadsBySystem result;
  std::vector<std::vector<BindNote>> system;
  auto break_system = [&] {
    result.push_back(std::move(system));
    system.clear();
  };
  for (std::size_t mi = 0; mi < part.measures.size(); ++mi) {
    const mx::MeasureView& m = part.measures[mi];
    if (opening && mi > 0 && m.new_system) break_system();
    std::vector<BindNote> bar;
    bool second_voice = false;
    for (const mx::MeasureEvent& e : m.events) {
      // A backup moves the time position back, so notes after it can fall on onsets already taken.
      // The mark holds until the end of the measure.
      if (e.kind == mx::EventKind::backup) second_voice = true;
      if (e.kind != mx::EventKind::note || e.note < 0 || static_cast<std::size_t>(e.note) >= m.notes.size()) continue;
      const mx::NoteView& n = m.notes[static_cast<std::size_t>(e.note)];
      if (!sung_note(n, read)) continue;
      const std::optional<std::int64_t> diatonic = n.diatonic();
      const bool occupied = std::any_of(bar.begin(), bar.end(), [&](const BindNote& b) { return b.onset == n.onset; });
      // When reading by voice, a note on a taken onset goes on to the next test only if it belongs
      // to the lead voice.
      if (by_voice && occupied && !(lead && n.voice == *lead)) continue;
      if (second_voice && occupied) {
        // After a backup, a note on a taken onset must lie exactly one diatonic step from each
        // note there: beside step 30, step 31 is kept and step 32 is dropped. A note of unknown
        // step is dropped as well.
        bool blocked = !diatonic;
        for (const BindNote& b : bar)
          if (!blocked && b.onset == n.onset && !a_second_apart(b.diatonic, diatonic)) blocked = true;
        if (blocked) continue;
      }
      BindNote b;
      b.key = {n.part, n.measure, n.note};
      b.duration = n.duration;
      b.staff = static_cast<std::uint64_t>(n.staff);
      // A negative count cast to unsigned would become a huge one, hence the floor of zero.
      b.slur_starts = static_cast<std::uint64_t>(std::max<std::int64_t>(n.slur_starts, 0));
      b.slur_stops = static_cast<std::uint64_t>(std::max<std::int64_t>(n.slur_stops, 0));
      b.onset = n.onset;
      b.diatonic = diatonic;
      bar.push_back(std::move(b));
    }
    // Notes read after a backup stand behind the whole first voice; sorting puts them in time
    // order, and the stable sort keeps the reading order at equal onsets.
    if (by_onset)
      std::stable_sort(bar.begin(), bar.end(), [](const BindNote& a, const BindNote& b) { return a.onset < b.onset; });
    system.push_back(std::move(bar));
    if (!opening && m.new_system && mi + 1 < part.measures.size()) break_system();
  }
  // A last system without notes is left out unless it would be the only one. Empty systems closed
  // by an earlier break stay, so the later ones keep their numbers.
  const bool any_note = std::any_of(system.begin(), system.end(), [](const auto& bar) { return !bar.empty(); });
  if (any_note || result.empty()) result.push_back(std::move(system));
  return result;
}

std::vector<BindNote> flatten_heads(const HeadsBySystem& heads) {
  std::vector<BindNote> out;
  for (const auto& system : heads)
    for (const auto& bar : system) out.insert(out.end(), bar.begin(), bar.end());
  return out;
}

// Counts notes across bars and systems. Asking for 5 notes from number 8 in a list of 10 gives
// notes 8 and 9.
std::vector<BindNote> heads_slice(const HeadsBySystem& heads, std::uint64_t first, std::uint64_t count) {
  const std::vector<BindNote> all = flatten_heads(heads);
  if (first >= all.size() || count == 0) return {};
  const std::uint64_t end = std::min<std::uint64_t>(all.size(), first + count);
  return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Gives each head to the staff whose middle is nearest, within half the staff's height plus 6
// units. A staff from 100 to 140 with unit 10 reaches from y 40 to 200. At equal distance the
// earlier staff keeps the head, and a head out of reach of all staffs is left out.
std::vector<std::vector<double>> decoded_heads_by_staff(const std::vector<HeadPosition>& head_positions,
                                                        const std::vector<StaffGeom>& staffs) {
  std::vector<std::vector<double>> out(staffs.size());
  for (const HeadPosition& h : head_positions) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t s = 0; s < staffs.size(); ++s) {
      const StaffGeom& g = staffs[s];
      const double d = std::abs(h.y - (g.top + g.bottom) / 2.0);
      if (d > (g.bottom - g.top) / 2.0 + 6.0 * g.unit) continue;
      if (!best || d < best_d) {
        best = s;
        best_d = d;
      }
    }
    if (best) out[*best].push_back(h.x);
  }
  return out;
}

// Keeps the columns that have a head within reach; nullopt tells the caller to stay with its own
// list. With 6 columns and 4 notes, up to 2 columns may go. Losing 3 would leave fewer columns
// than notes, so the filter then gives up, as it does when nothing would be dropped.
std::optional<std::vector<NoteColumn>> column_head_filter(const std::vector<NoteColumn>& columns,
                                                          const std::vector<double>& head_xs, std::uint64_t note_count,
                                                          double unit) {
  if (head_xs.empty() || note_count >= columns.size()) return std::nullopt;
  const double reach = bar_row_thresholds() * unit;
  std::vector<NoteColumn> kept;
  for (const NoteColumn& c : columns)
    if (std::any_of(head_xs.begin(), head_xs.end(), [&](double x) { return std::abs(x - c.x) <= reach; }))
      kept.push_back(c);
  const std::size_t dropped = columns.size() - kept.size();
  if (dropped == 0 || dropped > columns.size() - note_count) return std::nullopt;
  return kept;
}

// Lines between bars number one fewer than the bars, so 4 bars agree with 3 lines. With 4 bars and
// 4 lines the verdict is closing_dropped, provided closing_x is known and does not lie to the
// right of the last line.
EdgeVerdict edge_position(const std::vector<double>& bar_xs, std::uint64_t bar_count, std::optional<double> closing_x) {
  if (bar_count == 0 || bar_xs.empty()) return EdgeVerdict::refused;
  if (bar_count == bar_xs.size() + 1) return EdgeVerdict::agrees;
  if (bar_count == bar_xs.size() && closing_x && *closing_x <= bar_xs.back()) return EdgeVerdict::closing_dropped;
  return EdgeVerdict::refused;
}

namespace {

// Cuts items (by their x) at the bar lines: an item on a line goes right.
template <class T, class X>
std::vector<std::vector<T>> cut_at_bars(const std::vector<T>& items, const std::vector<double>& bar_xs, X x_of) {
  // Items and lines must both ascend in x, as start only moves forward. Lines at 100 and 200 cut
  // items at 50, 100 and 250 into {50}, {100}, {250}; bars without items stay as empty lists.
  std::vector<std::vector<T>> bars(bar_xs.size() + 1);
  std::size_t start = 0;
  for (std::size_t b = 0; b < bar_xs.size(); ++b) {
    std::size_t end = start;
    while (end < items.size() && x_of(items[end]) < bar_xs[b]) ++end;
    bars[b].assign(items.begin() + static_cast<std::ptrdiff_t>(start),
                   items.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  bars.back().assign(items.begin() + static_cast<std::ptrdiff_t>(start), items.end());
  return bars;
}

// Gives the number of notes before each system: bars of 2 and 3 notes, then a system with one bar
// of 4, give 0 and 5.
std::vector<std::uint64_t> cumulative_offsets(const HeadsBySystem& heads) {
  std::vector<std::uint64_t> out;
  std::uint64_t total = 0;
  for (const auto& system : heads) {
    out.push_back(total);
    for (const auto& bar : system) total += bar.size();
  }
  return out;
}

}  // namespace

// Merges the onsets of two staffs and names, for each, the note of the first staff that sounds
// there. Notes at onsets 0 and 2, each lasting 2, with partner notes at 0, 1, 2 and 3 on the same
// step, give slots 0, 0, 1, 1. A partner onset where no own note sounds gives nullopt.
std::vector<std::optional<std::uint64_t>> pair_slots_of(const std::vector<BindNote>& notes,
                                                        const std::vector<BindNote>& partner_notes) {
  struct Entry {
    std::int64_t onset = 0;
    std::optional<std::int64_t> diatonic;
  };
  std::vector<Entry> entries;
  for (const BindNote& n : notes) entries.push_back({n.onset, n.diatonic});
  const auto second_apart = [](const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    return a && b && (*a - *b == 1 || *b - *a == 1);
  };
  for (const BindNote& n : partner_notes) {
    // A partner note shares an existing entry at its onset unless the two are a second apart; then
    // it gets an entry of its own.
    const bool held = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      return e.onset == n.onset && !second_apart(e.diatonic, n.diatonic);
    });
    if (!held) entries.push_back({n.onset, n.diatonic});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.onset < b.onset; });
  std::vector<std::optional<std::uint64_t>> out;
  for (const Entry& e : entries) {
    std::optional<std::uint64_t> slot;
    // A note that starts at the onset is preferred. The second search takes one that began earlier
    // and is still sounding; a note that ends exactly at the onset does not count.
    for (std::size_t i = 0; i < notes.size() && !slot; ++i)
      if (notes[i].onset == e.onset) slot = i;
    for (std::size_t i = 0; i < notes.size() && !slot; ++i)
      if (notes[i].onset < e.onset && notes[i].onset + notes[i].duration > e.onset) slot = i;
    out.push_back(slot);
  }
  return out;
}

// Pairing by onset needs exactly one column for each merged slot.
PairMode pair_mode(bool pair_columns, std::size_t partner_count, std::size_t slot_count, std::size_t column_count) {
  if (!pair_columns) return PairMode::off;
  if (partner_count == 0) return PairMode::alone;
  return slot_count == column_count ? PairMode::onset : PairMode::uneven;
}

// Builds the rows of one verse: one per usable staff, or one per bar where the bar lines found fit
// the bars of its system. bar_id runs on over the whole call, and offset marks where the current
// staff's notes begin in the flattened list.
std::vector<BarRow> make_bar_rows(const PageShape& shape, const HeadsBySystem* heads,
                                  const std::vector<std::uint64_t>& staff_list,
                                  const std::vector<std::vector<NoteColumn>>& columns, const StaffVerses& syllables,
                                  std::uint64_t verse, bool by_system, const std::vector<std::vector<double>>* head_xs,
                                  const std::optional<std::vector<std::uint64_t>>& system_map,
                                  const HeadsBySystem* partners, bool pair_columns) {
  std::vector<BarRow> rows;
  std::uint64_t offset = 0, bar_id = 0;
  std::vector<std::uint64_t> offsets;
  if (heads && system_map) offsets = cumulative_offsets(*heads);
  const std::vector<BindNote> flat = heads ? flatten_heads(*heads) : std::vector<BindNote>{};
  for (std::size_t p = 0; p < staff_list.size(); ++p) {
    const std::uint64_t q = staff_list[p];
    if (q >= syllables.size() || q >= columns.size() || q >= shape.staffs.size()) continue;
    // Without a map, the staff at place p in the list stands for system p. With one, offset jumps
    // to the start of the mapped system, so notes of systems that no listed staff covers are
    // passed over.
    std::uint64_t system = p;
    if (system_map) {
      if (p < system_map->size()) system = (*system_map)[p];
      if (system < offsets.size()) offset = offsets[system];
    }
    const std::vector<std::vector<BindNote>>* bars = nullptr;
    std::uint64_t n = 0;
    if (heads && system < heads->size()) {
      bars = &(*heads)[system];
      for (const auto& bar : *bars) n += bar.size();
    }
    const double unit = std::max(shape.staffs[q].unit, 0.000001);
    std::vector<NoteColumn> cols = columns[q];
    // The filter compares columns with the system's note count, so it needs staffs paired with
    // systems and at least one note.
    if (head_xs && q < head_xs->size() && by_system && n > 0)
      if (auto kept = column_head_filter(cols, (*head_xs)[q], n, unit)) cols = std::move(*kept);
    // Where no note count applies, each column is taken to use up one note, so the row gets as
    // many slots as columns. A mapped system without notes gets none.
    const std::uint64_t t = system_map && n == 0 ? 0 : (n > 0 && by_system ? n : cols.size());
    std::vector<double> bar_xs;
    bool split = false;
    if (by_system && bars && n > 0) {
      if (q < shape.bar_xs.size()) bar_xs = shape.bar_xs[q];
      // 3 bar lines need exactly 4 bars; with any other count the staff stays one uncut row.
      split = !bar_xs.empty() && bar_xs.size() + 1 == bars->size();
    }
    // A verse this staff does not have gives rows without syllables, and offset still moves on
    // past its notes.
    const std::vector<UnderlaySyllable> row_syllables =
        verse < syllables[q].size() ? syllables[q][verse] : std::vector<UnderlaySyllable>{};
    if (split) {
      const auto col_cuts = cut_at_bars(cols, bar_xs, [](const NoteColumn& c) { return c.x; });
      const auto syl_cuts = cut_at_bars(row_syllables, bar_xs, [](const UnderlaySyllable& s) { return s.x; });
      // Counts the notes of the bars already cut, so that each bar's notes start at offset +
      // earlier.
      std::uint64_t earlier = 0;
      for (std::size_t j = 0; j < bars->size(); ++j) {
        BarRow row;
        row.bar_id = bar_id++;
        row.staff = q;
        row.verse = verse + 1;
        row.unit = unit;
        row.clamp = true;
        const std::uint64_t count = (*bars)[j].size();
        const std::uint64_t from = offset + earlier;
        for (std::uint64_t k = from; k < from + count && k < flat.size(); ++k) row.notes.push_back(flat[k]);
        earlier += count;
        row.slots = count;
        row.columns = col_cuts[j];
        row.syllables = syl_cuts[j];
        if (partners && system < partners->size() && j < (*partners)[system].size()) {
          const std::vector<BindNote>& partner = (*partners)[system][j];
          // Off, or without partner notes, the mode keeps no pair slots whatever their count.
          if (pair_mode(pair_columns, partner.size(), 0, 0) == PairMode::onset) {
            // The slots are kept only if they number the same as the bar's columns, because
            // bind_bar_row uses a column's number directly as the slot's index.
            std::vector<std::optional<std::uint64_t>> slots = pair_slots_of((*bars)[j], partner);
            if (pair_mode(pair_columns, partner.size(), slots.size(), row.columns.size()) == PairMode::onset)
              row.pair_slots = std::move(slots);
          }
        }
        rows.push_back(std::move(row));
      }
    } else {
      BarRow row;
      row.bar_id = bar_id++;
      row.staff = q;
      row.verse = verse + 1;
      row.unit = unit;
      // In an uncut row a column past the last slot does not fall back on the last note.
      row.clamp = false;
      if (heads) row.notes = heads_slice(*heads, offset, t);
      row.slots = t;
      row.columns = std::move(cols);
      row.syllables = row_syllables;
      rows.push_back(std::move(row));
    }
    offset += t;
  }
  return rows;
}

namespace {

// Adds up the staffs system by system: with 2 and 3 staffs, staff 1 is in system 0, staff 4 in
// system 1, and staff 5 in none.
std::optional<std::uint64_t> system_of_staff(const PageShape& shape, std::uint64_t staff) {
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < shape.page_staffs_per_system.size(); ++s) {
    total += shape.page_staffs_per_system[s];
    if (total > staff) return s;
  }
  return std::nullopt;
}

}  // namespace

LyricMap bind_staffs(const config::PageTextOptions& options, const std::vector<std::uint64_t>& staff_list,
                     const StaffVerses& syllables, const std::vector<std::vector<NoteColumn>>& columns,
                     const PageShape& shape, const HeadsBySystem* heads, std::vector<BindTraceBar>* trace,
                     const HeadsBySystem* partners) {
  std::uint64_t verses = 0;
  for (const std::uint64_t q : staff_list)
    if (q < syllables.size() && q < columns.size() && q < shape.staffs.size())
      verses = std::max<std::uint64_t>(verses, syllables[q].size());

  bool by_system = false;
  std::optional<std::vector<std::uint64_t>> system_map;
  if (heads) {
    // One listed staff per system pairs them by order. Otherwise, if the option is on, each staff
    // is traced to its system through the page's staff counts.
    if (staff_list.size() == heads->size()) {
      by_system = true;
    } else if (options.system_pair && heads->size() == shape.page_staffs_per_system.size()) {
      std::vector<std::uint64_t> map;
      bool fits = true;
      for (const std::uint64_t q : staff_list) {
        const std::optional<std::uint64_t> s = system_of_staff(shape, q);
        // Systems must rise strictly along the list. Staffs of systems 0 and 2 give the map {0,
        // 2}, but two staffs of one system discard the map, and rows are then sized by their
        // columns.
        if (!s || *s >= heads->size() || (!map.empty() && *s <= map.back())) {
          fits = false;
          break;
        }
        map.push_back(*s);
      }
      if (fits) {
        by_system = true;
        system_map = std::move(map);
      }
    }
  }
  std::optional<std::vector<std::vector<double>>> head_xs;
  if (options.column_head) {
    static const std::vector<HeadPosition> kNone;
    // With the option on but no head positions, each staff gets an empty list, for which
    // column_head_filter leaves the columns unchanged.
    head_xs = decoded_heads_by_staff(shape.head_positions ? *shape.head_positions : kNone, shape.staffs);
  }
  // One map serves all verses, so verse 2 of a note is added beside its verse 1.
  LyricMap map;
  for (std::uint64_t v = 0; v < verses; ++v) {
    std::vector<BarRow> rows = make_bar_rows(shape, heads, staff_list, columns, syllables, v, by_system,
                                             head_xs ? &*head_xs : nullptr, system_map, partners, options.pair_columns);
    for (BarRow& row : rows)
      bind_bar_row(row, map, trace, options.bind_by_order, options.melisma_opens, options.bind_by_position);
  }
  return map;
}

// Binds evenly spaced staffs: first 1, step 2 and count 3 give staffs 1, 3 and 5. No partner notes
// are passed on.
LyricMap bind_staff_run(const config::PageTextOptions& options, std::uint64_t first, std::uint64_t step,
                        std::uint64_t count, const StaffVerses& syllables,
                        const std::vector<std::vector<NoteColumn>>& columns, const PageShape& shape,
                        const HeadsBySystem* heads, std::vector<BindTraceBar>* trace) {
  std::vector<std::uint64_t> list;
  for (std::uint64_t i = 0; i < count; ++i) list.push_back(first + i * step);
  return bind_staffs(options, list, syllables, columns, shape, heads, trace);
}

// An unknown step on either side counts as not held, even with a tie stop.
bool held_over_tie(bool tie_stop, std::optional<std::int64_t> previous_diatonic, std::optional<std::int64_t> diatonic) {
  return tie_stop && previous_diatonic && diatonic && *previous_diatonic == *diatonic;
}

namespace {

// Blanks and tabs at the end are skipped, so a word followed by a comma and a blank still counts.
bool ends_in_punctuation(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (end == 0) return false;
  const char c = text[end - 1];
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

struct LastNote {
  bool tie_start = false;
  std::optional<std::int64_t> diatonic;
};

}  // namespace

// Removes a syllable from a note held over by a tie when the word sung before it in that verse
// ended in punctuation. If the tied note's first half has a word ending in a comma, an entry of
// that verse on the second half goes; without the comma it stays. Each staff and voice is followed
// on its own.
void drop_tied_held_syllables(const mx::Document& document, LyricMap& lyric_map) {
  for (const mx::PartView& part : document.parts) {
    using Stream = std::pair<std::int64_t, std::string>;
    std::map<Stream, LastNote> last;
    std::map<Stream, std::map<std::uint64_t, std::string>> open_words;
    for (const mx::MeasureView& m : part.measures)
      for (const mx::NoteView& n : m.notes) {
        // Skipped before any state is touched, so a chord member or grace note between two tied
        // notes does not break the tie.
        if (n.chord || n.grace) continue;
        const Stream stream{n.staff, n.voice};
        // A rest or a note without a step ends the tie and forgets the words before it.
        if (n.rest || !n.step) {
          last.erase(stream);
          open_words.erase(stream);
          continue;
        }
        const std::optional<std::int64_t> diatonic = n.diatonic();
        std::optional<std::int64_t> previous;
        // The previous step counts only if that note started a tie, so a tie stop alone does not
        // make a note held.
        if (const auto it = last.find(stream); it != last.end() && it->second.tie_start) previous = it->second.diatonic;
        const bool held = held_over_tie(n.tie_stop, previous, diatonic);
        std::map<std::uint64_t, std::string>& words = open_words[stream];
        // A newly struck note starts afresh; through a chain of ties the words are kept.
        if (!held) words.clear();
        const NoteKey key{n.part, n.measure, n.note};
        if (const auto it = lyric_map.find(key); it != lyric_map.end()) {
          std::vector<LyricEntry>& list = it->second;
          if (held)
            std::erase_if(list, [&](const LyricEntry& e) {
              const auto w = words.find(e.verse);
              return w != words.end() && ends_in_punctuation(w->second);
            });
          // Comes after the removal, so a dropped entry does not replace the word the next tied
          // note is compared with.
          for (const LyricEntry& e : list) words[e.verse] = e.text;
          if (list.empty()) lyric_map.erase(it);
        }
        last[stream] = {n.tie_start, diatonic};
      }
  }
}

// Entries with empty text are passed over, and malformed UTF-8 is replaced before the text enters
// the document.
void write_lyrics(mx::Document& document, const LyricMap& lyric_map) {
  for (const auto& [key, entries] : lyric_map)
    for (const LyricEntry& e : entries)
      if (!e.text.empty())
        document.insert_lyric({key.part, key.measure, key.index}, e.verse, e.syllabic, core::replace_bad_utf8(e.text));
}

// Writes the traced rows as JSON, in the order they were bound. Each element of "bind" refers by
// index to the columns, notes and syllables listed in the same bar.
std::string bind_trace_json(const std::vector<BindTraceBar>& bars) {
  using J = nlohmann::ordered_json;
  // An absent column or note is written as null, so that it differs from index 0.
  auto opt = [](const std::optional<std::uint64_t>& v) { return v ? J(*v) : J(nullptr); };
  J doc = J::object();
  doc["step"] = "11.2";
  doc["engine"] = "cpp";
  J list = J::array();
  for (const BindTraceBar& b : bars) {
    J bar = J::object();
    bar["staff"] = b.staff;
    bar["bar"] = b.bar;
    bar["verse"] = b.verse;
    J columns = J::array();
    for (const NoteColumn& c : b.columns) {
      J col = J::object();
      col["x"] = c.x;
      col["source"] = column_source_label(c);
      columns.push_back(std::move(col));
    }
    bar["columns"] = std::move(columns);
    J notes = J::array();
    for (const BindNote& n : b.notes) {
      J note = J::object();
      note["id"] = J::array({n.key.part, n.key.measure, n.key.index});
      note["x"] = n.place ? J(n.place->x) : J(nullptr);
      note["source"] = n.place ? J(n.place->from_ink_map ? "InkMap" : "Decoded") : J(nullptr);
      notes.push_back(std::move(note));
    }
    bar["note_xs"] = std::move(notes);
    J syllables = J::array();
    for (const UnderlaySyllable& s : b.syllables) {
      J syl = J::object();
      syl["x"] = s.x;
      syl["text"] = s.text;
      syl["syllabic"] = s.syllabic;
      syllables.push_back(std::move(syl));
    }
    bar["syllables"] = std::move(syllables);
    J bind = J::array();
    for (const BindTraceEntry& e : b.entries) {
      J entry = J::object();
      entry["syllable"] = e.syllable;
      entry["column"] = opt(e.column);
      entry["note"] = opt(e.note);
      entry["threshold"] = e.threshold;
      entry["margin"] = e.margin;
      bind.push_back(std::move(entry));
    }
    bar["bind"] = std::move(bind);
    bar["rule"] = "bind_syllables";
    bar["adr"] = "0101";
    list.push_back(std::move(bar));
  }
  doc["bars"] = std::move(list);
  return core::json_text(doc, 2) + "\n";
}

}  // namespace kyv::pipeline::page_text
