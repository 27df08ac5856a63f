"""Writes the five-line staves of the sample pages as an evaluation set, with
token rows written by hand from their LilyPond sources; with --pairs, the
braced pairs of the piano-vocal page as the page run reads them, each one
ten-line staff.

Usage: sample_staves.py --out DIR [--models DIR] [--pairs]

Each staff's canvas is the one the page run makes: the engine prepares the
page, finds its staves and prepares each for the decoder (`kyv-canvas`;
--models names the directory holding segnet.onnx, default models-dev). A
staff line is written as a head (clef token, key, optional time signature's
beat type) and bars: "4:G4" is a quarter G4, "4:A4+F4" a chord (highest note
first), "|" a bar line, "||." the final bar. Without --pairs the braced
piano pair is read staff by staff, as single staves; with it the two staff
lines of a pair are merged column by column (the upper half's notes, then
the lower half's, joined as one chord where they start together).
"""
from fractions import Fraction as F
import argparse
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_canvas  # noqa: E402
import vocab  # noqa: E402
from music import row  # noqa: E402

REPO = vocab.REPO

HYMN = [
    "G2 1 4 | 4:G4 4:G4 4:A4 4:B4 | 2:C5 4:B4 4:A4 | 4:G4 4:A4 4:B4 4:D5 | 1:A4 |",
    "G2 1 4 | 4:D4 4:D4 4:F4 4:G4 | 2:E4 4:G4 4:F4 | 4:D4 4:F4 4:G4 4:G4 | 1:F4 |",
    "G2 1 4 | 4:B4 4:B4 4:D5 4:D5 | 2:C5 4:D5 4:D5 | 4:B4 4:D5 4:D5 4:D5 | 1:D5 |",
    "F4 1 4 | 4:G3 4:G3 4:F3 4:G3 | 2:C3 4:G3 4:D3 | 4:G3 4:F3 4:E3 4:B2 | 1:D3 |",
    "G2 1 - | 4:B4 4:B4 4:C5 4:D5 | 2:E5 4:D5 4:B4 | 4:C5 4:B4 4:A4 4:A4 | 1:G4 ||.",
    "G2 1 - | 4:G4 4:G4 4:G4 4:G4 | 2:G4 4:G4 4:G4 | 4:E4 4:G4 4:G4 4:F4 | 1:D4 ||.",
    "G2 1 - | 4:D5 4:D5 4:E5 4:D5 | 2:C5 4:D5 4:D5 | 4:C5 4:D5 4:E5 8:D5 8:C5 | 1:B4 ||.",
    "F4 1 - | 4:G3 4:G3 4:C3 4:B2 | 2:C3 4:B2 4:G2 | 4:A2 4:G2 4:C3 4:D3 | 1:G2 ||.",
]
PIANO = [
    "G2 -1 4 | 4:A4+F4 4:G4+E4 4:A4+F4 | 2:C5+A4 4:B4+G4 | 4:A4+F4 4:G4+E4 4:F4+C4 | 2.:G4+E4 |",
    "F4 -1 4 | 4:F3 4:C3 4:F3 | 2:F2 4:G2 | 4:A2 4:C3 4:A2 | 2.:C3 |",
    "G2 -1 - | 4:A4+F4 4:B4+G4 4:C5+A4 | 2:D5+B4 4:C5+A4 | 4:B4+G4 4:A4+F4 4:G4+E4 | 2.:A4+F4 |",
    "F4 -1 - | 4:F3 4:E3 4:F3 | 2:B2 4:F3 | 4:C3 4:D3 4:C3 | 2.:F2 |",
    "G2 -1 - | 4:C5+A4 4:B4+G4 4:A4+F4 | 2:G4+E4 4:A4+F4 | 4:G4+E4 4:F4+C4 4:E4+C4 | 2.:F4+C4 ||.",
    "F4 -1 - | 4:F3 4:E3 4:D3 | 2:C3 4:D3 | 4:B2 4:C3 4:C2 | 2.:F2 ||.",
]
# (page, rows per page staff index)
SAMPLES = [("satb-hymn.png", HYMN), ("piano-vocal.png", PIANO)]


def parse(line):
    words = line.split()
    clef, key, beat, opening = words[:4]
    if opening != "|":
        raise ValueError(f"a staff line opens with its head and '|': {line}")
    rows = [row("clef_" + clef, "_", "_", "_", "upper", "_"), row("keySignature_" + key)]
    if beat != "-":
        rows.append(row("timeSignature/" + beat))
    for w in words[4:]:
        if w in ("|", "||."):
            rows.append(row("barline" if w == "|" else "bolddoublebarline"))
            continue
        value, notes = w.split(":")
        for i, p in enumerate(notes.split("+")):
            if i:
                rows.append(row("chord"))
            rows.append(row("note_" + value, p, "_", "_", "upper", "_"))
    for r in rows:
        vocab.encode_row(r)
    return rows


def pair_rows(upper, lower):
    """The rows of a braced pair read as one staff, from its two staff lines
    written as above."""
    halves = []
    for line, pos in ((upper, "upper"), (lower, "lower")):
        words = line.split()
        bars, cur = [], []
        for w in words[4:]:
            if w in ("|", "||."):
                bars.append((cur, w))
                cur = []
            else:
                value, notes = w.split(":")
                cur.append((value, notes.split("+")))
        halves.append({"clef": words[0], "key": words[1], "beat": words[2], "bars": bars, "pos": pos})
    rows = [row("clef_" + h["clef"], "_", "_", "_", h["pos"], "_") for h in halves]
    rows += [row("keySignature_" + h["key"], position=h["pos"]) for h in halves]
    rows += [row("timeSignature/" + h["beat"], position=h["pos"]) for h in halves if h["beat"] != "-"]
    for (ubar, closing), (lbar, _) in zip(halves[0]["bars"], halves[1]["bars"]):
        columns = {}
        for h, bar in ((0, ubar), (1, lbar)):
            t = F(0)
            for value, notes in bar:
                columns.setdefault(t, []).extend((value, p, halves[h]["pos"]) for p in notes)
                dots = value.count(".")
                base = F(1, int(value.rstrip(".")))
                t += base * (2 - F(1, 2 ** dots))
        for t in sorted(columns):
            for i, (value, p, pos) in enumerate(columns[t]):
                if i:
                    rows.append(row("chord"))
                rows.append(row("note_" + value, p, "_", "_", pos, "_"))
        rows.append(row("barline" if closing == "|" else "bolddoublebarline"))
    for r in rows:
        vocab.encode_row(r)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--models", default=os.path.join(REPO, "models-dev"))
    ap.add_argument("--pairs", action="store_true", help="the piano-vocal page's braced pairs, fused")
    a = ap.parse_args()
    os.makedirs(os.path.join(a.out, "canvases"), exist_ok=True)
    if a.pairs:
        found = engine_canvas.page_systems([os.path.join(REPO, "samples", "piano-vocal.png")], a.models,
                                           os.path.join(a.out, "engine"))[0]["staves"]
        if [s["fused"] for s in found] != [True] * (len(PIANO) // 2):
            raise SystemExit("sample_staves: the engine did not fuse the piano-vocal page's three braced pairs")
        with open(os.path.join(a.out, "rows.jsonl"), "w") as out:
            for k, staff in enumerate(found):
                name = f"canvases/{k:05d}.png"
                shutil.copy(staff["image"], os.path.join(a.out, name))
                out.write(json.dumps({"image": name, "source": f"piano-vocal.png pair {k + 1}",
                                      "rows": pair_rows(PIANO[2 * k], PIANO[2 * k + 1])}) + "\n")
        print(f"sample_staves: {len(found)} pairs in {a.out}")
        return
    found = engine_canvas.page_staves([os.path.join(REPO, "samples", page) for page, _ in SAMPLES], a.models,
                                      os.path.join(a.out, "engine"))
    n = 0
    with open(os.path.join(a.out, "rows.jsonl"), "w") as out:
        for (page, lines), f in zip(SAMPLES, found):
            if len(f["staves"]) != len(lines):
                raise SystemExit(f"sample_staves: {page}: the engine found {len(f['staves'])} staves, "
                                 f"expected {len(lines)}")
            for k, (line, staff) in enumerate(zip(lines, f["staves"])):
                name = f"canvases/{n:05d}.png"
                shutil.copy(staff["image"], os.path.join(a.out, name))
                out.write(json.dumps({"image": name, "source": f"{page} staff {k + 1}",
                                      "rows": parse(line)}) + "\n")
                n += 1
    print(f"sample_staves: {n} staves in {a.out}")


if __name__ == "__main__":
    main()
