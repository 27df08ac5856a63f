#pragma once
// Step 8's head attachment: each staff takes the head records its ledger zone
// holds (and the far note of an octave printed past the zone), clumps are cut
// into single heads, pieces of implausible size are dropped, and one Note per
// head, with its staff position and stems, joins the staff's symbols.
#include <cstddef>
#include <vector>

#include "core/array.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/heads.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// One head record cut into two pieces or more.
struct ClumpCut {
  std::size_t staff = 0;  // page order, from 0
  NoteheadWithStem clump;
  std::vector<NoteheadWithStem> pieces;
};

// Appends the Notes to the staves' symbol lists and every cut to clump_log.
// A head record two staves hold becomes a Note on each.
void attach_heads(std::vector<Staff>& staves, const std::vector<NoteheadWithStem>& heads,
                  const Array2<std::uint8_t>& notehead_mask, const StaffSwitches& switches,
                  const NotesAttachmentNumbers& numbers, std::vector<ClumpCut>& clump_log);

}  // namespace kyv::staff
