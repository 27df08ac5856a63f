"""The engraved books' verse figures: rows, verse numbers and what a reading
finds of them."""
import os
import tempfile
import unittest

import lyric_figures

# Two verses under one staff (rows 30 px apart), one under a staff far below;
# each syllable a box 40 wide and 20 tall, listed out of x order.
RECORD = {"page": "00000001-1", "lines": [
    {"kind": "lyric", "parts": [[200, 100, 240, 120, "a.", "lyric-end"], [100, 100, 140, 120, "Glo", "lyric"],
                                [150, 100, 190, 120, "ri", "lyric"], [145, 105, 148, 108, "-", "hyphen"]]},
    {"kind": "lyric", "parts": [[100, 130, 140, 150, "in", "lyric-end"], [150, 130, 190, 150, "ex", "lyric"],
                                [200, 130, 240, 150, "cel", "lyric"]]},
    {"kind": "markup", "parts": [[100, 160, 200, 180, "dolce", "markup"]]},
    {"kind": "lyric", "parts": [[100, 400, 140, 420, "De", "lyric"], [150, 400, 190, 420, "o", "lyric-end"]]},
]}

READING = """<score-partwise><part id="P1"><measure>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><staff>1</staff>
 <lyric number="1"><text>Glo</text></lyric><lyric number="2"><text>in</text></lyric></note>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><staff>1</staff>
 <lyric number="1"><text>rí</text></lyric><lyric number="2"><text>ex</text></lyric></note>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><staff>1</staff>
 <lyric number="1"><text>a</text></lyric></note>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><staff>2</staff>
 <lyric number="1"><text>De</text></lyric><lyric number="2"><text>cel</text></lyric></note>
</measure></part></score-partwise>"""


class EngravedRows(unittest.TestCase):
    def test_rows_in_x_order_numbered_under_their_staff(self):
        self.assertEqual(lyric_figures.engraved_rows(RECORD),
                         [(1, ["Glo", "ri", "a."]), (2, ["in", "ex", "cel"]), (1, ["De", "o"])])


class EngravedFigures(unittest.TestCase):
    def test_found_read_right_and_other_verse(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r.musicxml")
            with open(path, "w", encoding="utf-8") as f:
                f.write(READING)
            figures, verses = lyric_figures.engraved_figures(RECORD, path)
        # Found: Glo, ri (read "rí"), a. (read "a"), in, ex, De; "cel" of
        # verse 2 stands under the other staff's notes, and a row is held
        # against one staff's lyrics; "o" is nowhere; no row is found better
        # under another verse number.
        self.assertEqual(figures["printed"], 8)
        self.assertEqual(figures["on_note"], 6)
        self.assertEqual(figures["read_right"], 4)
        self.assertEqual(figures["other_verse"], 0)
        self.assertEqual(verses, {1: [5, 4], 2: [3, 2]})
        # "rí" for "ri" and "a" for "a." are one edit each over 13 letters.
        self.assertEqual((figures["errors"], figures["chars"]), (2, 13))


if __name__ == "__main__":
    unittest.main()
