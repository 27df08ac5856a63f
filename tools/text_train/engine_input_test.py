"""The measuring tool's copy of the page-text inputs against the figures the
engine's detector and recogniser passes are built to."""
import unittest

import numpy as np

import charset
import engine_input as E


class Resize(unittest.TestCase):
    def test_fixed_point_bilinear(self):
        rows = np.array([[0] * 4, [100] * 4, [200] * 4, [250] * 4], np.uint8)[:, :, None]
        self.assertEqual(E.resize_u8_linear(rows, 2, 2)[:, :, 0].tolist(), [[50, 50], [225, 225]])
        pair = np.array([[0, 255]], np.uint8)[:, :, None]
        self.assertEqual(E.resize_u8_linear(pair, 2, 4)[:, :, 0].tolist(), [[0, 64, 191, 255]] * 2)
        same = np.arange(60, dtype=np.uint8).reshape(4, 5, 3)
        self.assertTrue((E.resize_u8_linear(same, 4, 5) == same).all())
        self.assertEqual(E.resize_u8_linear(same, 0, 3).tolist(), [[[0] * 3] * 3])


class DetectorInput(unittest.TestCase):
    def test_sizes(self):
        for (rows, cols), want in [((100, 400), (96, 384)), ((1000, 40), (1600, 64)), ((10, 10), (64, 64))]:
            self.assertEqual(E.det_input_size(rows, cols), want)
        self.assertEqual(E.det_input_size(1984, 1344, 960), (960, 640))
        self.assertEqual(E.bound_image_size(np.zeros((3000, 2000, 3), np.uint8))[0].shape, (1984, 1344, 3))

    def test_short_wide_image_is_guarded_and_padded(self):
        x, (fy, fx, pad, rows, cols) = E.det_prepare(np.zeros((20, 400, 3), np.uint8), 1)
        self.assertEqual(x.shape, (1, 3, 160, 608))
        self.assertEqual((pad, rows, cols), (60, 152, 608))
        self.assertAlmostEqual(fy, 20 / 32)
        self.assertAlmostEqual(fx, 400 / 608)

    def test_normalisation(self):
        white = np.full((64, 64, 3), 255, np.uint8)
        self.assertAlmostEqual(float(E.det_prepare(white, 0)[0].max()), 1.0)
        x = E.det_prepare(white, 1)[0]
        self.assertAlmostEqual(float(x[0, 0, 0, 0]), (1 - 0.406) / 0.225, places=5)
        self.assertAlmostEqual(float(x[0, 2, 0, 0]), (1 - 0.485) / 0.229, places=5)


class RecogniserInput(unittest.TestCase):
    def test_crop_sizes(self):
        p = E.prepare_rec_crop(np.full((20, 100, 3), 200, np.uint8))
        self.assertEqual(p.shape, (3, 48, 320))
        self.assertTrue((p[:, :, 240:] == 0).all() and (p[:, :, :240] != 0).all())
        self.assertEqual(E.prepare_rec_crop(np.full((20, 15, 3), 9, np.uint8)).shape, (3, 48, 320))
        self.assertEqual(E.prepare_rec_crop(np.full((48, 1000, 3), 9, np.uint8)).shape, (3, 48, 1000))
        self.assertEqual(E.prepare_rec_crop(np.full((30, 2200, 3), 9, np.uint8)).shape, (3, 48, 2976))
        self.assertIsNone(E.prepare_rec_crop(np.zeros((0, 5, 3), np.uint8)))

    def test_greedy_decoding(self):
        cs = ["blank", "a", "b", "c", "d", "e", " "]
        text, conf = E.ctc_greedy_decode([0, 5, 5, 0, 5, 3], [0.1, 0.2, 0.3, 0.4, 0.5, 0.6], cs)
        self.assertEqual(text, "eec")
        self.assertAlmostEqual(conf, (0.2 + 0.5 + 0.6) / 3)
        self.assertEqual(E.ctc_greedy_decode([0, 0], [0.9, 0.9], cs), ("", 0.0))
        self.assertEqual(E.ctc_greedy_decode([6, 1, 9, 6], [1, 1, 0.5, 1], cs)[0], "a")

    def test_charset_lines(self):
        self.assertEqual(E.charset_list("a\nb\n"), ["blank", "a", "b", " "])
        self.assertEqual(E.charset_list("a\r\nb"), ["blank", "a", "b", " "])
        self.assertEqual(E.charset_list("a\n\nb"), ["blank", "a", "", "b", " "])

    def test_our_charset_file_gives_our_classes(self):
        cs = E.charset_list(charset.sidecar_text())
        self.assertEqual(len(cs), charset.NUM_CLASSES)
        self.assertEqual(cs[charset.SPACE], " ")
        self.assertEqual([cs[i] for i in charset.encode("Grüße, café!")], list("Grüße, café!"))


if __name__ == "__main__":
    unittest.main()
