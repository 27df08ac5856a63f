"""Whole pages in the layouts choirs sing from, with their sources, for the
end-to-end evaluation (kyv-page-eval).

Usage: pages.py --out DIR --layout NAME [--layout NAME...] --count N [--seed S]
                [--tilt DEG...] [--degrade] [--systems K] [--dpi D] [--crop]
                [--plain] [--words syllables|real] [--jobs J]

Each page is one piece of the decoder's generator (tools/decoder_train/
music.py) set by LilyPond or MuseScore 3 on one page at --dpi (300 unless
given), turned by each --tilt angle (degrees, about the page centre) and,
with --degrade, degraded as the segmentation net's pages are
(tools/segnet_train/data.py: blur, paper tone, uneven light, noise, JPEG).
The music holds what printed pages do (FEATURES): pickups, the last bar
completing one or not, repeat signs, one inside a bar, first and second
endings, fermatas, ties over bar lines and lines, clef changes inside a line
(an octave-treble tenor's to the bass clef too), tuplets, chord names and
words over the staff, a last system shorter than the others, and on the
voice-and-piano pages chords reaching three ledger lines past the piano's
staves, tremolos and the left hand crossing to the upper staff; --plain
leaves these out, as the pages were made before. With --crop every page is
one system without a title, written also as tight crops of its ink with the
margins of CROP_MARGINS (NAME-mM.png, each with "crop_of" and "margin" in
its record). Written for each page: DIR/NAME.png (grey) and
DIR/NAME.source.musicxml, the source, one part per printed staff (a braced
piano one part of two staves) with its voices (sounding pitches, bar by
bar), which kyv-page-eval compares the engine's reading with;
DIR/pages.jsonl gets one line per page (layout, engraver, tilt, degraded,
dpi, staff size, systems, pickup, the names of its voices, seed).

Layouts:
  braced-satb     soprano and alto over tenor and bass, two voices a staff, braced (bar lines through)
  bracketed-satb  the same under a choir bracket
  four-staves     soprano, alto, tenor, bass on staves of their own, bracketed, set by MuseScore 3
  dense-four      four four-staff systems at staff size 17, words under every voice (LilyPond)
  voice-piano     a sung line over a braced piano pair (dense writing)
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
# a piano's hands in chords reaching past the staves, with tremolos
PIANO = [("piano_rh", 2, {"chords": 0.45, "tremolo": 0.04}), ("piano_lh", 2, {"chords": 0.3, "tremolo": 0.02})]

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
# The singers and hands of each layout's source staves, voice by voice.
VOICES = {
    "braced-satb": [["soprano", "alto"], ["tenor", "bass"]],
    "bracketed-satb": [["soprano", "alto"], ["tenor", "bass"]],
    "four-staves": [["soprano"], ["alto"], ["tenor"], ["bass"]],
    "dense-four": [["soprano"], ["alto"], ["tenor"], ["bass"]],
    "voice-piano": [["voice"], ["right hand", "right hand lower"], ["left hand", "left hand lower"]],
    "reduction": [["soprano"], ["alto"], ["tenor"], ["bass"], ["reduction upper", "reduction alto"],
                  ["reduction tenor", "reduction bass"]],
}
# What printed music holds beside plain bars (music.FEATURES), each with its
# chance; MuseScore 3's engraving of our MusicXML prints no repeats.
FEATURES = {"pickup": 0.5, "completes_pickup": 0.5, "chord_names": 0.15, "ragged_last": 0.3, "clef_change": 0.15,
            "tenor_clefs": True}
# a repeat sign inside a bar and first and second endings, placed once the
# page's lines are known
INNER_REPEAT, VOLTA = 0.3, 0.25
# cross-staff runs of the piano's left hand, a bar in this many
CROSS_STAFF = 0.12
# margins of the tight crops of a one-system page, pixels round the ink
CROP_MARGINS = (0, 10, 20, 40)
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
    if piece.time_sigs:
        piece.time_sigs = piece.time_sigs[:n]
    piece.bar_types = piece.bar_types[:n]
    piece.bar_types[-1] = "|."
    piece.inner_bars = {b: v for b, v in piece.inner_bars.items() if b < n - 1}
    if n - 1 in piece.voltas and n not in piece.voltas and piece.voltas[n - 1] == "1.":
        del piece.voltas[n - 1]
    piece.voltas = {b: v for b, v in piece.voltas.items() if b < n}
    for staff in piece.staves:
        staff.clef_changes = {at: c for at, c in staff.clef_changes.items() if at[0] < n}
        for voice in staff.voices:
            voice.bars = voice.bars[:n]
            for ev in voice.bars[-1]:
                for note in ev.notes:
                    note.tie = False
    music.complete_pickup(piece)
    music.settle(piece)


def chorale_style(rng):
    """A chorale book's voices: quarters and eighths, few marks, words over
    the staff now and then."""
    return {"density": rng.choice([0.0, 0.1, 0.2]), "busy": 0.0, "chromatic": rng.choice([0.0, 0.03]),
            "artic": rng.choice([0.0, 0.03]), "dynamics": rng.choice([0.0, 0.03]),
            "markup": rng.choice([0.0, 0.0, 0.03]), "grace": 0.0, "tremolo": 0.0, "slur": rng.choice([0.0, 0.05]),
            "chords": 0.0}


def make_page_piece(rng, layout, systems, plain=False, header=True, wanted=None):
    """A piece of the layout cut after `systems` lines; `wanted` changes the
    chances of FEATURES."""
    kind, ensemble, engraver, sizes, groups = LAYOUTS[layout]
    staff_size = rng.choice(sizes)
    if kind == "hymn":
        style = chorale_style(rng)
        ensemble = [(role, voices, style) for role, voices in ensemble]
    # more bars than the lines hold, broken a little looser than the
    # generator's own breaks so that no line runs over the paper, and cut
    # after the last line the page prints
    # a choir's treble staves keep their clef; a piano's right hand changes its
    features = None if plain else dict(FEATURES, treble_clefs=layout == "voice-piano", **(wanted or {}))
    piece = music.make_piece(rng, staff_size, PAPER, kind, musescore=engraver == "musescore" or plain,
                             ensemble=ensemble, bars=7 * systems, features=features)
    indent = rng.choice([0, 5, 10])
    piece.lines = music.break_lines(rng, piece, staff_size, PAPER, indent, pack=0.85)
    first_lines(piece, systems)
    if not plain and engraver != "musescore":
        music.add_inner_repeat(rng, piece, INNER_REPEAT)
        music.add_voltas(rng, piece, VOLTA)
        music.settle(piece)
    if layout == "reduction":
        keyboard_reduction(piece)
    if layout == "voice-piano" and not plain:
        # one part of two staves, so that the left hand may cross to the upper
        piece.pairs = [1]
        music.cross_staff(rng, piece, 1, CROSS_STAFF)
        music.settle(piece)
    if not header:
        piece.layout["tempo"] = False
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


def engrave(piece, staff_size, engraver, rng, tmp, dpi):
    """The pages of one piece and its source text; a RuntimeError when it
    does not fit one page."""
    text = score_xml.score_xml(piece, staff_size, PAPER, rng.getrandbits(32))
    if engraver == "musescore":
        pages = render.run_musescore(piece, text, tmp, dpi)
    else:
        src = os.path.join(tmp, "book.ly")
        with open(src, "w") as f:
            f.write(music.ly_book([piece], rng, staff_size, PAPER))
        pages = render.run_lilypond(src, tmp, dpi)
    if len(pages) != 1:
        raise PageOverflow(f"the piece takes {len(pages)} pages")
    return os.path.join(tmp, pages[0]), text


def tilted(grey, angle):
    if not angle:
        return grey
    return np.asarray(Image.fromarray(grey).rotate(angle, resample=Image.BICUBIC, fillcolor=255))


def ink_box(grey):
    """The rows and columns (first, last) that hold ink."""
    ink = grey < 128
    rows, cols = np.flatnonzero(ink.any(axis=1)), np.flatnonzero(ink.any(axis=0))
    return rows[0], rows[-1], cols[0], cols[-1]


def tight_crops(grey):
    """The one system of a page cut round its ink with each margin of
    CROP_MARGINS (as far as the page reaches)."""
    top, bottom, left, right = ink_box(grey)
    h, w = grey.shape
    for m in CROP_MARGINS:
        yield m, grey[max(0, top - m):min(h, bottom + m + 1), max(0, left - m):min(w, right + m + 1)]


def printed_features(piece):
    """What the page prints beside plain bars, for the figures by feature."""
    out = []
    if piece.pickup:
        out.append("pickup" + (" completed" if piece.completes_pickup else ""))
    if piece.inner_bars:
        out.append("repeat inside a bar")
    if piece.voltas:
        out.append("endings")
    if any(t != "|" for t in piece.bar_types[:-1]):
        out.append("repeats or double bars")
    if piece.chord_names:
        out.append("chord names")
    if any(s.clef_changes for s in piece.staves):
        out.append("clef changes")
    if len(set(piece.time_sigs or piece.meters)) > 1:
        out.append("meter change")
    if any(ev.cross for s in piece.staves for v in s.voices for bar in v.bars for ev in bar):
        out.append("cross staff")
    return out


# Words of real English for the verses (--words real), cut as hymnals cut
# them, so that a reading can be held to a word list.
REAL_WORDS = (
    "a-bide", "a-bove", "a-men", "an-gels", "be-hold", "bless-ed", "bright", "ce-les-tial", "child", "dark-ness",
    "day", "ear-ly", "earth", "e-ven-ing", "e-ver", "faith-ful", "fa-ther", "for-ev-er", "gen-tle", "glad-ly",
    "glo-ry", "gra-cious", "heav-en", "ho-ly", "hum-ble", "king", "light", "lord", "love", "mer-cy", "morn-ing",
    "moun-tain", "night", "of", "peace", "prais-es", "qui-et", "ris-ing", "riv-er", "shep-herd", "shin-ing", "sing",
    "spir-it", "still", "sweet-ly", "ten-der", "the", "thee", "through", "ti-dings", "to", "val-ley", "voic-es",
    "wan-der", "wa-ters", "won-der-ful", "world", "wor-ship", "yon-der",
)


def real_syllables(rng, count):
    """count syllables of REAL_WORDS with their MusicXML syllabic kind."""
    out = []
    while len(out) < count:
        parts = rng.choice(REAL_WORDS).split("-")
        n = len(parts)
        for i, text in enumerate(parts):
            kind = "single" if n == 1 else "begin" if i == 0 else "end" if i == n - 1 else "middle"
            out.append((text, kind))
    return out[:count]


def make_page(args):
    seed, layout, systems, tilts, degrade, out, opts = args
    if opts.get("words") == "real":
        score_xml._syllables = real_syllables
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="kyv-page-eval-")
    crop = opts["crop"]
    try:
        engraver = LAYOUTS[layout][2]
        wanted = 1 if crop else systems or (4 if layout == "dense-four" else rng.randint(1, 4))
        while True:
            # a piece that runs over the page loses a system
            piece, staff_size = make_page_piece(rng, layout, wanted, plain=opts["plain"], header=not crop)
            if crop:
                piece.header = {"title": False, "composer": False}
            attempt = tempfile.mkdtemp(dir=tmp)
            try:
                page, text = engrave(piece, staff_size, engraver, rng, attempt, opts["dpi"])
                break
            except PageOverflow:
                if wanted == 1:
                    raise
                wanted -= 1
        grey = np.asarray(Image.open(page).convert("L"))
        base = {"layout": layout, "engraver": engraver, "degraded": degrade, "staff_size": staff_size,
                "systems": len(piece.lines), "seed": seed, "dpi": opts["dpi"], "pickup": piece.pickup,
                "features": printed_features(piece), "voices": VOICES[layout]}
        if crop:
            base["crop_set"] = True
        dpi = "" if opts["dpi"] == DPI else f"-r{opts['dpi']}"
        images = []
        for angle in tilts:
            name = f"{layout}-{seed:08d}-t{angle:g}{dpi}" + ("-d" if degrade else "")
            img = tilted(grey, angle)
            if degrade:
                img = data.degrade(random.Random(seed * 7 + int(angle * 10)), img)
            images.append((name, img, dict(base, tilt=angle)))
        if crop:
            full = images[0][0]
            for margin, img in tight_crops(images[0][1]):
                images.append((f"{full}-m{margin}", img, dict(base, tilt=images[0][2]["tilt"], crop_of=full,
                                                              margin=margin)))
        records = []
        for name, img, rec in images:
            Image.fromarray(img).save(os.path.join(out, name + ".png"), optimize=True)
            with open(os.path.join(out, name + ".source.musicxml"), "w") as f:
                f.write(text)
            records.append(dict(rec, page=name))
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
    ap.add_argument("--dpi", type=int, default=DPI, help=f"resolution of the pages (default {DPI})")
    ap.add_argument("--crop", action="store_true",
                    help="one system a page, written also as tight crops of its ink with the margins "
                         f"{', '.join(map(str, CROP_MARGINS))} px")
    ap.add_argument("--plain", action="store_true",
                    help="plain bars only: no pickups, repeats, endings, chord names or clef changes, as before")
    ap.add_argument("--words", choices=("syllables", "real"), default="syllables",
                    help="verses of the generator's syllables, or of real English words (REAL_WORDS); "
                         "the words of LilyPond's pages are its own, so only MuseScore's print the source's")
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    if a.count <= 0 or a.jobs <= 0 or not 0 <= a.systems <= 6:
        ap.error("--count and --jobs must be positive, --systems 0 to 6")
    if not 72 <= a.dpi <= 600:
        ap.error("--dpi must lie within 72 and 600")
    tilts = a.tilt or [0.0]
    if any(math.isnan(t) or abs(t) > 10 for t in tilts):
        ap.error("--tilt must lie within 10 degrees")
    # the pieces' tokens are checked against the engine's vocabularies, read
    # here once: a missing kyv-vocab stops the run, not a worker, whose exit
    # the pool would wait on for ever
    vocab.load()
    os.makedirs(a.out, exist_ok=True)
    opts = {"dpi": a.dpi, "crop": a.crop, "plain": a.plain, "words": a.words}
    work = []
    for li, layout in enumerate(a.layout):
        for k in range(a.count):
            work.append((a.seed * 100_000 + li * 1_000 + k, layout, a.systems, tilts, a.degrade, a.out, opts))
    made = 0
    with multiprocessing.Pool(a.jobs) as pool, open(os.path.join(a.out, "pages.jsonl"), "a") as listing:
        for records in pool.imap(make_page, work):
            for rec in records:
                listing.write(json.dumps(rec) + "\n")
            made += len(records)
    print(f"pages: {made} pages in {a.out}")


if __name__ == "__main__":
    main()
