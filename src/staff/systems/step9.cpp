/*
 * Turns the two masks into connector boxes, groups the staves by them, and then lets the bar line
 * and bracket readers work on the finished systems in place.
 */
#include "staff/systems/step9.hpp"

#include "staff/barlines/editorial_brackets.hpp"
#include "staff/barlines/printed_barlines.hpp"
#include "staff/connectors/connector_boxes.hpp"
#include "staff/systems/systems.hpp"

namespace kyv::staff {

SystemsFound group_staffs_into_systems(const std::vector<Staff>& staffs, const Array2<std::uint8_t>& layer5,
                                       const Array2<std::uint8_t>& staff_fragments,
                                       const std::vector<RotatedBoundingBox>& bar_lines,
                                       const Array3<std::uint8_t>* page, const StaffSwitches& switches,
                                       const std::vector<RotatedBoundingBox>& stem_bar_lines) {
  SystemsFound found;
  const Array2<std::uint8_t> strokes = connector_strokes(layer5, staff_fragments);
  // The boxes come from the joined strokes, but the cut is given the strokes as they were before
  // joining.
  const std::vector<RotatedBoundingBox> boxes = cut_bridged_connectors(
      connector_mask_boxes(join_connector_strokes(strokes)), strokes, staffs, switches.connector_tall_frame);
  // With braces_debug off the null pointer keeps decision records from being collected;
  // pair_reading is requested either way.
  found.systems = fuse_pairs(staffs, boxes, page, switches, switches.braces_debug ? &found.decisions : nullptr,
                             &found.pair_reading, &found.connector_captures);
  if (switches.read_printed_barlines) read_printed_barlines(found.systems, bar_lines, switches, page, stem_bar_lines);
  find_editorial_brackets(found.systems, bar_lines, page, switches);
  return found;
}

}  // namespace kyv::staff
