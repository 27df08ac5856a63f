"""Measures segmentation models through the engine, side by side.

Usage:
  measure.py iou --pages HELDOUT --model NAME=FILE... [--out JSON]
      Per-class intersection over union on held-out pages (render.py), each
      page clean and degraded, segmented by the engine (kyv-prepare).
  measure.py staves --pages HELDOUT --model NAME=FILE... [--tilts 0 1 2 3] [--one-per-size] [--out JSON]
      Staves Step 7 finds (kyv-survey) against the label page's five-line
      staves, per staff size and tilt in degrees (--one-per-size: only the
      first page of each staff size).
  measure.py samples --model NAME=FILE... [--out JSON]
      On the sample pages: staves found, note heads found against the
      LilyPond truth (the sample's label page) among Step 8's notes and in
      the head mask, and the time of tiled
      segmentation of each page on 8 lanes, the models taking turns.
"""
import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "decoder_train"))
sys.path.insert(0, HERE)
import classes  # noqa: E402
import data  # noqa: E402
import engine_tools  # noqa: E402
import render  # noqa: E402
import truth  # noqa: E402

REPO = engine_tools.REPO
SAMPLES = ["satb-hymn", "piano-vocal", "percussion"]
SAMPLE_GAP = 20.8  # staff space of every sample page at 300 dpi (samples/README.md)


def prepare_tool():
    return engine_tools.find("kyv-prepare", "prepare", "KYV_PREPARE")


def survey_tool():
    return engine_tools.find("kyv-survey", "survey", "KYV_SURVEY")


def canvas_tool():
    return engine_tools.find("kyv-canvas", "canvas", "KYV_CANVAS")


def step7_staves(page, model):
    """The five-line staves Step 7 finds (kyv-canvas), as (top, bottom) rows
    of the page image."""
    with tempfile.TemporaryDirectory() as tmp:
        os.symlink(os.path.abspath(model), os.path.join(tmp, "segnet.onnx"))
        out = os.path.join(tmp, "out")
        subprocess.run([canvas_tool(), "--models", tmp, "--out", out, "--pgm", page], capture_output=True)
        listing = os.path.join(out, "canvases.jsonl")
        if not os.path.exists(listing):
            return []
        with open(listing) as f:
            return [(r["top"], r["bottom"]) for r in map(json.loads, f)]


def models_args(models):
    return [a for m in models for a in ("--segnet", m)]


def segment(pages, models, out, repeat=1):
    """kyv-prepare over PAGE=LABEL arguments; its JSON lines."""
    cmd = [prepare_tool(), "--out", out, "--repeat", str(repeat)] + models_args(models) + pages
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit(proc.stderr)
    return [json.loads(line) for line in proc.stdout.splitlines()]


def iou_table(stats):
    return [round(i / u, 4) if u else None for i, u in stats]


def cmd_iou(a):
    recs = data.read_pages(a.pages)
    names = [m.split("=", 1)[0] for m in a.model]
    stats = {(n, k): [[0, 0] for _ in range(5)] for n in names for k in ("clean", "degraded")}
    rng = random.Random(777)
    with tempfile.TemporaryDirectory() as tmp:
        for rec in recs:
            grey, label = data.load_page(a.pages, rec["page"])
            deg = os.path.join(tmp, rec["page"] + "-degraded.png")
            Image.fromarray(data.degrade(rng, grey)).save(deg)
            lab = os.path.join(a.pages, rec["page"] + ".label.png")
            for kind, page in (("clean", os.path.join(a.pages, rec["page"] + ".png")), ("degraded", deg)):
                out = os.path.join(tmp, kind)
                (line,) = segment([f"{page}={lab}"], a.model, out)
                stem = line["page"]
                t = np.asarray(Image.open(os.path.join(out, stem + ".label.png")))
                for n in names:
                    p = np.asarray(Image.open(os.path.join(out, f"{stem}.{n}.classes.png")))
                    for c in range(1, 6):
                        stats[(n, kind)][c - 1][0] += int(np.logical_and(p == c, t == c).sum())
                        stats[(n, kind)][c - 1][1] += int(np.logical_or(p == c, t == c).sum())
    result = {f"{n} {k}": iou_table(v) for (n, k), v in stats.items()}
    result["classes"] = ["stems_rests", "noteheads", "clefs_keys", "staff", "connectors"]
    result["pages"] = len(recs)
    return result


STAFF_RE = re.compile(r"^\s+\d+\s+five-line\s+rows\s+([\d.]+) to\s+([\d.]+)\s+columns\s+([\d.-]+) to\s+([\d.-]+)")
NOTES_RE = re.compile(r"^\s+\d+ notes:(.*)$")


def survey(page, model):
    """Five-line staves (top, bottom, x0, x1) and, per staff, note (column,
    position) pairs, as kyv-survey prints them; None when it fails."""
    proc = subprocess.run([survey_tool(), "--segnet", model, page], capture_output=True, text=True)
    staves, notes = [], []
    if proc.returncode != 0:
        return staves, notes
    for line in proc.stdout.splitlines():
        m = STAFF_RE.match(line)
        if m:
            staves.append(tuple(float(v) for v in m.groups()))
            notes.append([])
            continue
        m = NOTES_RE.match(line)
        if m and staves and " one-line" not in line:
            for tok in m.group(1).split():
                col, pos = tok.split(":")
                notes[-1].append((float(col), int(re.match(r"-?\d+", pos).group())))
    return staves, notes


def matched_staves(found, true, gap):
    """Truth staves that one found staff stands on (centres within a staff space)."""
    used, hits = set(), 0
    for t in true:
        ty = (t[0] + t[1]) / 2
        for i, f in enumerate(found):
            if i not in used and abs((f[0] + f[1]) / 2 - ty) < gap:
                used.add(i)
                hits += 1
                break
    return hits


def rotate_staves(staves, angle, size, new_size):
    """Where the staves' centres go when PIL turns the page by angle degrees
    (counter-clockwise, expanded); returned as zero-height staves there."""
    h, w = size
    nh, nw = new_size
    a = math.radians(angle)
    out = []
    for top, bottom, x0, x1 in staves:
        cx, cy = (x0 + x1) / 2 - w / 2, (top + bottom) / 2 - h / 2
        x = math.cos(a) * cx + math.sin(a) * cy + nw / 2
        y = -math.sin(a) * cx + math.cos(a) * cy + nh / 2
        half = (x1 - x0) / 2 * math.cos(a)
        out.append((y, y, x - half, x + half))
    return out


def gap_of(rec):
    return rec["staff_size"] / 4 / 72 * rec["dpi"] * rec["scale"][1]


def cmd_staves(a):
    recs = data.read_pages(a.pages)
    if a.one_per_size:
        firsts = {}
        for r in recs:
            firsts.setdefault(r["staff_size"], r)
        recs = list(firsts.values())
    names = [m.split("=", 1)[0] for m in a.model]
    table = {}
    with tempfile.TemporaryDirectory() as tmp:
        for rec in recs:
            grey, label = data.load_page(a.pages, rec["page"])
            gap = gap_of(rec)
            true = truth.staves(label, gap)
            for tilt in a.tilts:
                img = Image.fromarray(grey)
                if tilt:
                    img = img.rotate(tilt, resample=Image.BILINEAR, expand=True, fillcolor=255)
                page = os.path.join(tmp, f"{rec['page']}-t{tilt}.png")
                img.save(page)
                want = rotate_staves(true, tilt, grey.shape, (img.height, img.width)) if tilt else true
                for m in a.model:
                    n, f = m.split("=", 1)
                    found = step7_staves(page, f)
                    key = f"{n} size {rec['staff_size']} tilt {tilt}"
                    row = table.setdefault(key, [0, 0, 0])
                    row[0] += matched_staves(found, want, gap)
                    row[1] += len(true)
                    row[2] += len(found)
                os.remove(page)
    return {"found, truth, reported": table, "models": names}


def sample_truth(name, tmp):
    """The sample's label page at the resolution of its committed PNG."""
    src = open(os.path.join(REPO, "samples", name + ".ly")).read()
    if "\\layout { }" in src:
        src = src.replace("\\layout { }", "\\layout { \\context { \\Score } }")
    elif "\\context { \\Score " not in src:
        src = src.replace("\\layout {", "\\layout { \\context { \\Score } ", 1)
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    ((page, label),) = render.render_pair(src, folder, 300)
    return np.asarray(Image.open(page)), np.asarray(Image.open(label))


def mask_heads(classes_png, heads, shape, gap):
    """Truth heads that a head-class blob of the class map (at least a
    quarter of a staff space squared, in page pixels) has its centre within
    0.6 staff space of, and the blobs that match none."""
    from scipy import ndimage
    cls = np.asarray(Image.open(classes_png))
    sy, sx = cls.shape[0] / shape[0], cls.shape[1] / shape[1]
    lab, n = ndimage.label(cls == 2)
    areas = ndimage.sum(np.ones_like(lab), lab, range(1, n + 1)) / (sx * sy)
    blobs = [((sl[1].start + sl[1].stop - 1) / 2 / sx, (sl[0].start + sl[0].stop - 1) / 2 / sy)
             for k, sl in enumerate(ndimage.find_objects(lab)) if areas[k] >= 0.25 * gap * gap]
    used, found = set(), 0
    for hx, hy in heads:
        for i, (bx, by) in enumerate(blobs):
            if i not in used and abs(bx - hx) < 0.6 * gap and abs(by - hy) < 0.6 * gap:
                used.add(i)
                found += 1
                break
    return found, len(blobs) - len(used)


def cmd_samples(a):
    names = [m.split("=", 1)[0] for m in a.model]
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        pages = [os.path.join(REPO, "samples", s + ".png") for s in SAMPLES]
        times = segment(pages, a.model, os.path.join(tmp, "seg"), repeat=a.repeat)
        for s, t in zip(SAMPLES, times):
            out[f"{s} ms per page"] = t["ms"]
        for s in SAMPLES:
            page = os.path.join(REPO, "samples", s + ".png")
            rendered, label = sample_truth(s, tmp)
            committed = np.asarray(Image.open(page).convert("L"))
            # Ghostscript draws on its own media; the committed page is its top left
            h, w = committed.shape
            rendered, label = rendered[:h, :w], label[:h, :w]
            same = rendered.shape == committed.shape and np.abs(rendered.astype(int) - committed).mean() < 1
            heads = truth.heads(label) if same else []
            # the mask measure needs only the heads' places, which a label
            # rendered on other media still gives at the page's top left
            all_heads = truth.heads(label)
            for m in a.model:
                n, f = m.split("=", 1)
                staves, notes = survey(page, f)
                found = 0
                used = set()
                for (top, bottom, x0, x1), ns in zip(staves, notes):
                    g = (bottom - top) / 4
                    for col, pos in ns:
                        y = bottom - (pos - 1) * g / 2
                        for i, (hx, hy) in enumerate(heads):
                            if i not in used and abs(hx - col) < 0.8 * g and abs(hy - y) < 0.6 * g:
                                used.add(i)
                                found += 1
                                break
                in_mask, other = mask_heads(os.path.join(tmp, "seg", f"{s}.{n}.classes.png"), all_heads,
                                            committed.shape, SAMPLE_GAP)
                out[f"{s} {n}"] = {"five-line staves (Step 7)": len(step7_staves(page, f)),
                                   "truth heads in the head mask": in_mask, "other head blobs": other,
                                   "head blobs in truth": len(all_heads),
                                   "staves listed after Step 9": len(staves), "notes reported": sum(map(len, notes)),
                                   "heads found": found, "heads in truth": len(heads) if same else None}
    out["models"] = names
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["iou", "staves", "samples"])
    ap.add_argument("--pages")
    ap.add_argument("--model", action="append", required=True, help="NAME=FILE")
    ap.add_argument("--tilts", type=float, nargs="+", default=[0, 1, 2, 3])
    ap.add_argument("--one-per-size", action="store_true")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--out")
    a = ap.parse_args()
    if a.what != "samples" and not a.pages:
        ap.error("--pages is needed")
    result = {"iou": cmd_iou, "staves": cmd_staves, "samples": cmd_samples}[a.what](a)
    text = json.dumps(result, indent=1)
    print(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
