/*
 * Reads a JSON table of numbers into a ConnectorShape record by way of one field list,
 * KYV_CONNECTOR_FIELDS, which the reading and the counting both expand. The embedded document is
 * parsed on the first call of connector_shape(), and later calls hand out the same record by
 * reference. A document passed as text takes the same path through read_shape but yields a record
 * of its own and leaves the shared one alone.
 */
#include "staff/connectors/connector_shape.hpp"

#include "config/constants_table.hpp"
#include "staff/base/document.hpp"

namespace kyv::staff {
namespace {

constexpr const char* kFile = "config/domain/connector.json";

// Every field in the record's order, read by its own name.
// clang-format off
#define KYV_CONNECTOR_FIELDS(X)                                                                           \
  X(ink_threshold) X(pad_x_units) X(pad_y_units) X(horizontal_run_units) X(stitch_gap_units)              \
  X(min_stroke_height_units) X(wide_stroke_units) X(core_column_fraction) X(hairline_units)               \
  X(frame_run_units) X(frame_neighbour_units) X(cusp_reach_units) X(cusp_near_units)                      \
  X(broken_cusp_max_units) X(beside_line_fraction) X(lean_min_units) X(cusp_from) X(cusp_to) X(body_from) \
  X(body_to) X(cusp_percentile) X(body_percentile) X(brace_waist_units) X(half_brace_waist_units)         \
  X(clipped_units) X(same_stroke_cover) X(same_stroke_columns) X(left_of_staff_units) X(vouched_staffs)   \
  X(staff_cover_fraction) X(staff_bow_units) X(max_staffs_a_brace_covers) X(bar_runs_overlap)             \
  X(frame_bar_units) X(bar_trace_gap_units) X(hook_rows_units) X(hook_window_units) X(hook_reach_units)   \
  X(nest_x_units) X(nest_slack_units)
// clang-format on

ConnectorShape read_shape(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "connector_shape");
  ConnectorShape r{};
// The # makes the field's name the key looked up, so struct member, list entry and JSON key must
// be spelled alike. A member left out of the list would compile and stay 0.
#define KYV_READ_SHAPE(field) r.field = t.read_float(#field);
  KYV_CONNECTOR_FIELDS(KYV_READ_SHAPE)
#undef KYV_READ_SHAPE
  t.finish();
  return r;
}

}  // namespace

const ConnectorShape& connector_shape() {
  // A function-local static is set up once even under concurrent first calls; if the reading
  // throws, it stays unset and the next call tries again.
  static const ConnectorShape r = read_shape(detail::parse_document(embedded_connector_domain_json()));
  return r;
}

ConnectorShape read_connector_shape(std::string_view document_text) {
  return read_shape(detail::parse_document(document_text));
}

std::size_t connector_shape_constant_count() {
#define KYV_COUNT_SHAPE(field) +1
  // Expands to 0 +1 +1 and so on, one term per list entry.
  return 0 KYV_CONNECTOR_FIELDS(KYV_COUNT_SHAPE);
#undef KYV_COUNT_SHAPE
}

std::vector<std::string> connector_shape_tables_read() {
  connector_shape();
  return {"connector_shape"};
}

#undef KYV_CONNECTOR_FIELDS

}  // namespace kyv::staff
