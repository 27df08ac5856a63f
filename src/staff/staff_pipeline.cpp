/*
 * Takes one page through Steps 6 to 9 in a fixed order, each step fed by what the earlier ones
 * left in `out` or in their own result records. The contour lists travel by moves: into Step 7's
 * input and back, then into Step 8's, whose own lists take their place. Step 7's record has to
 * outlive its step, because Step 9 still reads its bar lines and stem bar lines. After Steps 6, 7
 * and 8 the observer slot is asked again and skipped when null.
 */
#include "staff/staff_pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "geomdbg/observer.hpp"
#include "staff/base/domain.hpp"
#include "staff/notes/step8.hpp"
#include "staff/step7.hpp"
#include "staff/systems/step9.hpp"

namespace kyv::staff {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
}

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

// The null test comes before the size test and all[0] is the first mask visited, so a missing mask
// is reported before anything is read through it.
void require_masks(const PageMasks& m) {
  const Array2<std::uint8_t>* all[] = {m.staff_fragments, m.noteheads, m.layer5, m.clefs_keys, m.stems_rests};
  for (const auto* mask : all) {
    if (!mask) throw std::invalid_argument("The staff pipeline needs all five segmentation masks of the page.");
    if (mask->rows != all[0]->rows || mask->cols != all[0]->cols)
      throw std::invalid_argument("The staff pipeline needs the five segmentation masks of one size.");
  }
}

}  // namespace

StaffPage detect_page_staffs(const PageMasks& masks, const Array3<std::uint8_t>* page, ClefContourMinSize clef_min,
                             const StaffSwitches& switches) {
  require_masks(masks);
  StaffPage out;

  Clock::time_point t = Clock::now();
  out.contours = contours_from_masks(ContoursFact{masks, clef_min, ContourFilterNumbers::product()});
  if (geomdbg::Observer* o = geomdbg::observer_slot())
    o->contours_found(out.contours.staff_fragments, out.contours.clefs, out.contours.stems, out.contours.noteheads,
                      out.contours.bar_lines);
  out.step6_ns = since(t);

  t = Clock::now();
  StaffDetectionFact detection;
  detection.contours = std::move(out.contours);  // lent to Step 7, which only reads them
  detection.staff_mask = masks.staff_fragments;
  detection.page = page;
  detection.switches = switches;
  detection.numbers = staff_detection_consts();
  PhysicalStaffs step7 = physical_staffs_from_contours(detection);
  // Taken back at once: until this line out.contours is moved-from, and Step 8 needs the lists
  // next.
  out.contours = std::move(detection.contours);
  print_lines(step7.log_lines);
  if (geomdbg::Observer* o = geomdbg::observer_slot()) {
    o->heads_with_stems_found(step7.heads);
    o->bar_candidates_sorted(step7.bar_verdicts);
    o->bar_lines_found(step7.median_head_height, step7.bar_candidates, step7.bar_size_verdicts);
    o->physical_staffs_found(step7.staffs);
  }
  out.physical_staffs = std::move(step7.staffs);
  out.eights = std::move(step7.eights);
  // The time of a step includes its trace printing and observer calls, since the clock is read
  // after them.
  out.step7_ns = since(t);

  t = Clock::now();
  NotesAttachmentFact attachment = notes_attachment_fact();
  // Copied, while the heads and contours below are moved, because the page also returns the staves
  // as they were before notes.
  attachment.staffs = out.physical_staffs;
  attachment.noteheads = std::move(step7.heads);
  attachment.contours = std::move(out.contours);  // replaced by Step 8's below
  attachment.masks = masks;
  attachment.page = page;
  attachment.switches = switches;
  NotesAttached step8 = staffs_with_notes_from_physical(attachment);
  print_lines(step8.log_lines);
  out.staffs = std::move(step8.staffs);
  out.contours = std::move(step8.contours);
  if (geomdbg::Observer* o = geomdbg::observer_slot()) {
    for (const ClumpCut& cut : step8.clump_splits) o->clump_split_found(cut.staff, cut.clump, cut.pieces);
    o->staffs_with_notes_found(out.staffs);
  }
  out.step8_ns = since(t);

  t = Clock::now();
  // Both masks can be dereferenced here because require_masks has rejected null ones. The step7
  // lists must still be whole, so its bar lines are moved into the page only further down.
  SystemsFound step9 = group_staffs_into_systems(out.staffs, *masks.layer5, *masks.staff_fragments, step7.bar_lines,
                                                 page, switches, step7.stem_bar_lines);
  out.systems = std::move(step9.systems);
  out.decisions = std::move(step9.decisions);
  out.pair_reading = std::move(step9.pair_reading);
  out.connector_captures = std::move(step9.connector_captures);
  out.step9_ns = since(t);

  out.fragments = std::move(step7.fragments);
  // A copy, so the clefs also stay in the contour lists, which by now are the ones Step 8
  // returned.
  out.clefs = out.contours.clefs;
  out.bar_lines = std::move(step7.bar_lines);
  return out;
}

}  // namespace kyv::staff
