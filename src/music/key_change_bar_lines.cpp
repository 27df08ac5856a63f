/*
 * Restores a bar line and key signature on staves that ran two measures into one where the rest of
 * their system changes key. restore_key_change_bar_lines takes one system at a time, reads its
 * staves into KeyChangeStaff records and lets vote_key_change compare them. The vote either names
 * the rung at which it stopped or lists one restoration per short staff, so a single doubtful
 * staff leaves the whole system unchanged. Positions in the vote refer to the streams as they were
 * read, so the edits come after the vote.
 */
#include <algorithm>

#include "music/groups.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"

namespace kyv::music {

namespace {

// Two staves that both lack an opening key agree.
bool same_opening_key(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

bool holds(const std::vector<Fraction>& sums, const Fraction& length) {
  return std::find(sums.begin(), sums.end(), length) != sums.end();
}

}  // namespace

std::optional<KeyChangeStaff> read_key_change_staff(const SymbolStream& stream) {
  KeyChangeStaff staff;
  for (const TimedSymbol& m : timed_symbols(stream)) staff.lengths.push_back(m.time);
  staff.spans = bar_ranges(stream);
  // Lengths, spans and keys are later read with the same measure index, so their counts must
  // match.
  if (staff.spans.size() != staff.lengths.size()) return std::nullopt;
  for (const auto& [first, stop] : staff.spans) {
    std::optional<EncodedSymbol> key;
    // The search ends at the first note or rest, so a key later in the measure is not seen.
    for (std::size_t i = first; i < stop && !is_note_or_rest(stream[i]); ++i) {
      if (is_key_signature_token(stream[i].rhythm)) {
        key = stream[i];
        break;
      }
    }
    staff.keys.push_back(std::move(key));
  }
  return staff;
}

std::vector<std::size_t> key_change_bars(const KeyChangeStaff& staff) {
  std::vector<std::size_t> bars;
  // Starts at 1 because a key in measure 0 is the opening key, not a change.
  for (std::size_t j = 1; j < staff.keys.size(); ++j)
    if (staff.keys[j]) bars.push_back(j);
  return bars;
}

std::optional<std::string> opening_key(const KeyChangeStaff& staff) {
  if (staff.keys.empty() || !staff.keys.front()) return std::nullopt;
  return staff.keys.front()->rhythm;
}

bool is_blank_note(const EncodedSymbol& symbol) {
  return is_note_token(symbol.rhythm) && (symbol.pitch == NONOTE || symbol.pitch == EMPTY || symbol.pitch.empty()) &&
         !symbol.ink;
}

KeyChangeVote vote_key_change(const std::vector<KeyChangeStaff>& staves,
                              const std::vector<const SymbolStream*>& streams) {
  const auto rung = [](KeyChangeRung r) { return KeyChangeVote{r, {}}; };
  std::size_t longest = 0;
  bool all_equal = true;
  for (const KeyChangeStaff& staff : staves) {
    longest = std::max(longest, staff.lengths.size());
    all_equal = all_equal && staff.lengths.size() == staves.front().lengths.size();
  }
  // An empty list has to be caught here, before staves.front() is used further on.
  if (staves.empty() || all_equal) return rung(KeyChangeRung::agreed);
  const std::size_t g = longest;
  std::vector<std::size_t> long_staves;
  std::vector<std::size_t> short_staves;
  for (std::size_t k = 0; k < staves.size(); ++k) {
    const std::size_t count = staves[k].lengths.size();
    // Measure counts of 8, 8 and 7 go on; 8, 8 and 6 are split.
    if (g < 2 || (count != g && count + 1 != g)) return rung(KeyChangeRung::split);
    (count == g ? long_staves : short_staves).push_back(k);
  }
  // The longer reading needs at least two staves behind it.
  if (long_staves.size() < 2) return rung(KeyChangeRung::one_witness);

  const KeyChangeStaff& first = staves[long_staves.front()];
  const std::vector<std::size_t> first_bars = key_change_bars(first);
  // key_change_bars starts at 1, so k is at least 1 and k - 1 below is a valid index.
  if (first_bars.size() != 1) return rung(KeyChangeRung::no_key_witness);
  const std::size_t k = first_bars.front();
  const EncodedSymbol& key = *first.keys[k];
  const Fraction before = first.lengths[k - 1];
  const std::optional<std::string> opening = opening_key(first);

  std::vector<Fraction> sums;
  for (std::size_t place : long_staves) {
    const KeyChangeStaff& staff = staves[place];
    // The comparison with {k} must stay first: it proves that keys[k] holds a value before it is
    // dereferenced.
    if (key_change_bars(staff) != std::vector<std::size_t>{k} || staff.keys[k]->rhythm != key.rhythm ||
        !same_opening_key(opening_key(staff), opening))
      return rung(KeyChangeRung::no_key_witness);
    // The length before the change is where the short staves are cut, so the long staves must
    // agree on it.
    if (staff.lengths[k - 1] != before) return rung(KeyChangeRung::no_cut);
    // The length a merged measure should have: 3/4 before the change and 1 after it give 7/4.
    sums.push_back(staff.lengths[k] + before);
  }

  KeyChangeVote vote{KeyChangeRung::restored, {}};
  for (std::size_t place : short_staves) {
    const KeyChangeStaff& staff = staves[place];
    if (!key_change_bars(staff).empty() || !same_opening_key(opening_key(staff), opening))
      return rung(KeyChangeRung::short_reads_a_key);
    const SymbolStream& stream = *streams[place];
    // A short staff has one measure fewer than the longest, so k - 1 is still within its spans.
    const auto [from, stop] = staff.spans[k - 1];
    const std::optional<std::size_t> cut =
        index_at_time(std::span<const EncodedSymbol>(stream).subspan(from, stop - from), before);
    if (!cut) return rung(KeyChangeRung::no_cut);
    // The cut is counted from the start of the measure; adding from makes it an index into the
    // stream.
    const std::size_t at = from + *cut;
    const Fraction merged = staff.lengths[k - 1];
    const bool adds_up = holds(sums, merged);
    bool blank = false;
    if (at < stream.size() && is_blank_note(stream[at])) {
      const std::optional<Fraction> length = length_of(stream[at]);
      // A blank note at the cut may account for the surplus: with a sum of 7/4, a merged measure
      // of 2 fits once a blank of 1/4 is taken off.
      blank = length && *length < merged && holds(sums, merged - *length);
    }
    if (!adds_up && !blank) return rung(KeyChangeRung::no_cut);
    // When the measure adds up as it stands, a blank note at the cut is kept.
    vote.restorations.push_back({place, at, key, !adds_up});
  }
  return vote;
}

StepResult restore_key_change_bar_lines(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                                        std::size_t systems, bool enabled) {
  StepResult out{staves, {}};
  if (!enabled) return out;
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    // Two long staves and a short one are the least that can lead to a restoration.
    if (!present || present->size() < 3) continue;
    std::vector<KeyChangeStaff> read;
    std::vector<const SymbolStream*> streams;
    for (std::size_t staff : *present) {
      std::optional<KeyChangeStaff> r = read_key_change_staff(out.streams[staff]);
      if (!r) break;
      read.push_back(std::move(*r));
      streams.push_back(&out.streams[staff]);
    }
    // An unreadable staff ends the loop above early, and the differing sizes then skip the system.
    if (read.size() != present->size()) continue;
    const KeyChangeVote vote = vote_key_change(read, streams);
    if (vote.rung != KeyChangeRung::restored) continue;
    for (const KeyChangeRestore& r : vote.restorations) {
      // r.staff counts within the staves present, so it is mapped back to the stream index.
      const std::size_t staff = (*present)[r.staff];
      SymbolStream& stream = out.streams[staff];
      // Erasing first leaves r.at at the blank's old place, where the bar line and then the key go
      // in.
      if (r.replaces_blank) stream.erase(stream.begin() + std::ptrdiff_t(r.at));
      stream.insert(stream.begin() + std::ptrdiff_t(r.at), {EncodedSymbol("barline"), r.key});
      out.messages.push_back(printf_string(
          "System %zu: staff %zu read no bar line where its system changes key to %s; restored both%s (ADR 0302, "
          "rung %s)",
          s, staff, r.key.rhythm.c_str(), r.replaces_blank ? " in place of the blank note it read there" : "",
          std::string(key_change_rung_name(KeyChangeRung::restored)).c_str()));
    }
  }
  return out;
}

}  // namespace kyv::music
