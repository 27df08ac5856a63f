#pragma once
// The page-text thresholds document, "config/domain/page-text-thresholds.json",
// compiled in and never read from disk. Its 18 tables hold every number that
// a page-text, lyric, direction or role rule measures against; a rule cites
// one as table.constant (split.over_staff_reach) and reads it through its
// table's accessor. Each accessor reads its table once per process on first
// use, under the static's once-only guard; a failed read leaves it unread, so
// the next call tries again and fails the same way. A table of one constant
// is held as that bare value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kyv::pipeline::page_text {

inline constexpr const char* kPageTextThresholdsFile = "config/domain/page-text-thresholds.json";

// The document's text (NUL-terminated).
std::string_view page_text_thresholds_json();
inline const std::string_view kPageTextThresholdsJson = page_text_thresholds_json();
// Parsed the first time it is asked for.
const nlohmann::json& page_text_thresholds_document();

// Reads every table through its accessor and names the 18 tables in
// document order.
std::vector<std::string> page_text_threshold_tables();

// The loaders behind the accessors, over any document of this shape; their
// errors are the constants reader's std::logic_error texts and the JSON
// library's type error.

// bar_cuts.closing_cut_units, held as its bare value.
double read_bar_cuts_table(const nlohmann::json& document);

struct BarNumberThresholds {
  double above_min_units = 0;
  double above_max_units = 0;
  double left_min_units = 0;
  double left_max_units = 0;
  std::uint64_t min_anchors = 0;
  bool operator==(const BarNumberThresholds&) const = default;
};

BarNumberThresholds read_bar_number_table(const nlohmann::json& document);

// bar_row.column_head_reach_units, held as its bare value.
double read_bar_row_table(const nlohmann::json& document);

struct BindThresholds {
  double spread_cap_margin = 0;
  double junk_crop_conf = 0;
  double staff_edge_reach = 0;
  double bind_skip_syl = 0;
  double bind_cost_cap = 0;
  bool operator==(const BindThresholds&) const = default;
};

BindThresholds read_bind_table(const nlohmann::json& document);

struct HairpinThresholds {
  std::uint32_t dark = 0;
  double min_len = 0;
  double max_open = 0;
  double min_gap = 0;
  double end = 0;
  double body = 0;
  bool operator==(const HairpinThresholds&) const = default;
};

HairpinThresholds read_hairpin_table(const nlohmann::json& document);

// header.header_clear_units, held as its bare value.
double read_header_table(const nlohmann::json& document);

struct LangprobeThresholds {
  std::uint64_t probe_crops = 0;
  std::uint64_t probe_min_letters = 0;
  double probe_cyrillic_share = 0;
  double probe_margin = 0;
  std::uint64_t probe_min_ru_votes = 0;
  std::uint64_t probe_twin_reach = 0;
  bool operator==(const LangprobeThresholds&) const = default;
};

LangprobeThresholds read_langprobe_table(const nlohmann::json& document);

struct LexiconThresholds {
  std::uint64_t seam_min_part = 0;
  std::uint64_t seam_min_altered = 0;
  std::uint64_t seam_max_token = 0;
  bool operator==(const LexiconThresholds&) const = default;
};

LexiconThresholds read_lexicon_table(const nlohmann::json& document);

struct LyricThresholds {
  double held_slack_units = 0;
  double held_start_units = 0;
  double held_stretch_units = 0;
  double verse_row_gap_units = 0;
  std::uint64_t verse_row_min = 0;
  std::uint64_t verse_row_share_pct = 0;
  std::uint64_t vocal_min_syllables = 0;
  std::uint64_t vocal_min_share_pct = 0;
  double over_row_min_conf = 0;
  std::uint64_t sung_min_crops = 0;
  double sung_before_guard_conf = 0;
  bool operator==(const LyricThresholds&) const = default;
};

LyricThresholds read_lyric_table(const nlohmann::json& document);

struct NostaffThresholds {
  double merge_iou = 0;
  double merge_contain = 0;
  double min_extra_width_units = 0;
  double lyric_into_staff = 0;
  double lyric_pad_units = 0;
  std::uint64_t max_walk = 0;
  std::int32_t window_radius = 0;
  std::uint64_t max_line_thickness = 0;
  std::uint8_t dark_lum = 0;
  std::uint8_t paper_lum = 0;
  bool operator==(const NostaffThresholds&) const = default;
};

NostaffThresholds read_nostaff_table(const nlohmann::json& document);

struct OctaveLineThresholds {
  double dash_min = 0;
  double dash_max = 0;
  double gap_min = 0;
  double gap_max = 0;
  double dash_lead = 0;
  std::uint64_t dashes = 0;
  double dash_reach = 0;
  std::uint32_t dash_dark = 0;
  bool operator==(const OctaveLineThresholds&) const = default;
};

OctaveLineThresholds read_octave_line_table(const nlohmann::json& document);

struct PageNumberThresholds {
  double outside_min_units = 0;
  double edge_max_units = 0;
  std::uint64_t min_sheets = 0;
  bool operator==(const PageNumberThresholds&) const = default;
};

PageNumberThresholds read_page_number_table(const nlohmann::json& document);

struct PartsThresholds {
  double part_label_min_conf = 0;
  double bare_letter_label_min_conf = 0;
  double part_label_reach_units = 0;
  double part_barline_slack = 0;
  std::uint64_t role_prose_words = 0;
  double role_prose_row_units = 0;
  double head_label_units = 0;
  double perc_head_label_units = 0;
  double label_reread_min_conf = 0;
  std::uint64_t label_reread_max_chars = 0;
  std::uint64_t label_reread_max_edits = 0;
  double entry_rest_units = 0;
  double entry_label_units = 0;
  double entry_signature_units = 0;
  std::uint64_t caption_initials_min = 0;
  std::uint64_t caption_initials_max = 0;
  bool operator==(const PartsThresholds&) const = default;
};

PartsThresholds read_parts_table(const nlohmann::json& document);

struct RecThresholds {
  double label_reread_share_floor = 0;
  double label_reread_glyph_floor = 0;
  bool operator==(const RecThresholds&) const = default;
};

RecThresholds read_rec_table(const nlohmann::json& document);

struct RoleThresholds {
  double lyric_neighbour_dx = 0;
  double lyric_neighbour_units = 0;
  std::uint64_t speaker_label_min_letters = 0;
  double chord_above_units = 0;
  std::uint64_t chord_row_min = 0;
  double chord_row_gap_units = 0;
  double label_edge_reach_units = 0;
  double extra_glyph_min_conf = 0;
  bool operator==(const RoleThresholds&) const = default;
};

RoleThresholds read_role_table(const nlohmann::json& document);

// shape.slot_witness_systems, held as its bare value.
std::uint64_t read_shape_table(const nlohmann::json& document);

struct SplitThresholds {
  std::uint64_t over_row_min_boxes = 0;
  double over_staff_reach = 0;
  double over_staff_clear = 0;
  double over_word_min_conf = 0;
  std::uint64_t over_word_row_min = 0;
  double row_chain_row_gap_units = 0;
  double row_chain_ladder_overlap = 0;
  double row_chain_rung_overlap = 0;
  double row_chain_step_tol = 0;
  double spaced_join_frac = 0;
  double spaced_join_min_run_h_frac = 0;
  double two_sided_reach = 0;
  double two_sided_gap = 0;
  double two_sided_row_gap = 0;
  double two_sided_far = 0;
  bool operator==(const SplitThresholds&) const = default;
};

SplitThresholds read_split_table(const nlohmann::json& document);

struct TempoThresholds {
  double tempo_neutral_bpm = 0;
  std::int32_t tempo_bpm_floor = 0;
  std::int32_t tempo_bpm_ceil = 0;
  double glyph_fill_high = 0;
  double glyph_fill_low = 0;
  double glyph_core = 0;
  std::uint8_t ink_gray = 0;
  bool operator==(const TempoThresholds&) const = default;
};

TempoThresholds read_tempo_table(const nlohmann::json& document);

// Accessors
const double& bar_cuts_thresholds();
const BarNumberThresholds& bar_number_thresholds();
const double& bar_row_thresholds();
const BindThresholds& bind_thresholds();
const HairpinThresholds& hairpin_thresholds();
const double& header_thresholds();
const LangprobeThresholds& langprobe_thresholds();
const LexiconThresholds& lexicon_thresholds();
const LyricThresholds& lyric_thresholds();
const NostaffThresholds& nostaff_thresholds();
const OctaveLineThresholds& octave_line_thresholds();
const PageNumberThresholds& page_number_thresholds();
const PartsThresholds& parts_thresholds();
const RecThresholds& rec_thresholds();
const RoleThresholds& role_thresholds();
const std::uint64_t& shape_thresholds();
const SplitThresholds& split_thresholds();
const TempoThresholds& tempo_thresholds();

}  // namespace kyv::pipeline::page_text
