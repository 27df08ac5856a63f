"""Forms of the word lists and hyphenation dictionaries that make_models.py writes."""
import unittest

import lexicon


class WordListForm(unittest.TestCase):
    def test_words_are_lowered_filtered_sorted_and_unique(self):
        text = "Hallo\nhallo 42\n hallo\r\n# note\ndon't\nhigh-est\nx2\nÀÉÎ\nŒUVRE\nЁЛКА\nZebra\n\n"
        self.assertEqual(lexicon.wordlist_form(text), "hallo\nzebra\nàéî\nŒuvre\nёлка\n")

    def test_hunspell_stems_lose_their_count_and_flags(self):
        text = "4\nабажур/I\nПесня/AB\nи\nсвет/L/M\n"
        self.assertEqual(lexicon.wordlist_form(lexicon.hunspell_words(text)), "абажур\nи\nпесня\nсвет\n")

    def test_letter_rule_follows_the_engine(self):
        cases = [("«»", True), ("¿", True), ("×", True), ("a\u2026", False), ("e\u0301", False),
                 ("a\uff0c", False), ("", False)]
        for word, expected in cases:
            with self.subTest(word=word):
                self.assertEqual(lexicon.is_word(word), expected)


class HyphenationForm(unittest.TestCase):
    def test_dictionaries_become_utf8(self):
        cases = [
            (b"UTF-8\nhy3ph\n", "UTF-8\nhy3ph\n"),
            (b"ISO8859-1\n\xe91a\n", "UTF-8\né1a\n"),
            ("KOI8-R\n.аб1р\n".encode("koi8_r"), "UTF-8\n.аб1р\n"),
            (b"iso-8859-1 \r\nLEFTHYPHENMIN 2\n", "UTF-8\nLEFTHYPHENMIN 2\n"),
        ]
        for data, expected in cases:
            with self.subTest(first_line=data.split(b"\n")[0]):
                self.assertEqual(lexicon.hyphenation_form(data), expected.encode("utf-8"))

    def test_unknown_character_set_is_refused(self):
        with self.assertRaisesRegex(ValueError, "unknown character set"):
            lexicon.hyphenation_form(b"NO-SUCH-SET\nab1c\n")


if __name__ == "__main__":
    unittest.main()
