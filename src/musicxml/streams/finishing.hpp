#pragma once
// Steps over a part's finished measures: stem voices bar by bar, voices
// regrouped where the lane clocks lost track of a bar, and the pickup mark.

#include <cstdint>
#include <vector>

#include "music/fraction.hpp"
#include "musicxml/base/score.hpp"
#include "musicxml/streams/stem_voices.hpp"

namespace kyv::musicxml {

// The furthest point the measure's written music reaches, in divisions, 0 at
// least: backups and forwards move the position, notes that are neither chord
// members nor grace notes advance it by their duration.
std::int64_t content_length(const Measure& measure);

// True when the staff numbers of the measure's notes (chord members and grace
// notes left out, repeats merged) make three or more runs, as 1, 2, 1.
bool staves_interleave(const Measure& measure);

// A measure whose voices stand one after another instead of over each other,
// or whose voice was sent back over its own notes, is rewritten as each voice
// in turn with a backup of the voice before between them. A measure whose
// timing holds is left as it is.
void regroup_voices(Measure& measure);

// The ladder of one bar; the stem-voice ladder unless a caller brings another.
using BarLadder = bool (*)(Measure& measure, std::int64_t bar_length, const stem_voices::StemSwitches& switches);

// Each measure with its bar length in divisions to the stem-voice ladder: the
// time signature in force (the opening bar length before any), or with
// `own_bar` the measure's own reach. Bars that are not a whole number of
// divisions are passed over.
void apply_stem_voices(std::vector<Measure>& measures, std::int64_t whole_divisions,
                       const music::Fraction& opening_bar_length, const stem_voices::StemSwitches& switches,
                       bool own_bar, BarLadder ladder = stem_voices::voice_bar);

// Marks a first measure shorter than its time signature as implicit.
void mark_pickup_measure(std::vector<Measure>& measures);

}  // namespace kyv::musicxml
