/*
 * Loads the staff domain document into plain records, one reader per table. The document and the
 * shared records are function-local statics: each is built on first use, whichever caller comes
 * first, and then stays valid and unchanged for the rest of the process. An exception during such
 * a first use leaves the static unbuilt, so the next call tries again. read_staff_domain_tables
 * runs the same readers on text supplied by the caller and leaves the shared records alone.
 */
#include "staff/domain.hpp"

#include "config/constants_table.hpp"
#include "staff/document.hpp"
#include "staff/documents.hpp"

namespace kyv::staff {
namespace {

constexpr const char* kFile = "config/domain/staff.json";

// The member's name is turned into the key looked up in the table, so renaming a record field also
// means renaming the constant in the document.
#define KYV_READ(record, reader, read, field) (record).field = (reader).read(#field)
// Flags are stored as counts: 0 reads as false, any other count as true.
#define KYV_READ_FLAG(record, reader, field) (record).field = (reader).read_count(#field) != 0

// Each reader follows one pattern: open the table by name, read every member, then call finish. A
// member added to the record needs its line here, otherwise it keeps its zero and the constant in
// the document is left unread.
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
  // Must come after the last read, because it is the check for constants that no line above has
  // asked for.
  t.finish();
  return r;
}

// Mixes three kinds of value: sizes and areas as floats, the dilation extents as whole counts, and
// the skip_merging switches as flags. The read function has to suit the member's type.
ContourFilterNumbers read_step6(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "step6_contours");
  ContourFilterNumbers r{};
  KYV_READ(r, t, read_float, staff_min_area);
  KYV_READ_FLAG(r, t, staff_skip_merging);
  KYV_READ(r, t, read_float, staff_min_w);
  KYV_READ(r, t, read_float, staff_min_h);
  KYV_READ(r, t, read_float, staff_max_w);
  KYV_READ(r, t, read_float, staff_max_h);
  KYV_READ(r, t, read_float, clef_min_area);
  KYV_READ(r, t, read_float, clef_max_w);
  KYV_READ(r, t, read_float, clef_max_h);
  KYV_READ(r, t, read_float, stems_min_area);
  KYV_READ(r, t, read_float, notehead_min_area);
  KYV_READ_FLAG(r, t, notehead_skip_merging);
  KYV_READ(r, t, read_float, notehead_min_w);
  KYV_READ(r, t, read_float, notehead_min_h);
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

PageFlattenNumbers read_page_flatten(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kFile, "page_flatten");
  PageFlattenNumbers r{};
  KYV_READ(r, t, read_float, bend_units);
  t.finish();
  return r;
}

#undef KYV_READ_FLAG
#undef KYV_READ

// Internal to this unit; outside callers get the numbers through ContourFilterNumbers::product.
const ContourFilterNumbers& step6_consts() {
  static const ContourFilterNumbers r = read_step6(staff_domain_document());
  return r;
}

}  // namespace

const nlohmann::json& staff_domain_document() {
  // Calls the function instead of using kStaffDomainJson, so a first use during static
  // initialisation does not depend on that variable being set already.
  static const nlohmann::json doc = detail::parse_document(embedded_staff_domain_json());
  return doc;
}

// Returns a copy, which a caller may adjust without changing the shared record.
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

const PageFlattenNumbers& page_flatten_consts() {
  static const PageFlattenNumbers r = read_page_flatten(staff_domain_document());
  return r;
}

namespace constants {
// Scales with the page's note heads: a multiplier of 3 and a median height of 12 would give 36.
float bar_line_min_height(float median_head_height) {
  return staff_detection_consts().bar_line_min_height_multiplier * median_head_height;
}
float bar_line_max_width(float median_head_height) {
  return staff_detection_consts().bar_line_max_width_multiplier * median_head_height;
}
}  // namespace constants

// The calls are made for their effect of filling the statics, so a faulty table throws here and
// not later in the middle of a reading. The name list is written by hand; a new table needs both a
// call and a name.
std::vector<std::string> staff_domain_tables_read() {
  octave_clef_thresholds();
  step6_consts();
  staff_detection_consts();
  page_flatten_consts();
  return {"octave_clef", "step6_contours", "step7_staff_detection", "page_flatten"};
}

// Parses afresh on each call. The braces fill the members by position and run the readers left to
// right, so their order must follow StaffDomainTables, and the first table that fails decides the
// exception. Messages that use the file name given to the readers would still name kFile.
StaffDomainTables read_staff_domain_tables(std::string_view document_text) {
  const nlohmann::json doc = detail::parse_document(document_text);
  return StaffDomainTables{read_octave_clef(doc), read_step6(doc), read_step7(doc), read_page_flatten(doc)};
}

}  // namespace kyv::staff
