/*
 * Reads named tables of thresholds from one embedded JSON document into typed structs. Each table
 * has a reader that copies its fields and an accessor that holds the result in a function-local
 * static, so a table is read on first use and shared by reference afterwards. The accessors all
 * draw on the tree kept by thresholds_document, while the readers take the document as a parameter
 * and so can be run over another one. kTables pairs the two under the table's name, for loading
 * everything at once or for trying a single table of a given document.
 */
#include "step10/base/thresholds.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/constants_table.hpp"
#include "kyv_step10_embedded.hpp"

namespace kyv::step10 {

// The raw text that thresholds_document parses, for callers that want it unparsed.
std::string_view step10_thresholds_text() { return embedded::step10_thresholds_json(); }

// Parsed by the first caller and then shared. Initialisation of a local static is thread-safe, and
// a parse that throws leaves it unset, so the next call tries again. Comments in the JSON count as
// syntax errors.
const nlohmann::json& thresholds_document() {
  static const nlohmann::json document = nlohmann::json::parse(step10_thresholds_text(), nullptr,
                                                               /*allow_exceptions=*/true, /*ignore_comments=*/false);
  return document;
}

namespace {

// One field through the reader's typed read; the field is named as its constant.
#define KYV_READ(read, field) r.field = t.read(#field)

// KYV_READ(read_float, widen) becomes r.widen = t.read_float("widen"), so the macro needs locals
// named r and t, and renaming a struct field also changes the key looked up in the document.
// finish() comes after the last read; put a new field's read before it. bar_window passes widen on
// to widen_staff_region, which stretches by it.
BarRereadThresholds read_bar_reread(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "bar_reread");
  BarRereadThresholds r;
  KYV_READ(read_float, widen);
  KYV_READ(read_float, column_gap);
  KYV_READ(read_float, second_gap);
  KYV_READ(read_float, piece_gap);
  t.finish();
  return r;
}

// min_bars_for_a_meter also occurs in chord_length, step10_reask and stemless_length. Each table
// holds its own value, so changing one leaves the others as they are.
BeamLengthThresholds read_beam_length(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "beam_length");
  BeamLengthThresholds r;
  KYV_READ(read_count, min_bars_for_a_meter);
  t.finish();
  return r;
}

// Nothing here compares the paired limits: a dot_min_units above dot_max_units would be stored
// just as read. The same holds for the other min and max pairs in these readers.
ChordLengthThresholds read_chord_length(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "chord_length");
  ChordLengthThresholds r;
  KYV_READ(read_count, min_bars_for_a_meter);
  KYV_READ(read_float, ink_threshold);
  KYV_READ(read_float, dot_from_units);
  KYV_READ(read_float, dot_to_units);
  KYV_READ(read_float, dot_above_units);
  KYV_READ(read_float, dot_below_units);
  KYV_READ(read_float, dot_min_units);
  KYV_READ(read_float, dot_max_units);
  KYV_READ(read_float, dot_min_fill);
  KYV_READ(read_float, line_row_frac);
  t.finish();
  return r;
}

ClefShapeThresholds read_clef_shape(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "clef_shape");
  ClefShapeThresholds r;
  KYV_READ(read_float, top_floor_units);
  KYV_READ(read_float, bottom_ceiling_units);
  KYV_READ(read_float, min_height_units);
  KYV_READ(read_float, ink_above_ceiling_units);
  t.finish();
  return r;
}

// The first macro argument has to suit the field's type: reach is a count, while its neighbours
// are floats.
FaintBarlinesThresholds read_faint_barlines(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "faint_barlines");
  FaintBarlinesThresholds r;
  KYV_READ(read_float, faint_above);
  KYV_READ(read_float, page_share);
  KYV_READ(read_count, reach);
  KYV_READ(read_float, line_window_units);
  KYV_READ(read_float, black_reach_units);
  t.finish();
  return r;
}

InkJoinThresholds read_ink_join(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "ink_join");
  InkJoinThresholds r;
  KYV_READ(read_float, brace_gap_units);
  t.finish();
  return r;
}

// Ink levels do not share one read: ink_below goes through read_int, dark and ink_luma in other
// tables through read_lum, and ink_threshold through read_float. Keep the read that belongs to the
// field when copying a line between tables.
KeyInkThresholds read_key_ink(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "key_ink");
  KeyInkThresholds r;
  KYV_READ(read_int, ink_below);
  KYV_READ(read_float, start_units);
  KYV_READ(read_float, before_head_units);
  KYV_READ(read_float, rows_units);
  KYV_READ(read_float, first_head_units);
  KYV_READ(read_float, no_head_units);
  KYV_READ(read_float, min_window_units);
  KYV_READ(read_float, line_run_units);
  KYV_READ(read_float, gap_units);
  KYV_READ(read_float, tall_units);
  KYV_READ(read_float, sharp_min_height);
  KYV_READ(read_float, sharp_min_width);
  KYV_READ(read_float, sharp_max_width);
  KYV_READ(read_float, above_first);
  KYV_READ(read_float, below_first);
  KYV_READ(read_float, bass_body_units);
  KYV_READ(read_float, place_units);
  KYV_READ(read_count, min_votes);
  KYV_READ(read_float, sharp_gap_units);
  t.finish();
  return r;
}

// Fields are matched by key, not by position, so the order of these lines need not follow the
// document or the struct.
LedgerThresholds read_ledger(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "ledger");
  LedgerThresholds r;
  KYV_READ(read_lum, dark);
  KYV_READ(read_float, band);
  KYV_READ(read_float, run_min);
  KYV_READ(read_float, run_max);
  KYV_READ(read_float, overlap);
  KYV_READ(read_float, gap);
  KYV_READ(read_float, walk);
  KYV_READ(read_float, margin);
  KYV_READ(read_int, max_depth);
  KYV_READ(read_int, min_depth);
  KYV_READ(read_float, min_extension);
  t.finish();
  return r;
}

// ledger_max_depth is a separate entry from max_depth in the ledger table; a change meant for both
// has to be made twice.
SignInkThresholds read_sign_ink(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "sign_ink");
  SignInkThresholds r;
  KYV_READ(read_float, ink_left_units);
  KYV_READ(read_float, ink_right_units);
  KYV_READ(read_float, ink_y_units);
  KYV_READ(read_float, blob_min_w);
  KYV_READ(read_float, blob_max_w);
  KYV_READ(read_float, blob_min_h);
  KYV_READ(read_float, blob_max_h);
  KYV_READ(read_float, blob_y_align);
  KYV_READ(read_float, barline_max_w);
  KYV_READ(read_float, barline_min_h);
  KYV_READ(read_float, opening_block_units);
  KYV_READ(read_float, ledger_band_units);
  KYV_READ(read_int, ledger_max_depth);
  KYV_READ(read_float, ledger_run_max_h);
  KYV_READ(read_float, bar_line_half_units);
  KYV_READ(read_float, least_head_units);
  t.finish();
  return r;
}

// ink_threshold is also a key of chord_length and staff_change_line; the table name given to the
// constructor decides which one is read.
LiftInkThresholds read_lift_ink(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "lift_ink");
  LiftInkThresholds r;
  KYV_READ(read_float, ink_threshold);
  t.finish();
  return r;
}

OverhangThresholds read_overhang(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "overhang");
  OverhangThresholds r;
  KYV_READ(read_float, margin);
  KYV_READ(read_float, min_pad);
  KYV_READ(read_float, min_shrink);
  t.finish();
  return r;
}

PairReaskThresholds read_pair_reask(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "pair_reask");
  PairReaskThresholds r;
  KYV_READ(read_count, min_short);
  KYV_READ(read_float, grace_size);
  KYV_READ(read_count, min_copies);
  KYV_READ(read_float, surplus_reach);
  KYV_READ(read_float, join_reach);
  t.finish();
  return r;
}

// The line_ fields are read as integers, while the clef_ fields are floats.
PercDecodeThresholds read_perc_decode(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "perc_decode");
  PercDecodeThresholds r;
  KYV_READ(read_lum, ink_luma);
  KYV_READ(read_float, clef_band_units);
  KYV_READ(read_float, clef_tall_units);
  KYV_READ(read_float, clef_max_width_units);
  KYV_READ(read_float, clef_gap_units);
  KYV_READ(read_float, clef_margin_units);
  KYV_READ(read_float, clef_search_units);
  KYV_READ(read_int, line_thickness_fallback);
  KYV_READ(read_int, line_thickness_max);
  KYV_READ(read_int, line_inset_px);
  t.finish();
  return r;
}

// gap_extra is the one field here read as a double; read_float would lose precision before the
// assignment.
PitchGeometryThresholds read_pitch_geometry(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "pitch_geometry");
  PitchGeometryThresholds r;
  KYV_READ(read_float, merge_units);
  KYV_READ(read_count, max_run);
  KYV_READ(read_double, gap_extra);
  KYV_READ(read_int, near_tolerance);
  KYV_READ(read_int, outer_steps);
  t.finish();
  return r;
}

SenzaCutThresholds read_senza_cut(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "senza_cut");
  SenzaCutThresholds r;
  KYV_READ(read_float, side_slack);
  t.finish();
  return r;
}

StaffChangeLineThresholds read_staff_change_line(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "staff_change_line");
  StaffChangeLineThresholds r;
  KYV_READ(read_float, ink_threshold);
  KYV_READ(read_float, min_gap_units);
  KYV_READ(read_float, head_clear_units);
  KYV_READ(read_float, reach_units);
  KYV_READ(read_float, line_half_px);
  KYV_READ(read_float, min_length_units);
  KYV_READ(read_float, max_thick_units);
  KYV_READ(read_float, min_elongation);
  KYV_READ(read_float, min_angle);
  KYV_READ(read_float, max_angle);
  KYV_READ(read_float, max_reach_units);
  t.finish();
  return r;
}

// max_gap goes through value_of instead of a typed read, so the assignment relies on its result
// converting to the field's type.
Step10ReaskThresholds read_step10_reask(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "step10_reask");
  Step10ReaskThresholds r;
  KYV_READ(read_count, min_bars_for_a_meter);
  KYV_READ(value_of, max_gap);
  t.finish();
  return r;
}

// halo and min_row are counts, and the remaining sizes and distances are floats.
TextEraseThresholds read_text_erase(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "text_erase");
  TextEraseThresholds r;
  KYV_READ(read_lum, ink_luma);
  KYV_READ(read_count, halo);
  KYV_READ(read_float, staff_clearance);
  KYV_READ(read_float, max_glyph_height);
  KYV_READ(read_float, max_glyph_width);
  KYV_READ(read_count, min_row);
  KYV_READ(read_float, row_reach);
  KYV_READ(read_float, dot_min);
  KYV_READ(read_float, dot_max);
  KYV_READ(read_float, dot_fill);
  KYV_READ(read_float, dot_across);
  KYV_READ(read_float, dot_near);
  KYV_READ(read_float, dot_far);
  KYV_READ(read_float, dot_band);
  t.finish();
  return r;
}

VoiceAlignThresholds read_voice_align(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "voice_align");
  VoiceAlignThresholds r;
  KYV_READ(read_count, cross_staff_run_min_notes);
  KYV_READ(read_int, cross_staff_run_max_seam);
  t.finish();
  return r;
}

TrackSlotsThresholds read_track_slots(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "track_slots");
  TrackSlotsThresholds r;
  KYV_READ(read_count, sung_min_crops);
  t.finish();
  return r;
}

StemlessLengthThresholds read_stemless_length(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "stemless_length");
  StemlessLengthThresholds r;
  KYV_READ(read_count, min_bars_for_a_meter);
  t.finish();
  return r;
}

// A new table needs three things: a reader like this one, an accessor below, and a row in kTables.
// Without the row the accessor still works, but load_all_thresholds and read_thresholds_table do
// not know the table.
CropDenoiseThresholds read_crop_denoise(const nlohmann::json& doc) {
  config::ConstantsTable t(doc, kStep10ThresholdsFile, "crop_denoise");
  CropDenoiseThresholds r;
  KYV_READ(read_count, measured);
  KYV_READ(read_float, noise_floor);
  t.finish();
  return r;
}

#undef KYV_READ

}  // namespace

// The pattern of all the accessors: the first call runs the reader on the shared document, and
// later calls return the same object. The reference stays valid until static objects are destroyed
// at exit. If the reader throws, the static stays unset and the next call reads the table again.
const BarRereadThresholds& bar_reread_thresholds() {
  static const BarRereadThresholds r = read_bar_reread(thresholds_document());
  return r;
}

const BeamLengthThresholds& beam_length_thresholds() {
  static const BeamLengthThresholds r = read_beam_length(thresholds_document());
  return r;
}

// Each accessor has its own static, so a table that fails to read does not keep the others from
// being used.
const ChordLengthThresholds& chord_length_thresholds() {
  static const ChordLengthThresholds r = read_chord_length(thresholds_document());
  return r;
}

const ClefShapeThresholds& clef_shape_thresholds() {
  static const ClefShapeThresholds r = read_clef_shape(thresholds_document());
  return r;
}

const FaintBarlinesThresholds& faint_barlines_thresholds() {
  static const FaintBarlinesThresholds r = read_faint_barlines(thresholds_document());
  return r;
}

const InkJoinThresholds& ink_join_thresholds() {
  static const InkJoinThresholds r = read_ink_join(thresholds_document());
  return r;
}

const KeyInkThresholds& key_ink_thresholds() {
  static const KeyInkThresholds r = read_key_ink(thresholds_document());
  return r;
}

const LedgerThresholds& ledger_thresholds() {
  static const LedgerThresholds r = read_ledger(thresholds_document());
  return r;
}

// The first accessor called in a run also pays for parsing the whole document; the rest only copy
// their fields out of the tree.
const SignInkThresholds& sign_ink_thresholds() {
  static const SignInkThresholds r = read_sign_ink(thresholds_document());
  return r;
}

const LiftInkThresholds& lift_ink_thresholds() {
  static const LiftInkThresholds r = read_lift_ink(thresholds_document());
  return r;
}

const OverhangThresholds& overhang_thresholds() {
  static const OverhangThresholds r = read_overhang(thresholds_document());
  return r;
}

const PairReaskThresholds& pair_reask_thresholds() {
  static const PairReaskThresholds r = read_pair_reask(thresholds_document());
  return r;
}

const PercDecodeThresholds& perc_decode_thresholds() {
  static const PercDecodeThresholds r = read_perc_decode(thresholds_document());
  return r;
}

const PitchGeometryThresholds& pitch_geometry_thresholds() {
  static const PitchGeometryThresholds r = read_pitch_geometry(thresholds_document());
  return r;
}

const SenzaCutThresholds& senza_cut_thresholds() {
  static const SenzaCutThresholds r = read_senza_cut(thresholds_document());
  return r;
}

const StaffChangeLineThresholds& staff_change_line_thresholds() {
  static const StaffChangeLineThresholds r = read_staff_change_line(thresholds_document());
  return r;
}

const Step10ReaskThresholds& step10_reask_thresholds() {
  static const Step10ReaskThresholds r = read_step10_reask(thresholds_document());
  return r;
}

const TextEraseThresholds& text_erase_thresholds() {
  static const TextEraseThresholds r = read_text_erase(thresholds_document());
  return r;
}

const VoiceAlignThresholds& voice_align_thresholds() {
  static const VoiceAlignThresholds r = read_voice_align(thresholds_document());
  return r;
}

const TrackSlotsThresholds& track_slots_thresholds() {
  static const TrackSlotsThresholds r = read_track_slots(thresholds_document());
  return r;
}

const StemlessLengthThresholds& stemless_length_thresholds() {
  static const StemlessLengthThresholds r = read_stemless_length(thresholds_document());
  return r;
}

// The struct is const and built once, so a change to the thresholds takes effect only in a new
// run.
const CropDenoiseThresholds& crop_denoise_thresholds() {
  static const CropDenoiseThresholds r = read_crop_denoise(thresholds_document());
  return r;
}

namespace {

// One table seen two ways: load fills the accessor's static from the embedded document, while read
// runs the same reader over a document the caller supplies and keeps nothing.
struct TableLoader {
  // Has to equal the table name inside the reader, since read_thresholds_table selects by this
  // string while the reader looks up its own.
  const char* name;
  void (*load)();                       // through the accessor
  void (*read)(const nlohmann::json&);  // over any document
};

// Makes a plain function of type void(const json&) out of a reader that returns its own struct
// type, so that readers of different types fit in one array. The reader is a template argument,
// not a stored pointer, which gives each table its own instantiation. The struct is dropped; what
// matters is whether reading it throws. The load entries are lambdas without captures, which
// convert to function pointers.
template <class R, R (*Read)(const nlohmann::json&)>
void read_and_drop(const nlohmann::json& doc) {
  (void)Read(doc);
}

// Accessor order, which is not the document's order.
const TableLoader kTables[] = {
    {"bar_reread", [] { (void)bar_reread_thresholds(); }, read_and_drop<BarRereadThresholds, read_bar_reread>},
    {"beam_length", [] { (void)beam_length_thresholds(); }, read_and_drop<BeamLengthThresholds, read_beam_length>},
    {"chord_length", [] { (void)chord_length_thresholds(); }, read_and_drop<ChordLengthThresholds, read_chord_length>},
    {"clef_shape", [] { (void)clef_shape_thresholds(); }, read_and_drop<ClefShapeThresholds, read_clef_shape>},
    {"ink_join", [] { (void)ink_join_thresholds(); }, read_and_drop<InkJoinThresholds, read_ink_join>},
    {"key_ink", [] { (void)key_ink_thresholds(); }, read_and_drop<KeyInkThresholds, read_key_ink>},
    {"ledger", [] { (void)ledger_thresholds(); }, read_and_drop<LedgerThresholds, read_ledger>},
    {"sign_ink", [] { (void)sign_ink_thresholds(); }, read_and_drop<SignInkThresholds, read_sign_ink>},
    {"lift_ink", [] { (void)lift_ink_thresholds(); }, read_and_drop<LiftInkThresholds, read_lift_ink>},
    {"overhang", [] { (void)overhang_thresholds(); }, read_and_drop<OverhangThresholds, read_overhang>},
    {"pair_reask", [] { (void)pair_reask_thresholds(); }, read_and_drop<PairReaskThresholds, read_pair_reask>},
    {"perc_decode", [] { (void)perc_decode_thresholds(); }, read_and_drop<PercDecodeThresholds, read_perc_decode>},
    {"pitch_geometry", [] { (void)pitch_geometry_thresholds(); },
     read_and_drop<PitchGeometryThresholds, read_pitch_geometry>},
    {"senza_cut", [] { (void)senza_cut_thresholds(); }, read_and_drop<SenzaCutThresholds, read_senza_cut>},
    {"staff_change_line", [] { (void)staff_change_line_thresholds(); },
     read_and_drop<StaffChangeLineThresholds, read_staff_change_line>},
    {"step10_reask", [] { (void)step10_reask_thresholds(); }, read_and_drop<Step10ReaskThresholds, read_step10_reask>},
    {"faint_barlines", [] { (void)faint_barlines_thresholds(); },
     read_and_drop<FaintBarlinesThresholds, read_faint_barlines>},
    {"text_erase", [] { (void)text_erase_thresholds(); }, read_and_drop<TextEraseThresholds, read_text_erase>},
    {"voice_align", [] { (void)voice_align_thresholds(); }, read_and_drop<VoiceAlignThresholds, read_voice_align>},
    {"track_slots", [] { (void)track_slots_thresholds(); }, read_and_drop<TrackSlotsThresholds, read_track_slots>},
    {"stemless_length", [] { (void)stemless_length_thresholds(); },
     read_and_drop<StemlessLengthThresholds, read_stemless_length>},
    {"crop_denoise", [] { (void)crop_denoise_thresholds(); }, read_and_drop<CropDenoiseThresholds, read_crop_denoise>},
};

}  // namespace

// Reads every table listed in kTables up front, so that a defect in one shows here and not at its
// first use. The first exception ends the loop and no names are returned, but tables loaded before
// it stay loaded. A repeated call finds the statics filled and only rebuilds the list of names,
// which follows kTables.
std::vector<std::string> load_all_thresholds() {
  std::vector<std::string> names;
  for (const TableLoader& t : kTables) {
    // Loaded before its name is added, so a returned name stands for a table that was read.
    t.load();
    names.emplace_back(t.name);
  }
  return names;
}

// Tries one table of the given document and reports only by throwing: the reader's exceptions pass
// through to the caller. The accessors' statics are neither used nor changed, so a document tried
// here does not alter the thresholds in force.
void read_thresholds_table(const nlohmann::json& document, std::string_view table) {
  // A string_view compared with a char pointer compares the characters, so the match is exact and
  // case-sensitive: "ledger" is found, "Ledger" is not.
  for (const TableLoader& t : kTables)
    if (table == t.name) return t.read(document);
  // Reached only when no row matches; an empty name ends here too, as no row has one. The table is
  // turned into a std::string because a string_view cannot be joined to a literal with +.
  throw std::invalid_argument("The Step 10 thresholds document has no table named " + std::string(table) + ".");
}

}  // namespace kyv::step10
