#pragma once
// Tables of the staff domain document "config/domain/staff.json", each read
// once per process. A table that lacks a constant, or carries one its reader
// does not read, fails its first access with std::logic_error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::staff {

// Step 6: contour finder settings per mask (table step6_contours).
struct ContourFilterNumbers {
  float staff_min_area = 0;
  bool staff_skip_merging = false;
  float staff_min_w = 0;
  float staff_min_h = 0;
  float staff_max_w = 0;
  float staff_max_h = 0;
  float clef_min_area = 0;
  float clef_max_w = 0;
  float clef_max_h = 0;
  float stems_min_area = 0;
  float notehead_min_area = 0;
  bool notehead_skip_merging = false;
  float notehead_min_w = 0;
  float notehead_min_h = 0;
  std::uint64_t bar_dilate_rows = 0;
  std::uint64_t bar_dilate_cols = 0;
  float bar_min_area = 0;
  bool bar_skip_merging = false;
  float bar_min_w = 0;
  float bar_min_h = 0;

  static ContourFilterNumbers product();
};

// The Step 7 entry (table step7_staff_detection).
struct StaffDetectionNumbers {
  std::uint64_t break_wide_limit = 0;
  float head_thicken_px = 0;
  float bar_line_min_height_multiplier = 0;
  float bar_line_max_width_multiplier = 0;
  float empty_page_median_fallback = 0;

  static StaffDetectionNumbers product();
};
const StaffDetectionNumbers& staff_detection_consts();

// The octave-clef reading (table octave_clef); "u" is the staff's unit.
struct OctaveClefThresholds {
  float clef_search_left_units = 0;
  float clef_search_right_units = 0;
  float clef_search_y_units = 0;
  float band_pad_x_units = 0;
  float band_top_units = 0;
  float band_bottom_units = 0;
  float ink_threshold = 0;
  float density_threshold = 0;
  float eight_rise_min_units = 0;
  float dot_x0_frac = 0;
  float dot_x_right_units = 0;
  float dot_y_extent_units = 0;
  float dot_min_units = 0;
  float dot_max_units = 0;
  float dot_align_units = 0;
  float dot_sep_min_units = 0;
  float dot_sep_max_units = 0;
  float dot_clear_units = 0;
  float ink_above_start_units = 0;
  float ink_above_reach_units = 0;
  float bowl_run_units = 0;
  float bowl_gap_units = 0;
  float bowl_rows_min_frac = 0;
  float light_density_threshold = 0;
  float reach_seed_inset_frac = 0;
  float reach_top_units = 0;
  float reach_cap_units = 0;
  float reach_max_units = 0;
};
const OctaveClefThresholds& octave_clef_thresholds();

// The page bend test (table page_flatten).
struct PageFlattenNumbers {
  float bend_units = 0;
};
const PageFlattenNumbers& page_flatten_consts();

namespace constants {
// Bar-line size band of Step 7, from the median note-head height.
float bar_line_min_height(float median_head_height);
float bar_line_max_width(float median_head_height);
}  // namespace constants

// Fills every table's record and returns the table names in document order.
std::vector<std::string> staff_domain_tables_read();

std::string_view embedded_staff_domain_json();
inline const std::string_view kStaffDomainJson = embedded_staff_domain_json();

// Every table of a staff domain document given as text, read exactly as the
// embedded one is.
struct StaffDomainTables {
  OctaveClefThresholds octave_clef;
  ContourFilterNumbers step6_contours;
  StaffDetectionNumbers step7_staff_detection;
  PageFlattenNumbers page_flatten;
};
StaffDomainTables read_staff_domain_tables(std::string_view document_text);

}  // namespace kyv::staff
