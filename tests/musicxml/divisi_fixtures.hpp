#pragma once
// Measures written as text for the Divisi Split's tests. A bar is columns
// separated by blanks, the notes of a column joined by '+'; a note is
// STEP[#]OCTAVE:DURATION with an optional stem 'u' or 'd' after it, a rest
// "r:DURATION". Each column starts where the one before it ended by its
// first note; a second staff follows a backup to the bar's start.

#include <string>
#include <vector>

#include "musicxml/streams/divisi.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml::testing {

std::vector<MeasureElement> bar_elements(const std::string& upper, const std::string& lower = "");
Measure bar(const std::string& upper, const std::string& lower = "");

// "C5 A4 | E4" style reading of a written measure: each voice's notes in
// order, "voice: pitches", rests as "r", chord members joined by '+'.
std::string voices_text(const Measure& measure);

// The counts of one staff of these bars.
divisi::TextureCounts counts_of(const std::vector<std::string>& bars);

}  // namespace kyv::musicxml::testing
