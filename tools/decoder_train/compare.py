"""Reads evaluation sets with several decoders in one run and compares them.

Usage: compare.py --model NAME=MODELS_DIR [...] --set NAME=SET_DIR [...]
                  --out DIR [--threads N] [--limit N] [--train DIR ...]

Every model directory holds the encoder, the decoder and its derived graphs
(as the development models directory does); every set is one that
eval_set.py or sample_staves.py wrote. For each model and set,
kyv-decoder-eval reads the canvases (its rows go to DIR/MODEL-SET.jsonl)
and this tool adds, from those rows:

- note F1: the notes of a staff (rows whose rhythm is a note) as (rhythm,
  pitch) pairs in order; the longest common subsequence of the read and the
  true notes counts the notes read right, summed over the set, giving
  precision over the notes read and recall over the true notes;
- the same for the notes of each half of a braced pair read as one
  ten-line staff (rows with position "upper" and "lower", the position part
  of the note), and over both halves together;
- the onset density: columns (a note or rest row that does not follow a
  "chord" row) per 100 canvas pixels of the staff's printed width (the
  canvas columns from its first to its last ink).

--limit reads the first N staves of every set (the same for every model).
--train adds the density of rendered training folders (their first 150
staves, canvases made by the engine). Writes DIR/compare.json and prints a
Markdown table.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_tools  # noqa: E402

INK = 200


def lcs_length(a, b):
    """Length of the longest common subsequence, bit-parallel over b."""
    if not a or not b:
        return 0
    masks = {}
    for j, y in enumerate(b):
        masks[y] = masks.get(y, 0) | (1 << j)
    full = (1 << len(b)) - 1
    v = full
    for x in a:
        u = v & masks.get(x, 0)
        v = ((v + u) | (v - u)) & full
    return len(b) - bin(v).count("1")


def matched_positions(a, b):
    """The indices of a that one longest common subsequence of a and b keeps."""
    return [i for i, _ in matched_pairs(a, b)]


def matched_pairs(a, b, same=None):
    """The index pairs (i, j) of one longest order-keeping matching of a and
    b, an item matching where same(a[i], b[j]) (equality by default)."""
    same = same or (lambda x, y: x == y)
    n, m = len(a), len(b)
    table = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        for j in range(m - 1, -1, -1):
            table[i][j] = max(table[i + 1][j], table[i][j + 1],
                              table[i + 1][j + 1] + 1 if same(a[i], b[j]) else 0)
    kept, i, j = [], 0, 0
    while i < n and j < m:
        if same(a[i], b[j]) and table[i][j] == table[i + 1][j + 1] + 1:
            kept.append((i, j))
            i, j = i + 1, j + 1
        elif table[i + 1][j] >= table[i][j + 1]:
            i += 1
        else:
            j += 1
    return kept


def notes(rows):
    return [(r["rhythm"], r["pitch"]) for r in rows if r["rhythm"].startswith("note_")]


def placed_notes(rows, half=None):
    """Notes as (rhythm, pitch, position), of one half when given."""
    return [(r["rhythm"], r["pitch"], r["position"]) for r in rows
            if r["rhythm"].startswith("note_") and (half is None or r["position"] == half)]


def f1_of(truth, read, key):
    match = got = want = 0
    for t, r in zip(truth, read):
        a, b = key(t["rows"]), key(r["rows"])
        match += lcs_length(a, b)
        got += len(b)
        want += len(a)
    precision = match / got if got else 0.0
    recall = match / want if want else 0.0
    return 2 * precision * recall / (precision + recall) if precision + recall else 0.0


def columns(rows):
    return sum(1 for i, r in enumerate(rows)
               if r["rhythm"].startswith(("note_", "rest_")) and (i == 0 or rows[i - 1]["rhythm"] != "chord"))


def printed_width(canvas):
    filled = np.nonzero((canvas < INK).any(0))[0]
    return float(filled[-1] - filled[0] + 1) if len(filled) else 0.0


def density(pairs):
    """pairs: (rows, canvas) per staff -> mean and 90th percentile of onsets per 100 px."""
    values = [100.0 * columns(rows) / w for rows, c in pairs if (w := printed_width(c)) > 0]
    if not values:
        return {"mean": 0.0, "p90": 0.0, "staves": 0}
    return {"mean": round(float(np.mean(values)), 2), "p90": round(float(np.percentile(values, 90)), 2),
            "staves": len(values)}


def set_records(path):
    with open(os.path.join(path, "rows.jsonl")) as f:
        return [json.loads(line) for line in f]


def note_scores(truth, read):
    """Note precision, recall and F1, and the recall of the true notes in each
    third of their staff (does reading fall off towards a line's end?)."""
    match = got = want = 0
    third_kept, third_all = [0, 0, 0], [0, 0, 0]
    for t, r in zip(truth, read):
        a, b = notes(t["rows"]), notes(r["rows"])
        match += lcs_length(a, b)
        got += len(b)
        want += len(a)
        kept = set(matched_positions(a, b))
        for i in range(len(a)):
            third = min(2, 3 * i // len(a))
            third_all[third] += 1
            third_kept[third] += i in kept
    precision = match / got if got else 0.0
    recall = match / want if want else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    out = {"note_precision": precision, "note_recall": recall, "note_f1": f1, "true_notes": want,
           "recall_by_third": [k / n if n else 0.0 for k, n in zip(third_kept, third_all)]}
    if any(r["position"] == "lower" for t in truth for r in t["rows"]):
        out["placed_note_f1"] = f1_of(truth, read, placed_notes)
        out["half_note_f1"] = {h: f1_of(truth, read, lambda rows, h=h: placed_notes(rows, h))
                               for h in ("upper", "lower")}
    return out


def train_density(folder, count=150):
    import canvas  # the engine's crop preparation; only needed here
    pairs = []
    with open(os.path.join(folder, "staves.jsonl")) as f:
        for line in f:
            r = json.loads(line)
            img = np.asarray(Image.open(os.path.join(folder, "img", r["image"])))
            pairs.append((r["rows"], canvas.make_canvas(img, r["engine"])))
            if len(pairs) >= count:
                break
    return density(pairs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--model", action="append", required=True, metavar="NAME=DIR")
    ap.add_argument("--set", action="append", required=True, metavar="NAME=DIR")
    ap.add_argument("--train", action="append", default=[], metavar="DIR")
    ap.add_argument("--out", required=True)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--limit", type=int, help="read the first N staves of every set")
    a = ap.parse_args()
    tool = engine_tools.find("kyv-decoder-eval", "decoder_eval", "KYV_DECODER_EVAL")
    models = [m.split("=", 1) for m in a.model]
    sets = [s.split("=", 1) for s in a.set]
    os.makedirs(a.out, exist_ok=True)
    result = {"sets": {}, "train_density": {}}
    for sname, sdir in sets:
        truth = set_records(sdir)[:a.limit]
        pairs = [(t["rows"], np.asarray(Image.open(os.path.join(sdir, t["image"])).convert("L"))) for t in truth]
        entry = {"staves": len(truth), "density": density(pairs), "models": {}}
        for mname, mdir in models:
            rows_path = os.path.join(a.out, f"{mname}-{sname}.jsonl")
            limit = ["--limit", str(a.limit)] if a.limit else []
            proc = subprocess.run([tool, "--models", mdir, "--set", sdir, "--threads", str(a.threads),
                                   "--rows", rows_path, *limit], capture_output=True, text=True, check=True)
            summary = json.loads(proc.stdout.strip().splitlines()[-1])
            with open(rows_path) as f:
                read = [json.loads(line) for line in f]
            entry["models"][mname] = {**summary, **note_scores(truth, read)}
        result["sets"][sname] = entry
    for folder in a.train:
        result["train_density"][folder] = train_density(folder)
    with open(os.path.join(a.out, "compare.json"), "w") as f:
        json.dump(result, f, indent=1)
    names = [m for m, _ in models]
    print("| set | staves | onsets per 100 px (mean, p90) | " +
          " | ".join(f"{m} note F1 | {m} symbol error | {m} ms per staff" for m in names) + " |")
    print("|---|---|---|" + "---|---|---|" * len(names))
    for sname, entry in result["sets"].items():
        d = entry["density"]
        cells = []
        for m in names:
            r = entry["models"][m]
            cells += [f"{100 * r['note_f1']:.1f}%", f"{100 * r['symbol_error_rate']:.2f}%",
                      f"{r['median_ms_per_staff']:.0f}"]
        print(f"| {sname} | {entry['staves']} | {d['mean']}, {d['p90']} | " + " | ".join(cells) + " |")
    print("\n| set | " + " | ".join(f"{m} note recall by third of the staff" for m in names) + " |")
    print("|---|" + "---|" * len(names))
    for sname, entry in result["sets"].items():
        cells = [" / ".join(f"{100 * v:.1f}%" for v in entry["models"][m]["recall_by_third"]) for m in names]
        print(f"| {sname} | " + " | ".join(cells) + " |")
    pair_sets = [(s, e) for s, e in result["sets"].items() if "half_note_f1" in e["models"][names[0]]]
    if pair_sets:
        print("\n| set | " + " | ".join(f"{m} note F1 upper / lower / with positions" for m in names) + " |")
        print("|---|" + "---|" * len(names))
        for sname, entry in pair_sets:
            cells = []
            for m in names:
                r = entry["models"][m]
                h = r["half_note_f1"]
                cells.append(f"{100 * h['upper']:.1f}% / {100 * h['lower']:.1f}% / {100 * r['placed_note_f1']:.1f}%")
            print(f"| {sname} | " + " | ".join(cells) + " |")
    for folder, d in result["train_density"].items():
        print(f"training folder {folder}: onsets per 100 px mean {d['mean']}, p90 {d['p90']} ({d['staves']} staves)")


if __name__ == "__main__":
    main()
