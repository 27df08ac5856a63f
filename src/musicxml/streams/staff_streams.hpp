#pragma once
// One decoded stream becomes one part: it is cut into chord groups, runs of
// two-hand chords whose hands keep different clocks are written hand after
// hand, tuplet brackets are marked, the part's divisions and bar lengths are
// measured, the measures are assembled, and the first measure receives an
// inferred (hidden) or senza-misura time signature.

#include <cstdint>
#include <optional>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "musicxml/streams/measures.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

struct PartTiming {
  std::int64_t divisions = 4;                    // per whole note: a multiple of 4 that holds every length whole
  music::Fraction bar_length{1};                 // the part's median bar, in wholes
  std::vector<music::Fraction> section_lengths;  // per time-signature section after the first
};

// With `on`, each run of consecutive two-hand groups is replaced by
// hands_in_sequence of it, or else hands_by_own_clocks of it, when that is not
// empty.
std::vector<ChordGroup> apply_hand_clocks(std::vector<ChordGroup> groups, bool on);
// Appends the pending run, rewritten or as it stands, and empties it.
void flush_hand_run(std::vector<ChordGroup>& out, std::vector<ChordGroup>& run);
// The upper hand's chords, then the lower hand's, when exactly one hand is in
// tuplets, both last as long and the interleaved columns disagree with a
// hand's own clock; empty otherwise.
std::vector<ChordGroup> hands_in_sequence(const std::vector<ChordGroup>& run);
// The run with each column's advance taken from the hands' own clocks, when
// both hands last as long, the interleaved columns disagree with a hand's own
// clock and the own clocks keep the columns: a column of both hands starts at
// one time in each, each column after the one before, and a column past the
// first holds both. Empty otherwise.
std::vector<ChordGroup> hands_by_own_clocks(const std::vector<ChordGroup>& run);

// Brackets over each run of tuplet groups, as many groups each as the
// tuplet's actual notes.
std::vector<ChordGroup> mark_tuplets(std::vector<ChordGroup> groups);

PartTiming part_timing(const std::vector<ChordGroup>& groups);
PartTiming part_timing_single(const std::vector<ChordGroup>& groups);

// `page_section_lengths` are the page-wide section bar lengths, used when
// they match the part's own sections; `beat_type` that of the page's first
// printed time signature.
Part build_part_from_stream(const GeneratorContext& context, const music::SymbolStream& stream, const PartFacts& facts,
                            const std::optional<std::vector<music::Fraction>>& page_section_lengths,
                            std::optional<std::int64_t> beat_type);

}  // namespace kyv::musicxml
