#pragma once
// One part's chord groups become its measures: attributes for clefs, keys,
// time signatures and multi-measure rests, the notes and backups of every
// chord group, bar lines with repeats and voltas, and new-system marks. Each
// bar's signs are settled at its first group, before its notes are built. The
// finished measures then go through the part's closing steps: stem voices,
// voice regrouping, new-system prints, the Divisi Split and the pickup mark.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "musicxml/streams/divisi.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"
#include "musicxml/streams/stem_voices.hpp"

namespace kyv::musicxml {

// What the score builder knows of the part it asks for.
struct PartFacts {
  std::size_t index = 0;  // the part's position in the score, from 0
  StaffTrack track;       // its clef octave applies only under a plain treble clef
  bool senza = false;     // the page reads senza misura
  bool percussion = false;
  bool sole = false;  // the page's only pitched staff, or one staff of the choral bracket pair
  SungFlags sung;
  divisi::PageLedger* ledger = nullptr;  // the document's, or none on a single page
  divisi::DivisiRequest request;
};

// The attributes a change is written into: the measure's current one unless
// `force_new`, else a new one appended (with one staff line on a percussion
// part). `current` names the measure's current attributes element.
Attributes& open_attributes(Measure& measure, std::optional<std::size_t>& current, bool force_new, bool percussion);

// The measure's last bar line at the location, appended when there is none.
Barline& barline_at(Measure& measure, const std::string& location);

// The "upper" members, then all others; an empty half is left out.
std::vector<ChordGroup> split_chord_by_staff(const ChordGroup& group);

// The stem-voice rungs of a staff with these words; `pair_half` for a staff of
// a choral bracket pair.
stem_voices::StemSwitches stem_switches(const config::MusicXmlOptions& options, const SungFlags& sung, bool pair_half);

// `bar_lengths`, present with meter changes on, holds the bar length of each
// section the page's time signatures open; `staves` is 2 for a stream with a
// lower staff. Errors of the note builder and of fraction arithmetic pass
// through.
std::vector<Measure> assemble_part_measures(const GeneratorContext& context, const std::vector<ChordGroup>& groups,
                                            NoteContext& notes, const PartFacts& facts,
                                            const std::optional<std::vector<music::Fraction>>& bar_lengths,
                                            std::optional<std::int32_t> staves);

}  // namespace kyv::musicxml
