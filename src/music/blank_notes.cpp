#include <algorithm>
#include <array>

#include "core/median.hpp"
#include "music/groups.hpp"
#include "music/system_steps.hpp"
#include "music/triplets.hpp"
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

// The length of the bar, or of one hand's part of it.
Fraction length_in(const Bar& bar, const std::string& hand) {
  return hand.empty() ? measure_length(bar) : measure_length(hand_of_measure(bar, hand).groups);
}

// The bar brought to `agreed` by dropping its blank notes (of `hand` alone,
// and measured in it, unless that is empty): all of them, or else the one
// blank note or blank column that alone does it. None when neither does, or
// when two single drops would.
std::optional<Bar> fitted_without_blanks(const Bar& bar, const Fraction& agreed, const std::string& hand) {
  const auto of_hand = [&](const EncodedSymbol& s) { return is_blank_note(s) && (hand.empty() || s.position == hand); };
  if (std::optional<Bar> all = without_blanks(bar, [&](std::size_t g, std::size_t m) { return of_hand(bar[g][m]); })) {
    if (length_in(*all, hand) == agreed) return all;
  } else {
    return std::nullopt;
  }
  std::optional<Bar> found;
  for (std::size_t g = 0; g < bar.size(); ++g) {
    const bool column = std::all_of(bar[g].begin(), bar[g].end(),
                                    [](const EncodedSymbol& s) { return !is_note_or_rest(s) || is_blank_note(s); });
    const auto try_drop = [&](const std::function<bool(std::size_t, std::size_t)>& drop) {
      std::optional<Bar> cut = without_blanks(bar, drop);
      if (!cut || length_in(*cut, hand) != agreed) return true;
      if (found) return false;
      found = std::move(cut);
      return true;
    };
    if (column) {
      if (!try_drop([g](std::size_t at, std::size_t) { return at == g; })) return std::nullopt;
      continue;
    }
    for (std::size_t m = 0; m < bar[g].size(); ++m)
      if (of_hand(bar[g][m]) && !try_drop([g, m](std::size_t at, std::size_t k) { return at == g && k == m; }))
        return std::nullopt;
  }
  return found;
}

// The two hands of a braced pair's stream keep their own clocks: a hand
// longer than the other, where the other keeps its own middle length, loses
// the blank notes that make it so. None when no bar changes.
std::optional<Bars> hands_without_blanks(Bars bars, std::size_t system, std::size_t staff,
                                         std::vector<std::string>& messages) {
  const std::array<std::string, 2> names = {"upper", "lower"};
  std::array<std::optional<Fraction>, 2> middles;
  for (std::size_t h = 0; h < 2; ++h) {
    std::vector<Fraction> lengths;
    for (const Bar& bar : bars)
      if (hands_of_measure(bar).size() == 2) lengths.push_back(length_in(bar, names[h]));
    middles[h] = upper_median(std::move(lengths));
  }
  bool changed = false;
  for (std::size_t j = 0; j < bars.size(); ++j) {
    if (hands_of_measure(bars[j]).size() != 2) continue;
    for (std::size_t h = 0; h < 2; ++h) {
      const Fraction own = length_in(bars[j], names[h]), other = length_in(bars[j], names[1 - h]);
      if (!(other < own) || middles[1 - h] != other) continue;
      std::optional<Bar> fitted = fitted_without_blanks(bars[j], other, names[h]);
      if (!fitted) continue;
      messages.push_back(printf_string(
          "System %zu: staff %zu bar %zu read its %s hand %s against %s — dropped the blank notes that overfilled it",
          system, staff, j, names[h].c_str(), to_string(own).c_str(), to_string(other).c_str()));
      bars[j] = std::move(*fitted);
      changed = true;
      break;
    }
  }
  if (!changed) return std::nullopt;
  return bars;
}

}  // namespace

StepResult drop_blank_notes_from_long_bars_within_systems(const std::vector<SymbolStream>& staves,
                                                          const std::vector<VoiceSlot>& slots, std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->empty()) continue;
    std::vector<Bars> bars;
    std::vector<bool> changed;
    for (std::size_t staff : *present) {
      bars.push_back(bars_of_groups(chord_groups(out.streams[staff])));
      std::optional<Bars> hands = hands_without_blanks(bars.back(), s, staff, out.messages);
      changed.push_back(hands.has_value());
      if (hands) bars.back() = std::move(*hands);
    }
    const bool counts_agree =
        std::all_of(bars.begin(), bars.end(), [&](const Bars& b) { return b.size() == bars.front().size(); });
    for (std::size_t j = 0; counts_agree && bars.size() > 1 && j < bars.front().size(); ++j) {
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
        std::optional<Bar> fitted = fitted_without_blanks(bars[k][j], *agreed, "");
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
