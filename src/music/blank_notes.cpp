#include <algorithm>

#include "music/groups.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"

namespace kyv::music {

namespace {

// The bar without the blank notes `drop` picks (a group left with no note or
// rest goes whole), or none when it picks none.
std::optional<Bar> without_blanks(const Bar& bar, const std::function<bool(std::size_t, std::size_t)>& drop) {
  Bar out;
  bool dropped = false;
  for (std::size_t g = 0; g < bar.size(); ++g) {
    ChordGroup kept;
    bool timed = false;
    for (std::size_t m = 0; m < bar[g].size(); ++m) {
      const EncodedSymbol& s = bar[g][m];
      if (is_blank_note(s) && drop(g, m)) {
        dropped = true;
        continue;
      }
      timed = timed || is_note_or_rest(s);
      kept.push_back(s);
    }
    const bool had_timed = std::any_of(bar[g].begin(), bar[g].end(), is_note_or_rest);
    if (!kept.empty() && (timed || !had_timed)) out.push_back(std::move(kept));
  }
  if (!dropped) return std::nullopt;
  return out;
}

// The bar brought to `agreed` by dropping its blank notes: all of them, or
// else the one blank note or blank column that alone does it. None when
// neither does, or when two single drops would.
std::optional<Bar> fitted_without_blanks(const Bar& bar, const Fraction& agreed) {
  if (std::optional<Bar> all = without_blanks(bar, [](std::size_t, std::size_t) { return true; })) {
    if (measure_length(*all) == agreed) return all;
  } else {
    return std::nullopt;
  }
  std::optional<Bar> found;
  for (std::size_t g = 0; g < bar.size(); ++g) {
    const bool column = std::all_of(bar[g].begin(), bar[g].end(),
                                    [](const EncodedSymbol& s) { return !is_note_or_rest(s) || is_blank_note(s); });
    const auto try_drop = [&](const std::function<bool(std::size_t, std::size_t)>& drop) {
      std::optional<Bar> cut = without_blanks(bar, drop);
      if (!cut || measure_length(*cut) != agreed) return true;
      if (found) return false;
      found = std::move(cut);
      return true;
    };
    if (column) {
      if (!try_drop([g](std::size_t at, std::size_t) { return at == g; })) return std::nullopt;
      continue;
    }
    for (std::size_t m = 0; m < bar[g].size(); ++m)
      if (is_blank_note(bar[g][m]) && !try_drop([g, m](std::size_t at, std::size_t k) { return at == g && k == m; }))
        return std::nullopt;
  }
  return found;
}

}  // namespace

StepResult drop_blank_notes_from_long_bars_within_systems(const std::vector<SymbolStream>& staves,
                                                          const std::vector<VoiceSlot>& slots, std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    std::vector<Bars> bars;
    for (std::size_t staff : *present) bars.push_back(bars_of_groups(chord_groups(out.streams[staff])));
    if (std::any_of(bars.begin(), bars.end(), [&](const Bars& b) { return b.size() != bars.front().size(); })) continue;
    std::vector<bool> changed(bars.size(), false);
    for (std::size_t j = 0; j < bars.front().size(); ++j) {
      std::vector<Fraction> lengths;
      for (const Bars& b : bars) lengths.push_back(measure_length(b[j]));
      for (std::size_t k = 0; k < bars.size(); ++k) {
        // every other staff fills the bar, and all to one length
        std::optional<Fraction> agreed;
        bool agree = true;
        for (std::size_t i = 0; i < bars.size() && agree; ++i) {
          if (i == k) continue;
          agree = lengths[i] > 0 && (!agreed || *agreed == lengths[i]);
          agreed = lengths[i];
        }
        if (!agree || !agreed || !(*agreed < lengths[k])) continue;
        std::optional<Bar> fitted = fitted_without_blanks(bars[k][j], *agreed);
        if (!fitted) continue;
        out.messages.push_back(printf_string(
            "System %zu: staff %zu bar %zu read %s against %s — dropped the blank notes that overfilled it", s,
            (*present)[k], j, to_string(lengths[k]).c_str(), to_string(*agreed).c_str()));
        bars[k][j] = std::move(*fitted);
        changed[k] = true;
      }
    }
    for (std::size_t k = 0; k < bars.size(); ++k)
      if (changed[k]) out.streams[(*present)[k]] = stream_of_groups(groups_of_bars(std::move(bars[k])));
  }
  return out;
}

}  // namespace kyv::music
