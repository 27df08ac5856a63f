"""Word lists and hyphenation dictionaries in the forms the engine reads.

Word lists: one lower-case word a line, UTF-8, every code point a letter by
the engine's letter rule, sorted and without repeats. Words that the engine
would drop anyway (with an apostrophe, hyphen or digit) are left out here.

Hyphenation dictionaries: the pattern format of libhyphen with "UTF-8" as
the first line; dictionaries in another character set are converted, since
the engine reads any first line but the ISO 8859-1 names as UTF-8.
"""
import codecs
import re

# The engine's lower case: ASCII, Latin-1 capitals and the basic Cyrillic
# capitals only; every other code point stays as it is.
_LOWER = {c: c + 0x20 for c in range(0x41, 0x5B)}
_LOWER.update({c: c + 0x20 for c in range(0xC0, 0xDF) if c != 0xD7})
_LOWER.update({c: c + 0x20 for c in range(0x410, 0x430)})
_LOWER[0x401] = 0x451

# The engine's letter rule: ASCII letters, and code points from U+0080 up
# outside these ranges.
_NOT_LETTER = re.compile(
    "[\x00-\x40\x5b-\x60\x7b-\x7f"
    "\u0300-\u036f\u2000-\u206f\u20a0-\u20cf\u2190-\u27bf"
    "\u3000-\u303f\ufe00-\ufe0f\uff00-\uff20]")

_LATIN1_NAMES = ("iso8859-1", "latin1", "iso-8859-1")


def lower_word(word):
    return word.translate(_LOWER)


def is_word(word):
    return bool(word) and _NOT_LETTER.search(word) is None


def wordlist_form(text):
    """The word-list file for a list of words, one per line (anything after
    a blank on a line is ignored, as the engine does)."""
    words = set()
    for line in text.split("\n"):
        line = line.rstrip("\r").strip(" \t")
        if not line or line.startswith("#"):
            continue
        word = lower_word(re.split("[ \t]", line, maxsplit=1)[0])
        if is_word(word):
            words.add(word)
    return "".join(w + "\n" for w in sorted(words))


def hunspell_words(text):
    """The words of a hunspell dictionary (its first line a count, then a
    word a line with its affix flags after a "/"), one a line: its stems."""
    lines = text.split("\n")[1:]
    return "\n".join(line.split("/", 1)[0] for line in lines) + "\n"


def hyphenation_form(data):
    """The dictionary file for the bytes of a libhyphen dictionary."""
    first, sep, rest = data.partition(b"\n")
    name = first.decode("ascii", errors="replace").strip().lower()
    if name in _LATIN1_NAMES:
        encoding = "latin-1"
    else:
        try:
            encoding = codecs.lookup(name).name
        except LookupError:
            raise ValueError(f"hyphenation dictionary names an unknown character set {name!r}") from None
    body = rest.decode(encoding)
    return ("UTF-8\n" + body).encode("utf-8")
