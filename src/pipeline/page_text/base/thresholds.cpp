/*
 * Turns the thresholds JSON compiled into the program into typed values. Control starts at an
 * accessor, whose static is filled by the matching loader from the shared document, itself parsed
 * when the first accessor needs it. A loader opens one table by name, reads its constants by key
 * into a local, calls finish and only then returns, so an exception on the way hands out no
 * half-filled result. Loaders keep no state and take any document, while accessors are tied to the
 * embedded one. page_text_threshold_tables forces all the tables to load in one call.
 */
#include "pipeline/page_text/base/thresholds.hpp"

#include <nlohmann/json.hpp>

#include "config/constants_table.hpp"
#include "kyv_page_text_embedded.hpp"

namespace kyv::pipeline::page_text {

// The header's kPageTextThresholdsJson is initialised by calling this, possibly before main
// starts, so it must not come to depend on another static that is itself set up at run time.
std::string_view page_text_thresholds_json() { return embedded::page_text_thresholds_json(); }

// The reference stays good until the statics are destroyed at exit. The loaders copy plain numbers
// out of the document, so no threshold struct points back into it.
const nlohmann::json& page_text_thresholds_document() {
  static const nlohmann::json document = nlohmann::json::parse(page_text_thresholds_json(), nullptr,
                                                               /*allow_exceptions=*/true, /*ignore_comments=*/false);
  return document;
}

// A table of one constant needs no struct. Giving it a second constant means changing the return
// type here, the accessor's static and the header's declarations together.
double read_bar_cuts_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "bar_cuts");
  const double v = t.read_double("closing_cut_units");
  // finish follows the last read, so a new constant has to be read above this line. The value
  // waits in a local because the call must come before the return.
  t.finish();
  return v;
}

// Each key string repeats the name of the field it fills, but the compiler does not tie the two
// together: a renamed field still compiles with its old key, and a misspelt key shows up only when
// the table is read.
BarNumberThresholds read_bar_number_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "bar_number");
  BarNumberThresholds r;
  // The min and max limits are copied as four independent numbers. Their order is not compared
  // here, so whoever edits the document has to keep each min below its max.
  r.above_min_units = t.read_double("above_min_units");
  r.above_max_units = t.read_double("above_max_units");
  r.left_min_units = t.read_double("left_min_units");
  r.left_max_units = t.read_double("left_max_units");
  // anchor_disagreements in collection_numbers.cpp compares the number of printed anchors with
  // this count, and reports nothing for a band that has fewer.
  r.min_anchors = t.read_count("min_anchors");
  t.finish();
  return r;
}

double read_bar_row_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "bar_row");
  const double v = t.read_double("column_head_reach_units");
  t.finish();
  return v;
}

// All five constants are doubles, so the document may give them fractions. Changing one to a count
// means changing both its field type and the read call.
BindThresholds read_bind_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "bind");
  BindThresholds r;
  r.spread_cap_margin = t.read_double("spread_cap_margin");
  r.junk_crop_conf = t.read_double("junk_crop_conf");
  r.staff_edge_reach = t.read_double("staff_edge_reach");
  r.bind_skip_syl = t.read_double("bind_skip_syl");
  r.bind_cost_cap = t.read_double("bind_cost_cap");
  t.finish();
  return r;
}

HairpinThresholds read_hairpin_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "hairpin");
  HairpinThresholds r;
  // Held as a 32-bit unsigned number through read_unsigned, unlike dark_lum and paper_lum of the
  // nostaff table, which go through read_lum into single bytes.
  r.dark = t.read_unsigned("dark");
  r.min_len = t.read_double("min_len");
  r.max_open = t.read_double("max_open");
  r.min_gap = t.read_double("min_gap");
  r.end = t.read_double("end");
  r.body = t.read_double("body");
  t.finish();
  return r;
}

double read_header_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "header");
  const double v = t.read_double("header_clear_units");
  t.finish();
  return v;
}

// Mixes 64-bit counts with double shares and margins. Take care when subtracting the counts in a
// rule: they are unsigned, so 2 - 3 wraps to 18446744073709551615 instead of giving -1.
LangprobeThresholds read_langprobe_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "langprobe");
  LangprobeThresholds r;
  r.probe_crops = t.read_count("probe_crops");
  r.probe_min_letters = t.read_count("probe_min_letters");
  r.probe_cyrillic_share = t.read_double("probe_cyrillic_share");
  r.probe_margin = t.read_double("probe_margin");
  r.probe_min_ru_votes = t.read_count("probe_min_ru_votes");
  r.probe_twin_reach = t.read_count("probe_twin_reach");
  t.finish();
  return r;
}

// All three limits are whole counts, so comparing them with a container's size needs no cast and
// raises no signed and unsigned mix.
LexiconThresholds read_lexicon_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "lexicon");
  LexiconThresholds r;
  r.seam_min_part = t.read_count("seam_min_part");
  r.seam_min_altered = t.read_count("seam_min_altered");
  r.seam_max_token = t.read_count("seam_max_token");
  t.finish();
  return r;
}

// over_row_min_conf belongs to this table, although the split table has the like-named
// over_row_min_boxes and over_word_min_conf. The table name passed to the reader decides where a
// key is looked up.
LyricThresholds read_lyric_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "lyric");
  LyricThresholds r;
  r.held_slack_units = t.read_double("held_slack_units");
  r.held_start_units = t.read_double("held_start_units");
  r.held_stretch_units = t.read_double("held_stretch_units");
  r.verse_row_gap_units = t.read_double("verse_row_gap_units");
  r.verse_row_min = t.read_count("verse_row_min");
  // The two _pct constants are whole numbers, so a fraction such as 0.5 cannot be held in them,
  // whereas probe_cyrillic_share of the langprobe table is a double.
  r.verse_row_share_pct = t.read_count("verse_row_share_pct");
  r.vocal_min_syllables = t.read_count("vocal_min_syllables");
  r.vocal_min_share_pct = t.read_count("vocal_min_share_pct");
  r.over_row_min_conf = t.read_double("over_row_min_conf");
  r.sung_min_crops = t.read_count("sung_min_crops");
  r.sung_before_guard_conf = t.read_double("sung_before_guard_conf");
  t.finish();
  return r;
}

// Uses four kinds of read: doubles, counts, a signed integer and luminance bytes. The read call
// has to suit the field's width, since a plain assignment would narrow a larger number without an
// error.
NostaffThresholds read_nostaff_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "nostaff");
  NostaffThresholds r;
  r.merge_iou = t.read_double("merge_iou");
  r.merge_contain = t.read_double("merge_contain");
  r.min_extra_width_units = t.read_double("min_extra_width_units");
  r.lyric_into_staff = t.read_double("lyric_into_staff");
  r.lyric_pad_units = t.read_double("lyric_pad_units");
  r.max_walk = t.read_count("max_walk");
  // Signed 32-bit, while max_walk beside it is unsigned 64-bit. In a comparison of the two the
  // signed side is converted, so a radius of -1 would count as 18446744073709551615.
  r.window_radius = t.read_int("window_radius");
  r.max_line_thickness = t.read_count("max_line_thickness");
  // The luminance fields are single bytes, so they hold 0 to 255. Arithmetic on them is promoted
  // to int, and a difference of the two may be negative until it is stored in a byte again.
  r.dark_lum = t.read_lum("dark_lum");
  r.paper_lum = t.read_lum("paper_lum");
  t.finish();
  return r;
}

// The dash and gap limits form two separate min and max ranges, copied as they stand. dashes is a
// whole count, and dash_dark is 32 bits wide like the hairpin table's dark.
OctaveLineThresholds read_octave_line_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "octave_line");
  OctaveLineThresholds r;
  r.dash_min = t.read_double("dash_min");
  r.dash_max = t.read_double("dash_max");
  r.gap_min = t.read_double("gap_min");
  r.gap_max = t.read_double("gap_max");
  r.dash_lead = t.read_double("dash_lead");
  r.dashes = t.read_count("dashes");
  r.dash_reach = t.read_double("dash_reach");
  r.dash_dark = t.read_unsigned("dash_dark");
  t.finish();
  return r;
}

// The two distances are doubles and min_sheets a count, so the three stay separate fields and no
// conversion takes place on loading.
PageNumberThresholds read_page_number_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "page_number");
  PageNumberThresholds r;
  r.outside_min_units = t.read_double("outside_min_units");
  r.edge_max_units = t.read_double("edge_max_units");
  r.min_sheets = t.read_count("min_sheets");
  t.finish();
  return r;
}

// The largest table here, with sixteen constants. A field added to the struct but not read here
// would keep its default of 0 without any complaint from the compiler.
PartsThresholds read_parts_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "parts");
  PartsThresholds r;
  r.part_label_min_conf = t.read_double("part_label_min_conf");
  r.bare_letter_label_min_conf = t.read_double("bare_letter_label_min_conf");
  r.part_label_reach_units = t.read_double("part_label_reach_units");
  r.part_barline_slack = t.read_double("part_barline_slack");
  r.role_prose_words = t.read_count("role_prose_words");
  r.role_prose_row_units = t.read_double("role_prose_row_units");
  r.head_label_units = t.read_double("head_label_units");
  r.perc_head_label_units = t.read_double("perc_head_label_units");
  // Three label_reread constants sit in this table and two more in the rec table, so a change to
  // those limits may have to touch both.
  r.label_reread_min_conf = t.read_double("label_reread_min_conf");
  r.label_reread_max_chars = t.read_count("label_reread_max_chars");
  r.label_reread_max_edits = t.read_count("label_reread_max_edits");
  r.entry_rest_units = t.read_double("entry_rest_units");
  r.entry_label_units = t.read_double("entry_label_units");
  r.entry_signature_units = t.read_double("entry_signature_units");
  r.caption_initials_min = t.read_count("caption_initials_min");
  r.caption_initials_max = t.read_count("caption_initials_max");
  t.finish();
  return r;
}

// Both floors are doubles and share the label_reread prefix with constants of the parts table, but
// they are looked up under rec alone.
RecThresholds read_rec_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "rec");
  RecThresholds r;
  r.label_reread_share_floor = t.read_double("label_reread_share_floor");
  r.label_reread_glyph_floor = t.read_double("label_reread_glyph_floor");
  t.finish();
  return r;
}

// Counts such as chord_row_min and distances such as chord_row_gap_units lie side by side.
// Assignment is by name, so the order of these lines need not follow the struct.
RoleThresholds read_role_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "role");
  RoleThresholds r;
  r.lyric_neighbour_dx = t.read_double("lyric_neighbour_dx");
  r.lyric_neighbour_units = t.read_double("lyric_neighbour_units");
  r.speaker_label_min_letters = t.read_count("speaker_label_min_letters");
  r.chord_above_units = t.read_double("chord_above_units");
  r.chord_row_min = t.read_count("chord_row_min");
  r.chord_row_gap_units = t.read_double("chord_row_gap_units");
  r.label_edge_reach_units = t.read_double("label_edge_reach_units");
  r.extra_glyph_min_conf = t.read_double("extra_glyph_min_conf");
  t.finish();
  return r;
}

// The only one-constant table whose value is a count. It comes back as a 64-bit unsigned number,
// where the others of its kind give a double.
std::uint64_t read_shape_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "shape");
  const std::uint64_t v = t.read_count("slot_witness_systems");
  t.finish();
  return v;
}

// Names repeat with small changes, such as two_sided_gap and two_sided_row_gap. A swapped pair of
// doubles would compile, so check key against field when editing.
SplitThresholds read_split_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "split");
  SplitThresholds r;
  r.over_row_min_boxes = t.read_count("over_row_min_boxes");
  r.over_staff_reach = t.read_double("over_staff_reach");
  r.over_staff_clear = t.read_double("over_staff_clear");
  r.over_word_min_conf = t.read_double("over_word_min_conf");
  r.over_word_row_min = t.read_count("over_word_row_min");
  r.row_chain_row_gap_units = t.read_double("row_chain_row_gap_units");
  r.row_chain_ladder_overlap = t.read_double("row_chain_ladder_overlap");
  r.row_chain_rung_overlap = t.read_double("row_chain_rung_overlap");
  r.row_chain_step_tol = t.read_double("row_chain_step_tol");
  r.spaced_join_frac = t.read_double("spaced_join_frac");
  r.spaced_join_min_run_h_frac = t.read_double("spaced_join_min_run_h_frac");
  r.two_sided_reach = t.read_double("two_sided_reach");
  r.two_sided_gap = t.read_double("two_sided_gap");
  r.two_sided_row_gap = t.read_double("two_sided_row_gap");
  r.two_sided_far = t.read_double("two_sided_far");
  t.finish();
  return r;
}

TempoThresholds read_tempo_table(const nlohmann::json& document) {
  config::ConstantsTable t(document, kPageTextThresholdsFile, "tempo");
  TempoThresholds r;
  r.tempo_neutral_bpm = t.read_double("tempo_neutral_bpm");
  // The floor and ceiling are signed 32-bit integers, while tempo_neutral_bpm is a double.
  // Comparing them converts the integer exactly, as a double holds every 32-bit value.
  r.tempo_bpm_floor = t.read_int("tempo_bpm_floor");
  r.tempo_bpm_ceil = t.read_int("tempo_bpm_ceil");
  r.glyph_fill_high = t.read_double("glyph_fill_high");
  r.glyph_fill_low = t.read_double("glyph_fill_low");
  r.glyph_core = t.read_double("glyph_core");
  r.ink_gray = t.read_lum("ink_gray");
  t.finish();
  return r;
}

// Even a bare number is returned by reference to its static, so its address is the same on each
// call and the caller may keep it.
const double& bar_cuts_thresholds() {
  static const double v = read_bar_cuts_table(page_text_thresholds_document());
  return v;
}

// Nested first use is fine because the table and the document are different statics. A loader must
// not call its own accessor, however, since re-entering a static that is still being initialised
// is undefined behaviour.
const BarNumberThresholds& bar_number_thresholds() {
  static const BarNumberThresholds v = read_bar_number_table(page_text_thresholds_document());
  return v;
}

const double& bar_row_thresholds() {
  static const double v = read_bar_row_table(page_text_thresholds_document());
  return v;
}

const BindThresholds& bind_thresholds() {
  static const BindThresholds v = read_bind_table(page_text_thresholds_document());
  return v;
}

const HairpinThresholds& hairpin_thresholds() {
  static const HairpinThresholds v = read_hairpin_table(page_text_thresholds_document());
  return v;
}

const double& header_thresholds() {
  static const double v = read_header_table(page_text_thresholds_document());
  return v;
}

const LangprobeThresholds& langprobe_thresholds() {
  static const LangprobeThresholds v = read_langprobe_table(page_text_thresholds_document());
  return v;
}

const LexiconThresholds& lexicon_thresholds() {
  static const LexiconThresholds v = read_lexicon_table(page_text_thresholds_document());
  return v;
}

const LyricThresholds& lyric_thresholds() {
  static const LyricThresholds v = read_lyric_table(page_text_thresholds_document());
  return v;
}

const NostaffThresholds& nostaff_thresholds() {
  static const NostaffThresholds v = read_nostaff_table(page_text_thresholds_document());
  return v;
}

const OctaveLineThresholds& octave_line_thresholds() {
  static const OctaveLineThresholds v = read_octave_line_table(page_text_thresholds_document());
  return v;
}

const PageNumberThresholds& page_number_thresholds() {
  static const PageNumberThresholds v = read_page_number_table(page_text_thresholds_document());
  return v;
}

const PartsThresholds& parts_thresholds() {
  static const PartsThresholds v = read_parts_table(page_text_thresholds_document());
  return v;
}

const RecThresholds& rec_thresholds() {
  static const RecThresholds v = read_rec_table(page_text_thresholds_document());
  return v;
}

const RoleThresholds& role_thresholds() {
  static const RoleThresholds v = read_role_table(page_text_thresholds_document());
  return v;
}

// The static's type has to match the loader's return type: held as a double, the count would lose
// exactness above 2^53.
const std::uint64_t& shape_thresholds() {
  static const std::uint64_t v = read_shape_table(page_text_thresholds_document());
  return v;
}

const SplitThresholds& split_thresholds() {
  static const SplitThresholds v = read_split_table(page_text_thresholds_document());
  return v;
}

const TempoThresholds& tempo_thresholds() {
  static const TempoThresholds v = read_tempo_table(page_text_thresholds_document());
  return v;
}

// Calling this early brings a broken table to light before a rule needs it. The first failing
// accessor throws out of here; tables before it stay loaded and those after it are not touched by
// this call.
std::vector<std::string> page_text_threshold_tables() {
  (void)bar_cuts_thresholds();
  (void)bar_number_thresholds();
  (void)bar_row_thresholds();
  (void)bind_thresholds();
  (void)hairpin_thresholds();
  (void)header_thresholds();
  (void)langprobe_thresholds();
  (void)lexicon_thresholds();
  (void)lyric_thresholds();
  (void)nostaff_thresholds();
  (void)octave_line_thresholds();
  (void)page_number_thresholds();
  (void)parts_thresholds();
  (void)rec_thresholds();
  (void)role_thresholds();
  (void)shape_thresholds();
  (void)split_thresholds();
  (void)tempo_thresholds();
  // This list is written by hand in the order of the calls above, and nothing compares the two. A
  // new table needs its accessor call and its name here.
  return {"bar_cuts", "bar_number",  "bar_row",     "bind",  "hairpin", "header", "langprobe", "lexicon", "lyric",
          "nostaff",  "octave_line", "page_number", "parts", "rec",     "role",   "shape",     "split",   "tempo"};
}

}  // namespace kyv::pipeline::page_text
