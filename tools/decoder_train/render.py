"""Renders random pieces with LilyPond and cuts every printed staff out of its
page, with the token rows of that staff line.

Usage: render.py --out DIR --count N [--seed S] [--jobs J] [--models DIR]

Each worker writes books of a few pieces, renders them to grey PNG pages and
hands the pages to the engine (`kyv-canvas --systems`), which prepares each
page and finds its staves and systems as the page run does (Steps 2 to 9);
a book where the engine did not find exactly the staves the pieces print is
dropped. A braced pair that Step 9 fuses is one ten-line staff with the rows
of both halves; one it leaves apart is two staves. Every staff is stored as
a grey PNG of its neighbourhood on the prepared page, as much of it as the
engine's crop preparation reads, with a record of where it stands and the
samples of the staff and of the page's other staves (the "engine" member,
engine_canvas.stored_staff) and its rows, one JSON line per staff in
"staves.jsonl" ("fused" marks a pair); the canvas the page run makes of it,
undegraded, is kept too ("canvas/", named in "canvas"), so that training
need not make it again. --models names the directory holding the
segmentation model (default models-dev).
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

import xml.etree.ElementTree as ET

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_canvas  # noqa: E402
import music  # noqa: E402
import score_xml  # noqa: E402

LILYPOND_TIMEOUT = 120


def page_number(name):
    """LilyPond names the pages of a book "book-page2.png"; one page is "book.png"."""
    digits = "".join(c for c in name.rsplit("-page", 1)[-1] if c.isdigit())
    return int(digits) if "-page" in name and digits else 0


def pick_kind(rng, mix):
    return music.KINDS[0] if not mix else rng.choices([k for k, _ in mix], [w for _, w in mix])[0]


def expected_rows(pieces):
    """The rows of every staff line in page order. A staff that stands over
    another in its system also holds the rows of the two read as one
    ten-line staff ("pair"), braced or not: Step 9 may fuse staves that no
    brace joins, and the page run then reads them so."""
    expected = []
    for pi, p in enumerate(pieces):
        entries = music.piece_rows(p)
        for e, entry in enumerate(entries):
            entry["piece"] = pi
            if "pair" in entry:
                entry["pair"]["braced"] = True
            elif entry["staff"] + 1 < len(p.staves):
                entry["pair"] = {"rows": music.pair_line_rows(p, entry["staff"], entry["line"]),
                                 "clef": [entry["clef"], entries[e + 1]["clef"]],
                                 "voices": [entry["voices"], entries[e + 1]["voices"]], "braced": False}
            expected.append(entry)
    return expected


# Kinds that set a page of the page evaluation's layouts (tools/page_eval/
# pages.py: its music with pickups, repeats inside bars, endings, clef
# changes, chord names and dense piano writing), "page-" and the layout.
PAGE_KINDS = ("page-braced-satb", "page-bracketed-satb", "page-four-staves", "page-voice-piano", "page-reduction")


def page_piece(rng, kind):
    """A piece of the page evaluation's layout `kind` names, and its staff size."""
    sys.path.insert(0, os.path.join(engine_canvas.REPO, "tools", "page_eval"))
    import pages
    return pages.make_page_piece(rng, kind[len("page-"):], rng.randint(1, 4))


def engrave_lilypond(rng, tmp, mix):
    """A book of one to three pieces set by LilyPond: (pages, rows, source)."""
    n_pieces = rng.randint(1, 3)
    staff_size = rng.choice([14, 15, 16, 17, 18, 18, 19, 20, 20, 22])
    paper = rng.choice(["a4", "a4", "letter", "a5"])
    kind = pick_kind(rng, mix)
    if kind in PAGE_KINDS:
        piece, staff_size = page_piece(rng, kind)
        dpi = int(round(rng.uniform(11.0, 22.0) * 4 * 72 / staff_size))
        text = music.ly_book([piece], rng, staff_size, "a4")
        src = os.path.join(tmp, "book.ly")
        with open(src, "w") as f:
            f.write(text)
        return run_lilypond(src, tmp, dpi), expected_rows([piece]), ("ly", text)
    if kind in music.PAIR_KINDS:
        n_pieces = min(n_pieces, 2)
        paper = rng.choice(["a4", "a4", "letter"])
    if kind == "hymn":
        staff_size = rng.choice([13, 14, 15, 16, 17, 18])
    pieces = [music.make_piece(rng, staff_size, paper, kind) for _ in range(n_pieces)]
    for p in pieces[1:]:
        p.layout["spacing"] = pieces[0].layout["spacing"]
    unit_target = rng.uniform(11.0, 22.0)
    dpi = int(round(unit_target * 4 * 72 / staff_size))
    expected = expected_rows(pieces)
    text = music.ly_book(pieces, rng, staff_size, paper)
    src = os.path.join(tmp, "book.ly")
    with open(src, "w") as f:
        f.write(text)
    return run_lilypond(src, tmp, dpi), expected, ("ly", text)


def run_lilypond(src, tmp, dpi):
    """Renders src to grey PNG pages "book*.png" in tmp; their names in page order."""
    proc = subprocess.run(
        ["lilypond", "-s", "--png", f"-dresolution={dpi}", "-dpixmap-format=pnggray",
         "-dno-point-and-click", "-o", os.path.join(tmp, "book"), src],
        capture_output=True, text=True, timeout=LILYPOND_TIMEOUT)
    pages = sorted((f for f in os.listdir(tmp) if f.endswith(".png")), key=page_number)
    if proc.returncode != 0 or not pages:
        raise RuntimeError("lilypond failed: " + proc.stderr[-300:])
    return pages


def mpos_lines(path):
    """Bars per printed line, from the measure positions MuseScore writes."""
    root = ET.parse(path).getroot()
    places = [(int(e.get("id")), int(e.get("page")), float(e.get("y"))) for e in root.iter("element")]
    places.sort()
    lines, last = [], None
    for _, page, y in places:
        if last is not None and (page, round(y)) == last:
            lines[-1] += 1
        else:
            lines.append(1)
        last = (page, round(y))
    return lines


def engrave_musescore(rng, tmp, mix):
    """One piece written as MusicXML and set by MuseScore 3: (pages, rows, source).
    MuseScore keeps the piece's line breaks and adds its own where a line
    does not fit; the rows follow the lines it printed."""
    staff_size = rng.choice([14, 15, 16, 17, 18, 18, 19, 20])
    paper = rng.choice(["a4", "a4", "letter"])
    kind = pick_kind(rng, mix)
    if kind in PAGE_KINDS:
        # the layouts LilyPond sets print repeats inside bars, which MuseScore 3 does not read
        if kind != "page-four-staves":
            raise RuntimeError(f"{kind} is set by LilyPond")
        piece, staff_size = page_piece(rng, kind)
        paper = "a4"
    else:
        piece = music.make_piece(rng, staff_size, paper, kind, musescore=True)
    text = score_xml.score_xml(piece, staff_size, paper, rng.getrandbits(32))
    dpi = int(round(rng.uniform(11.0, 22.0) * 4 * 72 / staff_size))
    pages = run_musescore(piece, text, tmp, dpi)
    return pages, expected_rows([piece]), ("musicxml", text)


def run_musescore(piece, text, tmp, dpi):
    """Sets the MusicXML text of piece with MuseScore 3 into grey PNG pages
    "book-page*.png" in tmp (their names in page order); piece.lines becomes
    the bars of the lines it printed."""
    src = os.path.join(tmp, "book.musicxml")
    with open(src, "w") as f:
        f.write(text)
    job = os.path.join(tmp, "job.json")
    with open(job, "w") as f:
        json.dump([{"in": src, "out": [os.path.join(tmp, "score.png"), os.path.join(tmp, "book.mpos")]}], f)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.run(["mscore3", "-r", str(dpi), "-j", job], capture_output=True, text=True,
                          timeout=LILYPOND_TIMEOUT, env=env)
    shots = sorted((f for f in os.listdir(tmp) if f.startswith("score") and f.endswith(".png")),
                   key=lambda n: int("".join(c for c in n if c.isdigit()) or 0))
    if proc.returncode != 0 or not shots or not os.path.exists(os.path.join(tmp, "book.mpos")):
        raise RuntimeError("musescore failed: " + proc.stderr[-300:])
    piece.lines = mpos_lines(os.path.join(tmp, "book.mpos"))
    if sum(piece.lines) != piece.bar_count:
        raise RuntimeError("musescore's measure positions do not cover the piece")
    pages = []
    for k, name in enumerate(shots):
        # MuseScore paints on a transparent page
        img = Image.open(os.path.join(tmp, name)).convert("RGBA")
        white = Image.new("RGBA", img.size, (255, 255, 255, 255))
        out = f"book-page{k + 1}.png"
        Image.alpha_composite(white, img).convert("L").save(os.path.join(tmp, out))
        pages.append(out)
    return pages


ENGRAVERS = {"lilypond": engrave_lilypond, "musescore": engrave_musescore}


def match_staves(found, expected):
    """Pairs the staves the engine found, in page staff order (each a flag
    whether it is fused), with the expected staff lines: a fused staff takes
    the upper staff of a braced pair and the lower one after it. Returns,
    per found staff, (index of its expected entry, fused), or raises a
    RuntimeError when they do not fit."""
    out, i = [], 0
    for fused in found:
        if i >= len(expected):
            break
        if fused and "pair" not in expected[i]:
            raise RuntimeError(f"the engine fused staff {i + 1} with the next staff line")
        out.append((i, fused))
        i += 2 if fused else 1
    if len(out) != len(found) or i != len(expected):
        raise RuntimeError(f"the engine found {len(found)} staves, expected {len(expected)} staff lines")
    return out


def cut_staves(seed, tmp, pages, expected, out_dir, models, engraver):
    """Hands a book's pages to the engine and keeps every staff it finds as
    training stores it; the records, or a RuntimeError naming why the book
    is dropped."""
    engine = engine_canvas.page_systems([os.path.join(tmp, p) for p in pages], models,
                                        os.path.join(tmp, "engine"), threads=1)
    found = []
    for page_no, page in enumerate(engine):
        if page["prepared"] is None:
            raise RuntimeError(f"the engine found no staves on page {page_no + 1}")
        prepared = engine_canvas.read_pgm(page["prepared"])
        staves = page["staves"]
        if any(not s["samples"] for s in staves):
            raise RuntimeError("the engine gave a staff without line samples")
        if any(max(x for x, _ in s["samples"]) >= prepared.shape[1] - 3 for s in staves):
            raise RuntimeError("a line runs off the page")
        for k in range(len(staves)):
            found.append((prepared, staves, k))
    matched = match_staves([bool(staves[k].get("fused")) for _, staves, k in found], expected)
    records = []
    for idx, ((prepared, staves, k), (e, fused)) in enumerate(zip(found, matched)):
        entry = expected[e]
        piece, record = engine_canvas.stored_staff(prepared, staves, k)
        name = f"{seed:08d}-{idx:03d}.png"
        Image.fromarray(piece).save(os.path.join(out_dir, "img", name), optimize=False, compress_level=3)
        shutil.copy(staves[k]["image"], os.path.join(out_dir, "canvas", name))
        rec = {"image": name, "canvas": name, "seed": seed, "engraver": engraver, "piece": entry["piece"],
               "line": entry["line"], "staff": entry["staff"], "clef": entry["clef"],
               "voices": entry["voices"], "engine": record, "rows": entry["rows"]}
        if fused:
            pair = entry["pair"]
            rec.update(staff=[entry["staff"], entry["staff"] + 1], clef=pair["clef"], voices=pair["voices"],
                       rows=pair["rows"], fused=True, braced=pair["braced"])
        records.append(rec)
    return records


def render_book(args):
    """Engraves one book and cuts its staves; with --engrave-only the pages
    and rows wait in out/pending/ for --finish (the engine may still be
    building)."""
    seed, out_dir, keep_pages, models, engraver, mix, engrave_only = args
    rng = random.Random(seed)
    tmp = tempfile.mkdtemp(prefix="kyv-render-")
    try:
        pages, expected, (ext, text) = ENGRAVERS[engraver](rng, tmp, mix)
        if engrave_only:
            with open(os.path.join(tmp, "expected.json"), "w") as f:
                json.dump({"pages": pages, "rows": expected, "engraver": engraver}, f)
            shutil.move(tmp, os.path.join(out_dir, "pending", f"{seed:08d}"))
            return {"seed": seed, "records": [], "pending": len(expected)}
        records = cut_staves(seed, tmp, pages, expected, out_dir, models, engraver)
        if keep_pages:
            for name in pages:
                shutil.copy(os.path.join(tmp, name), os.path.join(out_dir, "pages", f"{seed:08d}-{name}"))
            with open(os.path.join(out_dir, "pages", f"{seed:08d}.{ext}"), "w") as f:
                f.write(text)
        return {"seed": seed, "records": records}
    except subprocess.TimeoutExpired:
        return {"seed": seed, "error": f"{engraver} timed out"}
    except RuntimeError as e:
        return {"seed": seed, "error": str(e)}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def finish_book(args):
    """Cuts the staves of one engraved book waiting in out/pending/."""
    folder, out_dir, models = args
    seed = int(os.path.basename(folder))
    try:
        with open(os.path.join(folder, "expected.json")) as f:
            book = json.load(f)
        return {"seed": seed, "records": cut_staves(seed, folder, book["pages"], book["rows"], out_dir, models,
                                                    book["engraver"])}
    except RuntimeError as e:
        return {"seed": seed, "error": str(e)}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, required=True, help="staves to make (at least)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    ap.add_argument("--keep-pages", action="store_true", help="also keep the rendered pages")
    ap.add_argument("--engraver", choices=sorted(ENGRAVERS), default="lilypond")
    ap.add_argument("--mix", default="",
                    help="shares of the kinds of setting, as kind=weight[,kind=weight] "
                         f"over {', '.join(music.KINDS + PAGE_KINDS)} (default: ordinary only)")
    ap.add_argument("--models", default=os.path.join(engine_canvas.REPO, "models-dev"),
                    help="directory holding the segmentation model segnet.onnx")
    ap.add_argument("--engrave-only", action="store_true",
                    help="only engrave: books wait in OUT/pending/ for --finish")
    ap.add_argument("--finish", action="store_true", help="cut the staves of the books in OUT/pending/")
    a = ap.parse_args()
    if a.count <= 0 or a.jobs <= 0:
        ap.error("--count and --jobs must be positive")
    mix = []
    for item in filter(None, a.mix.split(",")):
        kind, _, weight = item.partition("=")
        if kind not in music.KINDS + PAGE_KINDS:
            ap.error(f"--mix: no kind {kind}")
        mix.append((kind, float(weight or 1)))
    os.makedirs(os.path.join(a.out, "img"), exist_ok=True)
    os.makedirs(os.path.join(a.out, "canvas"), exist_ok=True)
    os.makedirs(os.path.join(a.out, "pending"), exist_ok=True)
    if a.keep_pages:
        os.makedirs(os.path.join(a.out, "pages"), exist_ok=True)
    manifest = os.path.join(a.out, "staves.jsonl")
    made = 0
    if os.path.exists(manifest):
        with open(manifest) as f:
            made = sum(1 for _ in f)
    failures = 0
    started = time.time()
    pending = sorted(os.listdir(os.path.join(a.out, "pending")))
    # resumes with fresh books, past those still waiting
    seed = max([a.seed * 1_000_000 + made] + [int(p) for p in pending if p.isdigit()])
    waiting = 0
    with multiprocessing.Pool(a.jobs) as pool, open(manifest, "a") as out:
        def books():
            nonlocal seed
            while True:
                seed += 1
                yield (seed, a.out, a.keep_pages, a.models, a.engraver, mix, a.engrave_only)
        if a.finish:
            work = pool.imap_unordered(finish_book, [(os.path.join(a.out, "pending", p), a.out, a.models)
                                                     for p in pending if p.isdigit()])
        else:
            work = pool.imap_unordered(render_book, books())
        for res in work:
            waiting += res.get("pending", 0)
            if "error" in res:
                failures += 1
                print(f"render: book {res['seed']}: {res['error']}", file=sys.stderr)
            else:
                for rec in res["records"]:
                    out.write(json.dumps(rec) + "\n")
                made += len(res["records"])
                out.flush()
            if made + waiting >= a.count and not a.finish:
                pool.terminate()
                break
    print(f"render: {made} staves in {a.out}, {waiting} more waiting ({failures} books dropped, "
          f"{time.time() - started:.0f} s)")


if __name__ == "__main__":
    main()
