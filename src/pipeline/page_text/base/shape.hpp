#pragma once
// The page's staves as page text sees them: one StaffGeom per staff, sorted
// by top ("page staff i" is entry i of `staffs`), with the page's system
// structure beside them. Built once per page after staff detection; only the
// Substep 11.2 entry writes `sung` and `entry_xs` afterwards.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::staff {
struct Staff;
struct MultiStaff;
}  // namespace kyv::staff

namespace kyv::pipeline {
struct InkMap;
}  // namespace kyv::pipeline

namespace kyv::pipeline::page_text {

// The record the underlay and the direction writers share through a shape;
// defined by those writers, never by the shape's builders.
struct ShapeAux;

// A decoded note head, page pixels.
struct HeadPosition {
  double x = 0.0, y = 0.0;
  bool operator==(const HeadPosition&) const = default;
};

// Per voice, per pitched-system ordinal (the systems holding a five-line
// staff, from 0), the top y in page px of the staff carrying the voice.
using VoiceMap = std::vector<std::vector<std::optional<double>>>;
// Per one-line staff in page order, its unpitched slot.
using UnpitchedSlotMap = std::vector<std::optional<std::size_t>>;

// The pointers never own: the prepared page outlives its shape.
struct PageShape {
  std::vector<StaffGeom> staffs;                             // sorted by top, stably
  const std::vector<staff::Staff>* staff_records = nullptr;  // as detected, not sorted
  std::vector<std::uint8_t> staff_kinds;                     // per page staff: 1 one-line
  std::vector<std::vector<double>> bar_xs;                   // per page staff
  std::vector<std::uint64_t> staffs_per_system;              // staff records per system
  std::vector<std::uint64_t> page_staffs_per_system;         // a ten-line staff counted twice
  std::vector<std::uint8_t> sung;                            // per page staff; set by the entry
  std::vector<std::optional<double>> entry_xs;               // per page staff; set by the entry
  std::vector<std::uint8_t> bracketed;                       // per page staff: 1 under a bracket
  // The page run's voice map (the parts' staff tops) and unpitched slots;
  // the whole page's writers get them, a fragment's do not.
  std::optional<VoiceMap> voice_map;
  std::optional<UnpitchedSlotMap> unpitched_slots;
  const std::vector<staff::MultiStaff>* systems = nullptr;
  const ShapeAux* aux = nullptr;
  const std::vector<HeadPosition>* head_positions = nullptr;  // set once the staves are decoded
  InkMap* ink = nullptr;                                      // set by the page run

  PageShape() = default;
  explicit PageShape(std::vector<StaffGeom>&& staff_geoms);
  explicit PageShape(std::span<const StaffGeom> staff_geoms);
};

// The staff's extents and unit from its samples (the double-precision line
// positions when a sample has them); the record's own extents when no sample
// has a line, and its own unit when it has no samples.
StaffGeom staff_geom(const staff::Staff& staff);

// The shape of a page's staff list and system list; aux is stored as given.
PageShape make_page_shape(const std::vector<staff::Staff>& staffs, const std::vector<staff::MultiStaff>& systems,
                          const ShapeAux* aux);

// The page staff whose top is nearest `staff`'s (the first of equals), when
// it lies within max(1, that staff's unit) px; none otherwise.
std::optional<std::size_t> match_page_staff(const std::vector<StaffGeom>& page_staffs, const StaffGeom& staff);

// The system that holds page staff `page_staff`, by page_staffs_per_system.
std::optional<std::size_t> system_of(const PageShape& shape, std::size_t page_staff);
std::optional<StaffGeom> staff_at(const PageShape& shape, std::size_t index);
// Whether that entry is non-zero; false past the end of the list.
bool sung_at(const PageShape& shape, std::size_t page_staff);
bool bracketed_at(const PageShape& shape, std::size_t page_staff);

// A part of a staff that a detector step marked as holding no text.
struct MarkedRegion {
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
};

// The staff's marked region: the band under its clef where an octave eight is
// printed, which the detector would otherwise read as a figure under the staff.
std::optional<MarkedRegion> marked_region(const staff::Staff& staff);

// The mode value that marks a staff against role captions.
inline constexpr std::int32_t kNoRoleMode = 2;
// kNoRoleMode for a staff of a braced group read as separate staves (a
// keyboard's hands: a name over it is an instrument cue, not a character),
// 0 for any other staff.
std::int32_t staff_mode(const staff::Staff& staff);
// Per detected staff (systems in order, staves in order): 1 when its mode
// value is kNoRoleMode.
std::vector<std::uint8_t> no_role_marks(const std::vector<staff::MultiStaff>& systems);
// Per detected staff in the same order: 1 for a braced pair read as one staff
// of ten lines.
std::vector<std::uint8_t> ten_line_flags(const std::vector<staff::MultiStaff>& systems);

// The box's centre x lies in [x0, x1] and its rows overlap [y0, y1].
bool box_in_region(const MarkedRegion& region, double left, double top, double right, double bottom);
// Whether the box lies in the marked region of some staff record; false for null.
bool box_in_staff_region(const std::vector<staff::Staff>* staff_records, double left, double top, double right,
                         double bottom);

// Per page staff, the bar xs of the system that reaches it: the first staff
// of a system whose bar lines were read gives the system's xs.
std::vector<std::vector<double>> bar_xs_by_staff(const std::vector<StaffGeom>& page_staffs,
                                                 const std::vector<staff::MultiStaff>& systems);

}  // namespace kyv::pipeline::page_text
