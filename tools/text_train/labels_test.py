"""The text lines that engrave.py reads off a label page: one small piece
whose printed text is known, engraved and labelled as the sample pages are
(skipped where lilypond or ghostscript is missing)."""
import os
import shutil
import tempfile
import unittest

import charset
import engrave

PIECE = r'''\version "2.24.1"
\header { title = "Evening Song" composer = "J. Smith" tagline = ##f }
\paper { #(set-paper-size "a6") indent = 0\mm }
\score {
  \new Staff \with { instrumentName = "Soprano" }
  \new Voice = "v" { \tempo "Andante" c''2\p d'' | e''2 f'' | g''2 a'' | g''2 c'' \bar "|." }
  \addlyrics { \lyricmode { Glo -- ri -- a in ex -- cel -- sis } }
}
'''


@unittest.skipUnless(shutil.which("lilypond") and shutil.which("gs"), "needs lilypond and ghostscript")
class LabelPage(unittest.TestCase):
    def test_lines_of_a_small_piece(self):
        tmp = tempfile.mkdtemp(prefix="kyv-text-test-")
        try:
            src = engrave.label_source_of_sample(PIECE)
            messages = engrave.run_lilypond(src, tmp, "label")
            engrave.gs_colour(os.path.join(tmp, "label.ps"), os.path.join(tmp, "l-%03d.png"), 150, [], False)
            lines = engrave.labelled_lines(engrave.ink_boxes(os.path.join(tmp, "l-001.png")),
                                           engrave.lilypond_texts(messages), engrave.SAMPLE_HEADER)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        texts = {charset.normalise(ln["text"]): ln for ln in lines if ln["kind"] != "lyric"}
        for text, kind in [("Evening Song", "header"), ("J. Smith", "header"), ("Soprano", "name"),
                           ("Andante", "tempo"), ("p", "dynamic")]:
            self.assertIn(text, texts)
            self.assertEqual(texts[text]["kind"], kind)
        self.assertEqual(len(texts), 5, sorted(texts))
        # the verse, in lines where its gaps are wide, with every hyphen printed at these lengths
        verse = sorted((ln for ln in lines if ln["kind"] == "lyric"), key=lambda ln: ln["box"][0])
        self.assertEqual(charset.normalise(" ".join(ln["text"] for ln in verse)), "Glo-ri-a in ex-cel-sis")
        # the title stands above the staff, the verse below the dynamic
        self.assertLess(texts["Evening Song"]["box"][3], texts["Andante"]["box"][1])
        self.assertLess(texts["p"]["box"][3], min(ln["box"][1] for ln in verse))


class BoxesOnInk(unittest.TestCase):
    def test_a_page_whose_boxes_miss_its_ink_is_refused(self):
        import numpy as np
        grey = np.full((100, 200), 255, np.uint8)
        grey[10:30, 20:80] = 0  # one printed word
        on = {"box": [18, 8, 82, 32]}
        off = {"box": [120, 60, 180, 80]}  # white paper only
        self.assertTrue(engrave.boxes_on_ink(grey, [on] * 10))
        self.assertTrue(engrave.boxes_on_ink(grey, [on] * 10 + [off]))  # one in eleven
        self.assertFalse(engrave.boxes_on_ink(grey, [on] * 8 + [off] * 2))
        self.assertFalse(engrave.boxes_on_ink(grey, [{"box": [300, 300, 310, 310]}]))  # off the page

    def test_a_page_whose_verse_reaches_its_edge_is_refused(self):
        inside = {1: [20, 10, 80, 30], 2: [100, 40, 199, 60], 3: [0, 40, 30, 60]}
        texts = {1: ("lyric", "Glo"), 2: ("lyric-end", "ri"), 3: ("name", "Alto")}  # a label may touch it
        self.assertEqual(engrave.off_paper(inside, texts, (100, 200)), [])
        for cut in ([150, 40, 200, 60], [0, 40, 30, 60], [20, 0, 80, 10], [20, 90, 80, 100]):
            self.assertEqual(engrave.off_paper({**inside, 4: cut}, {**texts, 4: ("lyric", "a")}, (100, 200)), [cut])

class LilyPondMessages(unittest.TestCase):
    def test_a_warning_quoting_a_cut_letter_keeps_the_book(self):
        # LilyPond quotes a warning's source line cut at a byte column, here inside "е" (d0 b5)
        tmp = tempfile.mkdtemp(prefix="kyv-text-test-")
        fake = os.path.join(tmp, "lilypond")
        with open(fake, "wb") as f:
            f.write(b"#!/bin/sh\nprintf 'warning: unterminated hyphen\\n  \"\xd0\xbc\xd0\\n\xb5\" --\\n' >&2\n"
                    b"printf 'kyv-text 1001 lyric \"\xd0\xa2\xd0\xb2\xd0\xbe\xd0\xb5\"\\n' >&2\n")
        os.chmod(fake, 0o755)
        path = os.environ["PATH"]
        os.environ["PATH"] = tmp + os.pathsep + path
        try:
            messages = engrave.run_lilypond("", tmp, "label")
        finally:
            os.environ["PATH"] = path
            shutil.rmtree(tmp, ignore_errors=True)
        self.assertEqual(engrave.lilypond_texts(messages), {1001: ("lyric", "Твое")})


class NamesHaveRoom(unittest.TestCase):
    def test_a_score_that_prints_its_names_leaves_them_an_indent(self):
        import random
        import re
        named = 0
        for seed in range(900000001, 900000013):
            source, _ = engrave.book_source(random.Random(seed), 20, "a4")
            for score in re.findall(r"\\score \{.*?\n\}\n", source(False), re.S):
                if "instrumentName" not in score:
                    continue
                named += 1
                indent = re.search(r"indent = (\d+)\\mm", score)
                self.assertGreaterEqual(int(indent.group(1)), 25, score[-300:])
        self.assertGreater(named, 0)


class WholeEntries(unittest.TestCase):
    def test_a_name_or_mark_of_several_words_is_printed_whole(self):
        import words
        # split at its blanks, "Soprano I" printed a label "I" that names no part
        for entries, whole in [(words.PARTS, "Soprano II"), (words.SHORT_PARTS, "T. I"),
                               (words.TEMPO, "Allegro ma non troppo"), (words.EXPRESSION, "poco a poco cresc.")]:
            self.assertIn(whole, entries)
        for numeral in ("I", "II"):
            self.assertNotIn(numeral, words.PARTS + words.SHORT_PARTS)
        self.assertNotIn("A", words.TEMPO)


if __name__ == "__main__":
    unittest.main()
