#pragma once
// Clean-up passes over one voice's chord groups that the voice clean-up
// driver runs in its fixed order, and the page's meter-in-force mask.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "music/groups.hpp"
#include "music/triplets.hpp"

namespace kyv::music {

// Tuplet values in bars shorter than the voice's middle bar length, written
// as plain values. A first bar as long as the page's `pickup` is the pickup
// as printed, short by right: its tuplets stay.
struct TupletRemoval {
  ChordGroups groups;
  std::vector<std::string> messages;  // one per rewritten bar
};
TupletRemoval remove_tuplets_in_short_bars(ChordGroups groups, const std::optional<Fraction>& pickup = std::nullopt);

// The pickup the page's voices print: the length of a first bar shorter than
// the bar after it that more than half of the voices of two bars or more
// open with, at least two of them. None when no length is so agreed.
std::optional<Fraction> agreed_pickup(const std::vector<SymbolStream>& voices);

// "lower" marks before the voice's first lower clef at a system head (within
// the thresholds' window of chords) move to the upper staff. The lines are
// traces, made only with `debug`.
RespelledGroups system_shape(ChordGroups groups, bool debug);
// system_shape, its lines written to standard error.
ChordGroups system_shape_logged(ChordGroups groups, bool debug);

// Per bar where both hands play: a hand whose "note_32" tokens read as
// "note_16" lasts the meter or the other hand, and longer than before.
void read_thirty_seconds_as_sixteenths(Bar& bar, const std::optional<Fraction>& meter);

// Notes or rests of a chord group read twice: with `meter_changes` at most two
// identical ones stay; without, one per pitch and hand, the longest.
ChordGroups remove_duplicate_members(ChordGroups groups, bool meter_changes);
// Clefs, key and time signatures that repeat the one in force. With
// `meter_changes` a time signature after music stays.
ChordGroups remove_repeated_signatures(ChordGroups groups, bool meter_changes);

// The note whose key-block sign was last removed.
struct AccidentalCarry {
  std::string pitch;
  std::string position;
  std::string lift;  // before the removal
  bool active = false;
};
// Signs that belong to the key-signature block (a flat on C or F in a flat
// key, a sharp on E or B in a sharp key, on the first note group after a
// system break or key signature) are removed, and so is the same sign on the
// same note of the same hand in the note groups right after. With
// `key_block_ink` a sign the page's ink confirms stays.
void strip_key_block_accidentals(ChordGroups& groups, bool key_block_ink, bool debug, std::vector<std::string>& lines);

// One bit per bar of the first voice, set where some voice's bar lasts 3/2 of
// the meter in values no triplet reading explains (a bar in a meter of its
// own); empty when no bit is set.
std::vector<bool> meter_in_force_mask(const std::vector<SymbolStream>& voices, std::int64_t n, std::int64_t d,
                                      const config::CleanupOptions& options);

}  // namespace kyv::music
