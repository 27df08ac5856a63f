/*
 * Finds two-note tremolos in a bar that lasts too long and marks them with articulation parts
 * until the bar has the wanted length. fit_bar_with_tremolos works on a copy and measures it
 * through length_without_tremolo_beams, so the symbols marked for dropping stay in its result
 * until drop_tremolo_beams is called. As a separate step, plan_tremolo_stop_moves finds marked
 * second halves that stand too early, and apply_tremolo_stop_moves puts them in their later group.
 * The plan holds positions, so the bar must not change between those two calls.
 */
#include "music/tremolos.hpp"

#include <algorithm>
#include <functional>

namespace kyv::music {

namespace {

// A group in which a voice has a note or rest; `note` is the voice's note
// there when it is the voice's only note or rest in the group.
struct VoiceEntry {
  std::size_t group = 0;
  std::optional<std::size_t> note;
};

// A group where the voice has a rest or a chord still gets an entry, without a note, so that it
// keeps the notes on either side of it from being paired.
std::vector<VoiceEntry> voice_entries(const ChordGroups& groups, const std::string& voice) {
  std::vector<VoiceEntry> entries;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::size_t count = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const EncodedSymbol& s = groups[g][i];
      if (!is_note_or_rest(s) || s.position != voice) continue;
      ++count;
      last = i;
    }
    if (count == 0) continue;
    VoiceEntry entry{g, std::nullopt};
    if (count == 1 && is_note_token(groups[g][last].rhythm)) entry.note = last;
    entries.push_back(entry);
  }
  return entries;
}

bool has_grace_mark(const EncodedSymbol& s) { return s.rhythm.find('G') != std::string::npos; }

}  // namespace

bool is_tremolo_pair(const EncodedSymbol& a, const EncodedSymbol& b) {
  return (has_articulation_part(a, "tremolo") || has_articulation_part(b, "tremolo")) && a.rhythm == b.rhythm &&
         !has_grace_mark(a) && !has_grace_mark(b);
}

bool is_tremolo_beam_note(const EncodedSymbol& first, const EncodedSymbol& middle, const EncodedSymbol& second) {
  // The ink link is the symbol's page position: a beam note has no head of its own.
  return is_note_token(middle.rhythm) && !middle.ink && first.ink && second.ink && is_tremolo_pair(first, second) &&
         (middle.pitch == first.pitch || middle.pitch == second.pitch);
}

void drop_tremolo_beams(ChordGroups& groups) {
  for (ChordGroup& g : groups)
    std::erase_if(g, [](const EncodedSymbol& s) { return has_articulation_part(s, "tremoloBeams"); });
  std::erase_if(groups, [](const ChordGroup& g) { return g.empty(); });
}

Fraction length_without_tremolo_beams(const ChordGroups& groups) {
  ChordGroups copy = groups;
  drop_tremolo_beams(copy);
  return measure_length(copy);
}

std::optional<ChordGroups> fit_bar_with_tremolos(const ChordGroups& groups, std::int64_t n, std::int64_t d,
                                                 bool beam_note_rule) {
  const Fraction wanted(n, d);
  if (!(measure_length(groups) > wanted)) return std::nullopt;

  std::vector<TremoloPair> pairs;
  for (const std::string& voice : voices_of_groups(groups)) {
    const std::vector<VoiceEntry> entries = voice_entries(groups, voice);
    const auto symbol = [&](std::size_t j) -> const EncodedSymbol& {
      return groups[entries[j].group][*entries[j].note];
    };
    const auto ref = [&](std::size_t j) { return SymbolRef{entries[j].group, *entries[j].note}; };
    for (std::size_t j = 0; j + 1 < entries.size();) {
      // The three-note form goes first, and each match steps over the notes it used, so no note
      // lands in two pairs.
      if (beam_note_rule && j + 2 < entries.size() && entries[j].note && entries[j + 1].note && entries[j + 2].note &&
          is_tremolo_beam_note(symbol(j), symbol(j + 1), symbol(j + 2))) {
        pairs.push_back({ref(j), ref(j + 2), ref(j + 1)});
        j += 3;
      } else if (entries[j].note && entries[j + 1].note && is_tremolo_pair(symbol(j), symbol(j + 1))) {
        pairs.push_back({ref(j), ref(j + 1), std::nullopt});
        j += 2;
      } else {
        ++j;
      }
    }
  }
  if (pairs.empty()) return std::nullopt;
  // Pairs were gathered voice by voice; sorting by position makes the marking below run from the
  // start of the bar whatever the voice.
  std::sort(pairs.begin(), pairs.end());

  ChordGroups copy = groups;
  const auto at = [&](const SymbolRef& r) -> EncodedSymbol& { return copy[r.group][r.index]; };
  for (const TremoloPair& pair : pairs) {
    // Measured afresh before each pair, so marking stops as soon as the bar is short enough. With
    // 3/2 read where 1 is wanted, one pair of half notes takes off 1/2 and the loop ends.
    if (!(length_without_tremolo_beams(copy) > wanted)) break;
    add_articulation_part(at(pair.first), "tremoloStart");
    add_articulation_part(at(pair.second), "tremoloStop");
    if (pair.beam_note) add_articulation_part(at(*pair.beam_note), "tremoloBeams");
  }
  // The last pair marked may have taken off too much and left the bar short; that gives none as
  // well.
  const Fraction length = length_without_tremolo_beams(copy);
  if (length.num != n || length.den != d) return std::nullopt;
  return copy;
}

std::vector<TremoloStopMove> plan_tremolo_stop_moves(const ChordGroups& bar) {
  // onset[i] is where group i starts, and the extra last entry is the end of the bar.
  std::vector<Fraction> onset(bar.size() + 1);
  for (std::size_t i = 0; i < bar.size(); ++i) onset[i + 1] = onset[i] + group_length(bar[i]);
  const auto holds_voice = [&](std::size_t g, const std::string& voice) {
    return std::any_of(bar[g].begin(), bar[g].end(),
                       [&](const EncodedSymbol& s) { return is_note_or_rest(s) && s.position == voice; });
  };

  std::vector<TremoloStopMove> moves;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    for (const EncodedSymbol& q : bar[i]) {
      if (!is_note_token(q.rhythm) || !has_articulation_part(q, "tremoloStart")) continue;
      const std::optional<Fraction> length = length_of(q);
      if (!length) continue;
      const Fraction end = onset[i] + *length;

      std::size_t j = i + 1;
      while (j < bar.size() && !holds_voice(j, q.position)) ++j;
      if (j == bar.size() || !(onset[j] < end)) continue;
      std::size_t notes = 0;
      std::optional<std::size_t> k;
      for (std::size_t m = 0; m < bar[j].size(); ++m) {
        const EncodedSymbol& s = bar[j][m];
        if (!is_note_token(s.rhythm) || s.position != q.position) continue;
        ++notes;
        if (!k && has_articulation_part(s, "tremoloStop")) k = m;
      }
      if (!k || notes != 1) continue;
      ChordGroup rest = bar[j];
      rest.erase(rest.begin() + std::ptrdiff_t(*k));
      const Fraction without = group_length(rest);
      // The other members must keep the group's length without the moved note, or every later
      // onset, and the target with it, would shift.
      if (without.num == 0 || without != group_length(bar[j])) continue;

      // The target must start exactly where the first half ends. With groups of 1/8 and a first
      // half of 1/4 at onset 0, a stop in group 1 goes to group 2.
      std::size_t w = j + 1;
      while (w < bar.size() && onset[w] < end) ++w;
      if (w == bar.size() || onset[w] != end) continue;
      bool voice_between = false;
      // The target itself is checked too, since the moved note would otherwise join another note
      // or rest of its voice there.
      for (std::size_t g = j + 1; g <= w; ++g) voice_between = voice_between || holds_voice(g, q.position);
      if (!voice_between) moves.push_back({j, *k, w});
    }
  }
  std::sort(moves.begin(), moves.end(), std::greater<>());
  return moves;
}

void apply_tremolo_stop_moves(ChordGroups& bar, const std::vector<TremoloStopMove>& moves) {
  for (const TremoloStopMove& m : moves) {
    if (m.group >= bar.size() || m.index >= bar[m.group].size() || m.target >= bar.size()) continue;
    // Copied out first, because the erase destroys the symbol.
    EncodedSymbol moved = bar[m.group][m.index];
    bar[m.group].erase(bar[m.group].begin() + std::ptrdiff_t(m.index));
    bar[m.target].push_back(std::move(moved));
  }
}

}  // namespace kyv::music
