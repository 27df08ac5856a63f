// Until the repair passes are built each leaves the parts as they are.

#include "musicxml/repair_passes.hpp"

namespace kyv::musicxml {

// Passes that take the parts by reference edit in place, so an empty body hands them on unchanged.
void repair_voltas(std::vector<Part>&, bool) {}
void place_percussion_parts(Score&, const std::vector<std::uint64_t>&, std::size_t, const std::vector<std::uint64_t>&,
                            std::uint64_t) {}
std::vector<PartGroup> percussion_bracket_groups(const std::vector<std::string>&, const std::vector<std::size_t>&) {
  return {};
}
void split_rest_pairs(std::vector<Part>&) {}
void lead_chords_with_notes(std::vector<Part>&) {}
void split_rider_rests(std::vector<Part>&) {}
void move_unison_copies(std::vector<Part>&, bool) {}
void hide_chord_copies(std::vector<Part>&) {}
void show_shared_heads(std::vector<Part>&, bool) {}
void carry_meter_to_silent_measures(std::vector<Part>&) {}
void apply_bar_rests(std::vector<Part>&, bool, bool) {}
void fill_empty_measures(std::vector<Part>&, bool) {}
void number_slurs(std::vector<Part>&, bool) {}
// The parts come in by value and must be returned: the caller goes on with the result, and an
// empty vector here would lose the music.
std::vector<Part> beam_measures(std::vector<Part> parts, bool) { return parts; }
std::vector<Part> order_staves(std::vector<Part> parts, bool) { return parts; }
// One false per part rather than an empty vector, so the answer can be indexed by part: a
// part_count of 3 gives three flags.
std::vector<bool> choir_bracket_parts(const std::vector<PartGroup>&, const std::vector<PartSource>&,
                                      std::size_t part_count) {
  return std::vector<bool>(part_count, false);
}
std::vector<Part> write_stems(std::vector<Part> parts, const std::vector<bool>&, const std::vector<bool>&, bool) {
  return parts;
}

}  // namespace kyv::musicxml
