"""Renders random pieces with LilyPond and cuts every printed staff out of its
page, with the token rows of that staff line.

Usage: render.py --out DIR --count N [--seed S] [--jobs J] [--models DIR]

Each worker writes books of a few pieces, renders them to grey PNG pages and
hands the pages to the engine (`kyv-canvas`), which prepares each page and
finds its staves as the page run does; a book where the engine did not find
exactly the staves the pieces print is dropped. Every staff is stored as a
grey PNG of its neighbourhood on the prepared page, as much of it as the
engine's crop preparation reads, with a record of where it stands and the
samples of the staff and of the page's other staves (the "engine" member,
engine_canvas.stored_staff) and its rows, one JSON line per staff in
"staves.jsonl". --models names the
directory holding the segmentation model (default models-dev).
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_canvas  # noqa: E402
import music  # noqa: E402

LILYPOND_TIMEOUT = 120


def page_number(name):
    """LilyPond names the pages of a book "book-page2.png"; one page is "book.png"."""
    digits = "".join(c for c in name.rsplit("-page", 1)[-1] if c.isdigit())
    return int(digits) if "-page" in name and digits else 0


def render_book(args):
    seed, out_dir, keep_pages, models = args
    rng = random.Random(seed)
    n_pieces = rng.randint(1, 3)
    staff_size = rng.choice([14, 15, 16, 17, 18, 18, 19, 20, 20, 22])
    paper = rng.choice(["a4", "a4", "letter", "a5"])
    pieces = [music.make_piece(rng, staff_size, paper) for _ in range(n_pieces)]
    for p in pieces[1:]:
        p.layout["spacing"] = pieces[0].layout["spacing"]
    unit_target = rng.uniform(11.0, 22.0)
    dpi = int(round(unit_target * 4 * 72 / staff_size))
    expected = []
    for pi, p in enumerate(pieces):
        for entry in music.piece_rows(p):
            entry["piece"] = pi
            expected.append(entry)
    text = music.ly_book(pieces, rng, staff_size, paper)
    tmp = tempfile.mkdtemp(prefix="kyv-render-")
    try:
        src = os.path.join(tmp, "book.ly")
        with open(src, "w") as f:
            f.write(text)
        proc = subprocess.run(
            ["lilypond", "-s", "--png", f"-dresolution={dpi}", "-dpixmap-format=pnggray",
             "-dno-point-and-click", "-o", os.path.join(tmp, "book"), src],
            capture_output=True, text=True, timeout=LILYPOND_TIMEOUT)
        pages = sorted((f for f in os.listdir(tmp) if f.endswith(".png")), key=page_number)
        if proc.returncode != 0 or not pages:
            return {"seed": seed, "error": "lilypond failed: " + proc.stderr[-300:]}
        engine = engine_canvas.page_staves([os.path.join(tmp, p) for p in pages], models,
                                           os.path.join(tmp, "engine"), threads=1)
        found = []
        for page_no, page in enumerate(engine):
            if page["prepared"] is None:
                return {"seed": seed, "error": f"the engine found no staves on page {page_no + 1}"}
            prepared = engine_canvas.read_pgm(page["prepared"])
            staves = page["staves"]
            if any(max(x for x, _ in s["samples"]) >= prepared.shape[1] - 3 for s in staves):
                return {"seed": seed, "error": "a line runs off the page"}
            for k in range(len(staves)):
                found.append((prepared, staves, k))
        if len(found) != len(expected):
            return {"seed": seed, "error": f"the engine found {len(found)} staves, expected {len(expected)}"}
        records = []
        for idx, ((prepared, staves, k), entry) in enumerate(zip(found, expected)):
            piece, record = engine_canvas.stored_staff(prepared, staves, k)
            name = f"{seed:08d}-{idx:03d}.png"
            Image.fromarray(piece).save(os.path.join(out_dir, "img", name), optimize=False, compress_level=3)
            records.append({"image": name, "seed": seed, "piece": entry["piece"], "line": entry["line"],
                            "staff": entry["staff"], "clef": entry["clef"], "voices": entry["voices"],
                            "engine": record, "rows": entry["rows"]})
        if keep_pages:
            for name in pages:
                shutil.copy(os.path.join(tmp, name), os.path.join(out_dir, "pages", f"{seed:08d}-{name}"))
            with open(os.path.join(out_dir, "pages", f"{seed:08d}.ly"), "w") as f:
                f.write(text)
        return {"seed": seed, "records": records}
    except subprocess.TimeoutExpired:
        return {"seed": seed, "error": "lilypond timed out"}
    except RuntimeError as e:
        return {"seed": seed, "error": str(e)}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, required=True, help="staves to make (at least)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--keep-pages", action="store_true", help="also keep the rendered pages")
    ap.add_argument("--models", default=os.path.join(engine_canvas.REPO, "models-dev"),
                    help="directory holding the segmentation model segnet.onnx")
    a = ap.parse_args()
    if a.count <= 0 or a.jobs <= 0:
        ap.error("--count and --jobs must be positive")
    os.makedirs(os.path.join(a.out, "img"), exist_ok=True)
    if a.keep_pages:
        os.makedirs(os.path.join(a.out, "pages"), exist_ok=True)
    manifest = os.path.join(a.out, "staves.jsonl")
    made = 0
    if os.path.exists(manifest):
        with open(manifest) as f:
            made = sum(1 for _ in f)
    failures = 0
    started = time.time()
    seed = a.seed * 1_000_000 + made  # resumes with fresh books
    with multiprocessing.Pool(a.jobs) as pool, open(manifest, "a") as out:
        def books():
            nonlocal seed
            while True:
                seed += 1
                yield (seed, a.out, a.keep_pages, a.models)
        for res in pool.imap_unordered(render_book, books()):
            if "error" in res:
                failures += 1
                print(f"render: book {res['seed']}: {res['error']}", file=sys.stderr)
            else:
                for rec in res["records"]:
                    out.write(json.dumps(rec) + "\n")
                made += len(res["records"])
                out.flush()
            if made >= a.count:
                pool.terminate()
                break
    print(f"render: {made} staves in {a.out} ({failures} books dropped, "
          f"{time.time() - started:.0f} s)")


if __name__ == "__main__":
    main()
