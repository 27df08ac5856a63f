"""The generator's pieces hold together: every row is a token of its head's
vocabulary, every bar of every voice is as long as its meter, the MusicXML
score says the same music measure by measure, and the choral settings print
what they are there for (unisons, crossings, clef changes inside a line,
ties over bar lines, fermatas under the staff, verses), and a braced pair
read as one staff gives every symbol the half it stands on.

Needs the engine's kyv-vocab (KYV_VOCAB)."""
import random
import unittest
import xml.etree.ElementTree as ET
from fractions import Fraction as F

import hand_settings
import music
import score_xml

SEEDS = range(12)


def pieces(kind, musescore):
    for seed in SEEDS:
        rng = random.Random(seed)
        yield seed, rng, music.make_piece(rng, 16, "a4", kind, musescore)


class GeneratedPieces(unittest.TestCase):
    def test_bars_fill_their_meter_and_rows_are_tokens(self):
        for kind in music.KINDS:
            for musescore in (False, True):
                for seed, _, piece in pieces(kind, musescore):
                    with self.subTest(kind=kind, musescore=musescore, seed=seed):
                        music.piece_rows(piece)   # raises on a token outside its vocabulary
                        for staff in piece.staves:
                            for voice in staff.voices:
                                for bi, bar in enumerate(voice.bars):
                                    if not bar or any(ev.mm for ev in bar):
                                        continue
                                    bar_len = F(*piece.meters[bi])
                                    total = sum((music.event_length(ev, bar_len) for ev in bar), F(0))
                                    self.assertEqual(total, bar_len, f"bar {bi + 1}")

    def test_musicxml_measures_match_the_meter(self):
        for kind in music.KINDS:
            for seed, _, piece in pieces(kind, True):
                with self.subTest(kind=kind, seed=seed):
                    root = ET.fromstring(score_xml.score_xml(piece, 16, "a4", seed).split("\n", 2)[2])
                    parts = root.findall("part")
                    # a braced pair is one part of two staves, its lower staff's voices from 5
                    groups = [[s] if si not in piece.pairs else piece.staves[si:si + 2]
                              for si, s in enumerate(piece.staves) if si - 1 not in piece.pairs]
                    self.assertEqual(len(parts), len(groups))
                    for part, staves in zip(parts, groups):
                        voices = {str(4 * k + v + 1) for k, st in enumerate(staves) for v in range(len(st.voices))}
                        measures = part.findall("measure")
                        self.assertEqual(len(measures), piece.bar_count)
                        for bi, m in enumerate(measures):
                            want = score_xml.divisions(F(*piece.meters[bi]))
                            per_voice = {}
                            for note in m.findall("note"):
                                if note.find("chord") is not None or note.find("grace") is not None:
                                    continue
                                v = note.findtext("voice")
                                per_voice[v] = per_voice.get(v, 0) + int(note.findtext("duration"))
                            self.assertEqual(per_voice, {v: want for v in voices})
                        systems = sum(1 for m in measures if m.find("print[@new-system='yes']") is not None)
                        self.assertEqual(systems, len(piece.lines) - 1)

    def test_choral_settings_print_what_they_are_for(self):
        seen = {"unison": 0, "crossing": 0, "clef inside a line": 0, "tie over a bar line": 0,
                "fermata under the staff": 0, "four verses": 0}
        for kind in ("dense", "hymn"):
            for seed, rng, piece in pieces(kind, False):
                text = music.ly_book([piece], rng, 16, "a4")
                seen["fermata under the staff"] += "_\\fermata" in text
                seen["four verses"] += any(s.lyrics == 4 for s in piece.staves)
                for entry in music.piece_rows(piece):
                    rows = entry["rows"]
                    seen["clef inside a line"] += any(r["rhythm"].startswith("clef_") for r in rows[1:])
                    for a, b, c in zip(rows, rows[1:], rows[2:]):
                        if b["rhythm"] == "chord" and a["rhythm"].startswith("note_") and c["rhythm"].startswith("note_"):
                            seen["unison"] += a["pitch"] == c["pitch"]
                for staff in piece.staves:
                    if len(staff.voices) == 2:
                        seen["crossing"] += _crossings(piece, staff)
                    for voice in staff.voices:
                        for bar in voice.bars[:-1]:
                            main = [ev for ev in bar if not ev.grace]
                            seen["tie over a bar line"] += bool(main and any(n.tie for n in main[-1].notes))
        for what, count in seen.items():
            with self.subTest(what=what):
                self.assertGreater(count, 0)


    def test_a_pair_read_as_one_staff_gives_each_symbol_its_half(self):
        lower_clefs = 0
        for kind in music.PAIR_KINDS:
            for seed, rng, piece in pieces(kind, False):
                with self.subTest(kind=kind, seed=seed):
                    self.assertEqual(len(piece.pairs), 1)
                    self.assertRegex(music.ly_book([piece], rng, 16, "a4"), r"\\new (PianoStaff|GrandStaff)")
                    for entry in music.piece_rows(piece):
                        if "pair" not in entry:
                            continue
                        rows = entry["pair"]["rows"]
                        # both clefs, then the signatures of both halves
                        self.assertEqual([r["position"] for r in rows[:4]], ["upper", "lower"] * 2)
                        self.assertTrue(rows[0]["rhythm"].startswith("clef_") and rows[1]["rhythm"].startswith("clef_"))
                        self.assertLess(len(rows), 560)
                        lower_clefs += rows[1]["rhythm"] == "clef_F4"
                        # one staff's notes are the pair's notes of its half, in order
                        for half, st in (("upper", entry["staff"]), ("lower", entry["staff"] + 1)):
                            alone = [r for e in music.piece_rows(piece) if e["staff"] == st and e["line"] == entry["line"]
                                     for r in e["rows"] if r["rhythm"].startswith(("note_", "rest_"))]
                            mine = [r for r in rows if r["position"] == half and r["rhythm"].startswith(("note_", "rest_"))]
                            self.assertEqual([(r["rhythm"], r["pitch"]) for r in mine],
                                             [(r["rhythm"], r["pitch"]) for r in alone])
        self.assertGreater(lower_clefs, 0)
        # some piano pieces cross the left hand's high notes to the upper staff
        crossed = 0
        for seed in range(60):
            piece = music.make_piece(random.Random(seed), 16, "a4", "piano")
            crossed += any(ev.cross for st in piece.staves for v in st.voices for bar in v.bars for ev in bar)
        self.assertGreater(crossed, 0)

    def test_pair_columns_put_the_upper_half_first(self):
        for kind in music.PAIR_KINDS:
            for seed, _, piece in pieces(kind, False):
                for entry in music.piece_rows(piece):
                    rows = entry.get("pair", {}).get("rows", [])
                    members = []
                    for prev, r in zip([None] + rows, rows):
                        if r["rhythm"].startswith(("note_", "rest_")):
                            if prev is None or prev["rhythm"] != "chord":
                                members = []
                            members.append(r["position"])
                            with self.subTest(kind=kind, seed=seed):
                                self.assertEqual(members, sorted(members, key=["upper", "lower"].index))


ALL_FEATURES = {name: 1.0 for name in music.FEATURES if name != "treble_clefs"}


def featured(kind, ensemble=None):
    """Pieces asking for every printed feature, each with its LilyPond and
    MusicXML texts."""
    for seed in SEEDS:
        rng = random.Random(seed)
        piece = music.make_piece(rng, 16, "a4", kind, ensemble=ensemble, features=ALL_FEATURES)
        text = music.ly_book([piece], rng, 16, "a4")
        root = ET.fromstring(score_xml.score_xml(piece, 16, "a4", seed).split("\n", 2)[2])
        yield seed, piece, text, root


def voice_lengths(measure):
    per_voice = {}
    for note in measure.findall("note"):
        if note.find("chord") is None and note.find("grace") is None:
            v = note.findtext("voice")
            per_voice[v] = per_voice.get(v, 0) + int(note.findtext("duration"))
    return set(per_voice.values())


class PrintedFeatures(unittest.TestCase):
    def test_a_pickup_is_a_short_first_bar_and_the_last_bar_completes_it(self):
        for seed, piece, text, root in featured("hymn"):
            with self.subTest(seed=seed):
                first, last = F(*piece.meters[0]), F(*piece.meters[-1])
                meter = F(*piece.time_sig(0))
                self.assertLess(first, meter)
                self.assertEqual(first + last, meter)
                self.assertIn("\\partial", text)
                measures = root.find("part").findall("measure")
                self.assertEqual(measures[0].get("implicit"), "yes")
                beats, beat_type = (int(measures[0].findtext(f"attributes/time/{k}")) for k in ("beats", "beat-type"))
                self.assertEqual(F(beats, beat_type), meter)
                self.assertEqual(voice_lengths(measures[0]), {score_xml.divisions(first)})
                self.assertEqual(voice_lengths(measures[-1]), {score_xml.divisions(last)})

    def test_a_repeat_sign_inside_a_bar_keeps_the_bar_whole(self):
        seen = 0
        for seed, piece, text, root in featured("hymn"):
            for bi, (t, kind) in piece.inner_bars.items():
                seen += 1
                with self.subTest(seed=seed, bar=bi):
                    self.assertIn(f'\\bar "{kind}"', text)
                    for part in root.findall("part"):
                        measure = part.findall("measure")[bi]
                        self.assertIsNotNone(measure.find("barline[@location='middle']/repeat"))
                        self.assertEqual(voice_lengths(measure), {score_xml.divisions(F(*piece.meters[bi]))})
                    # the line's rows hold the repeat between the bar's notes,
                    # one bar token more than the line's bars
                    line = music.piece_line_of(piece, bi)
                    rows = [e for e in music.piece_rows(piece) if e["line"] == line][0]["rows"]
                    bar_tokens = [r for r in rows if r["rhythm"] in music.BAR_TOKEN.values()]
                    self.assertEqual(len(bar_tokens), piece.lines[line] + 1)
        self.assertGreater(seen, 0)

    def test_first_and_second_endings_follow_a_repeat(self):
        seen = 0
        for seed, piece, text, root in featured("hymn"):
            if not piece.voltas:
                continue
            seen += 1
            with self.subTest(seed=seed):
                first = min(piece.voltas)
                self.assertEqual(piece.bar_types[first], ":|.")
                self.assertIn('(volta "1.")', text)
                self.assertIn('(volta "2.")', text)
                endings = [(e.get("number"), e.get("type")) for e in root.find("part").iter("ending")]
                self.assertEqual(endings, [("1", "start"), ("1", "stop"), ("2", "start"), ("2", "discontinue")])
        self.assertGreater(seen, 0)

    def test_an_octave_treble_staff_that_turns_to_the_bass_clef_keeps_its_pitches(self):
        changed = 0
        tenor = [("soprano", 1), ("alto", 1), ("tenor", 1), ("bass", 1)]
        for seed, piece, text, root in featured("hymn", tenor):
            staff = piece.staves[2]
            if "bass" not in staff.clef_changes.values():
                continue
            changed += 1
            with self.subTest(seed=seed):
                # the tenor's line sounds from C3 to A4 under either clef (its
                # chords reach lower)
                part = root.findall("part")[2]
                self.assertIn("F", [c.findtext("sign") for c in part.iter("clef")])
                for note in part.iter("note"):
                    pitch = note.find("pitch")
                    if pitch is None or note.find("chord") is not None:
                        continue
                    sound = int(pitch.findtext("octave")) * 7 + music.STEPS.index(pitch.findtext("step"))
                    self.assertTrue(music.dia("C3") <= sound <= music.dia("A4"), pitch.findtext("step"))
        self.assertGreater(changed, 0)

    def test_chord_names_print_over_the_staff_and_add_no_notes(self):
        for seed, piece, text, root in featured("hymn"):
            with self.subTest(seed=seed):
                self.assertIn("\\new ChordNames", text)
                self.assertIsNone(root.find(".//harmony"))
                self.assertIn("ragged-last = ##t", text)

    def test_a_left_hand_crossing_to_the_upper_staff_prints_there(self):
        crossed = 0
        piano = [("soprano", 1), ("piano_rh", 2), ("piano_lh", 2)]
        for seed in SEEDS:
            rng = random.Random(seed)
            piece = music.make_piece(rng, 16, "a4", "ordinary", ensemble=piano)
            piece.pairs = [1]
            music.cross_staff(rng, piece, 1, 1.0)
            music.settle(piece)
            root = ET.fromstring(score_xml.score_xml(piece, 16, "a4", seed).split("\n", 2)[2])
            for note in root.findall("part")[1].iter("note"):
                # the left hand's voices are 5 and 6, printed on staff 2 but where they cross
                if note.findtext("voice") in ("5", "6") and note.findtext("staff") == "1":
                    crossed += 1
                    octave = int(note.findtext("pitch/octave"))
                    self.assertIn(octave, (4, 5))
        self.assertGreater(crossed, 0)


class HandSettings(unittest.TestCase):
    def test_every_setting_reads_and_gives_vocabulary_rows(self):
        for title, key, meter, lines, _, _, verses, voices in hand_settings.SETTINGS:
            with self.subTest(title=title):
                piece = hand_settings.make_setting(title, key, meter, lines, voices, verses)
                entries = music.piece_rows(piece)   # raises on a token outside its vocabulary
                self.assertEqual(len(entries), 2 * len(lines))

    def test_accidentals_print_against_the_key(self):
        # D major: G#4 prints a sharp, C#5 none; later in the same bar G#4 again none
        piece = hand_settings.make_setting("t", 2, (4, 4), [1], ["C#5/4 G#4/4 G#4/4 G4/4", "r/1", "r/1", "r/1"], 0)
        rows = music.piece_rows(piece)[0]["rows"]
        notes = [(r["pitch"], r["lift"]) for r in rows if r["rhythm"].startswith("note_")]
        self.assertEqual(notes, [("C5", "_"), ("G4", "#"), ("G4", "_"), ("G4", "N")])

    def test_marks_ties_and_fermatas(self):
        ev = hand_settings.parse_event("Bb3+F4/2.~_")
        self.assertEqual((ev.value, ev.dots, ev.artic, ev.below), (2, 1, ["fermata"], True))
        self.assertEqual([(n.dia, n.alter, n.tie) for n in ev.notes], [(3 * 7 + 6, -1, True), (4 * 7 + 3, 0, True)])

    def test_bad_settings_are_refused(self):
        for voice in ("G4/4 G4/4 G4/4", "H4/4 G4/2.", "G4/3 G4/2."):
            with self.subTest(voice=voice), self.assertRaises(ValueError):
                hand_settings.parse_voice(voice, (4, 4))


def _crossings(piece, staff):
    """Onsets where the lower voice starts a note above the upper voice's."""
    count = 0
    for bi in range(piece.bar_count):
        bar_len = F(*piece.meters[bi])
        upper = {t: ev for ev, t in zip(staff.voices[0].bars[bi], music.onsets(staff.voices[0].bars[bi], bar_len))
                 if ev.notes and not ev.grace}
        for ev, t in zip(staff.voices[1].bars[bi], music.onsets(staff.voices[1].bars[bi], bar_len)):
            if ev.notes and not ev.grace and t in upper:
                count += max(n.dia for n in ev.notes) > min(n.dia for n in upper[t].notes)
    return count


if __name__ == "__main__":
    unittest.main()
