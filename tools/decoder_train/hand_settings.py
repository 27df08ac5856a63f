"""Dense four-part settings written by hand, engraved by LilyPond and cut by
the engine as render.py cuts its books: a held-out set of what chorale books
and hymnals print, with rows that nobody's generator wrote.

Usage: hand_settings.py --out DIR [--models DIR]

Each setting is two staves of two voices (soprano and alto on the treble
staff, tenor and bass on the bass staff) packed as a chorale book packs
them, some under verses. The music is written below in a short notation:
a voice is a list of bars split by "|"; an event is PITCH/VALUE, the pitch
a step, an optional "#" or "b" and an octave ("F#4"), "r" for a rest, and
"+" joining a chord's notes; the value is 1, 2, 4, 8 or 16 with dots; after
it "~" ties into the next event, "^" puts a fermata over it and "_" one
under it. DIR gets "staves.jsonl" and "img/" as render.py writes them, for
eval_set.py.
"""
import argparse
import json
import os
import random
import re
import shutil
import sys
import tempfile
from fractions import Fraction as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music  # noqa: E402

# (title, key, meter, bars per line, staff size, paper, verses, [S, A, T, B])
SETTINGS = [
    ("Morning", 1, (4, 4), [8], 17, "a4", 0, [
        "D5/4 B4/4 G4/4 A4/4 | B4/4 C5/8 B4/8 A4/2^ | B4/4 D5/4 C5/4 B4/4 | A4/8 G4/8 A4/4 G4/2^ | "
        "G4/4 A4/4 B4/4 B4/4 | C5/4 B4/4 A4/2^ | B4/4 C5/4 D5/4 E5/8 D5/8 | C5/4 B4/8 A4/8 G4/2^",
        "B4/4 G4/4 E4/4 F#4/4 | G4/4 G4/4 F#4/2 | G4/4 G4/4 A4/4 G4/4 | F#4/8 E4/8 F#4/4 D4/2 | "
        "D4/4 F#4/4 G4/4 G4/4 | G4/4 G4/4 F#4/2 | G4/4 A4/4 A4/4 G4/4 | G4/4 G4/8 F#4/8 D4/2",
        "G3/4 D4/4 B3/4 D4/4 | D4/4 E4/4 D4/2 | D4/4 B3/4 E4/4 D4/4 | D4/4 C4/4 B3/2 | "
        "B3/4 D4/4 D4/4 D4/4 | E4/4 D4/4 D4/2 | D4/4 E4/4 F#4/4 C4/4 | C4/4 D4/8 C4/8 B3/2",
        "G2/4 G3/4 E3/4 D3/4 | G3/4 C3/4 D3/2_ | G3/4 B2/4 C3/4 G3/4 | D3/4 D3/4 G2/2_ | "
        "G3/4 F#3/4 E3/4 D3/4 | C3/4 G2/4 D3/2_ | G3/4 C3/4 D3/4 E3/4 | A2/4 D3/4 G2/2_",
    ]),
    ("Evening", -1, (3, 4), [6, 6], 16, "a4", 2, [
        "F4/4 A4/4 C5/4 | Bb4/4. A4/8 G4/4 | A4/4 Bb4/4 C5/4 | D5/2 C5/4^ | C5/4 D5/4 Bb4/4 | A4/4 G4/2 | "
        "A4/4 C5/4 F5/4 | E5/4 D5/4 C5/4 | Bb4/4 A4/4 G4/4 | A4/2 r/4 | G4/4 A4/8 Bb4/8 G4/4 | F4/2.^",
        "C4/4 F4/4 F4/4 | G4/4 F4/4 E4/4 | F4/4 F4/4 F4/4 | F4/2 E4/4 | F4/4 F4/4 G4/4 | F4/4 E4/2 | "
        "F4/4 F4/4 A4/4 | A4/4 G4/4 F#4/4 | G4/4 F4/4 E4/4 | F4/2 r/4 | E4/4 F4/4 E4/4 | C4/2.",
        "A3/4 C4/4 A3/4 | D4/4 C4/4 C4/4 | C4/4 D4/4 C4/4 | Bb3/4 A3/8 Bb3/8 G3/4 | A3/4 Bb3/4 D4/4 | C4/4 C4/2 | "
        "C4/4 A3/4 C4/4 | C4/4 D4/4 D4/4 | D4/4 C4/4 C4/4 | C4/2 r/4 | C4/4 C4/4 Bb3/4 | A3/2.",
        "F3/4 F3/4 F3/4 | Bb2/4 C3/4 C3/4 | F3/4 D3/4 A2/4 | Bb2/4 C3/2_ | F3/4 D3/4 G3/4 | C3/4 C3/2 | "
        "F3/4 F3/4 F3/4 | C#3/4 D3/4 D3/4 | G3/4 A3/4 C3/4 | F3/2 r/4 | C3/4 C3/4 C3/4 | F2/2._",
    ]),
    ("Pilgrims", 2, (4, 4), [5, 5], 16, "letter", 0, [
        "A4/4 A4/8 B4/8 C#5/4 D5/4 | E5/4 D5/8 C#5/8 B4/2 | A4/4 B4/4 C#5/4 A4/4 | D5/4 C#5/4 B4/4~ B4/8 A4/8 | "
        "A4/2 r/2 | F#4/4 G4/4 A4/4 B4/4 | A4/4 G4/4 F#4/2 | B4/4 C#5/4 D5/4 E5/4 | F#5/4 E5/8 D5/8 C#5/4 B4/4 | A4/1^",
        "F#4/4 F#4/8 G4/8 A4/4 A4/4 | B4/4 B4/4 G#4/2 | E4/4 E4/4 E4/4 E4/4 | F#4/4 E4/4 E4/2 | "
        "C#4/2 r/2 | D4/4 E4/4 F#4/4 D4/4 | D4/4 C#4/4 D4/2 | G4/4 G4/4 F#4/4 A4/4 | A4/4 G4/4 E4/8 F#4/8 G#4/4 | E4/1",
        "D4/4 D4/4 E4/4 F#4/4 | G4/4 F#4/4 E4/2 | C#4/4 E4/4 E4/4 C#4/4 | A3/4 A3/4 G#3/4 B3/4 | "
        "A3/2 r/2 | A3/4 B3/4 D4/4 F#4/4 | F#4/4 E4/4 A3/2 | D4/4 E4/4 D4/4 C#4/4 | D4/4 B3/4 E4/4 E4/8 D4/8 | C#4/1",
        "D3/4 D3/4 A3/4 F#3/4 | E3/4 B2/4 E3/2 | A3/4 G#3/4 A3/4 A2/4 | D3/4 E3/4 E3/4 E3/4 | "
        "A2/2 r/2 | D3/4 C#3/4 B2/4 B2/4 | A2/4 A2/4 D3/2 | G3/4 E3/4 B3/4 A3/4 | D3/4 E3/4 E3/4 E3/4 | A2/1_",
    ]),
    ("Harbour", -2, (4, 4), [6, 6], 16, "a4", 3, [
        "Bb4/4 Bb4/4 C5/4 D5/4 | Eb5/4 D5/8 C5/8 D5/4 Bb4/4 | F5/4 Eb5/4 D5/4 C5/4 | Bb4/2 A4/4 r/4 | "
        "Bb4/4 C5/4 D5/4 Bb4/4 | G4/4 A4/8 Bb4/8 C5/2 | D5/4 D5/4 Eb5/4 F5/4 | G5/4 F5/4 Eb5/4 D5/4 | "
        "C5/4 Bb4/4 A4/8 Bb4/8 C5/4 | D5/2 C5/2 | Bb4/4 G4/4 F4/4 A4/4 | Bb4/1^",
        "F4/4 F4/4 F4/4 F4/4 | G4/4 F4/4 F4/4 D4/4 | D4/4 G4/4 F4/4 F4/8 Eb4/8 | D4/2 F4/4 r/4 | "
        "F4/4 F4/4 F4/4 F4/4 | Eb4/4 Eb4/4 F4/2 | F4/4 Bb4/4 Bb4/4 A4/4 | Bb4/4 A4/8 Bb4/8 G4/4 F4/4 | "
        "Eb4/4 D4/4 Eb4/8 F4/8 G4/4 | F4/2 F4/2 | D4/4 Eb4/4 C4/4 Eb4/4 | D4/1",
        "D4/4 D4/4 A3/4 Bb3/4 | Bb3/4 Bb3/4 Bb3/4 F3/4 | Bb3/4 Bb3/4 Bb3/4 A3/4 | Bb3/2 C4/4 r/4 | "
        "D4/4 C4/4 Bb3/4 D4/4 | C4/4 C4/4 A3/2 | Bb3/4 F4/4 Eb4/4 C4/4 | D4/4 D4/4 C4/4 Bb3/4 | "
        "A3/4 Bb3/4 C4/4 C4/4 | Bb3/2 A3/2 | Bb3/4 Bb3/4 A3/4 C4/4 | Bb3/1",
        "Bb2/4 Bb2/4 A2/4 G2/4 | C3/4 D3/4 Bb2/4 Bb2/4 | Bb2/4 Eb3/4 F3/4 F3/4 | G2/2 F2/4 r/4 | "
        "Bb2/4 A2/4 Bb2/4 Bb2/4 | C3/4 F2/4 F2/2 | Bb2/4 D3/4 G3/4 F3/4 | Bb2/4 D3/4 Eb3/4 Bb2/4 | "
        "F3/4 G3/4 F3/4 Eb3/4 | F3/2 F2/2 | G2/4 Eb2/4 F2/4 F2/4 | Bb1/1",
    ]),
    ("Lament", -3, (3, 2), [4, 4], 15, "a4", 0, [
        "C5/2 B4/2 C5/2 | D5/2 Eb5/1^ | Eb5/2 D5/2 C5/2 | B4/1.^ | "
        "G4/2 Ab4/2 Bb4/2 | C5/2 Bb4/4 Ab4/4 G4/2 | F4/2 G4/2 B4/2 | C5/1.^",
        "G4/2 G4/2 Ab4/2 | Ab4/2 G4/1 | G4/2 G4/2 G4/4 F#4/4 | G4/1. | "
        "Eb4/2 F4/2 G4/2 | G4/2 F4/1 | D4/2 Eb4/2 D4/2 | E4/1.",
        "Eb4/2 D4/2 C4/2 | C4/2 C4/1 | C4/2 F4/2 Eb4/2 | D4/1. | "
        "C4/2 C4/2 Eb4/2 | Eb4/2 D4/4 C4/4 B3/2 | Ab3/2 G3/2 G3/2 | G3/1.",
        "C3/2 G3/2 F3/2 | F3/2 C3/1_ | C3/2 B2/2 C3/2 | G2/1._ | "
        "C3/2 F3/2 Eb3/2 | C3/2 D3/2 G2/2 | D3/2 C3/2 G2/2 | C3/1._",
    ]),
    ("Vigil", 3, (4, 4), [6, 6], 18, "a4", 1, [
        "E5/4 C#5/4 A4/4 B4/4 | C#5/8 D5/8 E5/4 D5/4 C#5/4 | B4/4 A4/4 A4/4 G#4/4 | A4/2 r/4 E4/4 | "
        "A4/4 B4/4 C#5/4 D5/4 | E5/4. D5/8 C#5/4 B4/4 | C#5/4 D5/4 E5/4 A4/4 | B4/2 B4/4 r/4 | "
        "C#5/4 E5/4 D5/4 C#5/4 | B4/8 A4/8 B4/4 C#5/4 A4/4 | F#4/4 G#4/4 A4/4 B4/4 | A4/1^",
        "C#5/4 A4/4 E4/4 E4/4 | E4/4 A4/4 F#4/4 A4/4 | G#4/4 E4/4 F#4/4 E4/4 | E4/2 r/4 C#4/4 | "
        "E4/4 E4/4 A4/4 A4/4 | A4/4. G#4/8 A4/4 E4/4 | E4/4 F#4/4 G#4/4 F#4/4 | F#4/2 G#4/4 r/4 | "
        "A4/4 G#4/4 F#4/4 E4/4 | E4/4 E4/4 E4/4 E4/4 | D4/4 E4/4 E4/4 E4/8 D4/8 | C#4/1",
        "A3/4 E4/4 C#4/4 B3/4 | A3/4 C#4/4 D4/4 E4/4 | E4/4 C#4/4 D4/4 B3/4 | C#4/2 r/4 A3/4 | "
        "C#4/4 E4/4 E4/4 F#4/4 | E4/4 E4/4 E4/4 E4/4 | A3/4 A3/4 B3/4 C#4/4 | D#4/2 E4/4 r/4 | "
        "E4/4 B3/4 B3/4 C#4/4 | E4/8 F#4/8 E4/4 A3/4 C#4/4 | A3/4 B3/4 C#4/4 G#3/4 | A3/1",
        "A2/4 A3/4 A3/4 G#3/4 | A3/4 A3/4 B3/4 A3/4 | E3/4 A3/4 D3/4 E3/4 | A2/2 r/4 A2/4 | "
        "A2/4 G#2/4 F#2/4 D3/4 | C#3/4 B2/4 A2/4 G#2/4 | A2/4 D3/4 B2/4 F#2/4 | B2/2 E3/4 r/4 | "
        "A2/4 E3/4 B2/4 C#3/4 | G#2/4 C#3/4 A2/4 F#2/4 | D3/4 E3/4 E3/4 E3/4 | A2/1",
    ]),
]

EVENT = re.compile(r"^(?P<pitch>[A-Gr][#b]{0,2}\d?(?:\+[A-G][#b]{0,2}\d)*)/(?P<value>\d+)(?P<dots>\.*)"
                   r"(?P<marks>[~^_]*)$")


def parse_note(text):
    step, octave = text[0], int(text[-1])
    alter = text[1:-1].count("#") - text[1:-1].count("b")
    return music.Note(dia=octave * 7 + music.STEPS.index(step), alter=alter)


def parse_event(text):
    m = EVENT.match(text)
    if not m:
        raise ValueError(f"not an event: {text}")
    ev = music.Event(int(m["value"]), dots=len(m["dots"]))
    if m["pitch"] != "r":
        ev.notes = [parse_note(p) for p in m["pitch"].split("+")]
    marks = m["marks"]
    if "~" in marks:
        for n in ev.notes:
            n.tie = True
    if "^" in marks or "_" in marks:
        ev.artic = ["fermata"]
        ev.below = "_" in marks
    return ev


def parse_voice(text, meter):
    bars = []
    for bar_text in text.split("|"):
        bar = [parse_event(t) for t in bar_text.split()]
        if sum((e.length for e in bar), F(0)) != F(*meter):
            raise ValueError(f"a bar of {bar_text!r} does not fill {meter[0]}/{meter[1]}")
        bars.append(bar)
    return music.Voice(bars=bars)


def make_setting(title, key, meter, lines, voices, verses):
    s, a, t, b = (parse_voice(v, meter) for v in voices)
    bars = len(s.bars)
    if any(len(v.bars) != bars for v in (a, t, b)) or sum(lines) != bars:
        raise ValueError(f"{title}: voices or lines disagree on the number of bars")
    upper = music.Staff(role="soprano", clef="treble", voices=[s, a], lyrics=verses)
    lower = music.Staff(role="tenor_bass", clef="bass", voices=[t, b])
    piece = music.Piece(key=key, meters=[meter] * bars, meter_symbol="", staves=[upper, lower], lines=lines,
                        bar_types=["|"] * (bars - 1) + ["|."],
                        layout={"indent": 0, "ragged_right": False, "bar_numbers": True, "names": False,
                                "spacing": 8, "bracket": "ChoirStaff", "tempo": False, "tight": True},
                        header={"title": True, "composer": False})
    music.fix_tie_accidentals(piece)
    music.mark_accidentals(piece)
    return piece


def main():
    import engine_tools
    import render  # the engraving and the engine's cutting; not needed to read the settings
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--models", default=os.path.join(engine_tools.REPO, "models-dev"))
    ap.add_argument("--dpi", type=int, default=240)
    a = ap.parse_args()
    # the staves' pieces and their canvases, as render.py keeps them
    for sub in ("img", "canvas"):
        os.makedirs(os.path.join(a.out, sub), exist_ok=True)
    rng = random.Random(7)
    made = 0
    with open(os.path.join(a.out, "staves.jsonl"), "w") as out:
        for si, (title, key, meter, lines, size, paper, verses, voices) in enumerate(SETTINGS):
            piece = make_setting(title, key, meter, lines, voices, verses)
            with tempfile.TemporaryDirectory(prefix="kyv-hand-") as tmp:
                text = music.ly_book([piece], rng, size, paper)
                src = os.path.join(tmp, "book.ly")
                with open(src, "w") as f:
                    f.write(text)
                pages = render.run_lilypond(src, tmp, a.dpi)
                try:
                    records = render.cut_staves(9000 + si, tmp, pages, render.expected_rows([piece]), a.out,
                                                a.models, "lilypond")
                except RuntimeError as e:
                    # dropped as render.py drops a book, its pages kept for a look
                    kept = os.path.join(a.out, "dropped", f"{si:02d}")
                    os.makedirs(kept, exist_ok=True)
                    for p in pages:
                        shutil.copy(os.path.join(tmp, p), kept)
                    print(f"hand_settings: {title}: dropped: {e} (pages in {kept})", flush=True)
                    continue
            for r in records:
                out.write(json.dumps(dict(r, title=title)) + "\n")
            made += len(records)
            print(f"hand_settings: {title}: {len(records)} staves", flush=True)
    print(f"hand_settings: {made} staves in {a.out}")


if __name__ == "__main__":
    main()
