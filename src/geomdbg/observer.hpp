#pragma once
// The geometry-debug observer: a process-wide hook through which a debugging
// host can watch what the staff pipeline finds on a page. The engine never
// installs one; with none installed nothing is reported and nothing changes.
#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "geometry/bounding_ellipse.hpp"
#include "geometry/rotated_box.hpp"

namespace kyv::staff {
struct Staff;
struct NoteheadWithStem;
}  // namespace kyv::staff

namespace kyv::geomdbg {

using geometry::BoundingEllipse;
using geometry::RotatedBoundingBox;

class Observer {
 public:
  virtual ~Observer() = default;

  // Step 6's staff fragments, clef blobs, stems, note heads and bar-line candidates.
  virtual void contours_found(const std::vector<RotatedBoundingBox>& staff_fragments,
                              const std::vector<RotatedBoundingBox>& clefs,
                              const std::vector<RotatedBoundingBox>& stems,
                              const std::vector<BoundingEllipse>& noteheads,
                              const std::vector<RotatedBoundingBox>& bar_lines) = 0;
  // Step 7: what each bar-line candidate touches.
  virtual void bar_candidates_sorted(const std::vector<std::int32_t>& verdicts) = 0;
  // Step 7: the free candidates and which of them fit the bar-line size band.
  virtual void bar_lines_found(const float& median_head_height, const std::vector<RotatedBoundingBox>& candidates,
                               const std::vector<std::int32_t>& size_verdicts) = 0;
  virtual void heads_with_stems_found(const std::vector<staff::NoteheadWithStem>& heads) = 0;
  virtual void physical_staffs_found(const std::vector<staff::Staff>& staffs) = 0;
  // Step 8: one call per clump of heads cut into pieces.
  virtual void clump_split_found(const std::size_t& staff_index, const staff::NoteheadWithStem& clump,
                                 const std::vector<staff::NoteheadWithStem>& pieces) = 0;
  virtual void staffs_with_notes_found(const std::vector<staff::Staff>& staffs) = 0;
  // The page's five segmentation masks: staff fragments, note heads, class 5,
  // clefs and keys, stems and rests.
  virtual void masks_found(const Array2<std::uint8_t>& staff_fragments, const Array2<std::uint8_t>& noteheads,
                           const Array2<std::uint8_t>& layer5, const Array2<std::uint8_t>& clefs_keys,
                           const Array2<std::uint8_t>& stems_rests) = 0;
  // Step 10: the token rows of a staff's first decode (rhythm, pitch, lift,
  // articulation, position), from the decoder workers, possibly at once.
  virtual void step10_tokens_found(const std::size_t& /*staff_index*/,
                                   const std::vector<std::array<std::string, 5>>& /*rows*/) {}
};

// The installed observer, null at start. Set it, if at all, before any run;
// it is read without a lock.
Observer*& observer_slot();

}  // namespace kyv::geomdbg
