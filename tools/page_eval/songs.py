"""Whole songs of several pages, as a singer's copy prints them, for reading
page by page and joining (song_eval.py).

Usage: songs.py --out DIR --count N [--layout NAME...] [--seed S] [--pages P]
                [--systems K] [--plant CHANCE] [--meter-change CHANCE] [--degrade]
                [--dpi D] [--jobs J]

Each song is one piece of the page generator (pages.py, a layout LilyPond
sets) over P pages (3 unless given) of K systems each (2 or 3 at random).
Every song opens with a pickup, which the print counts as bar 0, prints its
bar numbers at every system start after the first, changes its meter once
(--meter-change, a chance, 1 unless given) and turns its pages wherever the
systems end, mid-phrase as often as not; its time signature prints on page 1
and where the meter changes only. With
--plant (a chance, 0.5 unless given) one page turn prints a bar number one
or two higher than the bars before it count to, as a print that left bars
out does: from there on the printed numbers are the ones the bars carry.

Written for each song: DIR/NAME-pK.png, page K from 1 (grey), and
DIR/NAME.source.musicxml, the whole piece (one part per printed staff, its
bars numbered 1, 2, ... as the generator counts them). DIR/songs.jsonl gets
one line per song: its layout, pages, the first bar and the bar count of
each page, the number printed for every bar (0 for the pickup), the time
signature in force in every bar, the parts of the source, the planted break
as {"page", "printed", "counted"} (or null) and the seed.
"""
import argparse
import json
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
sys.path.insert(0, HERE)
import pages  # noqa: E402

music, render, score_xml, data, vocab = pages.music, pages.render, pages.score_xml, pages.data, pages.vocab

LAYOUTS = sorted(name for name, layout in pages.LAYOUTS.items() if layout[2] == "lilypond")
# every song has a pickup; endings and a repeat inside a bar stay as rare as
# on single pages
WANTED = {"pickup": 1.0}


def printed_numbers(piece, planted):
    """The number printed (or implied) for every bar: the pickup is 0, bars
    count on from it, and a planted number holds from its bar on."""
    out, number = [], 0 if piece.pickup else 1
    for bi in range(piece.bar_count):
        if bi in planted:
            number = planted[bi]
        out.append(number)
        number += 1
    return out


def song_piece(rng, layout, page_count, systems, meter_change):
    """A piece whose first `page_count * systems` lines hold a pickup and
    (when `meter_change`) a change of meter, else one meter; None when the
    draws give none in a few tries."""
    change = rng.random() < meter_change
    for _ in range(20):
        piece, staff_size = pages.make_page_piece(rng, layout, page_count * systems,
                                                  wanted=dict(WANTED, meter_change=float(change)))
        sigs = [piece.time_sig(bi) for bi in range(piece.bar_count)]
        if piece.pickup and (len(set(sigs)) > 1) == change and len(piece.lines) == page_count * systems:
            piece.header = {"title": True, "composer": rng.random() < 0.5}
            piece.layout["bar_numbers"] = True
            return piece, staff_size
    return None, None


def make_song(args):
    seed, layout, page_count, systems, plant, meter_change, degrade, out, dpi = args
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="kyv-songs-")
    try:
        per_page = systems or rng.choice([2, 3])
        piece, staff_size = song_piece(rng, layout, page_count, per_page, meter_change)
        if piece is None:
            raise RuntimeError("no piece with a pickup and the meters asked for over its pages")
        starts = music.line_starts(piece)
        page_first = [starts[k * per_page] for k in range(page_count)]
        piece.page_ends = {first - 1 for first in page_first[1:]}
        planted = None
        counted = printed_numbers(piece, {})
        if rng.random() < plant:
            page = rng.randrange(1, page_count)
            bar = page_first[page]
            number = counted[bar] + rng.choice([1, 2])
            piece.bar_numbers = {bar: number}
            planted = {"page": page + 1, "printed": number, "counted": counted[bar - 1]}
        text = score_xml.score_xml(piece, staff_size, pages.PAPER, rng.getrandbits(32))
        src = os.path.join(tmp, "book.ly")
        with open(src, "w") as f:
            f.write(music.ly_book([piece], rng, staff_size, pages.PAPER))
        engraved = render.run_lilypond(src, tmp, dpi)
        if len(engraved) != page_count:
            raise RuntimeError(f"the song takes {len(engraved)} pages, not {page_count}")
        name = f"{layout}-{seed:08d}" + ("-d" if degrade else "")
        names = []
        for k, file in enumerate(engraved):
            grey = np.asarray(Image.open(os.path.join(tmp, file)).convert("L"))
            if degrade:
                grey = data.degrade(random.Random(seed * 7 + k), grey)
            names.append(f"{name}-p{k + 1}")
            Image.fromarray(grey).save(os.path.join(out, names[-1] + ".png"), optimize=True)
        with open(os.path.join(out, name + ".source.musicxml"), "w") as f:
            f.write(text)
        counts = [b - a for a, b in zip(page_first, page_first[1:] + [piece.bar_count])]
        return {"song": name, "layout": layout, "seed": seed, "dpi": dpi, "degraded": degrade,
                "staff_size": staff_size, "pages": names, "page_bars": [list(p) for p in zip(page_first, counts)],
                "printed": printed_numbers(piece, piece.bar_numbers),
                "meters": ["%d/%d" % piece.time_sig(bi) for bi in range(piece.bar_count)],
                "parts": len(piece.staves) - len(piece.pairs), "planted": planted,
                "features": pages.printed_features(piece)}
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"songs: {layout} seed {seed}: {e}", file=sys.stderr)
        return None
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, required=True, help="songs of each layout")
    ap.add_argument("--layout", action="append", choices=LAYOUTS)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pages", type=int, default=3)
    ap.add_argument("--systems", type=int, default=0, help="systems a page (default: 2 or 3 at random)")
    ap.add_argument("--plant", type=float, default=0.5, help="the chance of a planted bar-number break")
    ap.add_argument("--meter-change", type=float, default=1.0, help="the chance of a change of meter")
    ap.add_argument("--degrade", action="store_true")
    ap.add_argument("--dpi", type=int, default=pages.DPI)
    ap.add_argument("--jobs", type=int, default=2)
    a = ap.parse_args()
    if a.count <= 0 or a.jobs <= 0 or not 2 <= a.pages <= 12 or not 0 <= a.systems <= 4:
        ap.error("--count and --jobs must be positive, --pages 2 to 12, --systems 0 to 4")
    if not 0.0 <= a.plant <= 1.0 or not 0.0 <= a.meter_change <= 1.0:
        ap.error("--plant and --meter-change are chances, 0 to 1")
    if not 72 <= a.dpi <= 600:
        ap.error("--dpi must lie within 72 and 600")
    vocab.load()
    os.makedirs(a.out, exist_ok=True)
    work = []
    for li, layout in enumerate(a.layout or ["braced-satb", "voice-piano"]):
        for k in range(a.count):
            work.append((a.seed * 100_000 + li * 1_000 + k, layout, a.pages, a.systems, a.plant, a.meter_change,
                         a.degrade, a.out, a.dpi))
    made = 0
    with multiprocessing.Pool(a.jobs) as pool, open(os.path.join(a.out, "songs.jsonl"), "a") as listing:
        for rec in pool.imap(make_song, work):
            if rec:
                listing.write(json.dumps(rec) + "\n")
                made += 1
    print(f"songs: {made} songs in {a.out}")


if __name__ == "__main__":
    main()
