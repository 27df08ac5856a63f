"""The training tools' canvases are the engine's: a staff kept as training
keeps it (engine_canvas.stored_staff) and handed back to the engine gives the
canvas the page run makes of it, byte for byte, on the sample pages.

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

    def test_a_bad_request_is_answered_with_its_error(self):
        with engine_canvas.Server() as server:
            record = {"page": [10, 10], "origin": [5, 5], "staff": [[1.0, [1.0, 2.0, 3.0, 4.0, 5.0]]]}
            with self.assertRaisesRegex(RuntimeError, "outside its page"):
                server.canvas(np.zeros((8, 8), np.uint8), record)
            # The server goes on answering.
            record["origin"] = [0, 0]
            self.assertEqual(server.canvas(np.full((10, 10), 255, np.uint8), record).shape, (256, 1280))


if __name__ == "__main__":
    unittest.main()
