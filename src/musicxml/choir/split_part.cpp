/*
 * Splits one shared staff into two parts, upper line first. split_part works on a prepared copy:
 * stems are filled in, split_rider_rests runs, and second-voice notes are folded into voice-1
 * chords where their partner is clear. What remains picks the way: a second voice that could not
 * be folded goes to split_voices, a single voice with chords to split_chords, and anything else is
 * returned twice. The folds and revoice_measure answer nullopt for a case they cannot place, and
 * their caller then keeps what it had.
 */
#include "musicxml/choir/split_part.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "musicxml/choir/choir_pair.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/choir/part_tools.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {
namespace {

using choir::element_onsets;
using choir::is_mark;
using choir::pitch_key;

bool is_pitched(const Note& n) { return !n.rest && n.pitch; }

// Elements that are not notes are passed over, so a part without notes passes any test.
template <typename Test>
bool every_note(const Part& part, Test test) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Note* n = std::get_if<Note>(&e); n && !test(*n)) return false;
  return true;
}

template <typename Test>
bool measure_has(const Measure& m, Test test) {
  return std::any_of(m.elements.begin(), m.elements.end(), [&](const MeasureElement& e) {
    const Note* n = std::get_if<Note>(&e);
    return n && test(*n);
  });
}

// Counts measures, not notes: a measure with five matching notes adds one. Both fold thresholds
// compare such counts.
template <typename Test>
std::size_t measures_with(const Part& part, Test test) {
  return static_cast<std::size_t>(std::count_if(part.measures.begin(), part.measures.end(),
                                                [&](const Measure& m) { return measure_has(m, test); }));
}

bool any_note(const Part& part, bool (*test)(const Note&)) { return measures_with(part, test) > 0; }

// Matches only the added notes of a chord, since a chord's first note carries no chord flag.
bool chord_of_voice_one(const Note& n) { return n.chord && n.voice == "1" && is_pitched(n); }
bool pitched_note(const Note& n) { return is_pitched(n); }
bool voice_two(const Note& n) { return n.voice == "2"; }
bool chord_member(const Note& n) { return n.chord; }

Note as_line_note(Note n, bool chord) {
  n.voice = "1";
  n.staff = 1;
  n.chord = chord;
  return n;
}

// A copy of k joining the chord of the voice-1 note w.
Note folded(const Note& k, const Note& w) {
  Note out = as_line_note(k, true);
  // The notes of one chord share one length, so k keeps its pitch but takes w's duration: a half
  // note folded into a quarter comes out as a quarter.
  out.duration = w.duration;
  out.type = w.type;
  out.dots = w.dots;
  out.time_modification = w.time_modification;
  return out;
}

// Reads the anchor and the chord notes right behind it, up to the first other element. Only
// voice-1 keys count, as notes of another voice may be dropped from the rebuilt measure.
std::vector<std::int32_t> chord_pitch_keys(const Measure& m, std::size_t anchor) {
  std::vector<std::int32_t> keys;
  const Note& a = std::get<Note>(m.elements[anchor]);
  if (a.voice == "1") keys.push_back(pitch_key(a));
  for (std::size_t i = anchor + 1; i < m.elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&m.elements[i]);
    if (n == nullptr || !n->chord) break;
    if (n->voice == "1") keys.push_back(pitch_key(*n));
  }
  return keys;
}

// The measure rebuilt with the collected chord members after their anchors.
std::vector<MeasureElement> rebuild(const Measure& m, const std::map<std::size_t, std::vector<Note>>& members,
                                    bool (*dropped)(const Note&)) {
  std::vector<MeasureElement> out;
  std::optional<std::size_t> anchor;
  // Members wait until the anchor's own chord notes are out. Their map is keyed by index into
  // m.elements, so m must still be the measure those indices were taken from.
  auto append_members = [&] {
    if (!anchor) return;
    std::vector<std::int32_t> keys = chord_pitch_keys(m, *anchor);
    if (const auto it = members.find(*anchor); it != members.end())
      for (const Note& n : it->second) {
        const std::int32_t k = pitch_key(n);
        // A pitch already in the chord is not written twice. Onto a chord with keys 60 and 64, the
        // members 64, 67 and 67 add a single note, 67.
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
        keys.push_back(k);
        out.emplace_back(n);
      }
    anchor.reset();
  };
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    const MeasureElement& e = m.elements[i];
    if (std::holds_alternative<Backup>(e) || std::holds_alternative<Forward>(e)) continue;
    const Note* n = std::get_if<Note>(&e);
    if (n && dropped(*n)) continue;
    if (n && n->chord) {
      out.push_back(e);
      continue;
    }
    // Any kept element without the chord flag ends the chord before it. The last chord has no such
    // successor, hence the second call after the loop.
    append_members();
    if (n) anchor = i;
    out.push_back(e);
  }
  append_members();
  return out;
}

bool not_voice_one(const Note& n) { return n.voice != "1"; }

// The state of one measure's two rebuilt voices.
struct TwoVoices {
  // Held by reference, like the onsets: both must outlive this object.
  const Measure& measure;
  const std::vector<std::int64_t>& onsets;
  std::int64_t divisions;
  std::array<std::vector<MeasureElement>, 2> lists;
  // Where the notes and rests written so far end in each voice, in the unit of the onsets. A voice
  // is free at p once its clock is not past p.
  std::array<std::int64_t, 2> clocks{0, 0};
  std::vector<bool> copied;

  // Copies to both voices the marks with an onset up to t, or all that remain when t is empty. The
  // copied flags let it be called at each onset without writing a mark twice.
  void emit_due_marks(std::optional<std::int64_t> t) {
    for (std::size_t i = 0; i < measure.elements.size(); ++i)
      if (!copied[i] && is_mark(measure.elements[i]) && (!t || onsets[i] <= *t)) {
        for (auto& list : lists) list.push_back(measure.elements[i]);
        copied[i] = true;
      }
  }
  // Closes the gap before t with one rest, so it fails when no single note type has that length.
  // With the clock at 4 and t at 6 the rest lasts 2; a clock at or past t is left alone.
  bool fill(std::size_t v, std::int64_t t) {
    if (clocks[v] >= t) return true;
    const std::optional<choir::NoteType> type = choir::note_type_of(t - clocks[v], divisions);
    if (!type) return false;
    Note r;
    r.rest = Rest{};
    r.duration = t - clocks[v];
    r.voice = "1";
    r.type = type->type;
    r.dots = type->dots;
    r.staff = 1;
    lists[v].emplace_back(r);
    clocks[v] = t;
    return true;
  }
  // The first note leads: the others take its length and the clock moves by it once. A lead
  // without a duration leaves the clock where it is.
  void emit_chord(std::size_t v, const std::vector<const Note*>& notes) {
    if (notes.empty()) return;
    const Note& lead = *notes.front();
    for (std::size_t k = 0; k < notes.size(); ++k)
      lists[v].emplace_back(k == 0 ? as_line_note(lead, false) : folded(*notes[k], lead));
    clocks[v] += lead.duration.value_or(0);
  }
  void emit_rest(std::size_t v, const Note& rest, std::int64_t t) {
    lists[v].emplace_back(as_line_note(rest, false));
    clocks[v] = t + rest.duration.value_or(0);
  }
};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> rest_pairs(const Measure& measure) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto& el = measure.elements;
  for (std::size_t i = 0; i < el.size();) {
    // i to j spans one element and the chord notes behind it, so j == i + 2 below means a group of
    // exactly two.
    std::size_t j = i + 1;
    while (j < el.size() && std::holds_alternative<Note>(el[j]) && std::get<Note>(el[j]).chord) ++j;
    const Note* n = std::get_if<Note>(&el[i]);
    if (n && !n->chord && j == i + 2) {
      const bool a = is_pitched(*n);
      const bool b = is_pitched(std::get<Note>(el[i + 1]));
      if (a != b) out.emplace_back(a ? i : i + 1, a ? i + 1 : i);
    }
    i = j;
  }
  return out;
}

// Gives a stemless pitched note the stem of the pair note nearest in pitch key. For key 60,
// stemmed notes at 64 and 57 are 4 and 3 away, so 57 decides; at 63 and 57 the distances tie, and
// if the stems differ the note stays stemless.
void stem_rest_pairs(Measure& measure) {
  const auto pairs = rest_pairs(measure);
  for (const auto& [pitched, other] : pairs) {
    Note& n = std::get<Note>(measure.elements[pitched]);
    if (n.stem != StemDirection::none) continue;
    const std::int32_t k = pitch_key(n);
    std::optional<StemDirection> choice;
    std::int64_t best = 0;
    bool undecided = false;
    for (const auto& candidate : pairs) {
      const Note& m = std::get<Note>(measure.elements[candidate.first]);
      // Stems set earlier in the outer loop count here too, so the order of the pairs can change
      // the outcome.
      if (m.stem == StemDirection::none) continue;
      const std::int64_t d = std::llabs(static_cast<std::int64_t>(pitch_key(m)) - k);
      if (!choice || d < best) {
        choice = m.stem;
        best = d;
        undecided = false;
      } else if (d == best && m.stem != *choice) {
        undecided = true;
      }
    }
    if (choice && !undecided) n.stem = *choice;
  }
}

Part prepare_for_split(const Part& part) {
  std::vector<Part> parts{part};
  // The stems are filled in first, so split_rider_rests already sees them.
  for (Measure& m : parts[0].measures) stem_rest_pairs(m);
  split_rider_rests(parts);
  return std::move(parts[0]);
}

// The highest note goes to the upper part, the others from the top down to the lower. With keys
// 48, 55 and 64, 64 goes up, 55 opens the lower chord without the flag and 48 joins it. A lone
// note goes to both. The group is left empty for the next chord.
void deal_chord_group(std::vector<Note>& group, std::vector<MeasureElement>& upper,
                      std::vector<MeasureElement>& lower) {
  std::stable_sort(group.begin(), group.end(),
                   [](const Note& a, const Note& b) { return pitch_key(a) < pitch_key(b); });
  if (group.size() == 1) {
    upper.emplace_back(as_line_note(group[0], false));
    lower.emplace_back(as_line_note(group[0], false));
  } else if (group.size() > 1) {
    upper.emplace_back(as_line_note(group.back(), false));
    for (std::size_t k = group.size() - 1; k-- > 0;) lower.emplace_back(as_line_note(group[k], k + 2 != group.size()));
  }
  group.clear();
}

// Expects a single voice, as split_part ensures: with the backups dropped, notes of a second voice
// would line up after the first instead of beside it.
std::pair<Part, Part> split_chords(const Part& part) {
  Part upper = part;
  Part lower = part;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    std::vector<MeasureElement> up;
    std::vector<MeasureElement> low;
    std::vector<Note> group;
    for (const MeasureElement& e : part.measures[i].elements) {
      if (std::holds_alternative<Backup>(e) || std::holds_alternative<Forward>(e)) continue;
      if (const Note* n = std::get_if<Note>(&e)) {
        if (!n->chord && !group.empty()) deal_chord_group(group, up, low);
        group.push_back(*n);
        continue;
      }
      // The open chord is dealt before the mark is copied, so the mark keeps its place behind the
      // chord in both parts.
      if (!group.empty()) deal_chord_group(group, up, low);
      up.push_back(e);
      low.push_back(e);
    }
    if (!group.empty()) deal_chord_group(group, up, low);
    upper.measures[i].elements = std::move(up);
    lower.measures[i].elements = std::move(low);
  }
  return {std::move(upper), std::move(lower)};
}

bool part_has_voice_two(const Part& part) { return any_note(part, voice_two); }

// Walks the distinct onsets in order, keeping a list and a clock per voice. Gives nullopt when a
// chord starts while both voices still sound, or when a gap cannot be written as one rest.
std::optional<std::pair<std::vector<MeasureElement>, std::vector<MeasureElement>>> revoice_measure(
    const Measure& measure, std::int64_t divisions) {
  const std::vector<std::int64_t> onsets = element_onsets(measure);
  std::vector<std::size_t> pitched;
  std::vector<std::size_t> rests;
  std::vector<std::int64_t> times;
  std::int64_t end = 0;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&measure.elements[i]);
    if (n == nullptr) continue;
    (is_pitched(*n) ? pitched : rests).push_back(i);
    times.push_back(onsets[i]);
    end = std::max(end, onsets[i] + n->duration.value_or(0));
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  TwoVoices s{measure, onsets, divisions, {}, {0, 0}, std::vector<bool>(measure.elements.size(), false)};
  auto note_at = [&](std::size_t i) -> const Note& { return std::get<Note>(measure.elements[i]); };
  for (const std::int64_t p : times) {
    s.emit_due_marks(p);
    const std::vector<std::size_t> at = notes_at_from_top(measure, onsets, pitched, p);
    std::vector<const Note*> chord;
    for (const std::size_t i : at) chord.push_back(&note_at(i));
    auto first_rest = [&](auto keep) -> const Note* {
      for (const std::size_t i : rests)
        if (onsets[i] == p && keep(note_at(i))) return &note_at(i);
      return nullptr;
    };
    if (chord.empty()) {
      const Note* rest = first_rest([](const Note&) { return true; });
      if (rest == nullptr) continue;
      for (std::size_t v = 0; v < 2; ++v) {
        // A voice still sounding at p does not get the rest; a free one is first filled up to p.
        if (s.clocks[v] > p) continue;
        if (!s.fill(v, p)) return std::nullopt;
        s.emit_rest(v, *rest, p);
      }
      continue;
    }
    const bool busy0 = p < s.clocks[0];
    const bool busy1 = p < s.clocks[1];
    if (busy0 && busy1) return std::nullopt;
    if (busy0 || busy1) {
      // The free voice takes the whole chord. If a chord at 0 left the clocks at 4 and 2, a note
      // at 2 finds voice 0 busy and goes to voice 1.
      const std::size_t v = busy0 ? 1 : 0;
      if (!s.fill(v, p)) return std::nullopt;
      s.emit_chord(v, chord);
      continue;
    }
    const std::string& text = chord.front()->voice;
    const bool one_text = std::all_of(chord.begin(), chord.end(), [&](const Note* n) { return n->voice == text; });
    // A chord wholly in voice 1 or 2, with another voice's rest at the same onset, belongs to one
    // singer: it stays in its own voice and the other gets the rest instead of a share of the
    // chord.
    const Note* rest =
        one_text && (text == "1" || text == "2") ? first_rest([&](const Note& r) { return r.voice != text; }) : nullptr;
    if (rest != nullptr) {
      const std::size_t t = text == "2" ? 1 : 0;
      if (!s.fill(t, p) || !s.fill(1 - t, p)) return std::nullopt;
      s.emit_chord(t, chord);
      s.emit_rest(1 - t, *rest, p);
      continue;
    }
    if (!s.fill(0, p) || !s.fill(1, p)) return std::nullopt;
    // Without such a rest a lone note is sung by both; of a chord, voice 0 takes the first note
    // and voice 1 all the others.
    if (chord.size() == 1) {
      s.emit_chord(0, chord);
      s.emit_chord(1, chord);
    } else {
      s.emit_chord(0, {chord.front()});
      s.emit_chord(1, std::vector<const Note*>(chord.begin() + 1, chord.end()));
    }
  }
  s.emit_due_marks(end);
  // Marks placed after the last note's end are still uncopied here.
  s.emit_due_marks(std::nullopt);
  if (!s.fill(0, end) || !s.fill(1, end)) return std::nullopt;
  return std::pair{std::move(s.lists[0]), std::move(s.lists[1])};
}

std::pair<Part, Part> split_voices(const Part& part) {
  Part upper = choir::voice_part(part, "", "1");
  Part lower = choir::voice_part(part, "", "2");
  std::int64_t divisions = 0;
  for (std::size_t i = 0; i < part.measures.size(); ++i) {
    const Measure& m = part.measures[i];
    // Updated before the skip below, so a change of divisions in a skipped measure still reaches
    // the later ones.
    divisions = choir::divisions_in_force(m, divisions);
    if (!measure_has(m, chord_of_voice_one)) continue;
    // On nullopt the measure stays as voice_part made it.
    if (auto lists = revoice_measure(m, divisions)) {
      upper.measures[i].elements = std::move(lists->first);
      lower.measures[i].elements = std::move(lists->second);
    }
  }
  return {std::move(upper), std::move(lower)};
}

std::optional<std::vector<MeasureElement>> fold_voice_two_in_measure(const Measure& measure) {
  const std::vector<std::int64_t> onsets = element_onsets(measure);
  bool any_two = false;
  bool rest_in_one = false;
  for (const MeasureElement& e : measure.elements) {
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    if (n->voice != "1" && n->voice != "2") return std::nullopt;
    if (n->voice == "2") {
      if (!is_pitched(*n) || n->grace) return std::nullopt;
      any_two = true;
    } else if (n->rest) {
      rest_in_one = true;
    }
  }
  // Without a rest in voice 1 the second voice is taken as a line of its own and not folded.
  if (!any_two || !rest_in_one) return std::nullopt;
  std::map<std::size_t, std::vector<Note>> members;
  for (std::size_t k = 0; k < measure.elements.size(); ++k) {
    const Note* two = std::get_if<Note>(&measure.elements[k]);
    if (two == nullptr || two->voice != "2") continue;
    const std::int64_t h = onsets[k];
    const std::int64_t c = two->duration.value_or(0);
    if (c <= 0) return std::nullopt;
    std::optional<std::size_t> partner;
    for (std::size_t i = 0; i < measure.elements.size(); ++i) {
      const Note* one = std::get_if<Note>(&measure.elements[i]);
      if (one == nullptr || one->voice != "1" || one->chord || !is_pitched(*one)) continue;
      const std::int64_t g = onsets[i];
      const std::int64_t f = one->duration.value_or(0);
      // Exactly one voice-1 note may start while the second-voice note sounds, and none may be
      // held into it. A note from 0 to 4 over a voice-1 note at 0 and a rest at 2 has one partner;
      // a second note at 2 instead of the rest refuses the fold.
      if (g >= h && g < h + c) {
        if (partner) return std::nullopt;
        partner = i;
      } else if (g < h && h < g + f) {
        return std::nullopt;
      }
    }
    if (!partner) return std::nullopt;
    members[*partner].push_back(folded(*two, std::get<Note>(measure.elements[*partner])));
  }
  return rebuild(measure, members, voice_two);
}

Part fold_chordal_voice_two(const Part& part) {
  Part out = part;
  // Folds only if more than half of the measures with pitched notes hold a voice-1 chord: of 10,
  // at least 6.
  if (2 * measures_with(part, chord_of_voice_one) <= measures_with(part, pitched_note)) return out;
  for (Measure& m : out.measures)
    if (auto elements = fold_voice_two_in_measure(m)) m.elements = std::move(*elements);
  return out;
}

std::optional<Part> fold_sparse_voices(const Part& part) {
  if (!part_has_voice_two(part)) return part;
  const std::size_t mixed = measures_with(part, not_voice_one);
  // Other voices must appear in fewer than a third of the pitched measures: of 12, 3 are folded
  // and 4 are not.
  if (mixed == 0 || 3 * mixed >= measures_with(part, pitched_note)) return std::nullopt;
  Part out = part;
  for (Measure& m : out.measures) {
    if (!measure_has(m, not_voice_one)) continue;
    const std::vector<std::int64_t> onsets = element_onsets(m);
    std::map<std::size_t, std::vector<Note>> members;
    for (std::size_t k = 0; k < m.elements.size(); ++k) {
      const Note* other = std::get_if<Note>(&m.elements[k]);
      // Rests of the other voices need no partner; rebuild drops them.
      if (other == nullptr || other->voice == "1" || !is_pitched(*other)) continue;
      std::optional<std::size_t> partner;
      for (std::size_t w = 0; w < m.elements.size() && !partner; ++w) {
        const Note* one = std::get_if<Note>(&m.elements[w]);
        if (one == nullptr || one->voice != "1" || one->chord || one->rest) continue;
        const std::int64_t d = one->duration.value_or(0);
        if (d > 0 && onsets[w] <= onsets[k] && onsets[k] < onsets[w] + d) partner = w;
      }
      // One note without a sounding partner gives up the whole part, including the measures
      // already folded into out.
      if (!partner) return std::nullopt;
      members[*partner].push_back(folded(*other, std::get<Note>(m.elements[*partner])));
    }
    m.elements = rebuild(m, members, not_voice_one);
  }
  return out;
}

std::vector<Part> split_part(const Part& part) {
  const Part prepared = fold_chordal_voice_two(prepare_for_split(part));
  const std::optional<Part> folded_part = fold_sparse_voices(prepared);
  const Part& p = folded_part ? *folded_part : prepared;
  // Looks at the folded part, so chords that the folds created also lead to split_chords.
  const bool chords_of_one = every_note(p, [](const Note& n) { return n.voice == "1"; }) && any_note(p, chord_member);
  if (!folded_part && part_has_voice_two(p)) {
    auto [upper, lower] = split_voices(p);
    return {std::move(upper), std::move(lower)};
  }
  if (chords_of_one) {
    auto [upper, lower] = split_chords(p);
    return {std::move(upper), std::move(lower)};
  }
  return {p, p};
}

}  // namespace kyv::musicxml

namespace kyv::musicxml::choir {

// Leaves the first written note of each chord, which need not be its highest.
Part melody_line(const Part& part) {
  Part line = voice_part(part, "", "1");
  for (Measure& m : line.measures)
    std::erase_if(m.elements, [](const MeasureElement& e) {
      const Note* n = std::get_if<Note>(&e);
      return n && n->chord;
    });
  return line;
}

}  // namespace kyv::musicxml::choir
