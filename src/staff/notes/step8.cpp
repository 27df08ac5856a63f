/*
 * Builds the Notes of each staff in a fixed order. Heads recovered from the page join the Step 7
 * heads, the combined list is attached to copies of the fact's staves, and the staves then pass
 * through beam reading and, when switched on, bracket reading. Without a page only the attachment
 * runs.
 */
#include "staff/notes/step8.hpp"

#include <stdexcept>

#include "staff/notes/head_parens.hpp"
#include "staff/notes/residual_heads.hpp"
#include "staff/notes/stem_beams.hpp"

namespace kyv::staff {

NotesAttachmentFact notes_attachment_fact() {
  NotesAttachmentFact fact;
  fact.attach_numbers = step8_attach_notes_thresholds();
  fact.residual_numbers = step8_residual_heads_thresholds();
  fact.beam_numbers = step8_beams_thresholds();
  fact.head_thicken_px = staff_detection_consts().head_thicken_px;
  fact.paren_numbers = step8_parens_thresholds();
  return fact;
}

NotesAttached staffs_with_notes_from_physical(const NotesAttachmentFact& fact) {
  if (!fact.masks.noteheads) throw std::invalid_argument("Step 8 needs the page's note-head mask.");
  const Array2<std::uint8_t>& noteheads = *fact.masks.noteheads;
  NotesAttached out;
  out.staffs = fact.staffs;
  out.contours = fact.contours;
  std::vector<NoteheadWithStem> heads = fact.noteheads;

  // Recovery has to come before attachment: the recovered heads are matched with the same stem
  // boxes and enter attach_heads in one list with the others.
  if (fact.page) {
    ResidualHeads residual = recover_unmasked_heads(
        *fact.page, noteheads, {fact.masks.layer5, fact.masks.stems_rests, fact.masks.clefs_keys}, out.staffs,
        out.contours.noteheads, fact.switches.residual_heads_debug, fact.residual_numbers);
    out.log_lines = std::move(residual.trace_lines);
    if (!residual.heads.empty()) {
      for (NoteheadWithStem& h : combine_noteheads_with_stems(residual.heads, out.contours.stems, fact.head_thicken_px))
        heads.push_back(std::move(h));
    }
    // Moved only after the stem matching above has read the list. An empty result still replaces
    // whatever the fact's contours held here.
    out.contours.residual_heads = std::move(residual.heads);
  }

  attach_heads(out.staffs, heads, noteheads, fact.switches, fact.attach_numbers, out.clump_splits);

  if (fact.page) {
    out.staffs = read_beams(std::move(out.staffs), *fact.page, fact.beam_numbers, fact.switches);
    if (fact.switches.head_parens) out.staffs = read_head_parens(std::move(out.staffs), *fact.page, fact.paren_numbers);
  }
  return out;
}

}  // namespace kyv::staff
