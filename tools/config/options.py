"""The engine's run and diagnostic options: the one place each option is declared.

tools/config/generate.py turns this table into the option registry
(config/run-options.schema.json), the default options document
(config/run-options.defaults.json) and the C++ records and readers under
src/config/. Change an option here and run the generator; a test checks that
the committed outputs are what the generator writes.

Each option has: its group and section, its name, its field kind, its
default, its environment names (the keys under which the reader asks for a
text), its registry category, the number of the design record that admitted
it, an optional range, and the text rule by which the reader turns a text into
the field's value.

Field kinds and their C++ types:
  switch     bool                        registry type "boolean"
  count      std::uint64_t               "integer"
  int        std::int32_t                "integer"
  real       float                       "number"
  text       std::string                 "string"
  opt_text   std::optional<std::string>  "string" (the empty text is absent)
  opt_int64  std::optional<std::int64_t> ["integer", "null"]

Text rules (see src/config/text_rules.hpp):
  S1..S6       switch rules
  I1           env_int, capped at 1024
  I2           whole signed 32-bit integer
  I3           trimmed unsigned
  I4:lo-hi:0   leading integer, kept in lo..hi, else 0
  I4:lo-hi:d   leading integer, kept in lo..hi, else the default
  I4:nonneg    leading integer, negative gives the default
  I5:positive  atoi, kept when positive, else the default
  I6           leading 64-bit integer; present exactly when there is a text
  R1           leading float
  R2:lo-hi     whole float within lo..hi, else the default
  T            the text itself
  intra        the intra chain: own name, then KYV_INTRA, then 1
  inset        I2 with the value read for nostaff_inset as its default
  inset_base   I2; the value is only the default of the two insets (no field)
  first_text   T on the first of its names that has a text
  level        trace level: empty or leading "0" gives 0, else atoi, negative 0
  doc          document only: copied from a validated document, never read
"""

INT32_MIN, INT32_MAX = -2147483648, 2147483647
INT64_MIN, INT64_MAX = -9223372036854775808, 9223372036854775807


class Option:
    def __init__(self, name, kind, default, category, adr=None, rule="S1", env=None,
                 minimum=None, maximum=None, description=None, env_off_unset=False, field=True):
        self.name = name
        self.kind = kind
        self.default = default
        self.category = category
        self.adr = adr
        self.rule = rule
        self.env = env          # None: derived from the section's prefix
        self.minimum = minimum
        self.maximum = maximum
        self.description = description
        self.env_off_unset = env_off_unset
        self.field = field      # False: read, but no field of its own
        self.group = None
        self.section = None


class Section:
    def __init__(self, group, name, record, options, env_prefix="KYV_", description=None):
        self.group = group
        self.name = name
        self.record = record    # None: the options are plain members of the group's record
        self.options = options
        self.env_prefix = env_prefix
        self.description = description
        for o in options:
            o.group = group
            o.section = name
            if o.env is None:
                o.env = [env_prefix + o.name.upper()]

    @property
    def module(self):
        return self.name.replace("_", "-")


def switches(lines, category="kill-switch", prefix=None):
    """Switch lines "name adr [marks]". Marks: rule, off, S2..S6, KYV_ (the
    plain name in a prefixed section), env=NAME, unset (x-env-off "unset")."""
    out = []
    for line in lines.strip().splitlines():
        words = line.split()
        name, adr, marks = words[0], words[1], words[2:]
        if adr == "-":
            adr = None
        env = None
        rule = "S1"
        cat = category
        default = True
        unset = False
        for m in marks:
            if m == "rule":
                cat = "rule"
            elif m == "off":
                default = False
            elif m in ("S1", "S2", "S3", "S4", "S5", "S6", "doc"):
                rule = m
            elif m == "KYV_":
                env = ["KYV_" + name.upper()]
            elif m.startswith("env="):
                env = [m[4:]]
            elif m == "unset":
                unset = True
            else:
                raise ValueError("unknown mark %r on %s" % (m, name))
        if category == "diagnostic":
            default = False
        out.append(Option(name, "switch", default, cat, adr, rule, env, env_off_unset=unset))
    return out


def diag_switches(lines):
    return switches(lines, category="diagnostic")


R, D = "run_options", "diagnostic_options"

INTRA_NOTE = "onnxruntime intra-operation threads; falls back to KYV_INTRA, then 1"
# The plan's largest thread count: no session runs with more intra-operation
# threads than the plan has, so no document may ask for more than it can have.
PLAN_THREADS_MAX = 32

RUN_SECTIONS = [
    Section(R, "page_text", "PageTextOptions", env_prefix="KYV_PAGE_TEXT_",
            description="Substep 11.2: the page text and everything written from it.",
            options=switches("""
page_text 0051 KYV_
overlap 0054
par 0054
bind_by_order 0205
bind_by_position 0466
melisma_opens 0299
column_head 0300
bracketed_tail 0328
hairpins 0207
hairpin_two_parts 0225 KYV_
hairpin_by_lines 0225 KYV_
octave_lines 0215
octave_next_system 0285
octave_dashes 0286
hand_marks 0275
tuplet_numeral 0277
word_bracket_peel 0275 env=KYV_PAGE_TEXT_WORD_BRACKET
lower_half_bars 0279
closing_cut 0280
simile 0281
hyphen_not_dynamic 0282
tempo_next_system 0276
tempo_words_side 0294
no_chord 0295
zero_letter 0338
digit_edge 0432
digit_junk 0437
probe_twin 0370
system_pair 0339
recited_line 0341
underlay_by_onset 0251
sung_slot_two_staves 0457 off S2
footer_rows 0463
second_row_needs_song 0464
caption_capitals 0245 rule KYV_
hyphen_in_gap 0265 rule KYV_
hyphen_wide 0287 rule KYV_
hyphen_tail 0288 rule KYV_
hyphen_centred 0372 rule KYV_
extender_stub 0289 rule KYV_
seam_break 0290 rule env=KYV_LEXICON_SEAM_BREAK
underlay_prose 0291 rule KYV_
label_noise_cut 0292 rule KYV_
label_divisi_twins 0327 rule KYV_
label_edge_cut 0325 rule KYV_
band_captions 0329 rule KYV_
lyric_on_head 0331 KYV_
lyric_staff_edge 0371 KYV_
midword_case 0373 env=KYV_LYRIC_MIDWORD_CASE
refiled_pair_lyrics 0374 env=KYV_LYRIC_REFILED_PAIR
row_over_staff 0375 env=KYV_LYRIC_ROW_OVER_STAFF
tied_held 0377 env=KYV_LYRIC_TIED_HELD
merged_syllables 0378 env=KYV_LYRIC_MERGED_SYLLABLES
hyphen_at_edge 0381 KYV_
hyphen_box_padded 0425 KYV_
hyphen_on_bar_line 0425 KYV_
narrow_run_chain 0383 KYV_
row_over_other 0384 env=KYV_LYRIC_ROW_OVER_OTHER
two_sided 0436 env=KYV_LYRIC_TWO_SIDED
midword_caps 0384 env=KYV_LYRIC_MIDWORD_CAPS
lexicon_letters 0465 env=KYV_LYRIC_LEXICON_LETTERS
row_over_page 0387 env=KYV_LYRIC_ROW_OVER_PAGE
pair_columns 0391 env=KYV_LYRIC_PAIR_COLUMNS
perc_label_form 0399
voice_handout 0402
choir_numeral 0403
labels_by_voice 0417
""") + [
                Option("rec", "text", "", "selector", "0059", "T",
                       description="the text recogniser to load; empty picks the default"),
                Option("lang", "text", "", "selector", "0059", "T",
                       description="the page language; blank leaves the choice to the run's shared language decision"),
                Option("det_norm", "text", "", "selector", "0051", "T"),
                Option("kind_route", "text", "kind", "selector", "0051", "T"),
                Option("latin_lexicon", "text", "", "selector", "0051", "T"),
                Option("det_limit", "count", 0, "number", "0051", "I1", minimum=0, maximum=1024),
                Option("rec_batch", "count", 1, "number", "0051", "I1", minimum=0, maximum=1024),
                Option("intra", "count", 1, "number", "0012", "intra", minimum=1, maximum=PLAN_THREADS_MAX,
                       description=INTRA_NOTE),
                Option("nostaff_minrun", "count", 0, "number", "0051", "I1", minimum=0, maximum=1024),
                Option("nostaff_top_inset", "int", 3, "number", "0051", "inset",
                       minimum=INT32_MIN, maximum=INT32_MAX,
                       description="defaults to the value read for nostaff_inset"),
                Option("nostaff_bot_inset", "int", 3, "number", "0051", "inset",
                       minimum=INT32_MIN, maximum=INT32_MAX,
                       description="defaults to the value read for nostaff_inset"),
                Option("nostaff_inset", "int", 3, "number", "0051", "inset_base",
                       minimum=INT32_MIN, maximum=INT32_MAX, field=False,
                       description="the default of nostaff_top_inset and nostaff_bot_inset; no field of its own"),
            ]),
    Section(R, "step10", "Step10Options",
            description="Step 10: staff decoding, its re-asks, re-reads and corrections.",
            options=[
                Option("enc_intra", "count", 1, "number", "0012", "intra", minimum=1, maximum=PLAN_THREADS_MAX,
                       description=INTRA_NOTE),
                Option("decoder_graph", "text", "cross", "selector", "0258", "T",
                       description='which decoder graph the token loop runs: "upstream", "pruned" or "cross"'),
                Option("track_soloist", "switch", True, "kill-switch", "0326", "S2"),
                Option("track_named", "switch", True, "kill-switch", "0400", "S2"),
                Option("intra", "count", 1, "number", "0012", "intra", env=["KYV_STEP10_INTRA"],
                       minimum=1, maximum=PLAN_THREADS_MAX, description=INTRA_NOTE),
                # Staff-unit lengths measured inside the crop's four-unit pad: 0 to 4.
                Option("ledger_min_extension", "real", 1.0, "number", "0027", "R1", minimum=0, maximum=4),
                Option("lift_cancel_veto", "switch", True, "kill-switch", "0455"),
                Option("sign_window_bar_line", "switch", True, "kill-switch", "0386"),
                Option("sign_ink_join", "switch", True, "kill-switch", "0248"),
                Option("sign_grid_between", "switch", True, "kill-switch", "0252"),
                Option("overhang_min_pad", "real", 2.25, "number", "0033", "R1", minimum=0, maximum=4),
                Option("overhang_min_shrink", "real", 0.5, "number", "0033", "R1", minimum=0, maximum=4),
                Option("perc_reach", "switch", True, "kill-switch", "0398", "S3"),
                Option("perc_clef_margin", "real", 0.75, "number", "0047", "R2:0-2", minimum=0, maximum=2),
                Option("perc_line_thickness", "count", 0, "number", "0048", "I4:1-5:0", minimum=0, maximum=5,
                       description="a value from 1 to 5 is used; any other reads as 0"),
            ] + switches("""
reask_decode 0218
reask_two_steps 0385
senza_cut_by_heads 0317
senza_cut_even 0440
senza_cut_echo 0441
senza_reread 0442
senza_cut_triplets 0318
bar_reread 0323
bar_pieces 0416
stem_pieces 0227
stem_pitch_once 0227
beam_length 0226
stemless_length 0319
beam_twin_dot 0228
pair_reask 0229
pair_stutter 0230
pair_surplus 0450
pair_join 0450
mended_bar_stands 0458
pair_grace_heads 0459
pair_early_copy 0460
stutter_alone 0236
pair_head_far 0268
loop_own_column 0270
loop_tail_tie 0273
loop_fill 0255
marker_note 0262
stem_beam_side 0231
chord_beam_end 0246
slot_clef_per_half 0232
stem_unison_voice 0233
tenuto_gap 0284
tenuto_ink 0306
breve_head 0320
breve_stacked 0344 rule
ficta 0333
ficta_sign_before 0337
sign_wide_head 0334
breve_rest 0335
blank_rest 0410
sign_shape 0309
sign_nearest_head 0453
slur_arc 0296
grey_heads 0390
key_ink 0392
slipped_sign 0394
stemmed_whole 0395
chord_length 0405
stem_own_piece 0397
staff_change_line 0314
volta_bracket 0451
grace_fill 0297
octave_eight_bowl 0239 S3
octave_eight_light 0304 S3
octave_dot_island 0324 S3
""") + [
                Option("workers", "count", 0, "number", "0011", "doc", env=["KYV_STEP10_WORKERS"],
                       minimum=0, maximum=INT32_MAX, description="decoder workers of the page decode; 0 lets the plan decide"),
            ]),
    Section(R, "staff_prep", "StaffPrepOptions",
            description="The preparation of staff crops for the decoder.",
            options=[
                Option("nlmeans_search", "count", 11, "number", "0055", "I4:3-21:d", minimum=3, maximum=21,
                       description="search window of the denoising filter; a value outside 3 to 21 reads as the default"),
                Option("nlmeans_simd", "switch", True, "kill-switch", "0039", "doc"),
                Option("step10_prep", "text", "", "selector", "0039", "doc"),
            ]),
    Section(R, "cleanup", "CleanupOptions",
            description="The clean-up passes over decoded voices.",
            options=switches("""
key_block_ink 0332
key_change_bar_line 0302
triplet_group_run 0305
triplet_hand_fills 0330
triplet_meter_in_force 0380
triplet_meter_witness_ladder 0392
unison_one_dot 0369
tremolo_beam_note 0271
tremolo_stop_onset 0271
""")),
    Section(R, "staff", "StaffOptions",
            description="Staff detection, systems, connectors and note attachment (Steps 6 to 9).",
            options=switches("""
bar_line_under_stems 0310
bar_line_ink_column 0311
bar_line_lost_segment_ink 0316
bar_line_faint_column 0439
connector_short_nearby 0321
staff_incipit 0303
connector_shape 0092
connector_any_render 0244
connector_row_gap 0307
connector_brace_halves 0308
connector_beside_line 0313
connector_beside_frame 0389
connector_lean 0391
connector_staff_start 0415
page_flatten 0423
connector_inside 0404
connector_half_bracket 0412
connector_lone_brace 0418
connector_bowed_halves 0430
connector_tall_frame 0322
connector_frame_in_run 0438
fused_head_once 0263
split_ink_box 0222
clump_overhang 0266 rule
clump_ink_half 0267 rule
head_octave_beyond 0235
beam_tip_reach 0234
beam_band_tip 0246
beam_ink_stem 0293
stem_faint_ink 0237
head_parens 0239
dashed_barline 0301
""")),
    Section(R, "musicxml", "MusicXmlOptions",
            description="Step 11: the MusicXML of a page, its choir parts, measures and divisi.",
            options=switches("""
meter_changes 0024 S4
divisi_held_line 0343 rule
divisi_held_pair 0365 rule
pair_sung_stack 0366 rule
tacet_by_stem 0367 rule
tacet_unison 0368 rule
tacet_unison_pair 0376 rule
one_part_once 0379 rule
divisi_by_stem 0396 rule
column_choir_pair 0345 rule
treble_line_one_singer 0350 rule
three_over_one 0360 rule
bass_divisi_chord 0362 rule
senza_printed_beams 0361 rule
braced_choir 0355 rule
braced_choir_among 0431 rule
senza_own_bar 0342 rule
bar_signs 0213
bar_sign_repeat 0213
bar_natural_ink 0261
bar_sign_tie 0336 rule
bar_sign_once 0223
bar_rest_at_repeat 0452
staff_order_forward 0312
hand_clocks 0330
voices_by_stem 0206
chord_by_stem 0224
column_by_stem 0238
rest_fills_line 0249
echo_in_column 0250
twin_in_chord 0274
unison_by_stem 0283
crossed_by_stem 0253
rider_rest_line 0260
rest_by_time 0264
timed_heads 0269
chord_settles 0254
shared_head_print 0240
unison_copy_voice 0247
keyboard_stems 0272
""") + [
                Option("transpose_for", "text", "", "selector", "0419", "T",
                       description="the instrument the score is transposed for; empty keeps concert pitch"),
                Option("capo", "count", 0, "number", "0419", "I3", minimum=0, maximum=11,
                       description="semitones of a capo"),
            ] + switches("""
label_transposition 0419
lone_bracket 0219
clock_by_stem 0456 off S2
""")),
    Section(R, "merge", "MergeOptions", env_prefix="KYV_MERGE_",
            description="Step 18: the merge of page MusicXML into one document.",
            options=switches("""
name_fold 0401
by_printed_name 0421
choir_voices 0422
""")),
    Section(R, "inference_seam", "InferenceSeamOptions",
            description="Model sessions, the inference cache and the thread count.",
            options=[
                Option("cache", "text", "on", "selector", "0092", "T", env=["KYV_INFER_CACHE"],
                       description='the inference cache mode: "on", "verify", or the empty text for off'),
                Option("cache_dir", "text", "", "path", "0092", "T", env=["KYV_INFER_CACHE_DIR"],
                       description="the inference cache directory; empty selects the default directory"),
                Option("cache_max_mb", "count", 15360, "number", "0092", "I3", env=["KYV_INFER_CACHE_MAX_MB"],
                       minimum=0, maximum=4194304, description="the inference cache's size limit in MB"),
                Option("cache_min_ms_per_mb", "count", 20, "number", "0092", "I3",
                       env=["KYV_INFER_CACHE_MIN_MS_PER_MB"], minimum=0, maximum=1000000,
                       description="a run cheaper than this many milliseconds per MB of output is not cached"),
                Option("coreml", "switch", False, "kill-switch", "0055", "S4", env=["KYV_COREML"],
                       description="run the models through the Core ML execution provider"),
                Option("intra", "count", 1, "number", "0012", "intra", env=["KYV_INTRA"],
                       minimum=1, maximum=PLAN_THREADS_MAX,
                       description="onnxruntime intra-operation threads; the common default of the four per-model counts"),
                Option("ort_graph_cache", "text", "", "path", None, "doc"),
                Option("threads", "count", 0, "number", "0011", "I4:nonneg", env=["KYV_THREADS"],
                       minimum=0, maximum=INT32_MAX,
                       description="the engine's thread count; 0 (the default) leaves it to the core count"),
            ]),
    Section(R, "cli", "CliOptions",
            description="Options of the command-line driver.",
            options=[
                Option("mem_budget_mb", "opt_int64", None, "number", "0011", "I6",
                       minimum=INT64_MIN, maximum=INT64_MAX, description="the memory budget in MB; null leaves it absent"),
                Option("pdf_dpi", "int", 300, "number", "0010", "I5:positive", minimum=1, maximum=INT32_MAX),
                Option("schedule", "text", "", "selector", "0011", "T"),
                Option("split_source_pdf", "text", "", "path", "0053", "T"),
            ]),
    Section(R, "collection_split", "CollectionSplitOptions",
            description="Step 19: a collection recognised page by page and split into numbered pieces.",
            options=[
                Option("enabled", "switch", False, "selector", "0077", "doc", env=[],
                       description="whether the run splits a collection"),
                Option("output_dir", "text", "", "path", "0053", "doc", env=[]),
                Option("manifest_path", "opt_text", None, "path", "0053", "doc", env=[],
                       description="the empty text leaves it absent"),
                Option("source_pdf", "text", "", "path", "0053", "doc", env=[]),
                Option("dpi", "int", 300, "number", "0053", "doc", env=[], minimum=1, maximum=INT32_MAX),
                Option("page_state_dir", "opt_text", None, "path", "0053", "doc", env=[],
                       description="the empty text leaves it absent"),
            ]),
    Section(R, "step5_segmentation", "Step5SegmentationOptions",
            description="Step 5: the tiled segmentation of a page.",
            options=[
                Option("seg_halo", "count", 4, "number", "0055", "I4:nonneg", minimum=0, maximum=INT32_MAX,
                       description="the halo of a segmentation tile in pixels"),
                Option("seg_intra", "count", 1, "number", "0012", "intra", minimum=1, maximum=PLAN_THREADS_MAX,
                       description=INTRA_NOTE),
                Option("segnet_int8", "switch", True, "kill-switch", "0259", "S1",
                       description="run the int8 segmentation model instead of the float one"),
                Option("seg_stride", "count", 320, "number", "0055", "I4:nonneg", minimum=0, maximum=INT32_MAX,
                       description="the stride of segmentation tiles in pixels"),
                Option("step5_pool", "count", 0, "number", "0011", "doc", minimum=0, maximum=INT32_MAX),
            ]),
    Section(R, "model_set", "ModelSetOptions",
            description="Which models of a models directory are loaded.",
            options=[
                Option("clef_min_size", "count", 0, "number", "0043", "doc", minimum=0, maximum=INT32_MAX),
                Option("models_set", "text", "", "selector", "0060", "doc"),
                Option("models_set_dir", "text", "", "path", "0060", "first_text",
                       env=["KYV_MODELS_SET_DIR", "KYV_MODELS_DIR"],
                       description="the resolved model-set directory"),
            ]),
    Section(R, "variants", "VariantsOptions",
            description="Experimental step variants.",
            options=[
                Option("step_variants", "text", "", "selector", "0006", "doc"),
            ]),
]

DIAGNOSTIC_SECTIONS = [
    Section(D, "inference_seam", None,
            description="Inference cache statistics.",
            options=[
                Option("cache_stats", "switch", False, "diagnostic", "0092", "S2", env=["KYV_INFER_CACHE_STATS"],
                       description="inference cache statistics on standard error"),
            ]),
    Section(D, "page_text", "PageTextDiagnostics", env_prefix="KYV_PAGE_TEXT_",
            description="Traces of the page text.",
            options=diag_switches("""
debug - S4
stats - S2
dyn_peel_debug - S2
speaker_label_debug - S2
punct_split_debug - S2
ru_dot_split_debug - S2
spread_cap_debug - S2
bar_numbers_debug - S5 env=KYV_BAR_NUMBERS_DEBUG
page_numbers_debug - S5 env=KYV_PAGE_NUMBERS_DEBUG
sung_debug - S6 unset env=KYV_SUNG_DEBUG
lang_probe 0059 S2
""") + [
                Option("underlay_sweep", "text", "", "diagnostic", None, "T"),
            ]),
    Section(D, "step10", "Step10Diagnostics",
            description="Traces and dumps of Step 10.",
            options=[
                Option("dump_staves", "text", "", "diagnostic", None, "T", env=["KYV_STEP10_DUMP_STAVES"],
                       description="a directory for the staff crops"),
                Option("dump_symbols", "text", "", "diagnostic", None, "T", env=["KYV_STEP10_DUMP_SYMBOLS"],
                       description="a directory for the decoded symbols"),
            ] + diag_switches("""
editorial_bracket_debug - S6 unset
ink_map_debug - S6 unset
ledger_debug - S6 unset
lift_ink_debug - S6 unset
overhang_debug - S6 unset
perc_debug - S6 unset
pitch_geometry_debug - S6 unset
senza_cut_debug - S6 unset
stats - doc env=KYV_STEP10_STATS
stem_voices_debug - S6 unset
text_erase_debug - S6 unset
underhang_debug - S6 unset
vocal_tenor_debug - S6 unset
""")),
    Section(D, "staff_prep", None,
            description="Statistics of the staff crop preparation.",
            options=diag_switches("""
step10_prep_stats - doc
""")),
    Section(D, "cleanup", "CleanupDiagnostics",
            description="Traces of the clean-up passes.",
            options=diag_switches("""
accidental_debug - S6 unset
system_shape_debug - S6 unset
""")),
    Section(D, "staff", "StaffDiagnostics",
            description="Traces and captures of Steps 6 to 9.",
            options=diag_switches("""
braces_debug - doc
connector_shape_debug - S6 unset
connector_capture - S6 unset
eight_capture - S6 unset
""") + [
                Option("heading_debug", "count", 0, "diagnostic", None, "level",
                       description="trace level of the number-heading detector"),
            ] + diag_switches("""
line_recovery_debug - S6 unset
octave_marks 0036 doc
residual_heads_debug - S6 unset
""")),
    Section(D, "musicxml", "MusicXmlDiagnostics",
            description="Traces of Step 11.",
            options=diag_switches("""
bar_rest_debug - S6 unset
divisi_split_debug - S6 unset
slur_pairing_debug - S6 unset
bar_signs_debug - S6 unset
""")),
    Section(D, "merge", "MergeDiagnostics",
            description="Traces of the page merge.",
            options=diag_switches("""
volta_debug - S6 unset
""")),
    Section(D, "cli", None,
            description="Diagnostics of the command-line driver.",
            options=[
                Option("run_digest", "text", "", "diagnostic", None, "T",
                       description="where the run digest is written"),
            ]),
]

# Return codes of the options install, named in the registry's x-not-options.
RETURN_CODES = [
    (0, "KYV_OK", "installed"),
    (1, "KYV_ERR_RUN_OPTIONS_NULL", "the text pointer is null"),
    (2, "KYV_ERR_RUN_OPTIONS_PARSE", "the text is JSON but not an object, or a group's or a section's value is not an object"),
    (3, "KYV_ERR_RUN_OPTIONS_UNKNOWN_GROUP", 'a top-level key other than "run_options" and "diagnostic_options"'),
    (4, "KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION", "a section that the registry does not list in that group"),
    (5, "KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD", "an option that the registry does not list in that section"),
    (6, "KYV_ERR_RUN_OPTIONS_TYPE", "a value of a JSON kind that the entry's type does not allow"),
    (7, "KYV_ERR_RUN_OPTIONS_RANGE", "a number below the entry's minimum or above its maximum"),
    (8, "KYV_ERR_RUN_OPTIONS_INTERNAL", "any exception: a text that is not valid JSON, exhausted memory, a registry entry of the wrong shape"),
    (9, "KYV_ERR_RUN_OPTIONS_UNSUPPORTED", "reserved; no path of the install returns it"),
]

# Environment names the engine reads that are not options.
OTHER_NAMES = [
    ("HOME", "environment", "config", "the home directory, a fallback base of the default inference cache directory"),
    ("XDG_CACHE_HOME", "environment", "config", "the base of the default inference cache directory"),
]

# Counts the generator holds the table to.
# The one-byte switches that the page pipeline hands to Steps 6 to 9
# (kyv::staff::StaffSwitches), in byte order: each is the option at
# "group.section.name" and takes its name and default from it. The last byte
# is no option: the page run always sets it.
STAFF_SWITCHES = [
    "run_options.staff.bar_line_under_stems", "run_options.staff.bar_line_ink_column",
    "run_options.staff.bar_line_lost_segment_ink", "run_options.staff.bar_line_faint_column",
    "run_options.staff.dashed_barline", "diagnostic_options.step10.editorial_bracket_debug",
    "run_options.staff.connector_short_nearby", "run_options.staff.staff_incipit",
    "run_options.staff.connector_shape", "run_options.staff.connector_any_render",
    "run_options.staff.connector_row_gap", "run_options.staff.connector_brace_halves",
    "run_options.staff.connector_beside_line", "run_options.staff.connector_beside_frame",
    "run_options.staff.connector_lean", "run_options.staff.connector_staff_start",
    "run_options.staff.page_flatten", "run_options.staff.connector_inside",
    "run_options.staff.connector_half_bracket", "run_options.staff.connector_lone_brace",
    "run_options.staff.connector_bowed_halves", "run_options.staff.connector_tall_frame",
    "run_options.staff.connector_frame_in_run", "run_options.staff.fused_head_once",
    "run_options.staff.split_ink_box", "run_options.staff.clump_overhang",
    "run_options.staff.clump_ink_half", "run_options.staff.head_octave_beyond",
    "run_options.staff.beam_tip_reach", "run_options.staff.beam_band_tip",
    "run_options.staff.beam_ink_stem", "run_options.staff.stem_faint_ink",
    "run_options.staff.head_parens", "diagnostic_options.staff.residual_heads_debug",
    "diagnostic_options.staff.braces_debug", "diagnostic_options.staff.connector_shape_debug",
    "diagnostic_options.staff.connector_capture", "diagnostic_options.staff.eight_capture",
    "diagnostic_options.staff.line_recovery_debug", "diagnostic_options.staff.octave_marks",
    "diagnostic_options.step10.perc_debug", "run_options.step10.perc_reach",
    "run_options.step10.octave_eight_bowl", "run_options.step10.octave_eight_light",
    "run_options.step10.octave_dot_island", "diagnostic_options.step10.vocal_tenor_debug",
    "diagnostic_options.step10.senza_cut_debug",
]
STAFF_SWITCH_ALWAYS_ON = "read_printed_barlines"

# The rule switches the page-text pass reads (kyv::pipeline::page_text::
# PageTextSwitches), each a run_options.page_text switch of the same name;
# the record reads each once per page through the rule table.
PAGE_TEXT_SWITCHES = [
    "hyphen_in_gap", "hyphen_wide", "hyphen_at_edge", "extender_stub", "hyphen_on_bar_line",
    "narrow_run_chain", "hyphen_box_padded", "hyphen_tail", "hyphen_centred", "row_over_staff",
    "row_over_page", "row_over_other", "two_sided",
]

EXPECTED = {
    "run_options": 269,
    "diagnostic_options": 45,
    "categories": {"kill-switch": 187, "rule": 32, "number": 29, "selector": 13, "path": 8, "diagnostic": 45},
    "env_names": 309,
    "without_adr": 43,
    "env_off_unset": 25,
}
