"""The part names a reading is held against: the vocabulary's names of a
printed label."""
import unittest

import heading_figures


class CanonicalNames(unittest.TestCase):
    def test_printed_labels_give_the_vocabulary_names(self):
        canon = heading_figures.part_canon()
        cases = [
            # a precomposed letter is part of the key, never a letter and a mark
            ("Женский хор", ["Women's Choir"]),
            ("Мужской хор", ["Men's Choir"]),
            ("Ténor", ["Tenor"]),
            # a mark written apart is dropped
            ("Te\u0301nor", ["Tenor"]),
            ("Альт I", ["Alto I", "Alto"]),
            ("Хор", ["Choir"]),
            ("Trumpet in Bb", ["Trumpet in B♭"]),
            ("Квартет", []),
        ]
        for label, names in cases:
            with self.subTest(label=label):
                self.assertEqual(heading_figures.canonical_names(label, canon), names)


if __name__ == "__main__":
    unittest.main()
