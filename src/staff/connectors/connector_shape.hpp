#pragma once
// The numbers of the connector reading: what one stroke of ink at the left
// edge of a staff group is read as, from "config/domain/connector.json",
// table connector_shape. Read once per process on first use; a missing
// constant, or one the reader does not read, fails that use with
// std::logic_error.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::staff {

// Lengths in staff units unless named otherwise; counts are held as floats.
struct ConnectorShape {
  float ink_threshold = 0;  // lum
  float pad_x_units = 0;
  float pad_y_units = 0;
  float horizontal_run_units = 0;
  float stitch_gap_units = 0;
  float min_stroke_height_units = 0;
  float wide_stroke_units = 0;
  float core_column_fraction = 0;
  float hairline_units = 0;
  float frame_run_units = 0;
  float frame_neighbour_units = 0;
  float cusp_reach_units = 0;
  float cusp_near_units = 0;
  float broken_cusp_max_units = 0;
  float beside_line_fraction = 0;
  float lean_min_units = 0;
  float cusp_from = 0;
  float cusp_to = 0;
  float body_from = 0;
  float body_to = 0;
  float cusp_percentile = 0;
  float body_percentile = 0;
  float brace_waist_units = 0;
  float half_brace_waist_units = 0;
  float clipped_units = 0;
  float same_stroke_cover = 0;
  float same_stroke_columns = 0;
  float left_of_staff_units = 0;
  float vouched_staffs = 0;
  float staff_cover_fraction = 0;
  float staff_bow_units = 0;
  float max_staffs_a_brace_covers = 0;
  float bar_runs_overlap = 0;
  float frame_bar_units = 0;
  float bar_trace_gap_units = 0;
  float hook_rows_units = 0;
  float hook_window_units = 0;
  float hook_reach_units = 0;
  float nest_x_units = 0;
  float nest_slack_units = 0;
};

// The process-wide record of the embedded document.
const ConnectorShape& connector_shape();

// A connector document given as text, read exactly as the embedded one is.
ConnectorShape read_connector_shape(std::string_view document_text);

std::string_view embedded_connector_domain_json();
inline const std::string_view kConnectorDomainJson = embedded_connector_domain_json();
// The number of constants the reader reads.
std::size_t connector_shape_constant_count();
// Fills the record and names the document's one table.
std::vector<std::string> connector_shape_tables_read();

}  // namespace kyv::staff
