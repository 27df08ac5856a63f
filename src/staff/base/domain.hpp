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

// Step 8 head attachment (table step8_attach_notes).
struct NotesAttachmentNumbers {
  float notehead_size_ratio = 0;
  float min_axis_fraction = 0;
  float max_major_axis_fraction = 0;
  float max_minor_axis_fraction = 0;
  float short_half_padding_fraction = 0;
  float clump_overhang = 0;
  float octave_column_dx = 0;
  float octave_min_dy = 0;
  float octave_max_dy = 0;
  float beyond_reach = 0;
  float whole_side_max_width = 0;
  float whole_side_max_gap = 0;
  float whole_side_max_dy = 0;

  static NotesAttachmentNumbers product();
};
const NotesAttachmentNumbers& step8_attach_notes_thresholds();

// Step 8 residual hollow heads (table step8_residual_heads).
struct ResidualHeadsNumbers {
  float ink = 0;
  std::uint64_t claim_radius = 0;
  float band = 0;
  float min_w = 0;
  float max_w = 0;
  float min_h = 0;
  float max_h = 0;
  float min_aspect = 0;
  float min_unclaimed = 0;
  float line_half = 0;
  float max_rim = 0;
  float min_side = 0;
  float side_balance = 0;
  float near_fitted = 0;

  static ResidualHeadsNumbers product();
};
const ResidualHeadsNumbers& step8_residual_heads_thresholds();

// Step 8 stem tips, beam counts and the flank probe (table step8_beams).
struct BeamNumbers {
  float ink = 0;
  float gap = 0;
  float min_run = 0;
  float reach = 0;
  float cover = 0;
  float min_tip = 0;
  float line_band = 0;
  float faint = 0;
  float probe_inside = 0;
  float probe_outside = 0;
  float probe_continuity = 0;
  float probe_box = 0;
  float chord_x = 0;
  float chord_y = 0;
  float wrong_side = 0;

  static BeamNumbers product();
};
const BeamNumbers& step8_beams_thresholds();

// Step 8 round brackets round note heads (table step8_parens).
struct ParenNumbers {
  double ink = 0;
  double inner = 0;
  double outer = 0;
  double reach = 0;
  double thin = 0;
  double line = 0;
  double step = 0;
  double gap = 0;
  double min_h = 0;
  double max_h = 0;
  double centre = 0;
  double bow = 0;
  double pair = 0;

  static ParenNumbers product();
};
const ParenNumbers& step8_parens_thresholds();

// The page bend test (table page_flatten).
struct PageFlattenNumbers {
  float bend_units = 0;
  float tilt_units = 0;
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
  NotesAttachmentNumbers step8_attach_notes;
  ResidualHeadsNumbers step8_residual_heads;
  BeamNumbers step8_beams;
  ParenNumbers step8_parens;
  PageFlattenNumbers page_flatten;
};
StaffDomainTables read_staff_domain_tables(std::string_view document_text);

}  // namespace kyv::staff
