"""The recogniser's classes: class 0 is the CTC blank, then one class per
line of the charset file, then the space, which the engine appends."""

import os
import re

# The script the tools work in: "latin" for the default row's recogniser,
# "cyrillic" for the recogniser of Russian pages (KYV_TEXT_SCRIPT).
SCRIPT = os.environ.get("KYV_TEXT_SCRIPT", "latin")
if SCRIPT == "latin":
    # Printable ASCII without the space, Latin-1's letters and signs without
    # the soft hyphen and the no-break space, and the typographic marks that
    # titles and verses print.
    CHARS = ([chr(c) for c in range(0x21, 0x7F)]
             + [chr(c) for c in range(0xA1, 0x100) if c != 0xAD]
             + list("\u0152\u0153\u2018\u2019\u201C\u201D\u2013\u2014\u2026"))
elif SCRIPT == "cyrillic":
    # Printable ASCII without the space (Russian pages print Italian tempo
    # words and dynamics), the Russian alphabet with Ё and ё, and the marks
    # Russian print uses.
    CHARS = ([chr(c) for c in range(0x21, 0x7F)]
             + ["\u0401"] + [chr(c) for c in range(0x410, 0x450)] + ["\u0451"]
             + list("\u00AB\u00BB\u201E\u201C\u201D\u2018\u2019\u2013\u2014\u2026\u2116"))
else:
    raise SystemExit(f"KYV_TEXT_SCRIPT is {SCRIPT!r}; it must be latin or cyrillic")

BLANK = 0
SPACE = len(CHARS) + 1
NUM_CLASSES = len(CHARS) + 2
INDEX = {c: i + 1 for i, c in enumerate(CHARS)}
INDEX[" "] = SPACE


def sidecar_text():
    """The charset file beside the model: one class label per line."""
    return "".join(c + "\n" for c in CHARS)


def encode(text):
    """Class indices of a text; characters outside the charset are dropped."""
    return [INDEX[c] for c in text if c in INDEX]


def decode(indices):
    """Greedy CTC: repeats merged, blanks dropped."""
    out, prev = [], BLANK
    for i in indices:
        if i != prev and i != BLANK:
            out.append(" " if i == SPACE else CHARS[i - 1])
        prev = i
    return "".join(out)


def normalise(text):
    """The form texts are trained and scored in: runs of blanks as one space,
    none around a hyphen (verse prints its hyphens spaced out, and where a
    gap reads as a space is no fact of the print)."""
    return re.sub(r" ?- ?", "-", " ".join(text.split()))
