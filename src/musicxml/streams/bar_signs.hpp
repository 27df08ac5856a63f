#pragma once
// The signs of one bar, settled before its notes are built: every pitched head
// of the bar is gathered, decide_bar_signs settles what each sounds and
// prints, printed signs are optionally thinned to those that change what is in
// force, and two tables are left in the note context: the settled sign of
// every head, and what every place ended the bar on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/streams/accidentals.hpp"
#include "musicxml/base/records.hpp"

namespace kyv::musicxml {

using BarEndAlters = std::map<NoteContext::Place, std::int32_t>;

// The pitched heads from group `start` to the bar's end (a bar line or repeat
// sign after the first group). `previous_bar`, when given, lets a head that
// ends a tie carry what its place ended the bar before on.
std::vector<SignNote> collect_sign_notes(const std::vector<ChordGroup>& groups, std::size_t start,
                                         std::optional<std::int32_t> key, const BarEndAlters* previous_bar);

// "3:F4/1#c=1@0" per head: column, step, octave, staff, lift, sign ink
// (c confirmed, a absent, n otherwise), sounding alteration, key.
std::string sign_trace_text(const std::vector<SignNote>& notes, const std::vector<SignDecision>& decisions);

// A copy of the decisions in which a settled sign prints its accidental only
// where it changes what is in force at its place (the bar's earlier head
// there, else the key), or as a cautionary sign on the place's first head
// after a bar that ended it otherwise. What sounds is never touched.
std::vector<SignDecision> print_signs_once(const std::vector<SignNote>& notes, std::vector<SignDecision> decisions,
                                           const BarEndAlters& previous_bar);

// The analysis of the bar that opens at group `start`: replaces the context's
// sign_decisions and bar_end_alters, and traces on request.
void settle_bar_signs(const GeneratorContext& options, const std::vector<ChordGroup>& groups, std::size_t start,
                      NoteContext& context, std::size_t part_index, int measure);

}  // namespace kyv::musicxml
