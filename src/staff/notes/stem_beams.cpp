/*
 * Turns stem geometry into beam counts on every Note. The stem table feeds the reading of
 * neighbouring pairs, whose counts are gathered per note, and the flank probe gets those counts
 * before anything is written back.
 */
#include "staff/notes/stem_beams.hpp"

#include <map>

#include "staff/notes/flank_probe.hpp"
#include "staff/notes/stem_tips.hpp"

namespace kyv::staff {

std::vector<Staff> read_beams(std::vector<Staff> staves, const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                              const StaffSwitches& switches) {
  // The empty probe map makes this first reading use the notes' own stem boxes.
  const std::vector<StemEntry> table = stem_table(staves, {});
  const auto pairs = read_pair_beams(table, staves, page, numbers, switches);
  BeamCounts counts = beam_counts_by_note(table, pairs, staves, {});
  std::map<NoteRef, std::int32_t> stem_sides;
  if (switches.beam_ink_stem) stem_sides = add_flank_probe_counts(staves, table, page, numbers, switches, counts);

  for (std::size_t s = 0; s < staves.size(); ++s) {
    std::vector<Note*> notes = staves[s].get_notes();
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const NoteRef ref{s, k};
      Note& note = *notes[k];
      // Clearing first leaves a note without an entry empty, which differs from 0, the count of a
      // pair read without beams.
      note.beam_right.reset();
      note.second_beam_right.reset();
      note.beam_stem.reset();
      if (auto c = counts.first.find(ref); c != counts.first.end()) note.beam_right = c->second;
      if (auto c = counts.second.find(ref); c != counts.second.end()) note.second_beam_right = c->second;
      if (auto c = stem_sides.find(ref); c != stem_sides.end()) note.beam_stem = c->second;
    }
  }
  return staves;
}

}  // namespace kyv::staff
