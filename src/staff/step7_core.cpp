/*
 * Finds the staves of a page by collecting anchors from clefs, bar lines and predicted positions,
 * growing them into raw staves and narrowing these down to the final list. Each stage takes the
 * staves the one before it left, so the order of the calls matters: duplicates go before the lines
 * are extended and resampled, and one-line staves are sought once the others are settled. Log
 * lines from the stages are gathered in the order they ran.
 */
#include "staff/step7_core.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "geometry/min_area_box.hpp"
#include "staff/one_line/one_line.hpp"
#include "staff/staves/anchors.hpp"
#include "staff/staves/incipits.hpp"
#include "staff/staves/octave_clefs.hpp"
#include "staff/staves/predicted_anchors.hpp"
#include "staff/staves/printed_ink.hpp"
#include "staff/staves/raw_staves.hpp"
#include "staff/staves/resample.hpp"
#include "staff/staves/ruled_left.hpp"
#include "staff/staves/staff_dedup.hpp"
#include "staff/staves/unusual_anchors.hpp"

namespace kyv::staff {
namespace {

// A copy of every field of b but its contours, which are not copied only to be
// dropped. The binding stops compiling when a field is added, so none is left out.
RotatedBoundingBox without_contours(const RotatedBoundingBox& b) {
  const auto& [cx, cy, width, height, angle, contours, contour_index, polygon, raw_width, raw_height, raw_angle] = b;
  static_cast<void>(contours);
  return {cx, cy, width, height, angle, {}, contour_index, polygon, raw_width, raw_height, raw_angle};
}

// The fragments with each box's contour points replaced by one contour of
// their convex hull. Step 7 reads the points only for the minimum-area box of
// a raw staff, which the hull alone decides, and copies fragments often: a
// broken fragment carries one contour per point.
std::vector<RotatedBoundingBox> with_hull_contours(const std::vector<RotatedBoundingBox>& fragments) {
  std::vector<RotatedBoundingBox> out;
  out.reserve(fragments.size());
  std::vector<Point> points;
  for (const RotatedBoundingBox& f : fragments) {
    RotatedBoundingBox b = without_contours(f);
    points.clear();
    for (const auto& c : f.contours) points.insert(points.end(), c.begin(), c.end());
    // A fragment without points keeps an empty contour list, so no empty hull is added. Otherwise
    // all its contours are pooled, and 300 one-point contours become one contour of a few corners.
    if (!points.empty()) {
      geometry::Contour hull;
      // The hull comes back as indices into the pooled points, so these must stay unchanged until
      // the corners are copied.
      for (std::size_t i : geometry::convex_hull(points)) hull.push_back(points[i]);
      b.contours.push_back(std::move(hull));
    }
    out.push_back(std::move(b));
  }
  return out;
}

void append(std::vector<std::string>& log, std::vector<std::string> lines) {
  for (std::string& l : lines) log.push_back(std::move(l));
}

}  // namespace

// detect_staff does not call this and returns an empty list when it finds nothing, so a caller
// that needs staves has to ask for the check.
void require_staves(const std::vector<Staff>& staves) {
  if (staves.empty()) throw std::runtime_error(kNoStaffsDetected);
}

std::vector<Staff> sort_staffs_top_to_bottom(std::vector<Staff> staves) {
  std::stable_sort(staves.begin(), staves.end(), [](const Staff& a, const Staff& b) { return a.min_y < b.min_y; });
  return staves;
}

// The size is (rows, columns). On a mask of 1000 rows and 800 columns a staff is dropped when it
// starts right of x = 720, starts below y = 950 or ends left of x = 160; one exactly on a limit
// stays.
std::vector<Staff> filter_edge_of_vision(std::vector<Staff> staves, std::pair<std::size_t, std::size_t> size) {
  const auto rows = static_cast<float>(size.first), cols = static_cast<float>(size.second);
  std::erase_if(
      staves, [&](const Staff& s) { return s.min_x > 0.9f * cols || s.min_y > 0.95f * rows || s.max_x < 0.2f * cols; });
  return staves;
}

DetectedStaffs detect_staff(const Array2<std::uint8_t>& mask, const std::vector<RotatedBoundingBox>& fragments,
                            const std::vector<RotatedBoundingBox>& clefs,
                            const std::vector<RotatedBoundingBox>& bar_lines, const Array3<std::uint8_t>* page,
                            const StaffSwitches& sw) {
  DetectedStaffs out;
  // Every later stage that takes fragments gets this lighter copy, and the caller's fragments keep
  // their full contours.
  const std::vector<RotatedBoundingBox> compact = with_hull_contours(fragments);
  StaffAnchors from_clefs = find_staff_anchors(compact, clefs, true, mask, sw.line_recovery_debug);
  append(out.log_lines, std::move(from_clefs.log_lines));
  StaffAnchors from_bars = find_staff_anchors(compact, bar_lines, false, mask, sw.line_recovery_debug);
  append(out.log_lines, std::move(from_bars.log_lines));

  // The clef anchors are copied here, not moved, because the prediction below still reads them on
  // their own.
  std::vector<StaffAnchor> known = from_clefs.anchors;
  known.insert(known.end(), from_bars.anchors.begin(), from_bars.anchors.end());
  const std::vector<RotatedBoundingBox> predicted = predict_other_anchors(from_clefs.anchors, known, mask, true);
  StaffAnchors from_rows = find_staff_anchors(compact, predicted, true, mask, sw.line_recovery_debug);
  append(out.log_lines, std::move(from_rows.log_lines));

  std::vector<StaffAnchor> all = std::move(from_clefs.anchors);
  for (StaffAnchor& a : from_rows.anchors) all.push_back(std::move(a));
  for (StaffAnchor& a : from_bars.anchors) all.push_back(std::move(a));
  std::vector<YBand> bands;
  const std::vector<StaffAnchor> kept = filter_unusual_anchors(std::move(all), &bands);
  // With no anchor left the search ends here, before the one-line staves are sought, and the
  // result carries only log lines.
  if (kept.empty()) return out;

  DeduplicatedStaffs raw = remove_duplicate_staffs_logged(find_raw_staffs_by_connecting_line_fragments(kept, compact));
  append(out.log_lines, std::move(raw.log_lines));
  const std::vector<RawStaff> ruled = rule_bar_line_anchored_staffs_left(std::move(raw.staffs), compact);
  std::vector<Staff> staves =
      sort_staffs_top_to_bottom(filter_edge_of_vision(resample_staffs(ruled), {mask.rows, mask.cols}));

  if (!bands.empty()) {
    std::vector<std::array<float, 3>> extents;
    // The order (min_y, max_y, width) is what band_staffs_wide_enough expects. The widths come
    // from the resampled staves, and the median still counts the narrow ones about to be dropped.
    for (const Staff& s : staves) extents.push_back({s.min_y, s.max_y, s.max_x - s.min_x});
    const std::vector<bool> wide = band_staffs_wide_enough(extents, bands);
    std::vector<Staff> narrow_dropped;
    for (std::size_t i = 0; i < staves.size(); ++i)
      if (wide[i]) narrow_dropped.push_back(std::move(staves[i]));
    staves = std::move(narrow_dropped);
  }
  if (page) {
    staves = keep_printed_staffs(*page, std::move(staves));
    std::vector<std::string> incipit_lines = cut_incipits(*page, staves, sw.staff_incipit);
    if (sw.vocal_tenor_debug) append(out.log_lines, std::move(incipit_lines));
  }
  OneLineStaffs one_line = detect_one_line_staffs(mask, staves, compact, page, sw.perc_debug, sw.perc_reach);
  append(out.log_lines, std::move(one_line.log_lines));
  if (!one_line.staffs.empty()) {
    for (Staff& s : one_line.staffs) staves.push_back(std::move(s));
    // The one-line staves were added at the end, so the list is sorted again before the clef steps
    // and the result use it.
    staves = sort_staffs_top_to_bottom(std::move(staves));
  }
  if (page)
    append(out.log_lines, vocal_tenor_clefs(*page, clefs, staves, sw.octave_eight_bowl, sw.octave_eight_light,
                                            sw.octave_dot_island, sw.vocal_tenor_debug));
  // This runs even without a page image, unlike the clef step above it.
  measure_clef_extents(page, clefs, staves);
  out.staffs = std::move(staves);
  return out;
}

PhysicalStaffs physical_staffs_from_contours(const StaffDetectionFact& fact) {
  return physical_staffs_from_contours(fact, detect_staff);
}

}  // namespace kyv::staff
