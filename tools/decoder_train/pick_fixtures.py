"""Copies a few evaluation canvases that the committed decoder reads perfectly
into the test fixtures, preferring staves unlike each other.

Usage: pick_fixtures.py --set DIR --read FILE [--read FILE ...] --out DIR [--count N]

--set is an evaluation set (eval_set.py), --read the rows kyv-decoder-eval
wrote for it with --rows. With several --read files a staff must be read
perfectly in each: reads of the same files with the weights perturbed (the
int8 export, say) keep out staves whose read hangs on a narrow margin, which
another processor's arithmetic could tip.
"""
import argparse
import json
import os
import shutil


def kind(rows):
    clef = rows[0]["rhythm"]
    chords = any(r["rhythm"] == "chord" for r in rows)
    lifts = any(r["lift"] not in ("_", ".") for r in rows)
    return (clef, chords, lifts)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", required=True)
    ap.add_argument("--read", action="append", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=4)
    a = ap.parse_args()
    with open(os.path.join(a.set, "rows.jsonl")) as f:
        truth = [json.loads(line) for line in f]
    clean = [True] * len(truth)
    for path in a.read:
        with open(path) as f:
            for i, line in enumerate(f):
                clean[i] = clean[i] and json.loads(line)["errors"] == 0
    perfect = [t for t, ok in zip(truth, clean) if ok and len(t["rows"]) >= 12]
    perfect.sort(key=lambda t: -len(t["rows"]))
    chosen, kinds = [], set()
    for t in perfect:
        k = kind(t["rows"])
        if k not in kinds:
            chosen.append(t)
            kinds.add(k)
        if len(chosen) == a.count:
            break
    for t in perfect:
        if len(chosen) >= a.count:
            break
        if t not in chosen:
            chosen.append(t)
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, "rows.jsonl"), "w") as out:
        for i, t in enumerate(chosen):
            name = f"staff-{i + 1}.png"
            shutil.copy(os.path.join(a.set, t["image"]), os.path.join(a.out, name))
            out.write(json.dumps({"image": name, "rows": t["rows"]}) + "\n")
    print(f"pick_fixtures: {len(chosen)} staves in {a.out}")


if __name__ == "__main__":
    main()
