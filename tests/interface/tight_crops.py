"""Cuts the first system of each sample page out tight, as a singer's
photograph of one line of music holds it, for the driver to read.

Usage: tight_crops.py SURVEY MODELS SAMPLES OUT

SURVEY (kyv-survey) gives the rows of every staff of the page; the first
system's band runs from four staff spaces over its top staff to halfway to
the next system (the words under it included), and the crop is the band's
ink with MARGIN pixels of paper round it: OUT/NAME.png. The page named
MARGINS_OF is also cut with each of MARGINS (OUT/NAME-mM.png).
"""
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

MARGIN = 10
MARGINS_OF, MARGINS = "satb-hymn", (0, 40)


def systems_of(survey, models, page):
    """[(top, bottom, unit)] of each system's staves, in page rows."""
    run = subprocess.run([survey, "--models", models, page], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"tight_crops: {survey} ended with {run.returncode} on {page}:\n{run.stderr}")
    out = run.stdout
    systems = []
    for line in out.splitlines():
        if re.match(r"\s+system \d+,", line):
            systems.append([])
        m = re.search(r"rows\s+([\d.]+) to\s+([\d.]+).*staff unit ([\d.]+) px", line)
        if m and systems:
            systems[-1].append(tuple(float(v) for v in m.groups()))
    return [(s[0][0], s[-1][1], s[0][2]) for s in systems if s]


def crop(grey, top, bottom, margin):
    band = grey[top:bottom]
    ink = band < 128
    rows, cols = np.flatnonzero(ink.any(axis=1)), np.flatnonzero(ink.any(axis=0))
    y0, y1 = top + rows[0], top + rows[-1]
    x0, x1 = cols[0], cols[-1]
    h, w = grey.shape
    return grey[max(0, y0 - margin):min(h, y1 + margin + 1), max(0, x0 - margin):min(w, x1 + margin + 1)]


def main():
    survey, models, samples, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(samples)):
        stem, ext = os.path.splitext(name)
        if ext != ".png":
            continue
        page = os.path.join(samples, name)
        systems = systems_of(survey, models, page)
        if not systems:
            raise SystemExit(f"tight_crops: no system found on {name}")
        top, bottom, unit = systems[0]
        grey = np.asarray(Image.open(page).convert("L"))
        below = (bottom + systems[1][0]) / 2 if len(systems) > 1 else grey.shape[0]
        band = (int(max(0, top - 4 * unit)), int(below))
        for margin in (MARGIN,) + (MARGINS if stem == MARGINS_OF else ()):
            suffix = "" if margin == MARGIN else f"-m{margin}"
            Image.fromarray(crop(grey, *band, margin)).save(os.path.join(out, f"{stem}{suffix}.png"))


if __name__ == "__main__":
    main()
