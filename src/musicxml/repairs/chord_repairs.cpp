/*
 * Rearranges or hides notes inside a measure where two voices of a staff meet. Three of the public
 * passes cut a measure into chord groups and hand each group to a rule, which returns either
 * nothing, to leave it as it is, or the elements that take its place. The other passes walk the
 * measure themselves, because they need running time, voice positions or ink positions. Rewrites
 * that put notes in two voices place a Backup between them, so the time reached after the group is
 * the same as before.
 */
#include "musicxml/repairs/chord_repairs.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "musicxml/streams/notes.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

using Replacement = std::optional<std::vector<MeasureElement>>;
using GroupRule = std::function<Replacement(const std::vector<Note>&)>;

const Note* note_at(const std::vector<MeasureElement>& elements, std::size_t i) {
  return i < elements.size() ? std::get_if<Note>(&elements[i]) : nullptr;
}

// Hands every chord group of the measure to the rule and puts its
// replacement in the group's place.
void rewrite_chord_groups(Measure& measure, const GroupRule& rule) {
  // A group is a note without the chord flag plus the chord notes directly behind it; any other
  // element between them ends the group.
  auto& elements = measure.elements;
  std::size_t i = 0;
  while (i < elements.size()) {
    const Note* leader = note_at(elements, i);
    std::size_t end = i + 1;
    while (const Note* m = note_at(elements, end)) {
      if (!m->chord) break;
      ++end;
    }
    // Chord notes with no leader, such as those right behind a Backup, are stepped over and never
    // reach the rule.
    if (leader == nullptr || leader->chord) {
      i = end;
      continue;
    }
    std::vector<Note> group;
    // The rule works on copies, so it can build its replacement before the originals are erased.
    for (std::size_t k = i; k < end; ++k) group.push_back(std::get<Note>(elements[k]));
    Replacement replacement = rule(group);
    if (!replacement) {
      i = end;
      continue;
    }
    elements.erase(elements.begin() + std::ptrdiff_t(i), elements.begin() + std::ptrdiff_t(end));
    elements.insert(elements.begin() + std::ptrdiff_t(i), replacement->begin(), replacement->end());
    // Steps past the replacement, so that new elements are not grouped and handed to the rule
    // again.
    i += replacement->size();
  }
}

// Rests and grace notes count as use too: one element in the second voice makes its staff busy for
// the whole measure.
std::set<std::int32_t> busy_staves(const Measure& measure) {
  std::set<std::int32_t> busy;
  for (const MeasureElement& e : measure.elements)
    if (const Note* n = std::get_if<Note>(&e); n != nullptr && n->voice == staff_voice(n->staff, true))
      busy.insert(n->staff);
  return busy;
}

// One Attributes element with two or more staves, in whichever measure, is enough for the whole
// part.
bool has_two_staves(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->staves && *a->staves >= 2) return true;
  return false;
}

// Each measure with the staves that already use their second voice.
void rewrite_with_busy_staves(std::vector<Part>& parts, bool two_staves_only,
                              const std::function<Replacement(const std::vector<Note>&, bool)>& rule) {
  for (Part& part : parts) {
    if (two_staves_only && !has_two_staves(part)) continue;
    for (Measure& m : part.measures) {
      // Taken once before the measure is rewritten, so a split made early in the measure does not
      // stop a later group on the same staff from being split as well.
      const std::set<std::int32_t> busy = busy_staves(m);
      rewrite_chord_groups(
          m, [&](const std::vector<Note>& group) { return rule(group, busy.count(group.front().staff) == 0); });
    }
  }
}

bool has_tuplets(const Note& n) { return !n.notations.tuplets.empty(); }

// Both heads of one printed head of the staff.
bool share_ink_head(const Note& a, const Note& b) {
  // Positions are compared exactly, and both notes must have ink, since otherwise the ink fields
  // of two inkless notes could agree by chance.
  return a.has_ink && b.has_ink && a.ink_staff == b.ink_staff && a.ink_x == b.ink_x && a.ink_y == b.ink_y;
}

// Classes of head that can be one printed head: half is 1, whole and breve are 2, any other named
// type is 0, so a quarter and an eighth match but a quarter and a half do not. A note without a
// type has no class and matches nothing.
std::optional<int> fill_of(const Note& n) {
  if (n.type.empty()) return std::nullopt;
  if (n.type == "half") return 1;
  if (n.type == "whole" || n.type == "breve") return 2;
  return 0;
}

// Finds the voice's clock or adds one ending at 0. The flag is used only for a new clock. Adding
// one can move the vector's storage, so a reference from an earlier call must not be used after
// the next call.
VoiceClock& clock_of(std::vector<VoiceClock>& clocks, const std::string& voice, bool pitched_when_new) {
  for (VoiceClock& c : clocks)
    if (c.voice == voice) return c;
  clocks.push_back(VoiceClock{voice, 0, pitched_when_new});
  return clocks.back();
}

std::optional<std::string> stem_slot(const Note& n) {
  if (n.stem == StemDirection::up) return staff_voice(n.staff, false);
  if (n.stem == StemDirection::down) return staff_voice(n.staff, true);
  return std::nullopt;
}

// Splits a unison copy out of its chord into the other voice. Say voice 2 rests over 0-4, then
// voice 1 has a note over 0-4 and at 4 a stem-up leader of length 4 with a stem-down copy. Voice 2
// ends at 4 and has no pitch yet, so the copy moves: leader, Backup 4, copy in voice 2, both
// voices ending at 8.
void move_unison_copies(Measure& measure) {
  auto& elements = measure.elements;
  std::int64_t t = 0;
  std::vector<VoiceClock> clocks;
  std::size_t i = 0;
  while (i < elements.size()) {
    // Forward and Backup shift the time but no voice clock, so a voice that reaches a chord's
    // start through a Forward does not count as waiting there.
    if (const Forward* f = std::get_if<Forward>(&elements[i])) t += f->duration;
    if (const Backup* b = std::get_if<Backup>(&elements[i])) t -= b->duration;
    const Note* leader_at = std::get_if<Note>(&elements[i]);
    if (leader_at == nullptr || leader_at->grace || leader_at->chord) {
      ++i;
      continue;
    }
    const Note leader = *leader_at;
    const std::int64_t chord_start = t;
    std::optional<Note> moved;
    std::size_t end = i + 1;
    while (const Note* m = note_at(elements, end)) {
      if (!m->chord) break;
      // At most one member moves per chord; once one has, the remaining members stay with the
      // leader.
      if (!moved) {
        const std::optional<std::string> slot = stem_slot(*m);
        const VoiceClock* entry = nullptr;
        if (slot)
          for (const VoiceClock& c : clocks)
            if (c.voice == *slot) entry = &c;
        // A move verdict requires an up or down stem on the member, so the slot holds a value when
        // it is read below.
        if (unison_verdict(leader, *m, chord_start, entry) == UnisonVerdict::move) {
          moved = *m;
          moved->chord = false;
          moved->voice = *slot;
          elements.erase(elements.begin() + std::ptrdiff_t(end));
          // The erase pulled the next element into this position, so the index stays where it is.
          continue;
        }
      }
      ++end;
    }
    t += leader.duration.value_or(0);
    VoiceClock& own = clock_of(clocks, leader.voice, leader.pitch.has_value());
    own.end = t;
    // Once pitched, a voice stays so for the rest of the measure; rests leave the flag as it was.
    own.pitched = own.pitched || leader.pitch.has_value();
    if (!moved) {
      i = end;
      continue;
    }
    // Only the end moves on; the pitched flag is left alone, so a unison copy in the very next
    // chord can follow into the same voice.
    clock_of(clocks, moved->voice, false).end = t;
    elements.insert(elements.begin() + std::ptrdiff_t(end), Backup{leader.duration.value_or(0)});
    elements.insert(elements.begin() + std::ptrdiff_t(end + 1), std::move(*moved));
    // Skips the new Backup and note: together they add nothing to the time, and both clocks are
    // already set.
    i = end + 2;
  }
}

// Members are compared with their leader, not with each other. The copy stays in the measure with
// its duration and is merely not printed.
void hide_chord_copies(Measure& measure) {
  std::optional<Note> leader;
  for (MeasureElement& e : measure.elements) {
    Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    if (n->rest || n->grace || !n->pitch || !n->has_ink) {
      // Any rest, grace, unpitched or inkless note drops the leader, even when it is a chord
      // member; later members of that chord are then left as they are.
      leader.reset();
      continue;
    }
    if (!n->chord) {
      leader = *n;
      continue;
    }
    if (!leader) continue;
    const auto letter = [](const std::string& s) { return s.size() == 1 && s[0] >= 'A' && s[0] <= 'G'; };
    const Pitch& a = *leader->pitch;
    const Pitch& b = *n->pitch;
    if (letter(a.step) && letter(b.step) && same_pitch_exact(a, b) && share_ink_head(*leader, *n))
      n->print_object = false;
  }
}

// Where two voices of a staff share one printed head at the same onset, one of the two notes gives
// up its notehead. Onsets are worked out first, then every pair of notes is compared.
void show_shared_heads(Measure& measure) {
  std::vector<std::pair<std::size_t, std::int64_t>> onsets;
  std::int64_t t = 0;
  std::int64_t last_onset = 0;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    const MeasureElement& e = measure.elements[i];
    if (const Forward* f = std::get_if<Forward>(&e)) t += f->duration;
    if (const Backup* b = std::get_if<Backup>(&e)) t -= b->duration;
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr || n->grace) continue;
    if (n->chord) {
      // A chord member does not advance the time, so it takes the onset of the last note that did.
      onsets.emplace_back(i, last_onset);
      continue;
    }
    last_onset = t;
    onsets.emplace_back(i, t);
    t += n->duration.value_or(0);
  }
  std::vector<bool> marked(measure.elements.size(), false);
  for (std::size_t x = 0; x < onsets.size(); ++x)
    for (std::size_t y = x + 1; y < onsets.size(); ++y) {
      const auto [j, oj] = onsets[x];
      const auto [k, ok] = onsets[y];
      // A marked note takes no further part, so of three notes on one head two are marked and one
      // keeps it.
      if (oj != ok || marked[j] || marked[k]) continue;
      const Note& a = std::get<Note>(measure.elements[j]);
      const Note& b = std::get<Note>(measure.elements[k]);
      if (a.rest || b.rest || a.voice == b.voice || a.staff != b.staff || !a.pitch || !b.pitch) continue;
      if (!same_pitch_exact(*a.pitch, *b.pitch)) continue;
      if (!share_ink_head(a, b) || !fill_of(a) || fill_of(a) != fill_of(b)) continue;
      // The note with more dots keeps the head, and on a tie the earlier one does: with 1 dot
      // against 0, the undotted note is marked.
      marked[a.dots >= b.dots ? k : j] = true;
    }
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) std::get<Note>(measure.elements[i]).notehead_none = true;
}

}  // namespace

std::string staff_voice(std::int32_t staff, bool second) { return voice_of_lane(staff, second ? 1 : 0); }

// Not symmetric: ink, ties and notations are tested on a alone, so callers pass the chord member
// first and the leader second. Tuplets are compared by count and type, in order.
bool same_note_value(const Note& a, const Note& b) {
  const Notations& n = a.notations;
  if (a.has_ink || !a.ties.empty()) return false;
  if (!n.tied.empty() || !n.slurs.empty() || !n.other_notations.empty() || n.fermata || n.arpeggiate ||
      n.articulations || n.ornaments || n.accidental_mark)
    return false;
  if (a.notations.tuplets.size() != b.notations.tuplets.size()) return false;
  for (std::size_t i = 0; i < a.notations.tuplets.size(); ++i)
    if (a.notations.tuplets[i].type != b.notations.tuplets[i].type) return false;
  if (a.type != b.type || a.dots != b.dots) return false;
  if (a.time_modification.has_value() != b.time_modification.has_value()) return false;
  if (a.time_modification && (a.time_modification->actual_notes != b.time_modification->actual_notes ||
                              a.time_modification->normal_notes != b.time_modification->normal_notes))
    return false;
  // A note that is not a rest counts as having no bar-rest flag.
  const auto measure_of = [](const Note& x) { return x.rest ? x.rest->measure : std::nullopt; };
  return measure_of(a) == measure_of(b);
}

// Needs the staff's second voice to be unused, as the member is moved there. Tuplets and time
// modifications are refused on either rest.
std::optional<std::vector<MeasureElement>> rest_pair_voices(const Note& leader, const Note& member, bool staff_free) {
  if (!staff_free || leader.chord || !member.chord) return std::nullopt;
  if (!leader.duration || *leader.duration <= 0 || member.duration != leader.duration) return std::nullopt;
  if (leader.grace || member.grace || !leader.rest || !member.rest) return std::nullopt;
  if (leader.voice != member.voice || leader.staff != member.staff || leader.voice != staff_voice(leader.staff, false))
    return std::nullopt;
  if (leader.time_modification || member.time_modification || has_tuplets(leader) || has_tuplets(member) ||
      !leader.ties.empty())
    return std::nullopt;
  if (!same_note_value(member, leader)) return std::nullopt;
  Note second = member;
  second.chord = false;
  second.voice = staff_voice(leader.staff, true);
  // With a duration of 4 at onset 0, the leader fills 0-4, the Backup returns to 0 and the second
  // rest fills 0-4 again.
  return std::vector<MeasureElement>{leader, Backup{*leader.duration}, second};
}

// Expects a non-empty group led by a rest, which the calling pass checks; without a rest the
// lookup of the old leader would run past the end. All notes must agree in voice, staff and
// duration, since any of them may end up leading.
std::optional<std::vector<Note>> rest_led_chord(const std::vector<Note>& notes) {
  const Note& leader = notes.front();
  for (const Note& n : notes)
    if (n.grace || n.voice != leader.voice || n.staff != leader.staff || n.duration != leader.duration)
      return std::nullopt;
  const bool all_rests = std::all_of(notes.begin(), notes.end(), [](const Note& n) { return n.rest.has_value(); });
  if (all_rests) {
    // The other rests are dropped, so each must carry nothing of its own that would be lost.
    for (std::size_t i = 1; i < notes.size(); ++i)
      if (!same_note_value(notes[i], leader)) return std::nullopt;
    return std::vector<Note>{leader};
  }
  std::vector<Note> out;
  for (const Note& n : notes)
    if (!n.rest) out.push_back(n);
  // Notes go first and rests after, each in their old order: rest, C, E becomes C, E, rest, with
  // first_rest 2 pointing at the old leader.
  const std::size_t first_rest = out.size();
  for (const Note& n : notes)
    if (n.rest) out.push_back(n);
  Note& lead = out.front();
  Note& old = out[first_rest];
  // Slurs move to the new leader, the old leader's first, and are cleared on the rest so that none
  // appears twice.
  std::vector<Slur> slurs = old.notations.slurs;
  slurs.insert(slurs.end(), lead.notations.slurs.begin(), lead.notations.slurs.end());
  lead.notations.slurs = std::move(slurs);
  old.notations.slurs.clear();
  // Tuplet marks move only if the new leader has none; otherwise each note keeps its own.
  if (lead.notations.tuplets.empty()) {
    lead.notations.tuplets = old.notations.tuplets;
    old.notations.tuplets.clear();
  }
  for (std::size_t i = 0; i < out.size(); ++i) out[i].chord = i != 0;
  return out;
}

// The rest may stand anywhere in the group. All notes must share one up or down stem, because that
// stem decides the voices: up puts the notes in the first voice and the rest in the second, down
// the reverse.
std::optional<std::vector<MeasureElement>> rider_rest_voices(const std::vector<Note>& notes, bool staff_free) {
  const Note& leader = notes.front();
  if (!leader.duration || *leader.duration <= 0) return std::nullopt;
  const std::int64_t d = *leader.duration;
  for (const Note& n : notes)
    if (n.grace || n.voice != leader.voice || n.staff != leader.staff || n.duration != d) return std::nullopt;
  if (leader.voice != staff_voice(leader.staff, false) || !staff_free) return std::nullopt;
  std::vector<Note> sounding;
  std::vector<Note> rests;
  for (const Note& n : notes) (n.rest ? rests : sounding).push_back(n);
  if (rests.size() != 1 || sounding.empty()) return std::nullopt;
  const StemDirection stem = sounding.front().stem;
  if (stem != StemDirection::up && stem != StemDirection::down) return std::nullopt;
  for (const Note& n : notes) {
    if (!n.rest && n.stem != stem) return std::nullopt;
    if (has_tuplets(n)) return std::nullopt;
  }
  Note rest = rests.front();
  if (!rest.ties.empty()) return std::nullopt;
  const bool up = stem == StemDirection::up;
  rest.chord = false;
  rest.voice = staff_voice(leader.staff, up);
  for (std::size_t i = 0; i < sounding.size(); ++i) {
    sounding[i].chord = i != 0;
    sounding[i].voice = staff_voice(leader.staff, !up);
  }
  std::vector<MeasureElement> out;
  // Either way the first voice is written before the Backup and the second after it.
  if (!up)
    out.emplace_back(rest);
  else
    for (Note& n : sounding) out.emplace_back(std::move(n));
  out.emplace_back(Backup{d});
  if (up)
    out.emplace_back(rest);
  else
    for (Note& n : sounding) out.emplace_back(std::move(n));
  return out;
}

// Checks run from the pair itself to the state of the target voice, so the verdict names the first
// condition that failed.
UnisonVerdict unison_verdict(const Note& leader, const Note& member, std::int64_t chord_start,
                             const VoiceClock* slot_clock) {
  if (!leader.pitch || !member.pitch || !same_pitch_alter_zero(*leader.pitch, *member.pitch))
    return UnisonVerdict::not_a_copy;
  if (!leader.duration || *leader.duration <= 0 || member.duration != leader.duration) return UnisonVerdict::not_a_copy;
  if (leader.voice != member.voice || leader.staff != member.staff) return UnisonVerdict::not_a_copy;
  if (leader.grace || member.grace || member.rest) return UnisonVerdict::not_a_copy;
  if (leader.time_modification || member.time_modification || has_tuplets(leader) || has_tuplets(member))
    return UnisonVerdict::not_a_copy;
  const bool opposite = (leader.stem == StemDirection::up && member.stem == StemDirection::down) ||
                        (leader.stem == StemDirection::down && member.stem == StemDirection::up);
  // The leader's stem must name the voice it is already in; with opposite stems, the member's stem
  // then names the staff's other voice.
  if (!opposite || stem_slot(leader) != leader.voice) return UnisonVerdict::stems_not_opposite;
  // A null clock means the voice has had no note so far in this measure, which counts as not
  // waiting.
  if (slot_clock == nullptr || slot_clock->end != chord_start) return UnisonVerdict::slot_not_waiting;
  return slot_clock->pitched ? UnisonVerdict::slot_sounded : UnisonVerdict::move;
}

// Limited to parts with two or more staves and to groups of exactly two.
void split_rest_pairs(std::vector<Part>& parts) {
  rewrite_with_busy_staves(parts, true, [](const std::vector<Note>& group, bool staff_free) -> Replacement {
    if (group.size() != 2) return std::nullopt;
    return rest_pair_voices(group[0], group[1], staff_free);
  });
}

// Groups already led by a note are left alone, even with a rest among their members.
void lead_chords_with_notes(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures)
      rewrite_chord_groups(m, [](const std::vector<Note>& group) -> Replacement {
        if (group.size() < 2 || !group.front().rest) return std::nullopt;
        std::optional<std::vector<Note>> notes = rest_led_chord(group);
        if (!notes) return std::nullopt;
        return std::vector<MeasureElement>(notes->begin(), notes->end());
      });
}

// Runs on parts with any number of staves. Busy staves are read afresh, so a staff that an earlier
// pass gave a second voice in a measure is skipped there.
void split_rider_rests(std::vector<Part>& parts) {
  rewrite_with_busy_staves(parts, false, [](const std::vector<Note>& group, bool staff_free) -> Replacement {
    if (group.size() < 2) return std::nullopt;
    return rider_rest_voices(group, staff_free);
  });
}

// Voice clocks start anew in each measure, so what a voice did in the bar before has no effect.
void move_unison_copies(std::vector<Part>& parts, bool enabled) {
  if (!enabled) return;
  for (Part& part : parts)
    for (Measure& m : part.measures) move_unison_copies(m);
}

void hide_chord_copies(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures) hide_chord_copies(m);
}

void show_shared_heads(std::vector<Part>& parts, bool enabled) {
  if (!enabled) return;
  for (Part& part : parts)
    for (Measure& m : part.measures) show_shared_heads(m);
}

}  // namespace kyv::musicxml
