#pragma once
// The Step 10 thresholds document, "config/domain/step10-thresholds.json",
// compiled in. Each table becomes one plain record, loaded on the first call
// of its accessor and kept for the process; a load that fails stores nothing
// and the next call loads again. Fields carry the constants' names, in the
// order the loader reads them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kyv::step10 {

inline constexpr const char* kStep10ThresholdsFile = "config/domain/step10-thresholds.json";

std::string_view step10_thresholds_text();
// The embedded text of kStep10ThresholdsFile.
inline const std::string_view kStep10ThresholdsJson = step10_thresholds_text();
// Parsed on the first call; a text that does not parse raises the parse error.
const nlohmann::json& thresholds_document();

// Table "bar_reread": re-reading a bar the decoder left short.
struct BarRereadThresholds {
  float widen = 0.0f;
  float column_gap = 0.0f;
  float second_gap = 0.0f;
  float piece_gap = 0.0f;
};

// Table "beam_length": the beam's count of a note's length.
struct BeamLengthThresholds {
  std::uint64_t min_bars_for_a_meter = 0;
};

// Table "chord_length": a chord's length read from its ink: where its augmentation dot stands.
struct ChordLengthThresholds {
  std::uint64_t min_bars_for_a_meter = 0;
  float ink_threshold = 0.0f;
  float dot_from_units = 0.0f;
  float dot_to_units = 0.0f;
  float dot_above_units = 0.0f;
  float dot_below_units = 0.0f;
  float dot_min_units = 0.0f;
  float dot_max_units = 0.0f;
  float dot_min_fill = 0.0f;
  float line_row_frac = 0.0f;
};

// Table "clef_shape": the clef's shape on the page against the decoder's clef token.
struct ClefShapeThresholds {
  float top_floor_units = 0.0f;
  float bottom_ceiling_units = 0.0f;
  float min_height_units = 0.0f;
  float ink_above_ceiling_units = 0.0f;
};

// Table "faint_barlines": pages of faint bar lines, decoded with their bar lines drawn.
struct FaintBarlinesThresholds {
  float faint_above = 0.0f;
  float page_share = 0.0f;
  std::uint64_t reach = 0;
  float line_window_units = 0.0f;
  float black_reach_units = 0.0f;
};

// Table "ink_join": staves the page's ink joins into one part.
struct InkJoinThresholds {
  float brace_gap_units = 0.0f;
};

// Table "key_ink": the key signature read from the page's ink.
struct KeyInkThresholds {
  std::int32_t ink_below = 0;
  float start_units = 0.0f;
  float before_head_units = 0.0f;
  float rows_units = 0.0f;
  float first_head_units = 0.0f;
  float no_head_units = 0.0f;
  float min_window_units = 0.0f;
  float line_run_units = 0.0f;
  float gap_units = 0.0f;
  float tall_units = 0.0f;
  float sharp_min_height = 0.0f;
  float sharp_min_width = 0.0f;
  float sharp_max_width = 0.0f;
  float above_first = 0.0f;
  float below_first = 0.0f;
  float bass_body_units = 0.0f;
  float place_units = 0.0f;
  std::uint64_t min_votes = 0;
  float sharp_gap_units = 0.0f;
};

// Table "ledger": ledger lines read from the page; the staff crop's bottom follows them.
struct LedgerThresholds {
  std::uint8_t dark = 0;
  float band = 0.0f;
  float run_min = 0.0f;
  float run_max = 0.0f;
  float overlap = 0.0f;
  float gap = 0.0f;
  float walk = 0.0f;
  float margin = 0.0f;
  std::int32_t max_depth = 0;
  std::int32_t min_depth = 0;
  float min_extension = 0.0f;
};

// Table "sign_ink": the window before a head where its sign's ink is looked for.
struct SignInkThresholds {
  float ink_left_units = 0.0f;
  float ink_right_units = 0.0f;
  float ink_y_units = 0.0f;
  float blob_min_w = 0.0f;
  float blob_max_w = 0.0f;
  float blob_min_h = 0.0f;
  float blob_max_h = 0.0f;
  float blob_y_align = 0.0f;
  float barline_max_w = 0.0f;
  float barline_min_h = 0.0f;
  float opening_block_units = 0.0f;
  float ledger_band_units = 0.0f;
  std::int32_t ledger_max_depth = 0;
  float ledger_run_max_h = 0.0f;
  float bar_line_half_units = 0.0f;
  float least_head_units = 0.0f;
};

// Table "lift_ink": the sign window's ink threshold.
struct LiftInkThresholds {
  float ink_threshold = 0.0f;
};

// Table "overhang": a neighbour staff's ink hanging into a staff's crop.
struct OverhangThresholds {
  float margin = 0.0f;
  float min_pad = 0.0f;
  float min_shrink = 0.0f;
};

// Table "pair_reask": re-asking the decoder about a braced pair.
struct PairReaskThresholds {
  std::uint64_t min_short = 0;
  float grace_size = 0.0f;
  std::uint64_t min_copies = 0;
  float surplus_reach = 0.0f;
  float join_reach = 0.0f;
};

// Table "perc_decode": the percussion clef and the one-line staff's line.
struct PercDecodeThresholds {
  std::uint8_t ink_luma = 0;
  float clef_band_units = 0.0f;
  float clef_tall_units = 0.0f;
  float clef_max_width_units = 0.0f;
  float clef_gap_units = 0.0f;
  float clef_margin_units = 0.0f;
  float clef_search_units = 0.0f;
  std::int32_t line_thickness_fallback = 0;
  std::int32_t line_thickness_max = 0;
  std::int32_t line_inset_px = 0;
};

// Table "pitch_geometry": a note's pitch from where its head stands.
struct PitchGeometryThresholds {
  float merge_units = 0.0f;
  std::uint64_t max_run = 0;
  double gap_extra = 0.0;
  std::int32_t near_tolerance = 0;
  std::int32_t outer_steps = 0;
};

// Table "senza_cut": cutting a senza-misura staff at its printed bar lines.
struct SenzaCutThresholds {
  float side_slack = 0.0f;
};

// Table "staff_change_line": the slanted line a voice follows from one staff of a pair to the other.
struct StaffChangeLineThresholds {
  float ink_threshold = 0.0f;
  float min_gap_units = 0.0f;
  float head_clear_units = 0.0f;
  float reach_units = 0.0f;
  float line_half_px = 0.0f;
  float min_length_units = 0.0f;
  float max_thick_units = 0.0f;
  float min_elongation = 0.0f;
  float min_angle = 0.0f;
  float max_angle = 0.0f;
  float max_reach_units = 0.0f;
};

// Table "step10_reask": re-asking the decoder about a bar that does not sum to the meter.
struct Step10ReaskThresholds {
  std::uint64_t min_bars_for_a_meter = 0;
  std::int64_t max_gap = 0;
};

// Table "text_erase": page text and staccato dots erased from a braced pair's crop.
struct TextEraseThresholds {
  std::uint8_t ink_luma = 0;
  std::uint64_t halo = 0;
  float staff_clearance = 0.0f;
  float max_glyph_height = 0.0f;
  float max_glyph_width = 0.0f;
  std::uint64_t min_row = 0;
  float row_reach = 0.0f;
  float dot_min = 0.0f;
  float dot_max = 0.0f;
  float dot_fill = 0.0f;
  float dot_across = 0.0f;
  float dot_near = 0.0f;
  float dot_far = 0.0f;
  float dot_band = 0.0f;
};

// Table "voice_align": a run of notes crossing from one staff of a pair to the other.
struct VoiceAlignThresholds {
  std::uint64_t cross_staff_run_min_notes = 0;
  std::int32_t cross_staff_run_max_seam = 0;
};

// Table "track_slots": the track assignment's floor for a sung staff.
struct TrackSlotsThresholds {
  std::uint64_t sung_min_crops = 0;
};

// Table "stemless_length": the length of a stemless head held against the meter.
struct StemlessLengthThresholds {
  std::uint64_t min_bars_for_a_meter = 0;
};

// Table "crop_denoise": which staff crops are denoised before the decoder reads them.
struct CropDenoiseThresholds {
  std::uint64_t measured = 0;  // 1: the noise measure decides; 0: every crop is denoised
  float noise_floor = 0.0f;
};

const BarRereadThresholds& bar_reread_thresholds();
const BeamLengthThresholds& beam_length_thresholds();
const ChordLengthThresholds& chord_length_thresholds();
const ClefShapeThresholds& clef_shape_thresholds();
const FaintBarlinesThresholds& faint_barlines_thresholds();
const InkJoinThresholds& ink_join_thresholds();
const KeyInkThresholds& key_ink_thresholds();
const LedgerThresholds& ledger_thresholds();
const SignInkThresholds& sign_ink_thresholds();
const LiftInkThresholds& lift_ink_thresholds();
const OverhangThresholds& overhang_thresholds();
const PairReaskThresholds& pair_reask_thresholds();
const PercDecodeThresholds& perc_decode_thresholds();
const PitchGeometryThresholds& pitch_geometry_thresholds();
const SenzaCutThresholds& senza_cut_thresholds();
const StaffChangeLineThresholds& staff_change_line_thresholds();
const Step10ReaskThresholds& step10_reask_thresholds();
const TextEraseThresholds& text_erase_thresholds();
const VoiceAlignThresholds& voice_align_thresholds();
const TrackSlotsThresholds& track_slots_thresholds();
const StemlessLengthThresholds& stemless_length_thresholds();
const CropDenoiseThresholds& crop_denoise_thresholds();

// Loads every table through its accessor and returns their names in load order.
std::vector<std::string> load_all_thresholds();

// Reads the named table of any document of this shape and drops the record:
// the loader behind that table's accessor, with its errors. An unknown name
// is refused with std::invalid_argument.
void read_thresholds_table(const nlohmann::json& document, std::string_view table);

}  // namespace kyv::step10
