/*
 * Finds slurs that join equal notes of one voice and marks them as ties. For each voice it lists
 * the chords, collects pairs of tied notes between neighbours and then across held notes, and only
 * afterwards edits the articulations. That order matters, because tie_pairs looks for the slur
 * parts that the edits rename. Pairs are kept as group and symbol indices, so the groups must keep
 * their sizes and order throughout.
 */
#include "music/ties.hpp"

#include <algorithm>

#include "music/edits.hpp"

namespace kyv::music {

namespace {

bool same_pitch(const EncodedSymbol& a, const EncodedSymbol& b) { return a.pitch == b.pitch && a.lift == b.lift; }

// A chord of one voice: its group and the indices of the voice's notes there.
struct VoiceChord {
  std::size_t group = 0;
  std::vector<std::size_t> notes;
  Fraction length;  // shortest positive length of the voice's notes and rests; 0 for none
};

std::vector<VoiceChord> chords_of_voice(const ChordGroups& groups, const std::string& voice) {
  std::vector<VoiceChord> chords;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    VoiceChord chord{g, {}, Fraction()};
    bool present = false;
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const EncodedSymbol& s = groups[g][i];
      if (!is_note_or_rest(s) || s.position != voice) continue;
      present = true;
      if (is_note_token(s.rhythm)) chord.notes.push_back(i);
      const std::optional<Fraction> length = length_of(s);
      // Zero lengths are passed over, since 0 stands for "none yet". A voice with a 1/2 and a 1/4
      // in one group gets 1/4, the time until its next chord is expected.
      if (length && length->num > 0 && (chord.length.num == 0 || *length < chord.length)) chord.length = *length;
    }
    // A group holding only rests of the voice is kept with no notes, so it separates the chords
    // around it. A group without the voice is left out, which makes the chords on either side
    // neighbours.
    if (present) chords.push_back(std::move(chord));
  }
  return chords;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> tie_pairs(const ChordGroup& a,
                                                               const std::vector<std::size_t>& a_notes,
                                                               const ChordGroup& b,
                                                               const std::vector<std::size_t>& b_notes) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  if (a_notes.empty() || b_notes.empty()) return out;
  for (std::size_t x : a_notes) {
    for (std::size_t y : b_notes) {
      if (has_articulation_part(a[x], "slurStart") && has_articulation_part(b[y], "slurStop") &&
          same_pitch(a[x], b[y]) && !is_grace(a[x]) && !is_grace(b[y])) {
        out.emplace_back(x, y);
        break;
      }
    }
    // One slurred pair is enough to show that a curve joins the chords; the remaining notes are
    // matched by pitch alone below.
    if (!out.empty()) break;
  }
  if (out.empty()) return out;
  const std::uint64_t slurred = out.front().first;
  for (std::size_t x : a_notes) {
    if (x == slurred || is_grace(a[x])) continue;
    for (std::size_t y : b_notes) {
      // Keeps two equal notes of `a` from sharing one partner. With C, E, G against C, E and the
      // slur on E, the result is E-E, then C-C, and G stays unpaired.
      const bool used = std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.second == y; });
      if (!used && same_pitch(a[x], b[y]) && !is_grace(b[y])) {
        out.emplace_back(x, y);
        break;
      }
    }
  }
  return out;
}

void read_slurs_as_ties(ChordGroups& groups) {
  for (const std::string& voice : voices_of_groups(groups)) {
    const std::vector<VoiceChord> chords = chords_of_voice(groups, voice);
    std::vector<std::pair<SymbolRef, SymbolRef>> pairs;
    const auto join = [&](const VoiceChord& from, const std::vector<std::size_t>& notes, const VoiceChord& to,
                          bool once_per_note) {
      for (const auto& [x, y] : tie_pairs(groups[from.group], notes, groups[to.group], to.notes)) {
        const SymbolRef first{from.group, x};
        const SymbolRef second{to.group, y};
        if (once_per_note && std::any_of(pairs.begin(), pairs.end(),
                                         [&](const auto& p) { return p.first == first || p.second == second; }))
          continue;
        pairs.emplace_back(first, second);
      }
    };

    // No duplicate check is needed: a chord is the left side once and the right side once, and
    // tie_pairs uses a note at most once per call.
    for (std::size_t k = 1; k < chords.size(); ++k) join(chords[k - 1], chords[k - 1].notes, chords[k], false);

    // A long note held while shorter notes of the voice move under it.
    for (std::size_t k = 0; k + 1 < chords.size(); ++k) {
      const VoiceChord& held = chords[k];
      if (held.length.num <= 0 || held.notes.empty()) continue;
      std::vector<Fraction> reaches;
      for (std::size_t i : held.notes) {
        const std::optional<Fraction> length = length_of(groups[held.group][i]);
        // Distinct lengths above the chord's shortest, each followed once even when several notes
        // share it.
        if (length && *length > held.length && std::find(reaches.begin(), reaches.end(), *length) == reaches.end())
          reaches.push_back(*length);
      }
      for (const Fraction& reach : reaches) {
        Fraction sum;
        std::size_t next = k;
        // Adds up chord lengths until the long note ends. With a 1/2 held over two 1/4 steps, the
        // sum goes 1/4, 1/2 and `next` stops at k + 2. A chord without length ends the walk early.
        while (next < chords.size() && sum < reach && chords[next].length.num != 0) {
          sum += chords[next].length;
          // Keeps `next` a valid index, since chords[next] is read below.
          if (++next == chords.size() - 1) break;
        }
        // The long note must end exactly where a chord starts: steps of 1/4 and 3/8 overshoot a
        // 1/2, so nothing is joined.
        if (next < k + 2 || sum != reach) continue;
        std::vector<std::size_t> notes;
        for (std::size_t i : held.notes)
          if (length_of(groups[held.group][i]) == reach) notes.push_back(i);
        join(held, notes, chords[next], true);
      }
    }

    for (const auto& [first, second] : pairs) {
      EncodedSymbol& a = groups[first.group][first.index];
      // Only some paired notes carry the slur themselves; the others matched by pitch get the tie
      // part added.
      if (has_articulation_part(a, "slurStart")) {
        replace_articulation_part(a, "slurStart", "tieStart");
      } else {
        a = with_articulations(a, {"tieStart"});
      }
      EncodedSymbol& b = groups[second.group][second.index];
      if (has_articulation_part(b, "slurStop")) {
        replace_articulation_part(b, "slurStop", "tieStop");
      } else {
        b = with_articulations(b, {"tieStop"});
      }
    }
  }
}

}  // namespace kyv::music
