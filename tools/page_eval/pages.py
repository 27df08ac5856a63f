"""Whole pages in the layouts choirs sing from, with their sources, for the
end-to-end evaluation (kyv-page-eval).

Usage: pages.py --out DIR --layout NAME [--layout NAME...] --count N [--seed S]
                [--tilt DEG...] [--degrade] [--systems K] [--jobs J]

Each page is one piece of the decoder's generator (tools/decoder_train/
music.py) set by LilyPond or MuseScore 3 on one page, turned by each --tilt
angle (degrees, about the page centre) and, with --degrade, degraded as the
segmentation net's pages are (tools/segnet_train/data.py: blur, paper tone,
uneven light, noise, JPEG). Written for each page: DIR/NAME.png (grey) and
DIR/NAME.source.musicxml, the source, one part per printed staff with its voices
(sounding pitches, bar by bar), which kyv-page-eval compares the engine's
reading with; DIR/pages.jsonl gets one line per page (layout, engraver,
tilt, degraded, staff size, systems, seed).

Layouts:
  braced-satb     soprano and alto over tenor and bass, two voices a staff, braced (bar lines through)
  bracketed-satb  the same under a choir bracket
  four-staves     soprano, alto, tenor, bass on staves of their own, bracketed, set by MuseScore 3
  dense-four      four four-staff systems at staff size 17, words under every voice (LilyPond)
  voice-piano     a sung line over a braced piano pair
  reduction       four staves under a bracket over their keyboard reduction, braced
"""
import argparse
import copy
import json
import math
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOOLS, "decoder_train"))
sys.path.insert(0, os.path.join(TOOLS, "segnet_train"))
import data  # noqa: E402
import music  # noqa: E402
import render  # noqa: E402
import score_xml  # noqa: E402
import vocab  # noqa: E402

SATB_PAIR = [("soprano", 2), ("tenor_bass", 2)]
SATB_FOUR = [("soprano", 1), ("alto", 1), ("tenor", 1), ("bass", 1)]
PIANO = [("treble_hi", 2, {"chords": 0.3}), ("bass_lo", 2, {"chords": 0.2})]

# name: (kind, ensemble, engraver, staff sizes, groups)
LAYOUTS = {
    "braced-satb": ("hymn", SATB_PAIR, "lilypond", (16, 17, 18, 19, 20), [("PianoStaff", [0, 1])]),
    "bracketed-satb": ("hymn", SATB_PAIR, "lilypond", (16, 17, 18, 19, 20), [("ChoirStaff", [0, 1])]),
    "four-staves": ("hymn", SATB_FOUR, "musescore", (14, 15, 16, 17, 18), None),
    "dense-four": ("hymn", SATB_FOUR, "lilypond", (17,), [("ChoirStaff", [0, 1, 2, 3])]),
    "voice-piano": ("ordinary", [("soprano", 1)] + PIANO, "lilypond", (16, 17, 18, 19, 20),
                    [("", [0]), ("PianoStaff", [1, 2])]),
    "reduction": ("hymn", SATB_FOUR, "lilypond", (15, 16, 17, 18),
                  [("ChoirStaff", [0, 1, 2, 3]), ("PianoStaff", [4, 5])]),
}
DPI = 300
PAPER = "a4"
# a whole page at 300 dpi takes the engravers a while on a busy machine
render.LILYPOND_TIMEOUT = 900


def keyboard_reduction(piece):
    """Two braced staves under the four voices: soprano and alto on a treble
    staff, tenor (printed an octave lower than on its octave-treble staff)
    and bass on a bass staff."""
    s, a, t, b = (st.voices[0] for st in piece.staves)
    tenor = copy.deepcopy(t)
    shift = music.CLEFS["treble_8"][2]
    for bar in tenor.bars:
        for ev in bar:
            for n in ev.notes:
                n.dia -= shift
    piece.staves.append(music.Staff(role="soprano", clef="treble", voices=[s, a]))
    piece.staves.append(music.Staff(role="tenor_bass", clef="bass", voices=[tenor, b]))


def first_lines(piece, systems):
    """The piece cut after its first `systems` lines, as the generator broke
    them to fit the paper's width."""
    piece.lines = piece.lines[:systems]
    n = sum(piece.lines)
    piece.meters = piece.meters[:n]
    piece.bar_types = piece.bar_types[:n]
    piece.bar_types[-1] = "|."
    for staff in piece.staves:
        staff.clef_changes = {at: c for at, c in staff.clef_changes.items() if at[0] < n}
        for voice in staff.voices:
            voice.bars = voice.bars[:n]
            for ev in voice.bars[-1]:
                for note in ev.notes:
                    note.tie = False


def chorale_style(rng):
    """A chorale book's voices: quarters and eighths, few marks."""
    return {"density": rng.choice([0.0, 0.1, 0.2]), "busy": 0.0, "chromatic": rng.choice([0.0, 0.03]),
            "artic": rng.choice([0.0, 0.03]), "dynamics": rng.choice([0.0, 0.03]), "markup": 0.0, "grace": 0.0,
            "tremolo": 0.0, "slur": rng.choice([0.0, 0.05]), "chords": 0.0}


def make_page_piece(rng, layout, systems):
    kind, ensemble, _, sizes, groups = LAYOUTS[layout]
    staff_size = rng.choice(sizes)
    if kind == "hymn":
        style = chorale_style(rng)
        ensemble = [(role, voices, style) for role, voices in ensemble]
    # more bars than the lines hold, broken a little looser than the
    # generator's own breaks so that no line runs over the paper, and cut
    # after the last line the page prints
    piece = music.make_piece(rng, staff_size, PAPER, kind, musescore=True, ensemble=ensemble, bars=7 * systems)
    indent = rng.choice([0, 5, 10])
    piece.lines = music.break_lines(rng, piece, staff_size, PAPER, indent, pack=0.85)
    first_lines(piece, systems)
    if layout == "reduction":
        keyboard_reduction(piece)
    # words: a hymnal's verses between a pair's staves, one line under each
    # voice of four staves now and then, and none under a keyboard
    every = rng.random() < 0.4
    for si, staff in enumerate(piece.staves):
        if layout == "dense-four":
            staff.lyrics = 1
        elif layout in ("braced-satb", "bracketed-satb"):
            staff.lyrics = rng.choice([1, 2, 3]) if si == 0 else 0
        elif layout in ("four-staves", "reduction") and si < 4:
            staff.lyrics = 1 if every or si == 0 else 0
        elif layout == "voice-piano" and si == 0:
            staff.lyrics = rng.choice([1, 1, 2])
        else:
            staff.lyrics = 0
    piece.layout.update(indent=indent, ragged_right=False, names=False, groups=groups)
    if layout in ("braced-satb", "bracketed-satb"):
        # a hymnal's spacing, words between the staves
        piece.layout["spacing"] = rng.choice([None, 8, 10])
    elif layout == "dense-four":
        # four systems of four staves with words under each fit A4 only packed
        piece.layout.update(spacing=1, tight=True)
    return piece, staff_size


class PageOverflow(RuntimeError):
    pass


def engrave(piece, staff_size, engraver, rng, tmp):
    """The pages of one piece and its source text; a RuntimeError when it
    does not fit one page."""
    text = score_xml.score_xml(piece, staff_size, PAPER, rng.getrandbits(32))
    if engraver == "musescore":
        pages = render.run_musescore(piece, text, tmp, DPI)
    else:
        src = os.path.join(tmp, "book.ly")
        with open(src, "w") as f:
            f.write(music.ly_book([piece], rng, staff_size, PAPER))
        pages = render.run_lilypond(src, tmp, DPI)
    if len(pages) != 1:
        raise PageOverflow(f"the piece takes {len(pages)} pages")
    return os.path.join(tmp, pages[0]), text


def tilted(grey, angle):
    if not angle:
        return grey
    return np.asarray(Image.fromarray(grey).rotate(angle, resample=Image.BICUBIC, fillcolor=255))


def make_page(args):
    seed, layout, systems, tilts, degrade, out = args
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="kyv-page-eval-")
    try:
        engraver = LAYOUTS[layout][2]
        wanted = systems or (4 if layout == "dense-four" else rng.randint(1, 4))
        while True:
            # a piece that runs over the page loses a system
            piece, staff_size = make_page_piece(rng, layout, wanted)
            attempt = tempfile.mkdtemp(dir=tmp)
            try:
                page, text = engrave(piece, staff_size, engraver, rng, attempt)
                break
            except PageOverflow:
                if wanted == 1:
                    raise
                wanted -= 1
        grey = np.asarray(Image.open(page).convert("L"))
        records = []
        for angle in tilts:
            name = f"{layout}-{seed:08d}-t{angle:g}" + ("-d" if degrade else "")
            img = tilted(grey, angle)
            if degrade:
                img = data.degrade(random.Random(seed * 7 + int(angle * 10)), img)
            Image.fromarray(img).save(os.path.join(out, name + ".png"), optimize=True)
            with open(os.path.join(out, name + ".source.musicxml"), "w") as f:
                f.write(text)
            records.append({"page": name, "layout": layout, "engraver": engraver, "tilt": angle,
                            "degraded": degrade, "staff_size": staff_size, "systems": len(piece.lines),
                            "seed": seed})
        return records
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"pages: {layout} seed {seed}: {e}", file=sys.stderr)
        return []
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--layout", action="append", choices=sorted(LAYOUTS), required=True)
    ap.add_argument("--count", type=int, required=True, help="pages of each layout (before tilts)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--tilt", type=float, action="append", help="degrees; several give one page each")
    ap.add_argument("--degrade", action="store_true")
    ap.add_argument("--systems", type=int, default=0, help="systems per page (default: 1 to 4 at random)")
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    if a.count <= 0 or a.jobs <= 0 or not 0 <= a.systems <= 6:
        ap.error("--count and --jobs must be positive, --systems 0 to 6")
    tilts = a.tilt or [0.0]
    if any(math.isnan(t) or abs(t) > 10 for t in tilts):
        ap.error("--tilt must lie within 10 degrees")
    # the pieces' tokens are checked against the engine's vocabularies, read
    # here once: a missing kyv-vocab stops the run, not a worker, whose exit
    # the pool would wait on for ever
    vocab.load()
    os.makedirs(a.out, exist_ok=True)
    work = []
    for li, layout in enumerate(a.layout):
        for k in range(a.count):
            work.append((a.seed * 100_000 + li * 1_000 + k, layout, a.systems, tilts, a.degrade, a.out))
    made = 0
    with multiprocessing.Pool(a.jobs) as pool, open(os.path.join(a.out, "pages.jsonl"), "a") as listing:
        for records in pool.imap(make_page, work):
            for rec in records:
                listing.write(json.dumps(rec) + "\n")
            made += len(records)
    print(f"pages: {made} pages in {a.out}")


if __name__ == "__main__":
    main()
