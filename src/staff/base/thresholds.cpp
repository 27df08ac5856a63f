/*
 * Loads the staff thresholds from an embedded JSON document into typed records, one reader for
 * each table. The document and each record sit in function-local statics: the first call to an
 * accessor parses or reads, and later calls return the stored value. A record's initialiser asks
 * for the document itself, so callers need not follow any order. read_staff_threshold_tables runs
 * the same readers over a text from the caller and leaves the stored records untouched.
 */
#include "staff/base/thresholds.hpp"

#include "config/constants_table.hpp"
#include "staff/base/document.hpp"
#include "staff/base/documents.hpp"

namespace kyv::staff {
namespace {

// Handed to each table reader as the document's name, also when the text comes from the caller of
// read_staff_threshold_tables.
constexpr const char* kFile = "config/domain/staff-thresholds.json";

// Reads one field through the typed read of the table reader; the field's
// name is the constant's name.
#define KYV_READ(record, reader, read, field) (record).field = (reader).read(#field)

// Field names double as JSON keys through the macro, so renaming a field means renaming its key in
// the document too. A new field needs its own read here, placed before finish(); without one it
// keeps the zero from the empty braces.
StaffThresholds read_staff(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "staff");
  StaffThresholds r{};
  // Staff::get_at compares this with a plain difference of xs, so it is on the scale of the
  // coordinates and is not multiplied by a staff's unit.
  KYV_READ(r, t, read_float, staff_position_tolerance);
  KYV_READ(r, t, read_float, staff_line_segment_x_tolerance);
  KYV_READ(r, t, read_float, max_angle_for_lines_to_be_parallel);
  KYV_READ(r, t, read_count, minimum_connections_to_form_combined_staff);
  KYV_READ(r, t, read_float, shadow_column_x_tolerance_units);
  KYV_READ(r, t, read_float, shadow_column_run_gap_units);
  KYV_READ(r, t, read_count, shadow_column_min_boxes);
  KYV_READ(r, t, read_float, connector_left_margin_units);
  KYV_READ(r, t, read_float, connector_min_staff_reach);
  KYV_READ(r, t, read_float, staff_ink_share);
  KYV_READ(r, t, read_float, incipit_reach_units);
  KYV_READ(r, t, read_float, incipit_gap_units);
  KYV_READ(r, t, read_float, incipit_stub_units);
  KYV_READ(r, t, read_float, incipit_paper_luminance);
  KYV_READ(r, t, read_float, incipit_line_reach_units);
  KYV_READ(r, t, read_float, band_staff_width_share);
  KYV_READ(r, t, read_count, max_staffs_one_brace_may_cover);
  KYV_READ(r, t, read_float, frame_end_slack_units);
  KYV_READ(r, t, read_int, brace_dot_dilate_rows);
  KYV_READ(r, t, read_float, connector_cut_gap_units);
  KYV_READ(r, t, read_int, connector_cut_step_px);
  // Multiplied by a staff's unit to give the height of a one-line staff, which is also how far its
  // zone reaches above and below the printed line.
  KYV_READ(r, t, read_float, one_line_zone_units);
  KYV_READ(r, t, read_float, one_line_min_width_ratio);
  KYV_READ(r, t, read_float, one_line_x_align_units);
  KYV_READ(r, t, read_float, one_line_attach_max_units);
  KYV_READ(r, t, read_float, one_line_chain_min_units);
  KYV_READ(r, t, read_float, one_line_reach_units);
  KYV_READ(r, t, read_float, one_line_pair_units);
  KYV_READ(r, t, read_float, ruled_left_line_spacing_min_units);
  KYV_READ(r, t, read_float, ruled_left_line_spacing_max_units);
  KYV_READ(r, t, read_int, one_line_min_page_ink);
  KYV_READ(r, t, read_int, one_line_reach_min_page_ink);
  KYV_READ(r, t, read_float, one_line_lone_units);
  KYV_READ(r, t, read_float, one_line_track_gap_units);
  KYV_READ(r, t, read_int, one_line_track_thick_rows);
  KYV_READ(r, t, read_float, one_line_track_ink_gap_units);
  KYV_READ(r, t, read_float, one_line_track_ridge_levels);
  KYV_READ(r, t, read_int, one_line_track_ridge_rows);
  KYV_READ(r, t, read_float, one_line_track_seed_units);
  KYV_READ(r, t, read_float, one_line_track_min_units);
  KYV_READ(r, t, read_float, one_line_track_zone_slack_units);
  KYV_READ(r, t, read_float, one_line_bar_reach_units);
  KYV_READ(r, t, read_float, one_line_bar_ink_share);
  KYV_READ(r, t, read_float, one_line_bar_window_left_units);
  KYV_READ(r, t, read_float, one_line_bar_window_right_units);
  KYV_READ(r, t, read_float, system_gap_slack_units);
  KYV_READ(r, t, read_float, connector_encloses_group_slack_units);
  KYV_READ(r, t, read_float, welded_systems_gap_ratio);
  t.finish();
  return r;
}

// The table name given to the reader has to match the document and the list in
// staff_threshold_tables_read.
PrintedBarlineThresholds read_printed_barline(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "printed_barline");
  PrintedBarlineThresholds r{};
  KYV_READ(r, t, read_float, span_frac);
  KYV_READ(r, t, read_float, edge_units);
  KYV_READ(r, t, read_float, staff_span_frac);
  KYV_READ(r, t, read_float, ink_column_run_floor);
  KYV_READ(r, t, read_float, faint_ink_share);
  KYV_READ(r, t, read_float, faint_column_band_frac);
  KYV_READ(r, t, read_float, faint_column_head_clear_units);
  t.finish();
  return r;
}

DashedBarlineThresholds read_dashed_barline(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "dashed_barline");
  DashedBarlineThresholds r{};
  KYV_READ(r, t, read_float, dash_min_units);
  KYV_READ(r, t, read_float, dash_max_units);
  KYV_READ(r, t, read_float, dash_gap_max_units);
  // Counts go through read_count while the lengths above go through read_float; the read has to
  // suit the type of the field.
  KYV_READ(r, t, read_count, dashes_per_gap);
  KYV_READ(r, t, read_count, dashed_gaps);
  t.finish();
  return r;
}

DetectionThresholds read_detection(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "detection");
  DetectionThresholds r{};
  KYV_READ(r, t, read_float, max_inked_fraction_for_a_lost_line);
  // The one field read as a double; a float read would round the value before it reaches the
  // record.
  KYV_READ(r, t, read_double, line_peak_distance_units);
  KYV_READ(r, t, read_int, clef_zone_margin_right);
  t.finish();
  return r;
}

// The table holds a single value, so it is returned bare and its key is written out instead of
// coming from the macro. It is kept in a local so that finish() still runs before the return.
float read_braces(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "braces");
  const float twin_px = t.read_float("twin_px");
  t.finish();
  return twin_px;
}

EditorialBracketThresholds read_editorial_bracket(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "editorial_bracket");
  EditorialBracketThresholds r{};
  KYV_READ(r, t, read_float, ink_threshold);
  KYV_READ(r, t, read_float, horizontal_run_units);
  KYV_READ(r, t, read_float, stitch_gap_units);
  KYV_READ(r, t, read_float, pad_x_units);
  KYV_READ(r, t, read_float, pad_y_units);
  KYV_READ(r, t, read_float, band_margin_units);
  KYV_READ(r, t, read_float, body_from);
  KYV_READ(r, t, read_float, body_to);
  KYV_READ(r, t, read_float, pair_slack_units);
  KYV_READ(r, t, read_float, serif_units);
  t.finish();
  return r;
}

#undef KYV_READ

}  // namespace

// Parsed on first use, so it does not depend on the order in which static objects of different
// source files are set up. The language lets one thread do the parsing while others wait, and the
// reference stays valid until the program's statics are destroyed. Should parsing throw, the next
// call tries again.
const nlohmann::json& staff_thresholds_document() {
  static const nlohmann::json doc = detail::parse_document(embedded_staff_thresholds_json());
  return doc;
}

// Shared by all callers and read once, so a reference may be kept. The Staff code calls this for
// each lookup, which after the first call costs no more than a check that the static is set.
const StaffThresholds& staff_consts() {
  static const StaffThresholds r = read_staff(staff_thresholds_document());
  return r;
}

// Each table has a static of its own, so reading this one neither needs nor triggers the reading
// of the others.
const PrintedBarlineThresholds& printed_barline_consts() {
  static const PrintedBarlineThresholds r = read_printed_barline(staff_thresholds_document());
  return r;
}

const DashedBarlineThresholds& dashed_barline_consts() {
  static const DashedBarlineThresholds r = read_dashed_barline(staff_thresholds_document());
  return r;
}

const DetectionThresholds& detection_consts() {
  static const DetectionThresholds r = read_detection(staff_thresholds_document());
  return r;
}

// Returns a copy of the number, unlike the other accessors, which return references to their
// records.
float braces_consts() {
  static const float twin_px = read_braces(staff_thresholds_document());
  return twin_px;
}

const EditorialBracketThresholds& editorial_bracket_consts() {
  static const EditorialBracketThresholds r = read_editorial_bracket(staff_thresholds_document());
  return r;
}

// The calls are made for their effect: they force each table to be read now, so an exception from
// a reader appears here and not at some later first use. The names returned are written by hand; a
// new table needs both a call and a name here.
std::vector<std::string> staff_threshold_tables_read() {
  staff_consts();
  printed_barline_consts();
  dashed_barline_consts();
  detection_consts();
  braces_consts();
  editorial_bracket_consts();
  return {"staff", "printed_barline", "dashed_barline", "detection", "braces", "editorial_bracket"};
}

// Parses afresh on each call and caches nothing. The parsed document is local and gone on return,
// while the result holds the values read from it. A new table has to be added here as well as in
// staff_threshold_tables_read.
StaffThresholdTables read_staff_threshold_tables(std::string_view document_text) {
  const nlohmann::json doc = detail::parse_document(document_text);
  StaffThresholdTables r;
  r.staff = read_staff(doc);
  r.printed_barline = read_printed_barline(doc);
  r.dashed_barline = read_dashed_barline(doc);
  r.detection = read_detection(doc);
  r.braces_twin_px = read_braces(doc);
  r.editorial_bracket = read_editorial_bracket(doc);
  return r;
}

}  // namespace kyv::staff
