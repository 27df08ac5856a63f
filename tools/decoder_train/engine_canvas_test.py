"""The training tools' canvases are the engine's: a staff kept as training
keeps it (engine_canvas.stored_staff) and handed back to the engine gives the
canvas the page run makes of it, byte for byte, on the sample pages; so does
a braced pair that Step 9 fuses into one ten-line staff.

Needs numpy, the engine's kyv-canvas (KYV_CANVAS) and a directory holding the
segmentation model (KYV_SEGNET_DIR)."""
import os
import tempfile
import unittest

import numpy as np

import engine_canvas

PAGES = ("satb-hymn.png", "piano-vocal.png")


class TrainingCanvasesAreTheEngines(unittest.TestCase):
    def test_stored_staves_give_the_page_runs_canvases(self):
        pages = [os.path.join(engine_canvas.REPO, "samples", p) for p in PAGES]
        with tempfile.TemporaryDirectory() as out, engine_canvas.Server(threads=4) as server:
            found = engine_canvas.page_staves(pages, os.environ["KYV_SEGNET_DIR"], out, pgm=True)
            self.assertEqual([len(f["staves"]) for f in found], [8, 6])
            for page, f in zip(PAGES, found):
                prepared = engine_canvas.read_pgm(f["prepared"])
                for k, staff in enumerate(f["staves"]):
                    with self.subTest(page=page, staff=k + 1):
                        piece, record = engine_canvas.stored_staff(prepared, f["staves"], k)
                        self.assertLess(piece.size, prepared.size)
                        canvas = server.canvas(piece, record)
                        np.testing.assert_array_equal(canvas, engine_canvas.read_pgm(staff["image"]))

    def test_fused_pairs_give_the_page_runs_canvases(self):
        pages = [os.path.join(engine_canvas.REPO, "samples", p) for p in PAGES]
        with tempfile.TemporaryDirectory() as out, engine_canvas.Server(threads=4) as server:
            found = engine_canvas.page_systems(pages, os.environ["KYV_SEGNET_DIR"], out, pgm=True)
            alone = engine_canvas.page_staves(pages[:1], os.environ["KYV_SEGNET_DIR"], out + "/alone", pgm=True)
            # The hymn's staves stand apart, each read as on its own; the
            # piano-vocal page's three braced pairs are fused.
            self.assertEqual([[s["fused"] for s in f["staves"]] for f in found], [[False] * 8, [True] * 3])
            for mine, theirs in zip(found[0]["staves"], alone[0]["staves"]):
                np.testing.assert_array_equal(engine_canvas.read_pgm(mine["image"]),
                                              engine_canvas.read_pgm(theirs["image"]))
            prepared = engine_canvas.read_pgm(found[1]["prepared"])
            for k, staff in enumerate(found[1]["staves"]):
                with self.subTest(pair=k + 1):
                    self.assertTrue(all(len(ys) == 10 for _, ys in staff["samples"]))
                    piece, record = engine_canvas.stored_staff(prepared, found[1]["staves"], k)
                    self.assertTrue(record["fused"])
                    canvas = server.canvas(piece, record)
                    np.testing.assert_array_equal(canvas, engine_canvas.read_pgm(staff["image"]))
                    # Both staves fill the canvas's rows; a staff alone leaves the lower half white.
                    self.assertTrue((canvas[128:] < 128).any())

    def test_a_bad_request_is_answered_with_its_error(self):
        with engine_canvas.Server() as server:
            record = {"page": [10, 10], "origin": [5, 5], "staff": [[1.0, [1.0, 2.0, 3.0, 4.0, 5.0]]]}
            with self.assertRaisesRegex(RuntimeError, "outside its page"):
                server.canvas(np.zeros((8, 8), np.uint8), record)
            with self.assertRaisesRegex(RuntimeError, "ten line ys"):
                server.canvas(np.full((10, 10), 255, np.uint8), dict(record, origin=[0, 0], fused=True))
            # The server goes on answering.
            record["origin"] = [0, 0]
            self.assertEqual(server.canvas(np.full((10, 10), 255, np.uint8), record).shape, (256, 1280))


if __name__ == "__main__":
    unittest.main()
