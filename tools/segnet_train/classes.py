"""The classes the segmentation net gives each pixel of a prepared page, and
which of LilyPond's graphical objects (grobs) each class takes.

The engine reads class 1 as the stems-and-rests mask, 2 as the note-head mask,
3 as the clefs-and-keys mask, 4 as the staff-line mask and 5 as the start of
its search for connectors between staves; every other pixel is background (0).
The label page draws every grob named here in its class's colour and every
other grob in black, which reads as background.
"""

# (grob, class, why)
GROB_CLASSES = [
    ("NoteHead", 2, "the note-head mask gives the heads Step 7 fits ellipses to and Step 8 attaches;"
                    " hollow, whole, grace and drum heads are heads too"),
    ("Stem", 1, "stems are the stems-and-rests boxes that heads are combined with"),
    ("Rest", 1, "rests are read from the stems-and-rests boxes"),
    ("MultiMeasureRest", 1, "a whole-bar rest bar is a rest"),
    ("BarLine", 1, "the stems-and-rests mask, dilated down the page, gives the bar-line candidates;"
                   " repeat dots belong to the bar line's grob"),
    ("Clef", 3, "clef bodies are the clef boxes of the clefs-and-keys mask"),
    ("ClefModifier", 3, "the 8 of an octave clef is read with its clef"),
    ("KeySignature", 3, "key signatures are the key blobs of the clefs-and-keys mask"),
    ("KeyCancellation", 3, "naturals cancelling a key are part of the key change"),
    ("Accidental", 3, "the residual-head search skips ink of the clefs-and-keys mask; a flat or a"
                      " natural beside a head would otherwise be taken for a head"),
    ("AccidentalCautionary", 3, "as Accidental"),
    ("AccidentalSuggestion", 3, "as Accidental"),
    ("StaffSymbol", 4, "the staff-line fragments are what Step 7 finds staves from; one-line"
                       " percussion staves included"),
    ("SystemStartBar", 5, "the line joining a system's staves at its start is a connector"),
    ("SystemStartBracket", 5, "a choir or group bracket is a connector"),
    ("SystemStartBrace", 5, "a piano brace is a connector"),
    ("SystemStartSquare", 5, "a square bracket is a connector"),
    ("SpanBar", 5, "the bar-line stretch between two staves joins them, so it is a connector"),
]

# Drawn black, so background, with the reason:
BACKGROUND = [
    ("Beam", "a beam joining stems would merge them into one wide stems-and-rests box; Step 8"
             " reads beams from the page image"),
    ("Flag", "a flag widens its stem's box; Step 8 reads flags from the page image"),
    ("LedgerLineSpanner", "ledger lines are short horizontal strokes; in the staff-line mask they"
                          " would make false staff fragments"),
    ("TimeSignature", "no step reads time signatures from a mask; in the clefs-and-keys mask the"
                      " digits would pass for clef boxes"),
    ("Dots, Script, Tie, Slur, PhrasingSlur, Hairpin, DynamicText, TextScript, LyricText,"
     " LyricHyphen, LyricExtender, InstrumentName, BarNumber, MetronomeMark, TupletBracket,"
     " TupletNumber, MultiMeasureRestNumber, titles and every other grob",
     "text and marks are read by other steps from the page image, not from these masks"),
]

NUM_CLASSES = 6

# Label colours: exact in the PostScript and with anti-aliasing off, so every
# pixel's colour names its class. Black and white are background.
CLASS_COLOURS = {
    1: (255, 0, 0),
    2: (0, 255, 0),
    3: (0, 0, 255),
    4: (255, 0, 255),
    5: (0, 255, 255),
}


def colour_scheme(c):
    r, g, b = (x / 255 for x in CLASS_COLOURS[c])
    return f"#(rgb-color {r:g} {g:g} {b:g})"


def score_overrides():
    """LilyPond overrides for a \\Score context block of the label page."""
    return " ".join(f"\\override {grob}.color = {colour_scheme(c)}" for grob, c, _ in GROB_CLASSES)


def classes_of_rgb(rgb):
    """Class per pixel of a label page rendered without anti-aliasing (H x W x 3 uint8)."""
    import numpy as np
    out = np.zeros(rgb.shape[:2], np.uint8)
    for c, colour in CLASS_COLOURS.items():
        out[np.all(rgb == np.array(colour, np.uint8), axis=2)] = c
    return out
