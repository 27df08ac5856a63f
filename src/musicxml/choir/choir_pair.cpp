/*
 * Rewrites a pair of staves as the parts of a choir score. refile_bracket_pair first tries to
 * split the upper staff into three lines over a one-part lower staff; failing that, it picks for
 * each staff whether to write it as two separate voices, twice, or once. The split walks a measure
 * onset by onset with one clock per line, while the chord rewrite cuts a measure at every head's
 * onset and end. Both build new element lists and return nothing when a length cannot be written,
 * so the score is changed only after the new parts are complete.
 */
#include "musicxml/choir/choir_pair.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "musicxml/choir/choir_rules.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/choir/part_tools.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml::choir {
namespace {

bool is_head(const Note& n) { return !n.rest && n.pitch && !n.grace; }

// A missing duration counts as 0, so a grace note ends where it starts.
std::int64_t end_of(std::int64_t onset, const Note& n) { return onset + n.duration.value_or(0); }

// The greatest note end of the measure, rests and unpitched notes included.
std::int64_t measure_end(const Measure& m, const std::vector<std::int64_t>& onsets) {
  // A measure without notes ends at 0, and a trailing backup or forward does not lengthen it.
  std::int64_t end = 0;
  for (std::size_t i = 0; i < m.elements.size(); ++i)
    if (const Note* n = std::get_if<Note>(&m.elements[i])) end = std::max(end, end_of(onsets[i], *n));
  return end;
}

bool has_tie(const Note& n, const char* type) { return std::find(n.ties.begin(), n.ties.end(), type) != n.ties.end(); }

// What one measure's three lines are being built of.
struct ThreeLines {
  // Both references point at data owned by the caller, so the state must not outlive the measure
  // or its onsets.
  const Measure& measure;
  const std::vector<std::int64_t>& onsets;
  std::int64_t divisions = 0;
  std::array<std::vector<MeasureElement>, 3> lists;
  // The time up to which each line is written. A line is free for a column at t when its clock is
  // at or before t.
  std::array<std::int64_t, 3> clocks{0, 0, 0};
  // One flag per measure element, so that carry_marks can run at every column without copying a
  // mark twice.
  std::vector<bool> copied;
};

// Pads a line with rests from its clock to t, and reports false when the gap has no rests to fill
// it. With the clock at 4 and t at 8 it asks for rests worth 4 divisions; a clock already at or
// past t is a success and adds nothing.
bool fill_voice_to(ThreeLines& state, std::size_t voice, std::int64_t t) {
  std::int64_t& clock = state.clocks[voice];
  if (clock >= t) return true;
  const std::optional<std::vector<RestValue>> rests = rests_for_gap(t - clock, state.divisions);
  if (!rests) return false;
  for (const RestValue& r : *rests) state.lists[voice].emplace_back(rest_note(r, "1", 1));
  clock = t;
  return true;
}

// Runs before the notes of column t are added, so a mark at t stands ahead of the notes starting
// there in all three lines.
void carry_marks(ThreeLines& state, std::int64_t t) {
  for (std::size_t i = 0; i < state.measure.elements.size(); ++i) {
    const MeasureElement& e = state.measure.elements[i];
    if (state.copied[i] || !is_mark(e) || state.onsets[i] > t) continue;
    for (auto& list : state.lists) list.push_back(e);
    state.copied[i] = true;
  }
}

}  // namespace

Part voice_part(const Part& part, const std::string& id, const std::string& voice) {
  Part out;
  out.id = id;
  for (const Measure& m : part.measures) {
    Measure copy = m;
    copy.elements.clear();
    bool first_note = true;
    for (const MeasureElement& e : m.elements) {
      if (is_mark(e)) {
        copy.elements.push_back(e);
        continue;
      }
      const Note* n = std::get_if<Note>(&e);
      if (n == nullptr || n->voice != voice) continue;
      Note kept = *n;
      kept.voice = "1";
      kept.staff = 1;
      // The first kept note may have been a chord member under a note of another voice. Its flag
      // is cleared because a chord note needs a note before it in the measure.
      if (first_note) kept.chord = false;
      first_note = false;
      copy.elements.emplace_back(std::move(kept));
    }
    out.measures.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::uint64_t> sounding_heads(const Part& part) {
  std::vector<std::uint64_t> counts;
  for (const Measure& m : part.measures) {
    const std::vector<std::int64_t> onsets = element_onsets(m);
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // onset, length
    // Lengths are raised to at least 1, so a head without a duration still counts at its own
    // onset.
    for (std::size_t i = 0; i < m.elements.size(); ++i)
      if (const Note* n = std::get_if<Note>(&m.elements[i]); n && is_head(*n))
        spans.emplace_back(onsets[i], std::max<std::int64_t>(n->duration.value_or(1), 1));
    std::vector<std::int64_t> times;
    for (const auto& s : spans) times.push_back(s.first);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // Spans are half open: a head ending at t no longer sounds at t. Heads at 0 for 8 and at 4 for
    // 4 give the counts 1 and 2.
    for (const std::int64_t t : times)
      counts.push_back(static_cast<std::uint64_t>(std::count_if(
          spans.begin(), spans.end(), [t](const auto& s) { return s.first <= t && t < s.first + s.second; })));
  }
  return counts;
}

// Held heads count too, so one long note under two new ones makes an onset of three heads.
ThreeVoiceTexture three_voice_texture(const Part& upper, const Part& lower) {
  const std::vector<std::uint64_t> u = sounding_heads(upper);
  const std::vector<std::uint64_t> l = sounding_heads(lower);
  ThreeVoiceTexture t;
  t.onsets = u.size();
  t.three_heads = static_cast<std::uint64_t>(std::count(u.begin(), u.end(), 3u));
  t.four_heads = static_cast<std::uint64_t>(std::count_if(u.begin(), u.end(), [](std::uint64_t c) { return c > 3; }));
  t.lower_onsets = l.size();
  t.lower_one_head = static_cast<std::uint64_t>(std::count(l.begin(), l.end(), 1u));
  return t;
}

// The ratios are multiplied out to stay in integers: at least two thirds of the upper onsets have
// three heads, at most one in twenty has more, and at least two thirds of the lower onsets have
// one. With 30 upper onsets, 20 of three heads are enough, and one of four passes (20 <= 30) while
// two do not (40 > 30).
bool three_over_one_texture(const ThreeVoiceTexture& t) {
  return t.onsets >= choir_thresholds().three_min_onsets && 3 * t.three_heads >= 2 * t.onsets &&
         20 * t.four_heads <= t.onsets && 3 * t.lower_one_head >= 2 * t.lower_onsets;
}

std::vector<std::vector<std::size_t>> deal_heads(const std::vector<std::size_t>& free_voices,
                                                 const std::vector<std::int32_t>& keys, const LastPitches& last) {
  const std::size_t n = free_voices.size();
  const std::size_t m = keys.size();
  std::vector<std::vector<std::size_t>> out(n);
  if (n == 0 || m == 0) return out;
  // With enough heads, each voice but the last takes one and the last takes the remainder: 5 heads
  // for 3 voices give {0}, {1}, {2, 3, 4}.
  if (m >= n) {
    for (std::size_t k = 0; k + 1 < n; ++k) out[k] = {k};
    for (std::size_t h = n - 1; h < m; ++h) out[n - 1].push_back(h);
    return out;
  }
  // With fewer heads than voices, heads are shared, so a single head goes to every free voice. No
  // voice is left empty once there is a head, which three_voice_measure relies on when it takes
  // the front of each list.
  out.front() = {0};
  out.back() = {m - 1};
  if (n == 3) {
    // The middle voice takes whichever outer head is nearer its last pitch. Keys {40, 33} with a
    // last key of 35 give distances 5 and 2, so it joins the bottom; on a tie or with no last
    // pitch it joins the top.
    const std::optional<std::int32_t>& p = last[free_voices[1]];
    std::size_t head = 0;
    if (m > 1 && p) {
      const std::int64_t to_bottom = std::llabs(static_cast<std::int64_t>(keys[m - 1]) - *p);
      const std::int64_t to_top = std::llabs(static_cast<std::int64_t>(keys[0]) - *p);
      if (to_bottom < to_top) head = m - 1;
    }
    out[1] = {head};
  }
  return out;
}

// `last` is read and updated as columns are dealt, so after a failed split it may already hold
// pitches from this measure.
std::optional<std::array<std::vector<MeasureElement>, 3>> three_voice_measure(const Measure& measure,
                                                                              std::int64_t divisions,
                                                                              LastPitches& last) {
  const std::vector<std::int64_t> onsets = element_onsets(measure);
  const std::int64_t end = measure_end(measure, onsets);
  std::vector<std::size_t> pitched;
  std::vector<std::size_t> others;
  std::vector<std::int64_t> columns;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&measure.elements[i]);
    if (n == nullptr) continue;
    if (!n->rest && n->pitch) {
      if (n->grace) return std::nullopt;
      pitched.push_back(i);
    } else {
      others.push_back(i);
    }
    columns.push_back(onsets[i]);
  }
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  // The values follow the member order of ThreeLines, so reordering its members means changing
  // this line too.
  ThreeLines state{measure, onsets, divisions, {}, {0, 0, 0}, std::vector<bool>(measure.elements.size(), false)};
  auto note_at = [&](std::size_t i) -> const Note& { return std::get<Note>(measure.elements[i]); };
  for (const std::int64_t t : columns) {
    carry_marks(state, t);
    const std::vector<std::size_t> heads = notes_at_from_top(measure, onsets, pitched, t);
    std::vector<std::size_t> free;
    for (std::size_t v = 0; v < 3; ++v)
      if (state.clocks[v] <= t) free.push_back(v);
    if (!heads.empty()) {
      // A head starts while all three lines are still sounding, so there is no line to put it in
      // and the split is given up.
      if (free.empty()) return std::nullopt;
      std::vector<std::int32_t> keys;
      for (const std::size_t i : heads) keys.push_back(pitch_key(note_at(i)));
      const std::vector<std::vector<std::size_t>> dealt = deal_heads(free, keys, last);
      for (std::size_t f = 0; f < free.size(); ++f) {
        const std::size_t v = free[f];
        if (!fill_voice_to(state, v, t)) return std::nullopt;
        const Note& lead = note_at(heads[dealt[f].front()]);
        for (std::size_t k = 0; k < dealt[f].size(); ++k) {
          Note copy = note_at(heads[dealt[f][k]]);
          copy.voice = "1";
          copy.staff = 1;
          copy.chord = k > 0;
          if (k > 0) {
            // Chord members take the lead's length, because the line has a single clock and it
            // advances by the lead's duration.
            copy.duration = lead.duration;
            copy.type = lead.type;
            copy.dots = lead.dots;
            copy.time_modification = lead.time_modification;
          }
          state.lists[v].emplace_back(std::move(copy));
        }
        state.clocks[v] = t + lead.duration.value_or(0);
        last[v] = pitch_key(lead);
      }
      // Each free line has taken a head, so rests and unpitched notes at this onset are not
      // copied.
      continue;
    }
    const auto other = std::find_if(others.begin(), others.end(), [&](std::size_t i) { return onsets[i] == t; });
    if (other == others.end()) continue;
    // With no head in the column, the first rest or unpitched note at t is copied into each free
    // line; lines still sounding are left alone.
    for (const std::size_t v : free) {
      if (!fill_voice_to(state, v, t)) return std::nullopt;
      Note copy = note_at(*other);
      copy.voice = "1";
      copy.staff = 1;
      copy.chord = false;
      state.clocks[v] = t + copy.duration.value_or(0);
      state.lists[v].emplace_back(std::move(copy));
    }
  }
  carry_marks(state, end);
  // Marks placed after the last note's end would otherwise be lost, since carry_marks stopped at
  // `end`.
  for (std::size_t i = 0; i < measure.elements.size(); ++i)
    if (!state.copied[i] && is_mark(measure.elements[i]))
      for (auto& list : state.lists) list.push_back(measure.elements[i]);
  for (std::size_t v = 0; v < 3; ++v)
    if (!fill_voice_to(state, v, end)) return std::nullopt;
  // A member is not moved implicitly on return; without std::move the three lists would be copied.
  return std::move(state.lists);
}

std::optional<std::array<Part, 3>> three_voice_parts(const Part& part) {
  std::array<Part, 3> out{part, part, part};
  // Kept across measures, so the middle line can follow its pitch over a barline. One measure that
  // cannot be split rejects the whole part.
  LastPitches last;
  std::int64_t divisions = 0;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    divisions = divisions_in_force(part.measures[i], divisions);
    std::optional<std::array<std::vector<MeasureElement>, 3>> lines =
        three_voice_measure(part.measures[i], divisions, last);
    if (!lines) return std::nullopt;
    for (std::size_t k = 0; k < 3; ++k) out[k].measures[i].elements = std::move((*lines)[k]);
  }
  return out;
}

// Rests count as well, so a measure whose second voice only rests still has two voices.
std::size_t voice_count(const Measure& measure) {
  std::vector<std::string> voices;
  for (const MeasureElement& e : measure.elements)
    if (const Note* n = std::get_if<Note>(&e); n && std::find(voices.begin(), voices.end(), n->voice) == voices.end())
      voices.push_back(n->voice);
  return voices.size();
}

// With 4 divisions, a head from 0 to 8 against heads at 0 to 4 and 4 to 8 gives the cuts 0, 4, 8.
// The result is two chords of length 4, the long head appearing in both and tied across.
std::optional<std::vector<MeasureElement>> chord_line_measure(const Measure& measure, std::int64_t divisions) {
  const std::vector<std::int64_t> onsets = element_onsets(measure);
  struct Head {
    std::size_t index;
    std::int64_t onset;
    std::int64_t end;
    std::int32_t key;
  };
  std::vector<Head> heads;
  std::optional<std::int32_t> rest_staff;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&measure.elements[i]);
    if (n == nullptr) continue;
    // Each slice gets its type and dots from its length alone, so measures with tuplets or grace
    // notes are turned down.
    if (n->grace || n->time_modification) return std::nullopt;
    if (!rest_staff) rest_staff = n->staff;
    if (!n->rest && n->pitch) heads.push_back({i, onsets[i], end_of(onsets[i], *n), pitch_key(*n)});
  }
  const std::int64_t end = measure_end(measure, onsets);
  // Including 0 and the end makes silence before the first head or after the last one a slice of
  // its own, which is filled with rests.
  std::vector<std::int64_t> cuts = {0, end};
  for (const Head& h : heads) {
    cuts.push_back(h.onset);
    cuts.push_back(h.end);
  }
  std::erase_if(cuts, [end](std::int64_t c) { return c < 0 || c > end; });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<bool> copied(measure.elements.size(), false);
  std::vector<MeasureElement> out;
  auto copy_marks = [&](std::optional<std::int64_t> by) {
    for (std::size_t i = 0; i < measure.elements.size(); ++i)
      if (!copied[i] && is_mark(measure.elements[i]) && (!by || onsets[i] <= *by)) {
        out.push_back(measure.elements[i]);
        copied[i] = true;
      }
  };
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const std::int64_t a = cuts[c];
    const std::int64_t b = cuts[c + 1];
    copy_marks(a);
    std::vector<Head> sounding;
    for (const Head& h : heads) {
      // Every head's onset and end is a cut, so a head with length covers a slice completely or
      // not at all.
      if (h.onset > a || h.end < b) continue;
      auto same = std::find_if(sounding.begin(), sounding.end(), [&](const Head& s) { return s.key == h.key; });
      if (same == sounding.end())
        sounding.push_back(h);
      else if (h.onset < same->onset)
        *same = h;
    }
    if (sounding.empty()) {
      const std::optional<std::vector<RestValue>> rests = rests_for_gap(b - a, divisions);
      if (!rests) return std::nullopt;
      for (const RestValue& r : *rests) out.emplace_back(rest_note(r, "1", rest_staff.value_or(1)));
      continue;
    }
    const std::optional<NoteType> type = note_type_of(b - a, divisions);
    if (!type) return std::nullopt;
    auto voice_of = [&](const Head& h) -> const std::string& {
      return std::get<Note>(measure.elements[h.index]).voice;
    };
    // The first head becomes the chord's lead, so heads struck at this cut come before held ones,
    // then voice "1", then the higher pitch. The element index settles the rest, which keeps the
    // order fixed.
    std::sort(sounding.begin(), sounding.end(), [&](const Head& x, const Head& y) {
      const bool xa = x.onset == a;
      const bool ya = y.onset == a;
      if (xa != ya) return xa;
      const bool x1 = voice_of(x) == "1";
      const bool y1 = voice_of(y) == "1";
      if (x1 != y1) return x1;
      if (x.key != y.key) return x.key > y.key;
      return x.index < y.index;
    });
    for (std::size_t k = 0; k < sounding.size(); ++k) {
      const Head& h = sounding[k];
      Note n = std::get<Note>(measure.elements[h.index]);
      // A head cut into slices is tied across each cut: one from 0 to 8 cut at 4 gets "start" on
      // the first slice and "stop" on the second. Ties the head already had to other notes are
      // kept.
      const bool stop = h.onset < a || has_tie(n, "stop");
      const bool start = h.end > b || has_tie(n, "start");
      // On a continued slice the head is not struck again, so its articulations, slurs and
      // accidental stay with the first slice.
      if (h.onset < a) {
        n.notations = Notations{};
        n.accidental.reset();
      }
      std::vector<std::string> ties;
      if (stop) ties.emplace_back("stop");
      if (start) ties.emplace_back("start");
      n.ties = ties;
      n.notations.tied = ties;
      n.voice = "1";
      n.chord = k > 0;
      n.duration = b - a;
      n.type = type->type;
      n.dots = type->dots;
      out.emplace_back(std::move(n));
    }
  }
  copy_marks(std::nullopt);
  return out;
}

Part chord_line_part(const Part& part, bool enabled) {
  Part out = part;
  if (!enabled) return out;
  std::int64_t divisions = 0;
  for (Measure& m : out.measures) {
    // Must come before the skip below: a measure left as it is can still change the divisions for
    // later ones.
    divisions = divisions_in_force(m, divisions);
    if (voice_count(m) < 2) continue;
    if (std::optional<std::vector<MeasureElement>> line = chord_line_measure(m, divisions))
      m.elements = std::move(*line);
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> refile_bracket_pair(Score& score, std::size_t upper,
                                                                       std::size_t lower, const PairFacts& facts,
                                                                       bool three_over_one, bool bass_divisi_chord) {
  if (upper >= score.parts.size() || lower >= score.parts.size() || !facts.upper_sung || !facts.lower_sung)
    return std::nullopt;
  const Part& up = score.parts[upper];
  const Part& low = score.parts[lower];
  const bool upper_layered = !is_plain_line(up);
  const bool lower_layered = !is_plain_line(low);
  const bool divided = facts.upper_divided || facts.lower_divided;

  std::vector<Part> parts;
  // Tried first. If the split fails for some measure, control falls through to the per-staff
  // choice with the score still untouched.
  if (three_over_one && facts.upper_treble && !divided && upper_layered &&
      three_over_one_texture(three_voice_texture(up, low)))
    if (std::optional<std::array<Part, 3>> three = three_voice_parts(up)) {
      parts.assign(three->begin(), three->end());
      parts.push_back(chord_line_part(low, bass_divisi_chord));
      replace_parts(score, std::move(parts));
      score.part_groups = {{0, 3, "bracket"}};
      return std::pair<std::size_t, std::size_t>{3, 1};
    }

  // 0 the two voices apart, 1 the line for both singers, 2 the staff as it is.
  int u = 2, l = 2, both = 2;
  // When neither staff is divided and the upper is not treble, both stay at 2 and each is written
  // once.
  if (facts.upper_divided || facts.lower_divided || facts.upper_treble) {
    u = facts.upper_divided ? 0 : upper_layered ? 2 : 1;
    l = facts.lower_divided ? 0 : lower_layered ? 2 : 1;
    // `both` settles how a plain staff is written. Two plain staves under a treble upper give 1,
    // so each is written twice for four parts; if one staff is layered and none is divided it
    // gives 2, and the plain staff is written once.
    both = (upper_layered || l == 2) && !divided ? 2 : 1;
  }
  // Under a divided upper staff, a plain treble lower staff is written once, giving 2 + 1 = 3
  // parts.
  const int treble_lower = l == 1 && facts.upper_divided && facts.lower_treble ? 2 : 1;
  int written_upper = u == 1 ? both : u;
  int written_lower = l == 1 ? both : l;
  if (written_lower == 1) written_lower = treble_lower;
  if (written_upper == 1 && facts.upper_one_singer) written_upper = 2;
  if (written_lower == 1 && facts.lower_one_singer) written_lower = 2;

  // Appends the staff to `parts` and returns how many parts it made. Mode 0 keeps only the voices
  // "1" and "2".
  auto write = [&parts](const Part& part, int mode) -> std::size_t {
    if (mode == 0) {
      parts.push_back(voice_part(part, "", "1"));
      parts.push_back(voice_part(part, "", "2"));
      return 2;
    }
    parts.push_back(part);
    if (mode == 1) parts.push_back(part);
    return mode == 1 ? 2 : 1;
  };
  const std::size_t from_upper = write(up, written_upper);
  const std::size_t from_lower = write(low, written_lower);
  // Counted before the move, after which the size of `parts` can no longer be relied on. `up` and
  // `low` refer into the score's old parts, so they must not be used past the replacement either.
  const std::size_t n = parts.size();
  replace_parts(score, std::move(parts));
  score.part_groups = {{0, n - 1, "bracket"}};
  return std::pair{from_upper, from_lower};
}

}  // namespace kyv::musicxml::choir
