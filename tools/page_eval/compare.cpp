/*
 * Scores a reading of a page against its source by matching notes on onset, pitch and length
 * within paired bars. The pairing comes from a dynamic program over bars that can run over one
 * staff or over all staves in step. Scoring first gives each read staff to the source staff it
 * matches best and unites those that share one, then pairs the bars of the whole page and finds a
 * cause for each source note. Voices are matched after that, across staves, and their pairs decide
 * which parts of the reading count as one.
 */
#include "page_eval/compare.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace kyv::page_eval {

namespace {

// The order behind every sort and merge here. It uses the same three fields as same(), so equal
// notes end up side by side; the voice takes no part in either.
bool before(const Note& a, const Note& b) {
  return std::tie(a.onset, a.pitch, a.length) < std::tie(b.onset, b.pitch, b.length);
}
bool same(const Note& a, const Note& b) { return a.onset == b.onset && a.pitch == b.pitch && a.length == b.length; }

// b's notes after a's: two bars read as one.
Bar joined(const Bar& a, const Bar& b) {
  Bar out = a;
  for (Note n : b.notes) {
    // b's onsets count from its own start, so they move by a's length: with a of length 4, a note
    // at 1 in b lands at 5.
    n.onset += a.length;
    out.notes.push_back(std::move(n));
  }
  out.length = a.length + b.length;
  return out;
}

// Notes of equal onset, pitch and length kept once.
Bar distinct(Bar bar) {
  // std::unique drops only neighbours, so the sort must come first. A note shared by two voices
  // stays once, under just one of them.
  std::sort(bar.notes.begin(), bar.notes.end(), before);
  bar.notes.erase(std::unique(bar.notes.begin(), bar.notes.end(), same), bar.notes.end());
  return bar;
}

std::vector<Bar> distinct(std::vector<Bar> bars) {
  for (Bar& b : bars) b = distinct(std::move(b));
  return bars;
}

std::size_t note_count(const std::vector<Bar>& bars) {
  std::size_t n = 0;
  for (const Bar& b : bars) n += b.notes.size();
  return n;
}

// Several staves of the reading taken as one, bar by bar.
std::vector<Bar> united(const std::vector<std::vector<Bar>>& staves, const std::vector<std::size_t>& which) {
  std::vector<Bar> out;
  for (const std::size_t k : which) {
    const std::vector<Bar>& line = staves[k];
    // Staves may differ in their number of bars; the union grows to the longest, and an empty
    // choice of staves gives no bars.
    if (line.size() > out.size()) out.resize(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Bar i of every staff is laid over bar i of the others, with the longest length kept. Notes
      // that two staves share are dropped by distinct at the end, so they don't count twice.
      out[i].length = std::max(out[i].length, line[i].length);
      out[i].notes.insert(out[i].notes.end(), line[i].notes.begin(), line[i].notes.end());
    }
  }
  return distinct(std::move(out));
}

// bars points into the Reading the line came from, which must outlive it.
struct VoiceLine {
  std::size_t staff;  // index among the staves of its reading
  const std::vector<Bar>* bars;
};

std::vector<VoiceLine> voice_lines(const Reading& r) {
  std::vector<VoiceLine> out;
  for (std::size_t s = 0; s < r.staves.size(); ++s)
    for (const auto& [voice, bars] : r.staves[s].voices)
      if (note_count(bars) > 0) out.push_back({s, &bars});
  return out;
}

}  // namespace

// Merges two sorted copies, so each note is used at most once: a note held twice in a and once in
// b counts 1.
std::size_t matched_in_bar(const Bar& a, const Bar& b) {
  std::vector<Note> x = a.notes, y = b.notes;
  std::sort(x.begin(), x.end(), before);
  std::sort(y.begin(), y.end(), before);
  std::size_t i = 0, j = 0, n = 0;
  while (i < x.size() && j < y.size()) {
    if (same(x[i], y[j])) {
      ++n, ++i, ++j;
    } else if (before(x[i], y[j])) {
      // The smaller note can't occur further on in the other sorted list, so it is passed over
      // without a match.
      ++i;
    } else {
      ++j;
    }
  }
  return n;
}

// A counter added to Causes has to be added here as well, or sums will leave it out.
Causes& Causes::operator+=(const Causes& o) {
  right += o.right;
  semitone += o.semitone;
  tone += o.tone;
  further += o.further;
  length += o.length;
  no_note += o.no_note;
  bar += o.bar;
  return *this;
}

namespace {

// count bars from first taken as one (bars past the end are empty).
Bar run_of(const std::vector<Bar>& bars, std::size_t first, std::size_t count) {
  Bar out;
  for (std::size_t k = 0; k < count; ++k) {
    // In align_staves the longest staff sets the bar range, so a shorter one is asked for bars it
    // doesn't have.
    const Bar next = first + k < bars.size() ? bars[first + k] : Bar{};
    out = k == 0 ? next : joined(out, next);
  }
  return out;
}

std::size_t longest(const std::vector<std::vector<Bar>>& staves) {
  std::size_t n = 0;
  for (const std::vector<Bar>& bars : staves) n = std::max(n, bars.size());
  return n;
}

// length means the same onset and pitch with another length; semitone, tone and further grade a
// different pitch at the same onset; no_note means nothing was left at that onset; bar means the
// note's bar had no partner.
enum class Cause { right, semitone, tone, further, length, no_note, bar };

// A source note's cause and the pitch of the reading's note it went to
// (none for a note right, with no note or in a bar without partner).
struct Placement {
  // The default matters: notes in bars that no pair covers are never visited and keep this cause.
  Cause cause = Cause::bar;
  std::string read;
};

// The cause of every note of every source bar, in the given pairs.
std::vector<std::vector<Placement>> causes_in(const std::vector<Bar>& source, const std::vector<Bar>& reading,
                                              const std::vector<BarPair>& pairs) {
  std::vector<std::vector<Placement>> out(source.size());
  // The result has the shape of the source, bar by bar and note by note, so score_page can index
  // both alike.
  for (std::size_t i = 0; i < source.size(); ++i) out[i].assign(source[i].notes.size(), Placement{});
  // Sorting mixes the notes of joined bars, so each one carries its bar and index to find its slot
  // in the result.
  struct Placed {
    Note note;
    std::size_t bar, index;
  };
  for (const BarPair& p : pairs) {
    if (p.source_count == 0 || p.reading_count == 0) continue;
    std::vector<Placed> want;
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < p.source_count && p.source + k < source.size(); ++k) {
      const Bar& bar = source[p.source + k];
      for (std::size_t n = 0; n < bar.notes.size(); ++n) {
        Note shifted = bar.notes[n];
        // The same shift that joined gives the reading's bars, so both sides count onsets from the
        // start of the run.
        shifted.onset += offset;
        want.push_back({shifted, p.source + k, n});
      }
      offset += bar.length;
    }
    std::vector<Note> got = run_of(reading, p.reading, p.reading_count).notes;
    std::sort(want.begin(), want.end(), [](const Placed& a, const Placed& b) { return before(a.note, b.note); });
    std::sort(got.begin(), got.end(), before);
    std::vector<bool> used(got.size()), placed(want.size());
    // Exact matches are claimed first over the whole run, so a wrong note can't use up the partner
    // of a right one.
    for (std::size_t i = 0, j = 0; i < want.size() && j < got.size();) {
      if (same(want[i].note, got[j])) {
        out[want[i].bar][want[i].index].cause = Cause::right;
        placed[i] = used[j] = true;
        ++i, ++j;
      } else if (before(want[i].note, got[j])) {
        ++i;
      } else {
        ++j;
      }
    }
    // the notes left at the onset of a note left: its pitch first, then the
    // nearest pitch
    const auto take = [&](std::size_t i, bool same_pitch) {
      // Looks for a free note of the reading at the same onset, marks both as used and records the
      // cause; returns false and changes nothing if there is none.
      std::optional<std::size_t> pick;
      int nearest = 0;
      for (std::size_t j = 0; j < got.size(); ++j) {
        if (used[j] || got[j].onset != want[i].note.onset) continue;
        if (same_pitch) {
          if (got[j].pitch == want[i].note.pitch) {
            pick = j;
            break;
          }
          continue;
        }
        const std::optional<int> a = semitones(want[i].note.pitch), b = semitones(got[j].pitch);
        // A pitch without a semitone value counts as 1000 away, so it loses to readable ones and
        // ends as further. For C4 against C#4 and E4 the distances are 1 and 4, so C#4 is taken
        // and the cause is semitone.
        const int d = a && b ? std::abs(*a - *b) : 1000;
        if (!pick || d < nearest) pick = j, nearest = d;
      }
      if (!pick) return false;
      used[*pick] = placed[i] = true;
      out[want[i].bar][want[i].index] = {same_pitch     ? Cause::length
                                         : nearest == 1 ? Cause::semitone
                                         : nearest == 2 ? Cause::tone
                                                        : Cause::further,
                                         got[*pick].pitch};
      return true;
    };
    // All notes try for their own pitch before any takes a neighbour. With C4 and D4 wanted and
    // only a D4 of another length read, D4 gets length and C4 no_note; in a single pass C4 would
    // take the D4 as a tone off.
    for (std::size_t i = 0; i < want.size(); ++i)
      if (!placed[i]) take(i, true);
    for (std::size_t i = 0; i < want.size(); ++i)
      if (!placed[i] && !take(i, false)) out[want[i].bar][want[i].index].cause = Cause::no_note;
  }
  return out;
}

}  // namespace

// One pairing of bars serves all staves, with notes summed over staves of equal index. The pairs
// end when either side runs out, so bars left over at the end appear in no pair.
std::vector<BarPair> align_staves(const std::vector<std::vector<Bar>>& source,
                                  const std::vector<std::vector<Bar>>& reading) {
  const std::size_t n = longest(source), m = longest(reading);
  const std::size_t staves = std::min(source.size(), reading.size());
  struct Cell {
    std::size_t matched = 0, changes = 0;  // notes matched; bars joined or split
    BarPair step;                          // the first pair of the best run from here
  };
  // best[i][j]: the most notes matched over the source's bars from i and the
  // reading's from j
  std::vector<std::vector<Cell>> best(n + 2, std::vector<Cell>(m + 2));
  const auto better = [](const Cell& a, const Cell& b) {
    // more notes; among equals, fewer bars joined or split
    return a.matched != b.matched ? a.matched > b.matched : a.changes < b.changes;
  };
  const auto matched = [&](std::size_t i, std::size_t k, std::size_t j, std::size_t l) {
    std::size_t sum = 0;
    for (std::size_t s = 0; s < staves; ++s) sum += matched_in_bar(run_of(source[s], i, k), run_of(reading[s], j, l));
    return sum;
  };
  // Filled from the end backwards, because each cell builds on cells with a larger i or j.
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      Cell& here = best[i][j];
      // Cells past either end stay at zero notes and zero changes, the base the others build on.
      if (i >= n || j >= m) continue;  // nothing left to pair
      const auto consider = [&](std::size_t k, std::size_t l, bool first) {
        // Starts from the best run after this step, then replaces its step and adds what the step
        // itself matches. Only 2:1 and 1:2 steps have k + l == 3 and count as a change.
        Cell c = best[i + k][j + l];
        c.step = {i, k, j, l};
        if (k && l) c.matched += matched(i, k, j, l);
        if (k + l == 3) ++c.changes;
        if (first || better(c, here)) here = c;
      };
      // The first candidate is taken as it is; later ones must be strictly better. Two bars that
      // share no note are therefore left unpaired, since pairing them gains nothing over skipping
      // one.
      consider(1, 0, true);
      consider(0, 1, false);
      consider(1, 1, false);
      // Two bars against one need a second bar to be there. A source bar of length 8 read as two
      // of length 4 matches through the 1:2 step, where a note at 1 in the second bar moves to 5.
      if (i + 1 < n) consider(2, 1, false);
      if (j + 1 < m) consider(1, 2, false);
    }
  }
  std::vector<BarPair> out;
  // Follows the stored steps from the start; each moves past at least one bar, so the walk ends.
  for (std::size_t i = 0, j = 0; i < n && j < m;) {
    const BarPair& p = best[i][j].step;
    out.push_back(p);
    i += p.source_count;
    j += p.reading_count;
  }
  return out;
}

Alignment align_bars(const std::vector<Bar>& source, const std::vector<Bar>& reading) {
  Alignment out;
  for (const BarPair& p : align_staves({source}, {reading})) {
    if (p.source_count == 0 || p.reading_count == 0) continue;
    // The pairs carry no note counts, so the matches are counted again here.
    out.matched +=
        matched_in_bar(run_of(source, p.source, p.source_count), run_of(reading, p.reading, p.reading_count));
    out.joined += p.source_count == 2;
    out.split += p.reading_count == 2;
  }
  return out;
}

PageScore score_page(const Reading& source, const Reading& reading) {
  PageScore out;
  out.parts_source = source.parts;
  out.parts_read = reading.parts;
  out.chord_share =
      reading.notes ? static_cast<double>(reading.chord_members) / static_cast<double>(reading.notes) : 0.0;

  // Staves: each staff of the reading to the source staff it matches best.
  const std::size_t S = source.staves.size(), R = reading.staves.size();
  std::vector<std::vector<Bar>> source_bars(S), reading_bars(R);
  // Bars are made distinct on both sides, so a note written in two voices counts once in the staff
  // scores. The voice scores further down use the voices' bars as they are.
  for (std::size_t s = 0; s < S; ++s) source_bars[s] = distinct(source.staves[s].bars);
  for (std::size_t r = 0; r < R; ++r) reading_bars[r] = distinct(reading.staves[r].bars);
  std::vector<std::vector<std::size_t>> taken(S);
  // R stands for no staff of the reading, as S does for no source staff in best below.
  std::vector<std::size_t> primary(S, R), primary_matched(S, 0);
  for (std::size_t r = 0; r < R; ++r) {
    const std::size_t notes = note_count(reading_bars[r]);
    if (notes == 0) continue;
    ++out.staves_read;
    std::size_t best = S, best_matched = 0;
    for (std::size_t s = 0; s < S; ++s) {
      const std::size_t m = align_bars(source_bars[s], reading_bars[r]).matched;
      // Only a strictly larger count wins, so a tie goes to the earlier source staff and a staff
      // with no match keeps best == S.
      if (m > best_matched) best = s, best_matched = m;
    }
    if (best == S) {
      out.staves.found += notes;  // matches no source staff
      continue;
    }
    // Several staves of the reading may go to one source staff. The one with the most matched
    // notes becomes its primary, whose key, meter and clef are judged later.
    taken[best].push_back(r);
    if (best_matched > primary_matched[best]) primary[best] = r, primary_matched[best] = best_matched;
  }
  std::vector<std::vector<Bar>> read_of(S);
  for (std::size_t s = 0; s < S; ++s) read_of[s] = united(reading_bars, taken[s]);
  // This pairing is shared by the whole page, unlike the one inside align_bars, which lets each
  // staff find its own.
  const std::vector<BarPair> system_bars = align_staves(source_bars, read_of);
  for (std::size_t s = 0; s < S; ++s) {
    StaffScore score;
    const std::vector<Bar>& read = read_of[s];
    score.bars = align_bars(source_bars[s], read);
    score.notes = {score.bars.matched, note_count(read), note_count(source_bars[s])};
    // a note the staff's own bars match but the page's do not is in a bar
    // out of step
    const std::vector<std::vector<Placement>> strict = causes_in(source_bars[s], read, system_bars);
    const std::vector<std::vector<Placement>> own =
        causes_in(source_bars[s], read, align_staves({source_bars[s]}, {read}));
    score.strict = {0, note_count(read), note_count(source_bars[s])};
    for (std::size_t i = 0; i < strict.size(); ++i) {
      for (std::size_t n = 0; n < strict[i].size(); ++n) {
        const Note& note = source_bars[s][i].notes[n];
        Causes& c = out.causes[{s, note.voice}];
        const char* missed = nullptr;
        // A note right in the staff's own pairing but not in the page's was read correctly in a
        // bar out of step, so it counts as bar, whatever near miss the page's pairing found for
        // it.
        const Cause cause =
            strict[i][n].cause != Cause::right && own[i][n].cause == Cause::right ? Cause::bar : strict[i][n].cause;
        switch (cause) {
          case Cause::right:
            ++c.right, ++score.strict.matched;
            break;
          case Cause::semitone:
            ++c.semitone, missed = "semi";
            break;
          case Cause::tone:
            ++c.tone, missed = "tone";
            break;
          case Cause::further:
            ++c.further, missed = "further";
            break;
          case Cause::length:
            ++c.length, missed = "length";
            break;
          case Cause::no_note:
            ++c.no_note, missed = "no note";
            break;
          case Cause::bar:
            ++c.bar, missed = "bar";
            break;
        }
        // For cause bar the pitch is left empty, since strict may hold one from a near miss that
        // was overruled.
        if (missed)
          out.misses.push_back(Miss{s, note.voice, i, note, missed, cause == Cause::bar ? "" : strict[i][n].read});
      }
    }
    out.strict += score.strict;
    const StaffReading& want = source.staves[s];
    if (primary[s] < R) {
      const StaffReading& got = reading.staves[primary[s]];
      // A missing key counts as 0, so no key and a key of 0 agree.
      score.key_right = got.key.value_or(0) == want.key.value_or(0);
      score.meter_right = !got.meter_hidden && got.meter == want.meter;
      score.clef_right = got.clef == want.clef;
    }
    for (const std::size_t r : taken[s])
      score.lines.push_back(reading.staves[r].part + "/" + std::to_string(reading.staves[r].staff));
    out.staves += score.notes;
    out.keys_right += score.key_right;
    out.meters_right += score.meter_right;
    out.clefs_right += score.clef_right;
    out.per_staff.push_back(std::move(score));
  }
  for (const StaffReading& r : reading.staves) out.senza = out.senza || r.meter == "senza";
  for (const std::vector<std::int64_t>& part : reading.part_bar_lengths) {
    // Every part is held against the first one. Lengths are compared over the bars both have, and
    // only where both are above 0.
    const std::vector<std::int64_t>& first = reading.part_bar_lengths.front();
    out.bar_counts_differ = out.bar_counts_differ || part.size() != first.size();
    for (std::size_t i = 0; i < std::min(part.size(), first.size()); ++i)
      out.bar_lengths_differ = out.bar_lengths_differ || (part[i] > 0 && first[i] > 0 && part[i] != first[i]);
  }

  // Voices: one to one, the best pairs first.
  const std::vector<VoiceLine> want = voice_lines(source), got = voice_lines(reading);
  struct Pair {
    std::size_t matched, a, b;
  };
  // Each source voice is tried against each voice of the reading, on whatever staff, so a voice
  // that moved to another staff can still be found.
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < want.size(); ++a) {
    out.voices.expected += note_count(*want[a].bars);
    for (std::size_t b = 0; b < got.size(); ++b) {
      const std::size_t m = align_bars(*want[a].bars, *got[b].bars).matched;
      if (m > 0) pairs.push_back({m, a, b});
    }
  }
  for (const VoiceLine& v : got) out.voices.found += note_count(*v.bars);
  // Greedy choice: with A-x 10, A-y 9 and B-x 8, A takes x and B is left without x, even though
  // A-y and B-x would sum to more. The stable sort keeps equal pairs in voice order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.matched > y.matched; });
  std::vector<bool> used_a(want.size()), used_b(got.size());
  struct Held {
    std::size_t voice, matched;
  };
  std::map<std::string, std::vector<Held>> paired;  // part of the reading: the source voices it holds
  for (const Pair& p : pairs) {
    if (used_a[p.a] || used_b[p.b]) continue;
    used_a[p.a] = used_b[p.b] = true;
    out.voices.matched += p.matched;
    paired[reading.staves[got[p.b].staff].part].push_back({p.a, p.matched});
  }

  // Parts: those that the choral rules wrote from one staff of the source,
  // one singer each, count as that staff.
  std::map<std::string, std::set<std::size_t>> sources_of;  // part of the reading: the source staves it read
  std::map<std::string, std::size_t> notes_of;
  for (std::size_t r = 0; r < R; ++r) notes_of[reading.staves[r].part] += note_count(reading_bars[r]);
  for (std::size_t s = 0; s < S; ++s)
    for (const std::size_t r : taken[s]) sources_of[reading.staves[r].part].insert(s);
  std::vector<std::vector<std::string>> singers(S);  // per source staff, the parts that read it alone
  // A part whose staves went to two source staves, such as a keyboard part, is not a candidate for
  // folding.
  for (const auto& [part, staves] : sources_of)
    if (staves.size() == 1) singers[*staves.begin()].push_back(part);
  std::size_t folded = 0;
  for (std::size_t s = 0; s < S; ++s) {
    const std::vector<std::string>& parts = singers[s];
    if (parts.size() < 2) continue;
    // every part holds one voice of this staff, each its own, and little
    // else: a staff read twice or a part cut in two holds both voices
    std::set<std::size_t> held;
    bool one_each = true;
    for (const std::string& part : parts) {
      const auto it = paired.find(part);
      // The part must hold exactly one paired voice, of this staff, that no earlier part holds,
      // and at least two thirds of its notes must match: of 30 notes, 20 pass (60 against 60) and
      // 19 fail (57). The order of the tests matters, as front() needs the size check before it.
      if (it == paired.end() || it->second.size() != 1 || want[it->second.front().voice].staff != s ||
          !held.insert(it->second.front().voice).second || 3 * it->second.front().matched < 2 * notes_of[part]) {
        one_each = false;
        break;
      }
    }
    // Four parts that each sing one voice of a staff count as one, so 3 are folded.
    if (one_each) folded += parts.size() - 1;
  }
  // The min keeps the unsigned subtraction from wrapping below zero.
  out.parts_counted = out.parts_read - std::min(folded, out.parts_read);
  return out;
}

}  // namespace kyv::page_eval
