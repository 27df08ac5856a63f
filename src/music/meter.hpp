#pragma once
// The meter of a page: bar lengths, the typical bar of each time-signature
// section, the meter such a length stands for, and whether a page reads as
// senza misura (unmetered). Step 10 asks these of the streams it holds, and
// the MusicXML writer of the streams it is handed.
//
// A section is the bars between two time signatures of one stream: section 0
// the bars before the first, section k the bars after the k-th. Only bars
// longer than 0 are recorded. Lengths are in whole notes.

#include <cstdint>
#include <optional>
#include <vector>

#include "music/fraction.hpp"
#include "music/groups.hpp"
#include "music/symbol.hpp"

namespace kyv::music {

// The stream's time positions: a "chord" token joins the next symbol to the
// group before it; control tokens are dropped. Unlike chord_groups
// (groups.hpp), which keeps control tokens and, after a leading "chord",
// joins the first two symbols.
ChordGroups time_positions(const SymbolStream& stream);

// The shortest length of a group's notes and rests; 0 when none has one.
// Unlike group_length (groups.hpp), a length of 0 (a grace note) counts.
Fraction shortest_member_length(const ChordGroup& group);

// Each staff stream, or its two voices when it carries "upper" and "lower"
// notes, as separate streams.
std::vector<SymbolStream> voice_streams(const std::vector<SymbolStream>& staves);

// The sections of a stream's time positions, each its bar lengths in order;
// always at least section 0.
std::vector<std::vector<Fraction>> bar_lengths(const ChordGroups& groups);

// The median of all the lengths pooled (the mean of the two middle ones for an
// even count); 1/1 when there are none.
Fraction median_length(const std::vector<std::vector<Fraction>>& lists);

// One median per section after the first; a section without bars repeats the
// value before it, the fallback for the second section. Empty below two
// sections.
std::vector<Fraction> section_medians(const std::vector<std::vector<Fraction>>& sections, const Fraction& fallback);

// The section medians of two or more streams pooled section by section; none
// when the streams' section counts differ or they have no time signature.
std::optional<std::vector<Fraction>> section_bar_medians(const std::vector<SymbolStream>& streams);

// section_bar_medians of the voices split into their lines.
std::optional<std::vector<Fraction>> page_section_medians(const std::vector<SymbolStream>& voices);

// The usual beat count of the unit nearest to `beats` (the smaller on a tie):
// unit 2: 2, 3, 4; unit 4: 2 to 6; units 8 and 16: 3, 6, 9, 12. Other units,
// and counts already usual, stay.
std::int64_t snap_beats(std::int64_t beats, std::int64_t unit);

// The whole number of units nearest a length (an exact half down), held
// within 64 bits.
std::int64_t units_in_length(const Fraction& length, std::int64_t unit);

// The meter, as the bar length beats/unit, that a measured bar length
// stands for: the whole units nearest the bar's (at least 1 when below 2),
// snapped.
// A unit that is not positive is a misread and counts as a quarter; nothing
// decoded makes this throw.
Fraction meter_of_length(std::int64_t length_num, std::int64_t length_den, std::int64_t unit);

// True when neither the commonest bar length nor the bars fitting their
// section's meter make up half of the page's bars; never below the
// "senza" threshold's number of bars. One stream per decoded staff.
bool reads_senza_misura(const std::vector<SymbolStream>& staves);

}  // namespace kyv::music
