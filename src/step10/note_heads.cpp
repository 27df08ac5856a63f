/*
 * Copies each note of a staff into a flat Head record and sorts the records by place.
 */
#include "step10/note_heads.hpp"

#include <algorithm>

namespace kyv::step10::pitch_geometry {

std::vector<Head> collect_heads(const staff::Staff& staff) {
  std::vector<Head> heads;
  for (const staff::Note* n : staff.get_notes()) {
    Head h;
    h.x = n->head.cx;
    h.y = n->head.cy;
    h.position = n->staff_position;
    if (n->stem_direction) h.stem_direction = static_cast<std::int32_t>(*n->stem_direction);
    h.stem = n->stem_box();
    // The second stem points the other way: 0 becomes 1 and 1 becomes 0. Without a first direction
    // it stays unset.
    if (n->second_stem && h.stem_direction) h.second_stem_direction = 1 - *h.stem_direction;
    h.stem_beams = n->beam_right;
    h.second_stem_beams = n->second_beam_right;
    h.parenthesised = n->brackets;
    h.beam_side = n->beam_stem;
    heads.push_back(h);
  }
  // Heads with exactly the same x are ordered by y, top first.
  std::sort(heads.begin(), heads.end(),
            [](const Head& a, const Head& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return heads;
}

}  // namespace kyv::step10::pitch_geometry
