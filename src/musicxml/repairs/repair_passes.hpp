#pragma once
// The passes the score builder runs over a page's parts once they are made:
// volta repair, percussion placement, the chord, unison and head repairs, bar
// rests, slurs, beams, staff order and stems. Each keeps a part it cannot
// improve as it was. Each body lives in the file of its name; the rest, chord,
// unison and head repairs in chord_repairs.cpp, the bar rests and the meter of
// silent measures in bar_rests.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Repeat and ending marks agreed across parts, late voltas moved back.
void repair_voltas(std::vector<Part>& parts, bool trace);

// A repeat sign printed inside a bar splits it into two short measures in
// every part: where the two make up the bar, the second is marked implicit
// and carries the first one's number, and the bars after it count on from
// the bar, as notation programs write the halves of a bar split by a repeat.
// (A repeat written in the middle of one measure is taken by them as a
// repeat at the bar's start or end.)
void mark_bars_split_by_repeats(std::vector<Part>& parts);

// A part one measure short of the others, whose first measure is a full bar
// holding notes, where every other part opens with a pickup and its bars fit
// the others' one bar on no worse than beside them: the part rested through the
// pickup and its silent bar was lost. It gets an empty first measure, marked a
// pickup, with its opening attributes; the empty-measure fill gives it the
// pickup's rest, and its bars take the others' numbers.
void restore_silent_pickups(std::vector<Part>& parts);

// Where the parts of a page disagree in their bars: none when every part
// holds as many measures and every measure that two parts both fill reaches
// as far in each, else the record of the first disagreement,
// "part_bars: {...}" with the parts' measure counts and the first measure
// whose lengths differ (0 when only the counts do), for the page's
// decision trace.
std::optional<std::string> part_bars_record(const std::vector<Part>& parts);

// Moves the percussion parts (after the first `pitched_count`) to their staff
// places, keeping the per-part lists and groups in step, and renumbers parts.
void place_percussion_parts(Score& score, const std::vector<std::uint64_t>& pitched_keys, std::size_t pitched_count,
                            const std::vector<std::uint64_t>& percussion_keys, std::uint64_t default_key);

// A bracket group for each run of consecutive bracketed percussion parts.
std::vector<PartGroup> percussion_bracket_groups(const std::vector<std::string>& symbols,
                                                 const std::vector<std::size_t>& drum_parts);

// Rests inside chords, in the builder's order.
void split_rest_pairs(std::vector<Part>& parts);
void lead_chords_with_notes(std::vector<Part>& parts);
void split_rider_rests(std::vector<Part>& parts);

void move_unison_copies(std::vector<Part>& parts, bool enabled);

void hide_chord_copies(std::vector<Part>& parts);
void show_shared_heads(std::vector<Part>& parts, bool enabled);

void carry_meter_to_silent_measures(std::vector<Part>& parts);

void apply_bar_rests(std::vector<Part>& parts, bool debug, bool at_repeat);
void fill_empty_measures(std::vector<Part>& parts, bool debug);

// A measure one part reads shorter than the bar the parts agree on (the
// length its meter gives and some part fills, or one two parts fill that no
// meter exceeds) ends with rests up to that length, in the voice that ends
// last, so that every part's bar lasts as long and the parts keep together.
void complete_short_measures(std::vector<Part>& parts, bool debug);

void number_slurs(std::vector<Part>& parts, bool debug);

// A chord whose members stand in other voices or staves than its leader is
// written as one chord a voice and staff, all at the leader's onset, the
// other voices' chords first, each followed by a backup of its length.
void split_chords_by_voice(std::vector<Part>& parts);

// Tuplet brackets paired within each staff and voice of a measure: a run of
// time-modified notes whose lengths group into whole tuplets is bracketed by
// them; otherwise a stop with none open gets its start at the first free note
// of its run, a start left open its stop at the run's last note, and a mark
// with no second note to bracket, or on a note of no ratio, goes. Before
// that, a run short of a whole tuplet is completed with rests of its shortest
// note where its voice holds nothing for that time within the bar, or with
// rests of a half or a quarter of it that fill a gap of the voice whole or
// close the bar at its meter's length.
void pair_tuplet_marks(std::vector<Part>& parts);

// Beam marks made whole within each staff and voice of a measure: begin,
// continue ... end on notes that can carry the level, a lone mark dropped, a
// hook kept only under a joined level, chord members beamed as their first
// note.
void pair_beams(std::vector<Part>& parts);

// A rest starting where another note or rest of its staff and voice starts
// becomes a forward of its length (a chord member's rest goes); of two rests
// the later one gives way; a grace rest goes.
void drop_stacked_rests(std::vector<Part>& parts);

// Of the clefs a staff is given at one place of a measure (in <attributes>
// with no note, backup or forward between them), only the last stays: it is
// the one in force, and a notation program refuses a second clef at one
// onset. An <attributes> left empty goes.
void fold_stacked_clefs(std::vector<Part>& parts);
// A tie start with no note of its pitch starting where it ends, in its staff
// and voice, goes, as does a stop with no start before it; a start that ends
// the part's last bar and a stop at its first onset stay, for the pages
// around. A grace note keeps no tie.
void drop_unpartnered_ties(std::vector<Part>& parts);

std::vector<Part> beam_measures(std::vector<Part> parts, bool senza_printed_beams);

std::vector<Part> order_staves(std::vector<Part> parts, bool staff_order_forward);

// Per part, whether it lies under a choir's bracket.
std::vector<bool> choir_bracket_parts(const std::vector<PartGroup>& groups, const std::vector<PartSource>& sources,
                                      std::size_t part_count);
std::vector<Part> write_stems(std::vector<Part> parts, const std::vector<bool>& choir_bracket,
                              const std::vector<bool>& sung, bool keyboard_stems);

}  // namespace kyv::musicxml
