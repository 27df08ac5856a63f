"""The label page gives LilyPond's objects the classes the engine reads, and
kyv-prepare carries it onto the prepared page pixel for pixel.

Needs lilypond and ghostscript (skipped without them), numpy, scipy, PIL and
the engine's kyv-prepare (KYV_PREPARE)."""
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np
from PIL import Image
from scipy import ndimage

import render

# Two staves in a choir bracket: treble clef and two sharps, then four
# filled heads, a rest and a hollow half note; bass clef below with a whole
# note, a dotted half and a flat; a title above.
SOURCE = r"""\version "2.24.1"
#(set-global-staff-size 20)
\paper { #(set-paper-size "a5") print-page-number = ##f tagline = ##f }
\header { title = "Test" tagline = ##f }
\score { \new ChoirStaff <<
  \new Staff { \clef treble \key d \major \time 4/4 d''4 e'' fis'' g'' | r4 a'2 r4 \bar "|." }
  \new Staff { \clef bass \key d \major d1 | bes,2. r4 \bar "|." } >>
  \layout { \context { \Score } } }
"""


@unittest.skipUnless(shutil.which("lilypond") and shutil.which("gs"), "lilypond and ghostscript are needed")
class LabelPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        ((page, label),) = render.render_pair(SOURCE, cls.tmp, 150, "a5")
        cls.page = np.asarray(Image.open(page).convert("L"))
        cls.label = np.asarray(Image.open(label))
        cls.label_path, cls.page_path = label, page

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def blobs(self, c, close=False):
        # a hollow head's thin ring may break without anti-aliasing: close it first
        mask = self.label == c
        if close:
            mask = ndimage.binary_closing(mask, np.ones((3, 3)))
        return ndimage.label(mask, np.ones((3, 3)))[1]

    def staff_lines(self, label):
        """Runs of rows more than half of whose width is staff line."""
        cols = np.nonzero((label == 4).any(axis=0))[0]
        rows = (label[:, cols[0]:cols[-1] + 1] == 4).mean(axis=1) > 0.5
        return int(np.sum(rows[1:] & ~rows[:-1]) + rows[0])

    def test_every_kind_takes_its_class(self):
        self.assertEqual(self.blobs(2, close=True), 7, "note heads, hollow and whole ones too")
        self.assertEqual(self.staff_lines(self.label), 10)
        # two clefs, four sharps, one flat; a clef may fall apart in parts
        self.assertGreaterEqual(self.blobs(3), 7)
        # stems of the quarter notes, rests, bar lines
        self.assertGreaterEqual(self.blobs(1), 8)
        self.assertGreater((self.label == 5).sum(), 0, "the choir bracket")

    def test_text_is_background(self):
        ink = self.page < 128
        rows = np.nonzero(ink.any(axis=1))[0]
        title = slice(rows[0], rows[0] + 20)  # the title is the page's first ink
        self.assertGreater(ink[title].sum(), 50)
        self.assertEqual(int((self.label[title] > 0).sum()), 0)

    def test_labels_lie_on_ink(self):
        labelled = self.label > 0
        self.assertLess((labelled & (self.page > 200)).sum(), 1)
        # dark ink off the title and the time signatures is labelled
        self.assertGreater((labelled & (self.page < 128)).sum() / (self.page < 128).sum(), 0.75)

    def test_the_label_follows_page_preparation(self):
        prepare = os.environ.get("KYV_PREPARE")
        if not prepare:
            self.skipTest("KYV_PREPARE names the engine's kyv-prepare")
        out = os.path.join(self.tmp, "prepared")
        subprocess.run([prepare, "--out", out, f"{self.page_path}={self.label_path}"], check=True,
                       capture_output=True)
        stem = os.path.splitext(os.path.basename(self.page_path))[0]
        page = np.asarray(Image.open(os.path.join(out, stem + ".png")))
        label = np.asarray(Image.open(os.path.join(out, stem + ".label.png")))
        self.assertEqual(page.shape, label.shape)
        labelled = label > 0
        # the page is scaled up 1.3 here; a label one row off puts a share of
        # 0.72 on ink, in place of 0.84
        self.assertGreater((labelled & (page < 160)).sum() / labelled.sum(), 0.8)
        self.assertEqual(self.staff_lines(label), 10)


if __name__ == "__main__":
    unittest.main()
