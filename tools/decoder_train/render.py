"""Renders random pieces with LilyPond and cuts every printed staff out of its
page, with the token rows of that staff line.

Usage: render.py --out DIR --count N [--seed S] [--jobs J]

Each worker writes books of a few pieces, renders them to grey PNG pages,
finds the staves on the pages by their long horizontal lines, and checks that
it found exactly the staves the pieces print; a book where it did not is
dropped. Every staff is stored as a grey PNG of its neighbourhood on the page
together with the rectangle the engine would cut for it (the staff's extent
with two staff units left and right and four above and below, stopped by the
neighbouring staves) and its rows, one JSON line per staff in "staves.jsonl".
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
import music  # noqa: E402

LILYPOND_TIMEOUT = 120


def longest_runs(dark):
    """Per row: (length, start) of its longest run of dark pixels."""
    rows, cols = dark.shape
    padded = np.zeros((rows, cols + 2), dtype=np.int8)
    padded[:, 1:-1] = dark
    d = np.diff(padded, axis=1)
    sr, sc = np.nonzero(d == 1)
    er, ec = np.nonzero(d == -1)
    length = ec - sc
    best = np.zeros(rows, dtype=np.int64)
    start = np.zeros(rows, dtype=np.int64)
    order = np.lexsort((length, sr))      # by row, then by length
    sr, length, sc = sr[order], length[order], sc[order]
    last = np.r_[sr[1:] != sr[:-1], True]
    best[sr[last]] = length[last]
    start[sr[last]] = sc[last]
    return best, start


def find_staves(img, unit_guess):
    """Five-line staves of a clean page: [{lines, x_min, x_max, unit}], top down.

    Beams and other long strokes also make long dark runs, so a staff is five
    candidate lines of one extent at one spacing near the expected unit, with
    other candidates allowed between them."""
    dark = img < 150
    runs, starts = longest_runs(dark)
    min_run = max(15 * unit_guess, 0.1 * img.shape[1])
    rows = np.nonzero(runs >= min_run)[0]
    # consecutive rows of one extent make one line; a beam or slur that
    # touches a staff line has another extent and stays apart
    groups = []
    for r in rows:
        b, e = starts[r], starts[r] + runs[r]
        if groups:
            last = groups[-1][-1]
            lb, le = starts[last], starts[last] + runs[last]
            if r - last <= 1 and abs(b - lb) <= unit_guess and abs(e - le) <= unit_guess:
                groups[-1].append(r)
                continue
        groups.append([r])
    lines = []
    for rs in groups:
        lines.append({"y": float(np.mean(rs)),
                      "x0": int(np.median([starts[r] for r in rs])),
                      "x1": int(np.median([starts[r] + runs[r] for r in rs]))})
    lines.sort(key=lambda ln: ln["y"])
    used = [False] * len(lines)

    def same_extent(a, b):
        return abs(a["x0"] - b["x0"]) <= 2 * unit_guess and abs(a["x1"] - b["x1"]) <= 2 * unit_guess

    def find(y, ref, tol, after):
        best, best_d = None, tol
        for j in range(after, len(lines)):
            if lines[j]["y"] > y + tol:
                break
            d = abs(lines[j]["y"] - y)
            if not used[j] and d <= best_d and same_extent(lines[j], ref):
                best, best_d = j, d
        return best

    staves = []
    for i, top in enumerate(lines):
        if used[i]:
            continue
        second = None
        for j in range(i + 1, len(lines)):
            gap = lines[j]["y"] - top["y"]
            if gap > 1.35 * unit_guess:
                break
            if gap >= 0.65 * unit_guess and not used[j] and same_extent(lines[j], top):
                second = j
                break
        if second is None:
            continue
        gap = lines[second]["y"] - top["y"]
        picked = [i, second]
        for n in range(2, 5):
            j = find(top["y"] + n * gap, top, 0.25 * gap, picked[-1] + 1)
            if j is None:
                break
            picked.append(j)
            gap = (lines[j]["y"] - top["y"]) / n
        if len(picked) < 5:
            continue
        for j in picked:
            used[j] = True
        group = [lines[j] for j in picked]
        staves.append({"lines": [g["y"] for g in group],
                       "x_min": int(np.median([g["x0"] for g in group])),
                       "x_max": int(np.median([g["x1"] for g in group])),
                       "unit": float(np.mean(np.diff([g["y"] for g in group])))})
    return staves, len(lines)


def crop_limits(staves, k, height):
    """The engine's crop rectangle of staff k on its page (page pixels)."""
    s = staves[k]
    u = s["unit"]
    min_y, max_y = s["lines"][0], s["lines"][-1]
    above = max((t["lines"][-1] for j, t in enumerate(staves) if j != k and t["lines"][0] < min_y),
                default=0.0)
    below = min((t["lines"][0] for j, t in enumerate(staves) if j != k and t["lines"][-1] > max_y),
                default=1e12)
    y0 = max(min_y - 4 * u, above)
    y1 = min(max_y + 4 * u, below)
    return (s["x_min"] - 2 * u, y0, s["x_max"] + 2 * u, min(y1, height - 1))


def page_number(name):
    """LilyPond names the pages of a book "book-page2.png"; one page is "book.png"."""
    digits = "".join(c for c in name.rsplit("-page", 1)[-1] if c.isdigit())
    return int(digits) if "-page" in name and digits else 0


def render_book(args):
    seed, out_dir, keep_pages = args
    rng = random.Random(seed)
    n_pieces = rng.randint(1, 3)
    staff_size = rng.choice([14, 15, 16, 17, 18, 18, 19, 20, 20, 22])
    paper = rng.choice(["a4", "a4", "letter", "a5"])
    pieces = [music.make_piece(rng, staff_size, paper) for _ in range(n_pieces)]
    for p in pieces[1:]:
        p.layout["spacing"] = pieces[0].layout["spacing"]
    unit_target = rng.uniform(11.0, 22.0)
    dpi = int(round(unit_target * 4 * 72 / staff_size))
    unit_guess = staff_size / 4 / 72 * dpi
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
        found = []
        for page_no, name in enumerate(pages):
            img = np.asarray(Image.open(os.path.join(tmp, name)).convert("L"))
            staves, _ = find_staves(img, unit_guess)
            if any(s["x_max"] >= img.shape[1] - 3 for s in staves):
                return {"seed": seed, "error": "a line runs off the page"}
            for k in range(len(staves)):
                found.append((page_no, img, staves, k))
        if len(found) != len(expected):
            return {"seed": seed, "error": f"found {len(found)} staves, expected {len(expected)}"}
        records = []
        for idx, ((page_no, img, staves, k), entry) in enumerate(zip(found, expected)):
            s = staves[k]
            u = s["unit"]
            x0, y0, x1, y1 = crop_limits(staves, k, img.shape[0])
            # store the neighbourhood, so that training can move the cut a little
            m = 3 * u
            sx0 = int(max(0, x0 - m))
            sy0 = int(max(0, y0 - m))
            sx1 = int(min(img.shape[1], x1 + m))
            sy1 = int(min(img.shape[0], y1 + m))
            name = f"{seed:08d}-{idx:03d}.png"
            Image.fromarray(img[sy0:sy1, sx0:sx1]).save(os.path.join(out_dir, "img", name),
                                                         optimize=False, compress_level=3)
            records.append({
                "image": name, "seed": seed, "piece": entry["piece"], "line": entry["line"],
                "staff": entry["staff"], "clef": entry["clef"], "voices": entry["voices"],
                "unit": u, "crop": [x0 - sx0, y0 - sy0, x1 - sx0, y1 - sy0],
                "lines": [y - sy0 for y in s["lines"]], "rows": entry["rows"]})
        if keep_pages:
            for name in pages:
                shutil.copy(os.path.join(tmp, name), os.path.join(out_dir, "pages", f"{seed:08d}-{name}"))
            with open(os.path.join(out_dir, "pages", f"{seed:08d}.ly"), "w") as f:
                f.write(text)
        return {"seed": seed, "records": records}
    except subprocess.TimeoutExpired:
        return {"seed": seed, "error": "lilypond timed out"}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, required=True, help="staves to make (at least)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--keep-pages", action="store_true", help="also keep the rendered pages")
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
                yield (seed, a.out, a.keep_pages)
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
