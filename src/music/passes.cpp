/*
 * Repairs a decoded voice by rule: tuplets in bars that come out short, staff positions,
 * thirty-seconds, doubled chord members, repeated signatures and accidentals that belong to a key
 * signature. Two functions compare voices instead, one to agree on a pickup length and one to mark
 * bars lasting one and a half times the meter. Most passes take chord groups and return them, and
 * those that judge lengths cut them into bars first. A length rule rewrites a copy and puts it
 * back only on an exact match, except that bars shorter than the middle length lose their tuplets
 * outright.
 */
#include "music/passes.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "core/median.hpp"
#include "music/edits.hpp"
#include "music/keys.hpp"
#include "music/thresholds.hpp"

namespace kyv::music {

namespace {

// The middle length of a hand's bars, over the bars it plays in.
std::optional<Fraction> middle_hand_length(const Bars& bars, const std::string& hand) {
  std::vector<Fraction> lengths;
  for (const Bar& bar : bars) {
    const HandPart part = hand_of_measure(bar, hand);
    // Bars in which the hand is silent are left out, as their zero lengths would pull the middle
    // down.
    if (!part.groups.empty()) lengths.push_back(measure_length(part.groups));
  }
  return upper_median(std::move(lengths));
}

// A bar of two hands (the staves of a braced pair) whose one hand falls
// short of the other, while the other keeps its own middle length, and whose
// tuplets fill no whole plain value and, written plain, bring it to just the
// other's length: the short hand's tuplets were misread plain values. Each hand keeps its own
// clock, so the bar's joint length cannot tell this.
bool remove_tuplets_in_short_hand(Bar& bar, const std::array<std::optional<Fraction>, 2>& middles) {
  if (hands_of_measure(bar).size() != 2) return false;
  const std::array<std::string, 2> names = {"upper", "lower"};
  const std::array<HandPart, 2> hands = {hand_of_measure(bar, names[0]), hand_of_measure(bar, names[1])};
  // At most one hand can be shorter than the other, so at most one is rewritten.
  for (std::size_t h = 0; h < 2; ++h) {
    const Fraction own = measure_length(hands[h].groups);
    const Fraction other = measure_length(hands[1 - h].groups);
    if (!(own < other) || middles[1 - h] != other) continue;
    // Tuplets that fill whole plain values (three triplet eighths to a
    // quarter) are printed ones: the hand lost something else.
    Fraction in_tuplets;
    for (const ChordGroup& g : hands[h].groups)
      if (std::any_of(g.begin(), g.end(), rhythm_needs_normalising)) in_tuplets += group_length(g);
    // Three triplet eighths sum to 1/4, whose denominator is a power of two, and are left alone.
    // Two sum to 1/6 and go on: with 3/4 of plain notes the hand lasts 11/12, and as plain eighths
    // they bring it to 1, which must equal the other hand.
    if (in_tuplets == 0 || is_power_of_two(in_tuplets.den)) continue;
    ChordGroups plain = hands[h].groups;
    for (ChordGroup& g : plain)
      for (EncodedSymbol& s : g) s = with_normalised_rhythm(s);
    if (measure_length(plain) != other) continue;
    // `plain` is a copy of the hand's groups with only rhythms changed, so it still lines up with
    // the indices.
    put_hand_back(bar, hands[h].indices, names[h], plain);
    return true;
  }
  return false;
}

}  // namespace

// Bars shorter than the page's middle length have their rhythms written plain. `pickup`, if given,
// exempts a first bar of exactly that length, which is short by right.
TupletRemoval remove_tuplets_in_short_bars(ChordGroups groups, const std::optional<Fraction>& pickup) {
  Bars bars = bars_of_groups(groups);
  groups.clear();
  const Fraction middle = middle_bar_length(bars);
  // The middles are taken before the loop, so rewriting one bar does not shift the yardstick for
  // the next.
  const std::array<std::optional<Fraction>, 2> hand_middles = {middle_hand_length(bars, "upper"),
                                                               middle_hand_length(bars, "lower")};
  TupletRemoval out;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (!(measure_length(bars[i]) < middle) || (i == 0 && pickup && measure_length(bars[0]) == *pickup)) {
      // A bar of full length can still hide a short hand, because the longer hand sets the joint
      // length.
      if (remove_tuplets_in_short_hand(bars[i], hand_middles))
        out.messages.push_back(printf_string("Removing tuplets from one hand of measure #%zu", i + 1));
      continue;
    }
    out.messages.push_back(printf_string("Removing tuplets from measure #%zu", i + 1));
    for (ChordGroup& g : bars[i])
      for (EncodedSymbol& s : g) s = with_normalised_rhythm(s);
  }
  out.groups = groups_of_bars(std::move(bars));
  return out;
}

// Each voice whose first bar is shorter than its second votes for that first length. The winner
// needs two votes and more than half of the voices with two or more bars: 2 of 3, but 3 of 4. Only
// one length can hold such a majority, so the map's order does not matter.
std::optional<Fraction> agreed_pickup(const std::vector<SymbolStream>& voices) {
  std::map<Fraction, std::size_t> openings;
  std::size_t barred = 0;
  for (const SymbolStream& voice : voices) {
    Bars bars;
    try {
      bars = bars_of_groups(chord_groups(voice));
    } catch (const std::exception&) {  // a voice whose groups cannot be read votes for nothing
      continue;
    }
    if (bars.size() < 2) continue;
    // Counted before the test on the opening, so a voice that starts with a full bar weighs
    // against a pickup.
    ++barred;
    const Fraction first = measure_length(bars[0]);
    if (first > 0 && first < measure_length(bars[1])) ++openings[first];
  }
  for (const auto& [length, count] : openings)
    if (count >= 2 && 2 * count > barred) return length;
  return std::nullopt;
}

// Moves symbols to the upper position until a lower clef appears among the first `window` groups
// of some system. From that clef on, everything keeps its position, for the rest of the voice and
// not just that system.
RespelledGroups system_shape(ChordGroups groups, bool debug) {
  const std::uint64_t window = cleanup_thresholds();
  RespelledGroups out;
  std::size_t system = 0;
  std::size_t chord = 0;
  bool kept = false;
  for (std::size_t j = 0; j < groups.size(); ++j) {
    bool newline = false;
    for (EncodedSymbol& m : groups[j]) {
      newline = newline || is_newline(m);
      if (kept) continue;
      // `chord` restarts after each newline while j runs over the whole voice, so a clef can be
      // near its system's head and still lie far into the voice.
      if (chord < window && is_clef_token(m.rhythm) && m.position == "lower") {
        kept = true;
        if (debug)
          out.lines.push_back(printf_string(
              "system_shape: lower clef %s at system %zu chord %zu (voice chord %zu) — %s", m.rhythm.c_str(), system,
              chord, j, j < window ? "the first system's, unchanged" : "MOVED: outside the voice-head window"));
        continue;
      }
      m = with_upper_position(m);
    }
    // The group holding the newline closes the system; the next group is chord 0 of the new one.
    if (newline) {
      ++system;
      chord = 0;
    } else {
      ++chord;
    }
  }
  out.groups = std::move(groups);
  return out;
}

// system_shape fills its lines only under `debug`, so without it nothing is printed.
ChordGroups system_shape_logged(ChordGroups groups, bool debug) {
  RespelledGroups shaped = system_shape(std::move(groups), debug);
  for (const std::string& line : shaped.lines) std::fprintf(stderr, "%s\n", line.c_str());
  return std::move(shaped.groups);
}

// Doubles a hand's thirty-second notes, all or none, when that makes the hand last exactly the
// meter or the other hand's length. Under a meter of 1, 3/4 plus four thirty-seconds lasts 7/8; as
// sixteenths they add 1/4 and the hand fits.
void read_thirty_seconds_as_sixteenths(Bar& bar, const std::optional<Fraction>& meter) {
  if (hands_of_measure(bar).size() != 2) return;
  const bool meter_counts = meter && meter->num > 0;
  // The upper hand goes first and the bar is read anew for each comparison, so the lower hand is
  // measured against an upper hand that may already be rewritten.
  for (const auto& [hand, other] : {std::pair<std::string, std::string>{"upper", "lower"}, {"lower", "upper"}}) {
    const HandPart part = hand_of_measure(bar, hand);
    ChordGroups rewritten = part.groups;
    bool changed = false;
    for (ChordGroup& g : rewritten) {
      for (EncodedSymbol& s : g) {
        // Matches the bare token only: dotted thirty-seconds and rests stay.
        if (s.rhythm != "note_32") continue;
        s.rhythm = "note_16";
        changed = true;
      }
    }
    if (!changed) continue;
    const Fraction before = measure_length(part.groups);
    const Fraction after = measure_length(rewritten);
    const bool fits = (meter_counts && after == *meter) || after == measure_length(hand_of_measure(bar, other).groups);
    // If the change does not lengthen the hand, it cannot have repaired a short bar, so the bar is
    // left alone.
    if (before < after && fits) put_hand_back(bar, part.indices, hand, rewritten);
  }
}

// With `meter_changes`, up to two identical notes or rests stay in a chord and further copies go.
// Without it, a chord keeps one member per pitch and position, the longest: a quarter and an
// eighth on the same note leave the quarter.
ChordGroups remove_duplicate_members(ChordGroups groups, bool meter_changes) {
  for (ChordGroup& group : groups) {
    if (group.size() < 2) continue;
    ChordGroup kept;
    if (meter_changes) {
      for (EncodedSymbol& s : group) {
        const auto twins =
            std::count_if(kept.begin(), kept.end(), [&](const EncodedSymbol& k) { return same_tokens(k, s); });
        if (is_note_or_rest(s) && twins >= 2) continue;
        kept.push_back(std::move(s));
      }
    } else {
      // Judged by the first member: a group that opens with another kind of symbol is left whole.
      if (!is_note_or_rest(group.front())) continue;
      std::map<std::string, std::size_t> slot_of_key;
      for (EncodedSymbol& s : group) {
        const std::string key = s.pitch + ' ' + s.position;
        const auto [it, fresh] = slot_of_key.emplace(key, kept.size());
        if (fresh) {
          kept.push_back(std::move(s));
          continue;
        }
        EncodedSymbol& stored = kept[it->second];
        const std::optional<Duration> was = duration_of(stored);
        const std::optional<Duration> now = duration_of(s);
        // The longer member takes over the slot of the first, so the chord's order holds. On equal
        // or unreadable durations the first one stays.
        if (was && now && was->length < now->length) stored = std::move(s);
      }
    }
    group = std::move(kept);
  }
  return groups;
}

// Drops a clef, key or time signature that repeats the one in force. Clefs are tracked separately
// for the upper position and for any other, while keys and meters have one slot for the whole
// stream.
ChordGroups remove_repeated_signatures(ChordGroups groups, bool meter_changes) {
  std::string upper_clef;
  std::string other_clef;
  std::string key;
  std::string meter;
  bool music_since_meter = false;
  // True when the member repeats its slot; otherwise the slot takes it.
  const auto repeats = [](std::string& slot, const std::string& token) {
    // Compared with the latest token only, so a change away and back keeps all three signatures.
    if (token == slot) return true;
    slot = token;
    return false;
  };
  for (ChordGroup& group : groups) {
    ChordGroup kept;
    for (EncodedSymbol& s : group) {
      const std::string& r = s.rhythm;
      if (is_clef_token(r)) {
        if (repeats(s.position == "upper" ? upper_clef : other_clef, r)) continue;
      } else if (is_key_signature_token(r)) {
        if (repeats(key, r)) continue;
      } else if (is_time_signature_token(r)) {
        // With `meter_changes`, the same time signature printed again after notes or rests is
        // kept, as it starts a new section. Directly repeated ones still go.
        if (r == meter && !(meter_changes && music_since_meter)) continue;
        meter = r;
        music_since_meter = false;
      } else if (is_note_or_rest(s)) {
        music_since_meter = true;
      }
      kept.push_back(std::move(s));
    }
    // A group may end up empty but is not removed, so the number of groups is unchanged.
    group = std::move(kept);
  }
  return groups;
}

// Clears accidentals that are really signs of the key signature read onto the first notes after
// it. Such a sign is looked for in the first group with a note after a newline or key signature.
// The carry then clears the same pitch, position and sign in the groups that follow, until a group
// has nothing cleared or a rest, newline or key signature comes.
void strip_key_block_accidentals(ChordGroups& groups, bool key_block_ink, bool debug, std::vector<std::string>& lines) {
  int fifths = 0;
  bool key_seen = false;
  bool system_head = true;
  AccidentalCarry carry;
  for (ChordGroup& group : groups) {
    for (const EncodedSymbol& s : group) {
      if (is_newline(s)) {
        carry.active = false;
        system_head = true;
      } else if (const std::optional<std::int32_t> value = key_signature_value(s)) {
        carry.active = false;
        fifths = *value;
        key_seen = true;
        system_head = true;
      }
    }
    const bool has_note =
        std::any_of(group.begin(), group.end(), [](const EncodedSymbol& s) { return is_note_token(s.rhythm); });
    // Groups without notes leave system_head set, so a clef or time signature between the key and
    // the first note does not end the search.
    if (!has_note) {
      if (std::any_of(group.begin(), group.end(), [](const EncodedSymbol& s) { return is_rest_token(s.rhythm); }))
        carry.active = false;
      continue;
    }

    bool removed = false;
    for (EncodedSymbol& note : group) {
      if (!is_note_token(note.rhythm) || note.pitch.empty() || note.pitch[0] < 'A' || note.pitch[0] > 'G') continue;
      const char step = note.pitch[0];
      // Tested before the key-block rule, since it must also work after the system head has
      // passed.
      if (carry.active && note.pitch == carry.pitch && note.position == carry.position && note.lift == carry.lift) {
        if (debug)
          lines.push_back(printf_string("accidental: carry-strip %s %s lift=%s -> _", note.pitch.c_str(),
                                        note.position.c_str(), note.lift.c_str()));
        note.lift = EMPTY;
        removed = true;
        continue;
      }
      const bool flat_sign = note.lift == "b" || note.lift == "bb";
      const bool sharp_sign = note.lift == "#" || note.lift == "##";
      // Flats reach C and F last, and sharps reach E and B last, so a key of few signs leaves
      // these steps unaltered. With fifths = -1 a flat on C is cleared; with -6 the key itself
      // flattens C and the sign stays.
      const bool key_block =
          system_head && key_seen && fifths != 0 && !key_alters_step(fifths, step) &&
          (fifths < 0 ? flat_sign && (step == 'C' || step == 'F') : sharp_sign && (step == 'E' || step == 'B'));
      if (!key_block) continue;
      // The sign window before the head found the sign's ink: it is printed there.
      if (key_block_ink && note.sign_ink == SignInk::confirmed) {
        if (debug)
          lines.push_back(printf_string("accidental: key-block-ink %s %s lift=%s fifths=%d kept", note.pitch.c_str(),
                                        note.position.c_str(), note.lift.c_str(), fifths));
        continue;
      }
      if (debug)
        lines.push_back(printf_string("accidental: key-block %s %s lift=%s fifths=%d -> _", note.pitch.c_str(),
                                      note.position.c_str(), note.lift.c_str(), fifths));
      // Must copy the sign before the next line erases it. In a chord with several such notes the
      // last one is carried.
      carry = {note.pitch, note.position, note.lift, true};
      note.lift = EMPTY;
      removed = true;
    }
    if (!removed && !system_head) carry.active = false;
    system_head = false;
  }
}

namespace {

bool bars_differ(const Bar& a, const Bar& b) {
  if (a.size() != b.size()) return true;
  // Indexing b by a's sizes is valid only after the size checks.
  for (std::size_t g = 0; g < a.size(); ++g) {
    if (a[g].size() != b[g].size()) return true;
    for (std::size_t i = 0; i < a[g].size(); ++i)
      if (!same_tokens(a[g][i], b[g][i])) return true;
  }
  return false;
}

// Per bar, whether triplets explain it: the respelling rewrote it, or (without
// the witness ladder) a rung of the measure fill makes it last the meter.
std::vector<bool> triplet_witnesses(const SymbolStream& voice, const Bars& bars, const Fraction& meter,
                                    const config::CleanupOptions& options) {
  TupletRemoval plain = remove_tuplets_in_short_bars(chord_groups(voice));
  // Taken before plain.groups is moved into the respelling, as the comparison needs both states.
  const Bars before = bars_of_groups(plain.groups);
  RespelledGroups respelled =
      respell_measures(std::move(plain.groups), meter, options.triplet_group_run, options.triplet_hand_fills, nullptr);
  const Bars after = bars_of_groups(respelled.groups);
  std::vector<bool> bits;
  // Bars can be compared by index only if the respelling kept their number; otherwise the measure
  // fill below decides, even with the ladder on.
  if (options.triplet_meter_witness_ladder && before.size() == after.size()) {
    for (std::size_t i = 0; i < before.size(); ++i) bits.push_back(bars_differ(before[i], after[i]));
    return bits;
  }
  for (const Bar& bar : bars) bits.push_back(fill_measure(bar, meter.num, meter.den, false).has_value());
  return bits;
}

}  // namespace

// Marks the bars in which some voice lasts exactly 3/2 of the meter n/d and triplets do not
// explain it. In 2/4, six plain eighths last 3/4 and are suspect; read as triplets they would last
// 1/2, so a triplet witness clears them. An empty result means that no bar is marked or that the
// voices cannot be compared.
std::vector<bool> meter_in_force_mask(const std::vector<SymbolStream>& voices, std::int64_t n, std::int64_t d,
                                      const config::CleanupOptions& options) {
  // Without the switch or a second voice no bit can be set.
  if (!options.triplet_meter_in_force || voices.size() < 2) return {};
  std::vector<Bars> bars;
  for (const SymbolStream& voice : voices) bars.push_back(bars_of_groups(chord_groups(voice)));
  const bool aligned = std::all_of(bars.begin(), bars.end(), [&](const Bars& b) { return b.size() == bars[0].size(); });
  // A meter of denominator 0 is no meter; asking Fraction for it would throw.
  if (!aligned || n <= 0 || d <= 0) return {};
  const Fraction meter(n, d);
  const Fraction three_halves = meter * Fraction(3, 2);

  std::vector<std::vector<bool>> witnesses;
  for (std::size_t v = 0; v < voices.size(); ++v)
    witnesses.push_back(triplet_witnesses(voices[v], bars[v], meter, options));

  std::vector<bool> mask(bars[0].size(), false);
  bool any = false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    for (std::size_t v = 0; v < voices.size() && !mask[i]; ++v) {
      // The witness list may have another length than the mask, as it can come from rewritten
      // bars; a bar beyond its end counts as unexplained.
      const bool explained = i < witnesses[v].size() && witnesses[v][i];
      mask[i] = measure_length(bars[v][i]) == three_halves && !explained;
    }
    any = any || mask[i];
  }
  if (!any) mask.clear();
  return mask;
}

}  // namespace kyv::music
