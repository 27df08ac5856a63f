/*
 * Turns the tables of the staff domain document into plain records of numbers, so that the steps
 * work with typed fields and not with JSON. The embedded text is parsed on first use into one
 * shared document; each accessor then runs its table's reader once and keeps the record in a
 * function-local static. Readers take the document as an argument, so the same code serves both
 * the embedded text and text handed in by a caller. Every reader reads its fields first and calls
 * finish() last. A failed parse or read leaves by exception, and no partly filled record is handed
 * out.
 */
#include "staff/base/domain.hpp"

#include "config/constants_table.hpp"
#include "staff/base/document.hpp"
#include "staff/base/documents.hpp"

namespace kyv::staff {
namespace {

// Passed to every table reader as the document's name, also when the text came from a caller;
// nothing here opens a file under it.
constexpr const char* kFile = "config/domain/staff.json";

// The field name is also the JSON key, through #field, so renaming a record's field changes the
// key that is looked up and the document must change with it. Both macros are undefined after the
// last reader.
#define KYV_READ(record, reader, read, field) (record).field = (reader).read(#field)
// A flag is stored in the document as a count: 0 gives false, and 1 or any higher count gives
// true.
#define KYV_READ_FLAG(record, reader, field) (record).field = (reader).read_count(#field) != 0

// Adding a constant takes three matching edits: the record's field, a line here and the key in the
// document.
OctaveClefThresholds read_octave_clef(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "octave_clef");
  OctaveClefThresholds r{};
  KYV_READ(r, t, read_float, clef_search_left_units);
  KYV_READ(r, t, read_float, clef_search_right_units);
  KYV_READ(r, t, read_float, clef_search_y_units);
  KYV_READ(r, t, read_float, band_pad_x_units);
  KYV_READ(r, t, read_float, band_top_units);
  KYV_READ(r, t, read_float, band_bottom_units);
  KYV_READ(r, t, read_float, ink_threshold);
  KYV_READ(r, t, read_float, density_threshold);
  KYV_READ(r, t, read_float, eight_rise_min_units);
  KYV_READ(r, t, read_float, dot_x0_frac);
  KYV_READ(r, t, read_float, dot_x_right_units);
  KYV_READ(r, t, read_float, dot_y_extent_units);
  KYV_READ(r, t, read_float, dot_min_units);
  KYV_READ(r, t, read_float, dot_max_units);
  KYV_READ(r, t, read_float, dot_align_units);
  KYV_READ(r, t, read_float, dot_sep_min_units);
  KYV_READ(r, t, read_float, dot_sep_max_units);
  KYV_READ(r, t, read_float, dot_clear_units);
  KYV_READ(r, t, read_float, ink_above_start_units);
  KYV_READ(r, t, read_float, ink_above_reach_units);
  KYV_READ(r, t, read_float, bowl_run_units);
  KYV_READ(r, t, read_float, bowl_gap_units);
  KYV_READ(r, t, read_float, bowl_rows_min_frac);
  KYV_READ(r, t, read_float, light_density_threshold);
  KYV_READ(r, t, read_float, reach_seed_inset_frac);
  KYV_READ(r, t, read_float, reach_top_units);
  KYV_READ(r, t, read_float, reach_cap_units);
  KYV_READ(r, t, read_float, reach_max_units);
  // Has to follow the last read, since it is the check for constants that no line above asked for;
  // called earlier, it would count the ones still to be read as left over.
  t.finish();
  return r;
}

ContourFilterNumbers read_step6(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step6_contours");
  ContourFilterNumbers r{};
  KYV_READ(r, t, read_float, staff_min_area);
  // Also selects how staff fragments are traced: when true, staff_fragment_boxes keeps every
  // border pixel and lines one row thick; when false, it takes the finder's own merged boxes.
  KYV_READ_FLAG(r, t, staff_skip_merging);
  KYV_READ(r, t, read_float, staff_min_w);
  KYV_READ(r, t, read_float, staff_min_h);
  KYV_READ(r, t, read_float, staff_max_w);
  KYV_READ(r, t, read_float, staff_max_h);
  // The table holds no least width or height for clefs; contours_from_masks takes those from the
  // clef_min of its fact.
  KYV_READ(r, t, read_float, clef_min_area);
  KYV_READ(r, t, read_float, clef_max_w);
  KYV_READ(r, t, read_float, clef_max_h);
  // The only limit on stems: their width, height and greatest area stay open in the finder.
  KYV_READ(r, t, read_float, stems_min_area);
  KYV_READ(r, t, read_float, notehead_min_area);
  KYV_READ_FLAG(r, t, notehead_skip_merging);
  KYV_READ(r, t, read_float, notehead_min_w);
  KYV_READ(r, t, read_float, notehead_min_h);
  // Read as counts because they become the row and column sizes of the dilation that closes small
  // gaps in bar lines.
  KYV_READ(r, t, read_count, bar_dilate_rows);
  KYV_READ(r, t, read_count, bar_dilate_cols);
  KYV_READ(r, t, read_float, bar_min_area);
  KYV_READ_FLAG(r, t, bar_skip_merging);
  KYV_READ(r, t, read_float, bar_min_w);
  KYV_READ(r, t, read_float, bar_min_h);
  t.finish();
  return r;
}

StaffDetectionNumbers read_step7(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step7_staff_detection");
  StaffDetectionNumbers r{};
  KYV_READ(r, t, read_count, break_wide_limit);
  KYV_READ(r, t, read_float, head_thicken_px);
  KYV_READ(r, t, read_float, bar_line_min_height_multiplier);
  KYV_READ(r, t, read_float, bar_line_max_width_multiplier);
  KYV_READ(r, t, read_float, empty_page_median_fallback);
  t.finish();
  return r;
}

NotesAttachmentNumbers read_attach_notes(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step8_attach_notes");
  NotesAttachmentNumbers r{};
  KYV_READ(r, t, read_float, notehead_size_ratio);
  KYV_READ(r, t, read_float, min_axis_fraction);
  KYV_READ(r, t, read_float, max_major_axis_fraction);
  KYV_READ(r, t, read_float, max_minor_axis_fraction);
  KYV_READ(r, t, read_float, short_half_padding_fraction);
  KYV_READ(r, t, read_float, clump_overhang);
  KYV_READ(r, t, read_float, octave_column_dx);
  KYV_READ(r, t, read_float, octave_min_dy);
  KYV_READ(r, t, read_float, octave_max_dy);
  KYV_READ(r, t, read_float, beyond_reach);
  KYV_READ(r, t, read_float, whole_side_max_width);
  KYV_READ(r, t, read_float, whole_side_max_gap);
  KYV_READ(r, t, read_float, whole_side_max_dy);
  t.finish();
  return r;
}

ResidualHeadsNumbers read_residual_heads(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step8_residual_heads");
  ResidualHeadsNumbers r{};
  KYV_READ(r, t, read_float, ink);
  KYV_READ(r, t, read_count, claim_radius);
  KYV_READ(r, t, read_float, band);
  KYV_READ(r, t, read_float, min_w);
  KYV_READ(r, t, read_float, max_w);
  KYV_READ(r, t, read_float, min_h);
  KYV_READ(r, t, read_float, max_h);
  KYV_READ(r, t, read_float, min_aspect);
  KYV_READ(r, t, read_float, min_unclaimed);
  KYV_READ(r, t, read_float, line_half);
  KYV_READ(r, t, read_float, max_rim);
  KYV_READ(r, t, read_float, min_side);
  KYV_READ(r, t, read_float, side_balance);
  KYV_READ(r, t, read_float, near_fitted);
  t.finish();
  return r;
}

BeamNumbers read_beams(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step8_beams");
  BeamNumbers r{};
  KYV_READ(r, t, read_float, ink);
  KYV_READ(r, t, read_float, gap);
  KYV_READ(r, t, read_float, min_run);
  KYV_READ(r, t, read_float, reach);
  KYV_READ(r, t, read_float, cover);
  KYV_READ(r, t, read_float, min_tip);
  KYV_READ(r, t, read_float, line_band);
  KYV_READ(r, t, read_float, faint);
  KYV_READ(r, t, read_float, probe_inside);
  KYV_READ(r, t, read_float, probe_outside);
  KYV_READ(r, t, read_float, probe_continuity);
  KYV_READ(r, t, read_float, probe_box);
  KYV_READ(r, t, read_float, chord_x);
  KYV_READ(r, t, read_float, chord_y);
  KYV_READ(r, t, read_float, wrong_side);
  t.finish();
  return r;
}

// The one record held in double: read_double keeps the document's values from being rounded to
// float, so a 0.1 here differs slightly from a 0.1 in the other tables.
ParenNumbers read_parens(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step8_parens");
  ParenNumbers r{};
  KYV_READ(r, t, read_double, ink);
  KYV_READ(r, t, read_double, inner);
  KYV_READ(r, t, read_double, outer);
  KYV_READ(r, t, read_double, reach);
  KYV_READ(r, t, read_double, thin);
  KYV_READ(r, t, read_double, line);
  KYV_READ(r, t, read_double, step);
  KYV_READ(r, t, read_double, gap);
  KYV_READ(r, t, read_double, min_h);
  KYV_READ(r, t, read_double, max_h);
  KYV_READ(r, t, read_double, centre);
  KYV_READ(r, t, read_double, bow);
  KYV_READ(r, t, read_double, pair);
  t.finish();
  return r;
}

PageFlattenNumbers read_page_flatten(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "page_flatten");
  PageFlattenNumbers r{};
  KYV_READ(r, t, read_float, bend_units);
  KYV_READ(r, t, read_float, tilt_units);
  t.finish();
  return r;
}

#undef KYV_READ_FLAG
#undef KYV_READ

// Initialisation of a local static is thread-safe, and if the reader throws, the static stays
// unset and the next call tries again. The other accessors rely on the same rule.
const ContourFilterNumbers& step6_consts() {
  static const ContourFilterNumbers r = read_step6(staff_domain_document());
  return r;
}

}  // namespace

// Built on first call and not at namespace scope, so code that runs during static initialisation
// elsewhere can already use it. The reference stays valid until the statics are destroyed at exit.
const nlohmann::json& staff_domain_document() {
  static const nlohmann::json doc = detail::parse_document(embedded_staff_domain_json());
  return doc;
}

// Returns a copy, so a caller may alter its numbers without touching the shared record; the other
// product() functions do the same.
ContourFilterNumbers ContourFilterNumbers::product() { return step6_consts(); }

const StaffDetectionNumbers& staff_detection_consts() {
  static const StaffDetectionNumbers r = read_step7(staff_domain_document());
  return r;
}

StaffDetectionNumbers StaffDetectionNumbers::product() { return staff_detection_consts(); }

const OctaveClefThresholds& octave_clef_thresholds() {
  static const OctaveClefThresholds r = read_octave_clef(staff_domain_document());
  return r;
}

const NotesAttachmentNumbers& step8_attach_notes_thresholds() {
  static const NotesAttachmentNumbers r = read_attach_notes(staff_domain_document());
  return r;
}
NotesAttachmentNumbers NotesAttachmentNumbers::product() { return step8_attach_notes_thresholds(); }

const ResidualHeadsNumbers& step8_residual_heads_thresholds() {
  static const ResidualHeadsNumbers r = read_residual_heads(staff_domain_document());
  return r;
}
ResidualHeadsNumbers ResidualHeadsNumbers::product() { return step8_residual_heads_thresholds(); }

const BeamNumbers& step8_beams_thresholds() {
  static const BeamNumbers r = read_beams(staff_domain_document());
  return r;
}
BeamNumbers BeamNumbers::product() { return step8_beams_thresholds(); }

const ParenNumbers& step8_parens_thresholds() {
  static const ParenNumbers r = read_parens(staff_domain_document());
  return r;
}
ParenNumbers ParenNumbers::product() { return step8_parens_thresholds(); }

const PageFlattenNumbers& page_flatten_consts() {
  static const PageFlattenNumbers r = read_page_flatten(staff_domain_document());
  return r;
}

namespace constants {
// Scales linearly with the head height: a multiplier of 3 and a median of 10 pixels would give 30.
// A median of 0 gives 0, as empty_page_median_fallback is not applied here.
float bar_line_min_height(float median_head_height) {
  return staff_detection_consts().bar_line_min_height_multiplier * median_head_height;
}
float bar_line_max_width(float median_head_height) {
  return staff_detection_consts().bar_line_max_width_multiplier * median_head_height;
}
}  // namespace constants

// Calling each accessor forces its table to be read now, so a faulty table throws here and no
// names are returned. The list is kept by hand: a new table needs both a call and a name.
std::vector<std::string> staff_domain_tables_read() {
  octave_clef_thresholds();
  step6_consts();
  staff_detection_consts();
  step8_attach_notes_thresholds();
  step8_residual_heads_thresholds();
  step8_beams_thresholds();
  step8_parens_thresholds();
  page_flatten_consts();
  return {"octave_clef",          "step6_contours", "step7_staff_detection", "step8_attach_notes",
          "step8_residual_heads", "step8_beams",    "step8_parens",          "page_flatten"};
}

// Nothing is cached, and the shared records stay as they are. The parsed document dies on return,
// which is harmless because the records hold only numbers. Braced initialisers run left to right,
// so the first faulty table in this order is the one that throws; the order must match the fields
// of StaffDomainTables.
StaffDomainTables read_staff_domain_tables(std::string_view document_text) {
  const nlohmann::json doc = detail::parse_document(document_text);
  return StaffDomainTables{read_octave_clef(doc),    read_step6(doc), read_step7(doc),  read_attach_notes(doc),
                           read_residual_heads(doc), read_beams(doc), read_parens(doc), read_page_flatten(doc)};
}

}  // namespace kyv::staff
