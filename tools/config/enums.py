"""The enums whose values have words: the one place each word is declared.

tools/config/generate.py writes, for every header named here as a home, a
header beside it ("<home>_enums.hpp", which the home includes) holding each
enum, the function giving a value's word and the function giving the value
of a word. A test checks that the committed headers are what it writes.

Words are what dumps, traces, stored files and the page read, byte for byte:
change one only together with every reader of it.

Each enum has: its home header, its namespace, its name, its underlying type,
its values (name, number, word), the names of its two functions, the word
given for a number that is no value (`other`, the empty text by default), and
a comment. An empty word is no word: the from-name function never answers it.
"""
import collections

Enum = collections.namedtuple(
    "Enum", "home namespace name type values name_fn from_fn other doc", defaults=("", ""))


def values(*items):
    """(name, word) pairs numbered from 0, or (name, number, word) triples."""
    out = []
    for i, item in enumerate(items):
        out.append((item[0], i, item[1]) if len(item) == 2 else item)
    return tuple(out)


def same(*names):
    """Values numbered from 0 whose words are their names."""
    return values(*((n, n) for n in names))


ENUMS = [
    Enum("src/step10/senza/bar_reread.hpp", "kyv::step10::bar_reread", "Rung", "std::int32_t",
         same("kept", "agrees", "unmapped", "bars_differ", "not_closer", "kept_in_pieces", "mended"),
         "rung_name", "rung_from_name", other="kept",
         doc="How a printed bar's second reading was judged, as its trace line names it."),
    Enum("src/step10/ink/stem_join.hpp", "kyv::step10::stem_join", "DirectionRung", "std::int32_t",
         same("own", "past", "inner", "unread"), "rung_name", "rung_from_name", other="unread",
         doc="Which rung of the stem-direction ladder gave a joined chord its direction."),
    Enum("src/step10/lengths/stemless_length.hpp", "kyv::step10::stemless_length", "Rung", "std::int32_t",
         values(("unasked", "unasked"), ("on_meter", "on-meter"), ("spaced", "spaced"), ("unspaced", "unspaced")),
         "rung_name", "rung_from_name", other="unasked",
         doc="Which rung of the stemless-length ladder answered a bar."),
    Enum("src/step10/ink/sign_head.hpp", "kyv::step10::sign_heads", "SignPairing", "int",
         values(("ink_join", "ink-join"), ("slot_order", "slot-order"), ("no_head", "no-head")),
         "pairing_name", "pairing_from_name", other="no-head",
         doc="How an accidental found the head it belongs to."),
    Enum("src/step10/ink/sign_head.hpp", "kyv::step10::sign_heads", "LiftVeto", "int",
         values(("none", "none"), ("arpeggio", "arpeggio"), ("grace_head", "grace-head"), ("head", "head"),
                ("edge", "edge")),
         "veto_name", "veto_from_name", other="none",
         doc="What kept an accidental's ink from being lifted."),
    Enum("src/step10/decode/reask.hpp", "kyv::step10::reask", "Rung", "std::int32_t",
         same("kept", "bars_moved", "mends_nothing", "breaks"), "rung_name", "rung_from_name", other="kept",
         doc="What the re-ask of a staff's bars made of them, as its trace line names it."),
    Enum("src/step10/lengths/beam_length.hpp", "kyv::step10::beam_length", "Verdict", "std::int32_t",
         same("unread", "agrees", "beamed", "refused", "twin"), "verdict_name", "verdict_from_name", other="unread",
         doc="What the beam_length rule made of a quarter's beams."),
    Enum("src/step10/senza/grace_fill.hpp", "kyv::step10::grace_fill", "GraceVerdict", "std::int32_t",
         values(("no_witness", "no-witness"), ("fits", "fits"), ("fills", "fills"), ("short_", "short")),
         "grace_verdict_name", "grace_verdict_from_name", other="no-witness",
         doc="A grace bar against the other voices' same bar, as its trace line names it."),
    Enum("src/step10/senza/volta_bracket.hpp", "kyv::step10::volta_bracket", "MarkKind", "std::uint8_t",
         values(("start", "voltaStart"), ("stop", "voltaStop"), ("discontinue", "voltaDiscontinue")),
         "mark_token", "mark_from_token", other="voltaDiscontinue",
         doc="An ending's mark at a bar; the word is the stream token it is written as."),
    Enum("src/step10/ink/slur_arc.hpp", "kyv::step10::slur_arc", "ArcVerdict", "std::int32_t",
         values(("no_arc", "no-arc"), ("short_", "short"), ("flat", "flat"), ("no_note", "no-note"), ("start", "start")),
         "arc_rung_name", "arc_rung_from_name", other="no-arc",
         doc="What the slur-arc rule made of the ink after a slur's stop, as its trace line names it."),
    Enum("src/step10/ink/staff_change_line.hpp", "kyv::step10::staff_change_line", "LineVerdict", "std::int32_t",
         values(("no_ink", "no-ink"), ("short_", "short"), ("thick", "thick"), ("bent", "bent"), ("slant", "slant"), ("wrong_way", "wrong-way"), ("astray", "astray"), ("line", "line")),
         "line_rung_name", "line_rung_from_name", other="no-ink",
         doc="What the staff-change-line rule made of a line's ink, as its trace line names it."),
    Enum("src/step10/ink/sign_rules.hpp", "kyv::step10::sign_shape_rule", "ShapeVerdict", "std::int32_t",
         values(("no_stroke", "no-stroke"), ("one", "one"), ("natural", "natural"), ("two", "two"), ("stem", "stem"), ("other", "other")),
         "shape_rung_name", "shape_rung_from_name", other="other",
         doc="What the sign-shape rule made of the strokes left of a head, as its trace line names it."),
    Enum("src/step10/ink/ficta.hpp", "kyv::step10", "FictaVerdict", "std::int32_t",
         values(("no_mark", "no-mark"), ("ambiguous", "ambiguous"), ("edge", "edge"), ("size", "size"), ("unread", "unread"), ("before", "before"), ("sharp", "sharp"), ("flat", "flat"), ("natural", "natural")),
         "ficta_rung_name", "ficta_rung_from_name", other="no-mark",
         doc="What the ficta rule read over a head, as its trace line names it."),
    Enum("src/step10/ink/breve_head.hpp", "kyv::step10", "BreveVerdict", "std::int32_t",
         values(("no_whole", "no-whole"), ("no_glyph", "no-glyph"), ("stacked", "stacked"), ("ambiguous", "ambiguous"),
                ("off_meter", "off-meter"), ("breve", "breve")),
         "breve_rung_name", "breve_rung_from_name", other="?",
         doc="What the breve rule made of a bar's whole notes and glyphs, as its trace line names it."),
    Enum("src/step10/ink/blank_rest.hpp", "kyv::step10", "BlankVerdict", "std::int32_t",
         values(("sounding", "sounding"), ("empty", "empty"), ("marked", "marked"), ("blank", "blank")),
         "blank_rung_name", "blank_rung_from_name", other="?",
         doc="What the blank-rest rule made of a bar, as its trace line names it."),
    Enum("src/step10/ink/tenuto.hpp", "kyv::step10::tenuto", "InkVerdict", "std::int32_t",
         values(("decoded", "decoded"), ("no_dash", "no-dash"), ("far", "far"), ("text", "text"), ("ink", "ink"),
                ("behind_slur", "behind-slur"), ("stem_tip", "stem-tip")),
         "ink_rung_name", "ink_rung_from_name", other="?",
         doc="What the tenuto ink rule made of the dash by one head, as its trace line names it."),
    Enum("src/step10/ink/tenuto.hpp", "kyv::step10::tenuto", "GapVerdict", "std::int32_t",
         values(("no_lower_stem", "no-lower-stem"), ("no_tenuto", "no-tenuto"), ("no_gap_dash", "no-dash"),
                ("lower", "lower")),
         "gap_rung_name", "gap_rung_from_name", other="?",
         doc="What the tenuto gap rule made of a dash between a pair's stems, as its trace line names it."),
    Enum("src/collection/manifest.hpp", "kyv::collection", "Filing", "int",
         values(("nothing", "nothing"), ("single", "single"), ("folder", "folder")),
         "filing_name", "filing_from_name", other="nothing",
         doc="How a collection's Numbers are filed, as the collection view names it."),
    Enum("src/musicxml/base/score.hpp", "kyv::musicxml", "BeamValue", "std::int32_t",
         values(("begin", "begin"), ("continue_", "continue"), ("end", "end"), ("forward_hook", "forward hook"),
                ("backward_hook", "backward hook")),
         "beam_word", "beam_from_word", other="begin",
         doc="A beam's value at a note, as MusicXML's beam element writes it."),
    Enum("src/music/triplets.hpp", "kyv::music", "TripletRung", "std::int32_t",
         values(("unmarked", "unmarked triplets"), ("lone", "a lone triplet"), ("run", "a run of triplet groups")),
         "rung_description", "rung_from_description",
         doc="Which rung of the triplet ladder respelled a bar, as its messages describe it."),
    Enum("src/music/system_steps.hpp", "kyv::music", "KeyChangeRung", "std::int32_t",
         same("agreed", "split", "one_witness", "no_key_witness", "short_reads_a_key", "no_cut", "restored"),
         "key_change_rung_name", "key_change_rung_from_name", other="agreed",
         doc="The verdict of the key-change bar-line vote."),
    Enum("src/staff/base/records.hpp", "kyv::staff", "ConnectorKind", "std::int32_t",
         values(("none", ""), ("brace", "brace"), ("bracket", "bracket")),
         "connector_kind_name", "connector_kind_from_name",
         doc="The connector printed at the left of a system's staves; none has no word."),
    Enum("src/staff/systems/pair_ladder.hpp", "kyv::staff", "PairRung", "std::int32_t",
         same("octave", "shape", "bracket", "brace", "ceiling"), "pair_rung_name", "pair_rung_from_name",
         other="ceiling", doc="The rung of the staff-pair ladder that decided a pair."),
    Enum("src/staff/barlines/printed_barlines.hpp", "kyv::staff", "BarlineReading", "std::int32_t",
         same("envelope", "broken_bar_line", "dashed", "under_stems", "lost_segment_ink", "ink_column",
              "lone_staff"),
         "barline_reading_name", "barline_reading_from_name",
         doc="How a printed bar line was read."),
    Enum("src/pipeline/page_text/reading/row_rules.hpp", "kyv::pipeline::page_text", "RowVerdict", "std::uint8_t",
         values(("off", "off"), ("not_over", "not-over"), ("not_word", "not-word"), ("not_syllable", "not-syllable"),
                ("capital", "capital"), ("unpaired", "unpaired"), ("dynamic", "dynamic"), ("unsure", "unsure"),
                ("lyric", "lyric"), ("word", "word"), ("syllable", "syllable")),
         "row_verdict_name", "row_verdict_from_name", other="off",
         doc="What a row rule makes of one line, in the order the rules decide: its switch is off; the line is\n"
             "not over the staff; not a word (of the rule's script); not a Cyrillic syllable; it opens with a\n"
             "capital; no row under the staff above; a word that reads as a printed dynamic; the reading's\n"
             "confidence is too low; a line over the page's first staff; taken as a word, or a syllable, of the staff."),
    Enum("src/pipeline/page_text/lyrics/binding.hpp", "kyv::pipeline::page_text", "EdgeVerdict", "std::int32_t",
         values(("agrees", "agrees"), ("closing_dropped", "closing-dropped"), ("refused", "refused")),
         "edge_position_name", "edge_position_from_name", other="refused",
         doc="How a row's bar count stands against its bar lines' xs."),
    Enum("src/pipeline/page_text/lyrics/binding.hpp", "kyv::pipeline::page_text", "PairMode", "std::int32_t",
         same("off", "alone", "uneven", "onset"), "pair_mode_name", "pair_mode_from_name", other="off",
         doc="How a bar row of a shared staff maps its columns: off; alone, no partner notes; uneven, slots and\n"
             "columns differ in number; onset, the only mode that keeps the pair slots."),
    Enum("src/pipeline/page_text/words/lexicon_choice.hpp", "kyv::pipeline::page_text", "LexiconReason", "std::int32_t",
         values(("complete", "complete"), ("thin_wordlist", "thin-wordlist"), ("no_hyphenation", "no-hyphenation"),
                ("no_lexicon", "no-lexicon"), ("not_adopted", "not-adopted")),
         "lexicon_reason_name", "lexicon_reason_from_name", other="complete",
         doc="Why a page's language has, or lacks, a full lexicon."),
    Enum("app/platform/shell.hpp", "chorvale::platform", "ScenePhase", "int",
         same("active", "inactive", "background"), "scenePhaseName", "scenePhaseNamed",
         doc="Active: the window has the focus. Inactive: it shows without the focus.\nBackground: it is hidden or minimised."),
    Enum("app/platform/audio.hpp", "chorvale::platform", "AudioCategory", "int",
         same("ambient", "soloAmbient", "playback", "record", "playAndRecord"),
         "audioCategoryName", "audioCategoryNamed"),
    Enum("app/platform/audio.hpp", "chorvale::platform", "AudioMode", "int",
         values(("standard", "default")), "audioModeName", "audioModeNamed", doc="The platform's \"default\" mode."),
    Enum("app/platform/audio.hpp", "chorvale::platform", "AudioTransport", "int",
         values(("unknown", "unknown"), ("builtIn", "built-in"), ("bluetooth", "Bluetooth"),
                ("bluetoothLE", "Bluetooth LE"), ("usb", "USB"), ("hdmi", "HDMI"), ("other", "other")),
         "transportName", "transportNamed", other="unknown",
         doc="How an output is connected, as the audio log line names it."),
    Enum("app/recognition/recognition_run.hpp", "chorvale::recognition", "PageState", "int",
         same("done", "reading", "waiting"), "pageStateName", "pageStateNamed", other="waiting",
         doc="Where a page of a running recognition stands; the word names its cell to the screens."),
    Enum("app/library/design/color_role.hpp", "chorvale::library", "ColorName", "int",
         same("accent", "accentSoft", "onAccent", "ink", "inkMuted", "gray", "line", "surface", "pale", "shadow",
              "paper", "background", "red", "orange", "green", "sky", "purple", "white", "clear"),
         "colorName", "colorNamed", other="clear",
         doc="A colour role of the skin's palette; the word is its CSS classes' middle."),
    Enum("app/shell/chorvale_app.hpp", "chorvale::shell", "AppTab", "int", same("home", "library", "settings"),
         "screenName", "appTabNamed", other="settings",
         doc="A tab of the window; the word is the usage statistics' name of its screen."),
    Enum("app/recognition/fast_models.hpp", "chorvale::recognition", "ModelsMode", "int",
         values(("automatic", "auto"), ("cpu", "cpu"), ("neuralEngine", "neuralEngine")), "modelsModeName",
         "modelsModeNamed", other="auto",
         doc="Which engine reads pages on the device; the word is the stored setting's."),
    Enum("app/catalogue/sync_calm.hpp", "chorvale::sync", "SyncPhase", "int",
         same("working", "done", "failed", "signedOut"), "syncPhaseName", "syncPhaseNamed", other="working",
         doc="The sync's raw phase; the word is the sync tool's \"phase\"."),
    Enum("app/recognition/collection_filing.hpp", "chorvale::recognition", "FilingKind", "int",
         same("nothing", "single", "folder"), "filingKindName", "filingKindNamed",
         doc="How a recognition's result is filed; the word is the engine's \"filing\"."),
    Enum("app/catalogue/score_item.hpp", "chorvale::catalogue", "ScoreKind", "int",
         same("musicxml", "pdf", "image", "collection"), "rawValue", "scoreKind",
         doc="What a piece's file is; the word is the catalogue file's \"kind\"."),
    Enum("app/catalogue/score_item.hpp", "chorvale::catalogue", "RecognitionCase", "int",
         same("none", "pending", "done", "failed"), "recognitionCaseName", "recognitionCaseNamed",
         doc="Where a piece's recognition stands; the word is its key, or its \"state\", in the catalogue file."),
    Enum("app/catalogue/score_item.hpp", "chorvale::catalogue", "CatalogSort", "int",
         same("newest", "oldest"), "rawValue", "catalogSort", doc="The order of the catalogue's list."),
]
