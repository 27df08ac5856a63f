#pragma once
// The staff thresholds document "config/domain/staff-thresholds.json": six
// tables, each read once per process into a record whose fields carry the
// names of its constants. A table that lacks a constant, or carries one its
// reader does not read, fails its first access with std::logic_error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::staff {

struct StaffThresholds {
  float staff_position_tolerance = 0;
  float staff_line_segment_x_tolerance = 0;
  float max_angle_for_lines_to_be_parallel = 0;
  std::uint64_t minimum_connections_to_form_combined_staff = 0;
  float shadow_column_x_tolerance_units = 0;
  float shadow_column_run_gap_units = 0;
  std::uint64_t shadow_column_min_boxes = 0;
  float connector_left_margin_units = 0;
  float connector_min_staff_reach = 0;
  float staff_ink_share = 0;
  float incipit_reach_units = 0;
  float incipit_gap_units = 0;
  float incipit_stub_units = 0;
  float incipit_paper_luminance = 0;
  float incipit_line_reach_units = 0;
  float band_staff_width_share = 0;
  std::uint64_t max_staffs_one_brace_may_cover = 0;
  float frame_end_slack_units = 0;
  std::int32_t brace_dot_dilate_rows = 0;
  float connector_cut_gap_units = 0;
  std::int32_t connector_cut_step_px = 0;
  float one_line_zone_units = 0;
  float one_line_min_width_ratio = 0;
  float one_line_x_align_units = 0;
  float one_line_attach_max_units = 0;
  float one_line_chain_min_units = 0;
  float one_line_reach_units = 0;
  float one_line_pair_units = 0;
  float ruled_left_line_spacing_min_units = 0;
  float ruled_left_line_spacing_max_units = 0;
  std::int32_t one_line_min_page_ink = 0;
  std::int32_t one_line_reach_min_page_ink = 0;
  float one_line_lone_units = 0;
  float one_line_track_gap_units = 0;
  std::int32_t one_line_track_thick_rows = 0;
  float one_line_track_ink_gap_units = 0;
  float one_line_track_ridge_levels = 0;
  std::int32_t one_line_track_ridge_rows = 0;
  float one_line_track_seed_units = 0;
  float one_line_track_min_units = 0;
  float one_line_track_zone_slack_units = 0;
  float one_line_bar_reach_units = 0;
  float one_line_bar_ink_share = 0;
  float one_line_bar_window_left_units = 0;
  float one_line_bar_window_right_units = 0;
  float system_gap_slack_units = 0;
  float connector_encloses_group_slack_units = 0;
  float welded_systems_gap_ratio = 0;
};

struct PrintedBarlineThresholds {
  float span_frac = 0;
  float edge_units = 0;
  float staff_span_frac = 0;
  float ink_column_run_floor = 0;
  float faint_ink_share = 0;
  float faint_column_band_frac = 0;
  float faint_column_head_clear_units = 0;
};

struct DashedBarlineThresholds {
  float dash_min_units = 0;
  float dash_max_units = 0;
  float dash_gap_max_units = 0;
  std::uint64_t dashes_per_gap = 0;
  std::uint64_t dashed_gaps = 0;
};

struct DetectionThresholds {
  float max_inked_fraction_for_a_lost_line = 0;
  double line_peak_distance_units = 0;
  std::int32_t clef_zone_margin_right = 0;
};

struct EditorialBracketThresholds {
  float ink_threshold = 0;
  float horizontal_run_units = 0;
  float stitch_gap_units = 0;
  float pad_x_units = 0;
  float pad_y_units = 0;
  float band_margin_units = 0;
  float body_from = 0;
  float body_to = 0;
  float pair_slack_units = 0;
  float serif_units = 0;
};

// Accessors of the embedded document; each fills its record on first use.
const StaffThresholds& staff_consts();
const PrintedBarlineThresholds& printed_barline_consts();
const DashedBarlineThresholds& dashed_barline_consts();
const DetectionThresholds& detection_consts();
float braces_consts();  // twin_px
const EditorialBracketThresholds& editorial_bracket_consts();

// Fills all six records and returns their table names in reading order.
std::vector<std::string> staff_threshold_tables_read();

std::string_view embedded_staff_thresholds_json();
inline const std::string_view kStaffThresholdsJson = embedded_staff_thresholds_json();

// All six tables of a staff thresholds document given as text, read exactly
// as the embedded one is (for checking a document before it is compiled in).
struct StaffThresholdTables {
  StaffThresholds staff;
  PrintedBarlineThresholds printed_barline;
  DashedBarlineThresholds dashed_barline;
  DetectionThresholds detection;
  float braces_twin_px = 0;
  EditorialBracketThresholds editorial_bracket;
};
StaffThresholdTables read_staff_threshold_tables(std::string_view document_text);

}  // namespace kyv::staff
