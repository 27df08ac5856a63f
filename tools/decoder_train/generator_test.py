"""The generator's pieces hold together: every row is a token of its head's
vocabulary, every bar of every voice is as long as its meter, the MusicXML
score says the same music measure by measure, and the choral settings print
what they are there for (unisons, crossings, clef changes inside a line,
ties over bar lines, fermatas under the staff, verses).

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
                    self.assertEqual(len(parts), len(piece.staves))
                    for part, staff in zip(parts, piece.staves):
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
                            self.assertEqual(per_voice, {str(v + 1): want for v in range(len(staff.voices))})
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
