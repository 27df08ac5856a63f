#pragma once
// Step 8: the note heads of Step 7 (and the hollow ones the note-head mask
// missed) attached to their staves as Notes, with beam counts at their stems
// and the round brackets round them read from the page.
#include <string>
#include <vector>

#include "core/array.hpp"
#include "staff/base/contours.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/head_attachment.hpp"
#include "staff/notes/heads.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

struct NotesAttachmentFact {
  std::vector<Staff> staffs;                // Step 7's staves
  std::vector<NoteheadWithStem> noteheads;  // Step 7's head records
  ContourLists contours;                    // Step 6's box lists
  PageMasks masks;
  const Array3<std::uint8_t>* page = nullptr;  // may be null: the passes that read the page are skipped
  StaffSwitches switches;
  NotesAttachmentNumbers attach_numbers;
  ResidualHeadsNumbers residual_numbers;
  BeamNumbers beam_numbers;
  float head_thicken_px = 0.0f;
  ParenNumbers paren_numbers;
};

struct NotesAttached {
  std::vector<Staff> staffs;
  ContourLists contours;  // the fact's, with the recovered heads in residual_heads
  std::vector<ClumpCut> clump_splits;
  std::vector<std::string> log_lines;
};

// The fact's numbers read from the staff domain document, every other field empty.
NotesAttachmentFact notes_attachment_fact();

// Throws std::invalid_argument without a note-head mask.
NotesAttached staffs_with_notes_from_physical(const NotesAttachmentFact& fact);

}  // namespace kyv::staff
