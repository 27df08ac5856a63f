"""Labelled pages for the segmentation net: random vocal and choral music
rendered twice by LilyPond, as the page and as its label page, both through
the engine's page preparation.

Usage: render.py --out DIR --pages N [--seed S] [--jobs J] [--each-size]

Each book comes from the staff decoder's generator (tools/decoder_train/
music.py) at a staff size from 14 to 26 on A4, letter or A5 paper, with
braces, brackets or none and sometimes a one-line percussion staff. LilyPond
writes PostScript twice: the page, and the label page, where every grob that
classes.py names is drawn in its class's colour. Ghostscript renders the page
grey with anti-aliasing and the label page in colour without, at one
resolution, so the two match pixel for pixel. `kyv-prepare` prepares the page
as the engine does and carries the label through the same crop and scale by
nearest neighbour. Written: DIR/NNNNNNNN-K.png (prepared page, grey),
DIR/NNNNNNNN-K.label.png (class per pixel, 0 to 5) and one JSON line per page
in DIR/pages.jsonl.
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
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "decoder_train"))
sys.path.insert(0, HERE)
import classes  # noqa: E402
import engine_tools  # noqa: E402
import music  # noqa: E402

TIMEOUT = 120
STAFF_SIZES = list(range(14, 27))
GROUPS = ["ChoirStaff", "ChoirStaff", "StaffGroup", "PianoStaff", "GrandStaff", ""]


def drum_staff(score):
    """A one-line percussion staff playing every beat of the score's bars."""
    bars, meter = [], None
    for num, den in score.meters:
        head = f"\\time {num}/{den} " if (num, den) != meter else ""
        meter = (num, den)
        bars.append(head + " ".join(f"tamb{den}" for _ in range(num)))
    return ("\\new DrumStaff \\with { \\override StaffSymbol.line-count = #1 "
            "drumStyleTable = #percussion-style } \\drummode { " + " | ".join(bars) + " }")


def book_source(rng, staff_size, paper):
    scores = [music.make_piece(rng, staff_size, paper) for _ in range(rng.randint(1, 3))]
    for p in scores:
        p.layout["spacing"] = scores[0].layout["spacing"]
        if len(p.staves) > 1:
            p.layout["bracket"] = rng.choice(GROUPS)
    text = music.ly_book(scores, rng, staff_size, paper)
    # one percussion staff under the first score's staves, now and then
    if rng.random() < 0.2:
        end = text.index("\\layout")
        close = text.rindex("\n  >>", 0, end)
        text = text[:close] + "\n    " + drum_staff(scores[0]) + text[close:]
    return text


def label_source(text):
    """The same book with the class grobs drawn in their colours."""
    marker = "\\context { \\Score "
    if marker not in text:
        raise RuntimeError("the book has no score context to colour")
    return text.replace(marker, marker + classes.score_overrides() + " ")


def run(cmd, **kw):
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT, **kw)
    if proc.returncode != 0:
        raise RuntimeError(f"{os.path.basename(cmd[0])} failed: {proc.stderr[-300:]}")
    return proc.stdout


def render_pair(text, tmp, dpi, paper="a4"):
    """Grey pages and label class maps of one book, as lists of paths."""
    for name, src in (("page", text), ("label", label_source(text))):
        with open(os.path.join(tmp, name + ".ly"), "w") as f:
            f.write(src)
        run(["lilypond", "-s", "--ps", "-dno-point-and-click", "-o", os.path.join(tmp, name),
             os.path.join(tmp, name + ".ly")])
    media = [f"-sPAPERSIZE={paper}", "-dFIXEDMEDIA"]
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", f"-r{dpi}", *media,
         "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-o", os.path.join(tmp, "p-%03d.png"),
         os.path.join(tmp, "page.ps")])
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", f"-r{dpi}", *media,
         "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1", "-o", os.path.join(tmp, "l-%03d.png"),
         os.path.join(tmp, "label.ps")])
    pages = sorted(f for f in os.listdir(tmp) if f.startswith("p-"))
    labels = sorted(f for f in os.listdir(tmp) if f.startswith("l-"))
    if not pages or len(pages) != len(labels):
        raise RuntimeError("page and label renders differ in page count")
    out = []
    for p, l in zip(pages, labels):
        cls = classes.classes_of_rgb(np.asarray(Image.open(os.path.join(tmp, l)).convert("RGB")))
        grey = np.asarray(Image.open(os.path.join(tmp, p)).convert("L"))
        if cls.shape != grey.shape:
            raise RuntimeError("page and label renders differ in size")
        # a label pixel without ink on the page is paper
        cls[grey > 200] = 0
        lp = os.path.join(tmp, "c" + p[1:])
        Image.fromarray(cls).save(lp)
        out.append((os.path.join(tmp, p), lp))
    return out


def render_book(args):
    seed, out_dir, prepare, each_size = args
    rng = random.Random(seed)
    staff_size = rng.choice(STAFF_SIZES)
    if each_size:
        staff_size = STAFF_SIZES[seed % len(STAFF_SIZES)]
    paper = rng.choice(["a4", "a4", "a4", "letter", "a5"])
    dpi = rng.choice([200, 240, 300, 300])
    tmp = tempfile.mkdtemp(prefix="kyv-seg-")
    try:
        text = book_source(rng, staff_size, paper)
        pairs = render_pair(text, tmp, dpi, paper)
        prep = os.path.join(tmp, "prepared")
        lines = run([prepare, "--out", prep] + [f"{p}={l}" for p, l in pairs]).splitlines()
        records = []
        for k, (line, (p, _)) in enumerate(zip(lines, pairs)):
            info = json.loads(line)
            stem = os.path.splitext(os.path.basename(p))[0]
            name = f"{seed:08d}-{k + 1}"
            shutil.move(os.path.join(prep, stem + ".png"), os.path.join(out_dir, name + ".png"))
            shutil.move(os.path.join(prep, stem + ".label.png"), os.path.join(out_dir, name + ".label.png"))
            records.append({"page": name, "seed": seed, "staff_size": staff_size, "paper": paper,
                            "dpi": dpi, "size": info["size"], "scale": info["scale"]})
        with open(os.path.join(out_dir, f"{seed:08d}.ly"), "w") as f:
            f.write(text)
        return {"seed": seed, "records": records}
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        return {"seed": seed, "error": str(e)}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--pages", type=int, required=True, help="pages to make (at least)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--each-size", action="store_true", help="staff sizes in turn, for a held-out set")
    a = ap.parse_args()
    if a.pages <= 0 or a.jobs <= 0:
        ap.error("--pages and --jobs must be positive")
    prepare = engine_tools.find("kyv-prepare", "prepare", "KYV_PREPARE")
    made, failures, seconds = render_books(render_book, a.out, a.pages, a.seed, a.jobs, (prepare, a.each_size), "render")
    print(f"render: {made} pages in {a.out} ({failures} books dropped, {seconds:.0f} s)")


def render_books(render_book, out_dir, pages, seed, jobs, args, tool):
    """Books rendered on `jobs` processes until `pages` pages are listed in
    out_dir/pages.jsonl. render_book takes (seed, out_dir, *args) and answers
    {"seed", "records"} or {"seed", "error"}; a folder that holds pages
    already goes on with fresh books. Gives (pages, dropped books, seconds)."""
    os.makedirs(out_dir, exist_ok=True)
    manifest = os.path.join(out_dir, "pages.jsonl")
    made = 0
    if os.path.exists(manifest):
        with open(manifest, encoding="utf-8") as f:
            made = sum(1 for _ in f)
    seed = seed * 1_000_000 + made  # resumes with fresh books
    failures, in_row, started = 0, 0, time.time()
    with multiprocessing.Pool(jobs) as pool, open(manifest, "a", encoding="utf-8") as out:
        def books():
            nonlocal seed
            while True:
                seed += 1
                yield (seed, out_dir, *args)
        for res in pool.imap_unordered(render_book, books()):
            if "error" in res:
                failures += 1
                in_row += 1
                print(f"{tool}: book {res['seed']}: {res['error']}", file=sys.stderr, flush=True)
                if in_row >= 20:
                    pool.terminate()
                    raise SystemExit(f"{tool}: 20 books in a row failed; stopping")
                continue
            in_row = 0
            for rec in res["records"]:
                out.write(json.dumps(rec, ensure_ascii=False) + "\n")
            out.flush()
            made += len(res["records"])
            if made >= pages:
                pool.terminate()
                break
    return made, failures, time.time() - started

if __name__ == "__main__":
    main()
