"""The comparison's note scores: the bit-parallel common subsequence against
a plain table, and the note F1 of a braced pair's halves on reads that fold
the lower staff into the upper one's chords or lose it."""
import random
import unittest

import compare


def row(rhythm, pitch, position="."):
    return {"rhythm": rhythm, "pitch": pitch, "position": position}


# A pair read as one staff: upper A4 over lower F2, then B4 over G2.
PAIR = [row("clef_G2", ".", "upper"), row("clef_F4", ".", "lower"),
        row("note_quarter", "A4", "upper"), row("chord", "."), row("note_quarter", "F2", "lower"),
        row("note_quarter", "B4", "upper"), row("chord", "."), row("note_quarter", "G2", "lower")]


def relabelled(rows, position):
    return [dict(r, position=position) if r["rhythm"].startswith("note_") else r for r in rows]


class NoteScores(unittest.TestCase):
    def test_common_subsequence_agrees_with_a_plain_table(self):
        rng = random.Random(3)
        for _ in range(200):
            a = [rng.choice("abcd") for _ in range(rng.randrange(0, 12))]
            b = [rng.choice("abcd") for _ in range(rng.randrange(0, 12))]
            t = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
            for i in range(len(a)):
                for j in range(len(b)):
                    t[i + 1][j + 1] = t[i][j] + 1 if a[i] == b[j] else max(t[i][j + 1], t[i + 1][j])
            self.assertEqual(compare.lcs_length(a, b), t[len(a)][len(b)])
            self.assertEqual(len(compare.matched_positions(a, b)), t[len(a)][len(b)])

    def test_pair_halves(self):
        upper_only = [r for r in PAIR if r["position"] != "lower" and r["rhythm"] != "chord"]
        cases = [
            # read, note F1, upper F1, lower F1, F1 of the notes with their positions
            ("read right", PAIR, 1.0, 1.0, 1.0, 1.0),
            # every note read, the lower ones as chord notes of the upper staff
            ("lower folded into the upper", relabelled(PAIR, "upper"), 1.0, 2 / 3, 0.0, 0.5),
            ("lower lost", upper_only, 2 / 3, 1.0, 0.0, 2 / 3),
        ]
        for name, read, f1, upper, lower, placed in cases:
            with self.subTest(name):
                s = compare.note_scores([{"rows": PAIR}], [{"rows": read}])
                self.assertAlmostEqual(s["note_f1"], f1)
                self.assertAlmostEqual(s["half_note_f1"]["upper"], upper)
                self.assertAlmostEqual(s["half_note_f1"]["lower"], lower)
                self.assertAlmostEqual(s["placed_note_f1"], placed)

    def test_single_staves_have_no_halves_and_recall_falls_by_third(self):
        truth = [row("note_eighth", p) for p in ("C4", "D4", "E4", "F4", "G4", "A4")]
        s = compare.note_scores([{"rows": truth}], [{"rows": truth[:4]}])
        self.assertNotIn("half_note_f1", s)
        self.assertEqual(s["recall_by_third"], [1.0, 1.0, 0.0])
        self.assertAlmostEqual(s["note_f1"], 0.8)


if __name__ == "__main__":
    unittest.main()
