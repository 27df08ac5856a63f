#pragma once
// The one-byte switches of Steps 6 to 9, taken from the run and diagnostic
// options by the page pipeline. Defaults are the options' defaults: rules on,
// diagnostics off.

namespace kyv::staff {

struct StaffSwitches {
  bool bar_line_under_stems = true;
  bool bar_line_ink_column = true;
  bool bar_line_lost_segment_ink = true;
  bool bar_line_faint_column = true;
  bool dashed_barline = true;
  bool editorial_bracket_debug = false;
  bool connector_short_nearby = true;
  bool staff_incipit = true;
  bool connector_shape = true;
  bool connector_any_render = true;
  bool connector_row_gap = true;
  bool connector_brace_halves = true;
  bool connector_beside_line = true;
  bool connector_beside_frame = true;
  bool connector_lean = true;
  bool connector_staff_start = true;
  bool page_flatten = true;
  bool connector_inside = true;
  bool connector_half_bracket = true;
  bool connector_lone_brace = true;
  bool connector_bowed_halves = true;
  bool connector_tall_frame = true;
  bool connector_frame_in_run = true;
  bool fused_head_once = true;
  bool split_ink_box = true;
  bool clump_overhang = true;
  bool clump_ink_half = true;
  bool head_octave_beyond = true;
  bool beam_tip_reach = true;
  bool beam_band_tip = true;
  bool beam_ink_stem = true;
  bool stem_faint_ink = true;
  bool head_parens = true;
  bool residual_heads_debug = false;
  bool braces_debug = false;
  bool connector_shape_debug = false;
  bool connector_capture = false;
  bool eight_capture = false;
  bool line_recovery_debug = false;
  bool octave_marks = false;
  bool perc_debug = false;
  bool perc_reach = true;
  bool octave_eight_bowl = true;
  bool octave_eight_light = true;
  bool octave_dot_island = true;
  bool vocal_tenor_debug = false;
  bool senza_cut_debug = false;
  // Always on from the page run: Step 9 reads the bar lines printed across each system.
  bool read_printed_barlines = true;
};

static_assert(sizeof(StaffSwitches) == 48);

}  // namespace kyv::staff
