#pragma once
// The system steps of voice assembly: each takes every page staff stream, the
// voice slots and the system count, repairs the staves of each system so that
// they agree on their bar lines and measures, and leaves every system whose
// shape it cannot settle as decoded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "music/bar_spans.hpp"
#include "music/system_steps_enums.hpp"
#include "music/voice_records.hpp"

namespace kyv::music {

// The first entry whose count `odd` accepts against the count that every
// other entry shares, and that shared count.
struct OddCount {
  std::size_t place = 0;
  std::size_t others = 0;
};
std::optional<OddCount> odd_count(const std::vector<std::size_t>& counts,
                                  const std::function<bool(std::size_t own, std::size_t others)>& odd);

// A staff one measure off the count its system's other staves (three or more
// in all) agree on loses a bar line or gets one back. Of two staves one
// measure apart, the one that keeps the system's bar length worse is mended
// to the other's measures.
StepResult agree_bar_lines_within_systems(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                                          std::size_t systems);

// --- Key-change bar lines ---------------------------------------------------

struct KeyChangeStaff {
  std::vector<Fraction> lengths;                           // per bar
  std::vector<std::optional<EncodedSymbol>> keys;          // per bar: a key signature before its first note or rest
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // per bar, from bar_ranges
};

struct KeyChangeRestore {
  std::size_t staff = 0;  // place among the system's staves
  std::size_t at = 0;     // stream index where the bar line goes
  EncodedSymbol key{"keySignature_0"};
  bool replaces_blank = false;
};

struct KeyChangeVote {
  KeyChangeRung rung = KeyChangeRung::agreed;
  std::vector<KeyChangeRestore> restorations;  // only when restored
};

// None when the stream's timed measures and bar ranges differ in number.
std::optional<KeyChangeStaff> read_key_change_staff(const SymbolStream& stream);
// Bars from bar 1 on that open with a key signature.
std::vector<std::size_t> key_change_bars(const KeyChangeStaff& staff);
// The rhythm token of bar 0's key signature.
std::optional<std::string> opening_key(const KeyChangeStaff& staff);
// A note with no pitch that no printed head backs.
bool is_blank_note(const EncodedSymbol& symbol);
KeyChangeVote vote_key_change(const std::vector<KeyChangeStaff>& staves,
                              const std::vector<const SymbolStream*>& streams);

// Staves that missed the bar line at a key change that the others read get
// the bar line and the key signature; with `enabled` off nothing changes.
StepResult restore_key_change_bar_lines(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                                        std::size_t systems, bool enabled);

// --- Phantom measures and doubled bar lines ----------------------------------

// Bar symbols, and one more when anything but joiners and newlines follows
// the last of them.
std::size_t written_bar_count(const SymbolStream& stream);
// The later of the one pair of plain bar lines that stand back to back.
std::optional<std::size_t> back_to_back_bar_line(const SymbolStream& stream);

struct DoubledBarLine {
  std::size_t staff = 0;  // place in the list given
  std::size_t index = 0;  // of the bar line to drop
};
std::optional<DoubledBarLine> find_doubled_bar_line(const std::vector<const SymbolStream*>& streams);

// A staff with more measures than its system's others loses its empty
// interior measures, or an opening bar of rest that the others do not print.
StepResult drop_phantom_empty_measures_within_systems(const std::vector<SymbolStream>& staves,
                                                      const std::vector<VoiceSlot>& slots, std::size_t systems);

struct BarLineDrop {
  std::size_t system = 0;
  std::size_t staff = 0;    // page staff number
  std::size_t written = 0;  // written bar count before the drop
};

struct BarLineDrops {
  std::vector<SymbolStream> streams;
  std::vector<BarLineDrop> drops;
};

// At most one bar line read twice per system is dropped.
BarLineDrops drop_back_to_back_bar_lines_within_systems(const std::vector<SymbolStream>& staves,
                                                        const std::vector<VoiceSlot>& slots, std::size_t systems);

// --- Blank notes that overfill a bar ------------------------------------------

// A bar of one staff longer than the bar every other staff of its system
// fills, all to one length, loses its blank notes (no pitch, no printed head
// behind them) where that brings it to their length: all of them, or the one
// blank note or column that alone does. A stray blank column moves every
// later note of its bar. The two hands of a braced pair's stream keep their
// own clocks, so a hand longer than the other, where the other keeps its own
// middle length, loses its blank notes so too.
StepResult drop_blank_notes_from_long_bars_within_systems(const std::vector<SymbolStream>& staves,
                                                          const std::vector<VoiceSlot>& slots, std::size_t systems);

// --- Blank measures and staves ------------------------------------------------

struct RestFill {
  std::size_t bar = 0;
  Fraction length;
  bool at_entry = false;  // before the bar's first timed note or rest instead of its bar line
  std::string position;   // given to the rests; empty keeps theirs
  bool in_chord = false;  // one rest chorded to the bar's first timed note or rest
};

// The fills, in rising bar order, written into a copy of the stream; none
// when any of them cannot be spelled or placed.
std::optional<SymbolStream> insert_bar_rests(const SymbolStream& stream, const std::vector<RestFill>& fills);

StepResult fill_blank_measures_within_systems(const std::vector<SymbolStream>& staves,
                                              const std::vector<VoiceSlot>& slots, std::size_t systems);
StepResult fill_blank_staffs_within_systems(const std::vector<SymbolStream>& staves,
                                            const std::vector<VoiceSlot>& slots, std::size_t systems,
                                            const std::vector<bool>& grand);

// --- Cross-staff halves ---------------------------------------------------------

struct RunNote {
  Fraction duration;
  std::int32_t step = 0;  // diatonic, C0 = 0

  friend bool operator==(const RunNote&, const RunNote&) = default;
};

// The pitched notes of positive length that are not later chord members.
std::vector<RunNote> run_notes(std::span<const EncodedSymbol> symbols);

// The fill that puts B's bar as the second half of a run whose first half
// stands in A's bar of the same index.
std::optional<RestFill> second_half_of_run(const SymbolStream& b, const BarSpan& b_span, const Fraction& b_length,
                                           const SymbolStream& a, const BarSpan& a_span, const Fraction& a_length,
                                           std::size_t bar, const std::optional<Fraction>& system_length);

StepResult place_orphaned_cross_staff_halves(const std::vector<SymbolStream>& staves,
                                             const std::vector<VoiceSlot>& slots, std::size_t systems);

}  // namespace kyv::music
