#pragma once
// The voice steps of voice assembly that compare the voices of a page: the
// page's bar length, the repair of measures against the voices' vote, and the
// overfull bars settled by their onsets.

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "music/voice_records.hpp"

namespace kyv::music {

// --- Page bar length ---------------------------------------------------------

// A measure's plain length in one line that equals its triplet reading in
// another, voted over the measures.
std::optional<Fraction> triplet_bar_length(const std::vector<SymbolStream>& voices);
// Adds the line's median measure length (the upper middle of its positive
// lengths) to the counts.
void count_median_bar_length(std::map<Fraction, std::size_t>& counts, const SymbolStream& line);
std::optional<Fraction> page_bar_length(const std::vector<SymbolStream>& voices, const std::optional<Fraction>& first);

struct PageBarLength {
  std::optional<Fraction> bar_length;
  bool senza_misura = false;
};
PageBarLength page_bar_length_and_senza(const std::vector<SymbolStream>& voices, bool meter_changes,
                                        const MeterRules& rules);

// --- Shared by the two repairs -----------------------------------------------

// Timed measures of each piece between "newline" symbols; every newline
// closes a piece, even an empty one.
std::vector<std::size_t> bars_per_system(const SymbolStream& stream);

// Per voice, the measure count of each segment and where it starts: one
// segment when every voice has as many measures, else one per system. None
// when the voices' segments disagree in number, voice 0 has none, or a
// voice's counts do not add up to `measure_counts`.
struct VoiceSegments {
  std::vector<std::vector<std::size_t>> counts;
  std::vector<std::vector<std::size_t>> starts;
};
std::optional<VoiceSegments> voice_segments(const std::vector<SymbolStream>& voices,
                                            const std::vector<std::size_t>& measure_counts);

// Whether two streams carry the same five tokens symbol by symbol.
bool same_stream_tokens(const SymbolStream& a, const SymbolStream& b);

// One meter per time-signature section of voice 0, from the median measure
// length of each section over all lines; empty when the page has none. A
// section whose time signature names no beat unit above 0 has no meter.
using SectionMeters = std::vector<std::optional<Fraction>>;
SectionMeters agreed_section_meters(const std::vector<SymbolStream>& voices, const MeterRules& rules);
SectionMeters section_meters(const std::optional<std::vector<Fraction>>& medians, const SymbolStream& voice0,
                             const MeterRules& rules);
// Per timed measure of voice 0: the meter of the section in force there.
std::vector<std::optional<Fraction>> fallback_lengths(const SymbolStream& voice0, const SectionMeters& meters);

// --- Voice repairs against each other ----------------------------------------

// Rests that outlast their measure are cut and measure durations fitted to
// the length the voices vote for, or to the section's meter without a
// majority. `meters` stands for agreed_section_meters of the voices.
StepResult repair_voices_against_each_other(std::vector<SymbolStream> voices, bool unison_one_dot,
                                            const SectionMeters& meters);

// --- Overfull bars by onset ----------------------------------------------------

struct BarColumn {
  Fraction onset;
  Fraction advance;                  // shortest positive member duration; 0 when none
  std::vector<std::size_t> members;  // indices within the measure
  std::vector<Fraction> durations;   // per member; 0 when unreadable
  std::vector<bool> is_note;         // per member

  friend bool operator==(const BarColumn&, const BarColumn&) = default;
};

std::vector<BarColumn> bar_columns(const SymbolStream& measure);

// A measure longer than its column loses the excess at the one onset column
// whose shortened value another voice sounds there.
StepResult settle_overfull_bars_by_onset(std::vector<SymbolStream> voices, const SectionMeters& meters);

}  // namespace kyv::music
