#pragma once
// The facts that answer the role ladder's questions: one CropFacts per staff
// crop and one LineFacts per page line, from the page's geometry, its chord
// rows, its sung slots and the text vocabulary. run_role_ladder computes
// them twice per page, before and after its label repairs.
//
// The neighbour and speaker tests compare every crop with every other crop
// of the page, on plain vectors: quadratic in the crops of a page, which
// stay in the low hundreds.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/run_options.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/roles/role.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// The switches of the role ladder and the facts, read once per page.
struct RoleSwitches {
  bool sung_slot_two_staves = false;
  bool footer_rows = true;
  bool hyphen_not_dynamic = true;
  bool label_noise_cut = true;
  bool label_edge_cut = true;
  bool no_chord = true;
};
RoleSwitches role_switches(const config::PageTextOptions& options);

// One per crop, in crop order. `blocked`: the crop's chord mark is set or it
// came in as a chord; `syllable`: is_syllable_text of its text.
struct CropNeighbour {
  std::uint64_t staff = 0;
  double x = 0.0;
  double y = 0.0;
  std::string_view text;
  bool blocked = false;
  bool syllable = false;
};
std::vector<CropNeighbour> crop_neighbours(const std::vector<StaffToken>& crops,
                                           const std::vector<std::uint8_t>& chord_marks);

// Among the syllables of crop i's staff within its lyric reach and on its
// row, one left of it and one at or right of it.
bool syllables_on_both_sides(const std::vector<CropNeighbour>& neighbours, std::size_t i, const PageShape& shape);
// A syllable of crop i's staff within its lyric reach, on any row.
bool syllable_beside(const std::vector<CropNeighbour>& neighbours, std::size_t i, const PageShape& shape);

// One flag per crop: a candidate whose whole text is a speaker's name and
// colon, with a sung entry to its right on its staff. None without staves.
std::vector<std::uint8_t> speaker_label_facts(const std::vector<StaffToken>& crops,
                                              const std::vector<std::uint8_t>& candidates,
                                              const std::vector<StaffGeom>& staffs);

std::vector<CropFacts> crop_facts(const std::vector<StaffToken>& crops, const std::vector<std::uint8_t>& chord_marks,
                                  const PageShape& shape, const std::optional<std::vector<bool>>& slot_flags,
                                  const RoleSwitches& switches);

// `page_width` goes to the header contest, which sees the lines with the
// roles the ladder gives those whose chord-row or tempo fact holds.
std::vector<LineFacts> line_facts(const std::vector<OtherLine>& lines, const std::vector<std::uint8_t>& chord_marks,
                                  const PageShape& shape, double page_width, const RoleSwitches& switches,
                                  const RoleLadder& ladder = role_ladder_table());

// Gives the role speaker-label to every lyric crop whose speaker fact holds,
// every lyric crop a candidate; other crops are not touched.
void mark_speaker_labels(std::vector<StaffToken>& crops, const PageShape& shape);

// Whether the line stands above the first staff by more than half its unit;
// false without staves.
bool above_first_staff(const OtherLine& line, const PageShape& shape);

}  // namespace kyv::pipeline::page_text
