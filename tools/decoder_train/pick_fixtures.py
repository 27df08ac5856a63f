"""Copies a few evaluation canvases that the committed decoder reads perfectly
into the test fixtures, preferring staves unlike each other.

Usage: pick_fixtures.py --set DIR --read FILE [--read FILE ...] [--count N]
                        [--set DIR --read FILE ... --count N ...] --out DIR

--set is an evaluation set (eval_set.py), --read the rows kyv-decoder-eval
wrote for it with --rows, --count how many of its staves to take (default
4). With several sets, each --read and --count belongs to the --set before
it, and the fixtures are numbered on from set to set. With several --read
files a staff must be read perfectly in each: reads of the same files with
the weights perturbed (the int8 export, say) keep out staves whose read hangs
on a narrow margin, which another processor's arithmetic could tip.
"""
import argparse
import json
import os
import shutil
import sys


def kind(rows):
    clefs = tuple(r["rhythm"] for r in rows if r["rhythm"].startswith("clef_"))[:2]
    chords = any(r["rhythm"] == "chord" for r in rows)
    lifts = any(r["lift"] not in ("_", ".") for r in rows)
    return (clefs, chords, lifts)


def pick(truth, clean, count):
    perfect = [t for t, ok in zip(truth, clean) if ok and len(t["rows"]) >= 12]
    perfect.sort(key=lambda t: -len(t["rows"]))
    chosen, kinds = [], set()
    for t in perfect:
        k = kind(t["rows"])
        if k not in kinds:
            chosen.append(t)
            kinds.add(k)
        if len(chosen) == count:
            break
    for t in perfect:
        if len(chosen) >= count:
            break
        if t not in chosen:
            chosen.append(t)
    return chosen


def groups(argv):
    """[(set, [reads], count)] in the order the arguments give them."""
    out = []
    it = iter(argv)
    for arg in it:
        if arg == "--set":
            out.append([next(it), [], 4])
        elif arg in ("--read", "--count"):
            if not out:
                sys.exit(f"pick_fixtures: {arg} before any --set")
            value = next(it)
            if arg == "--read":
                out[-1][1].append(value)
            else:
                out[-1][2] = int(value)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", action="append", required=True)
    ap.add_argument("--read", action="append", required=True)
    ap.add_argument("--count", action="append", type=int)
    ap.add_argument("--out", required=True)
    ap.parse_args()
    argv = sys.argv[1:]
    out_dir = argv[argv.index("--out") + 1]
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    with open(os.path.join(out_dir, "rows.jsonl"), "w") as out:
        for set_dir, reads, count in groups(argv):
            if not reads:
                sys.exit(f"pick_fixtures: no --read for the set {set_dir}")
            with open(os.path.join(set_dir, "rows.jsonl")) as f:
                truth = [json.loads(line) for line in f]
            clean = [True] * len(truth)
            for path in reads:
                with open(path) as f:
                    for i, line in enumerate(f):
                        clean[i] = clean[i] and json.loads(line)["errors"] == 0
            for t in pick(truth, clean, count):
                written += 1
                name = f"staff-{written}.png"
                shutil.copy(os.path.join(set_dir, t["image"]), os.path.join(out_dir, name))
                out.write(json.dumps({"image": name, "rows": t["rows"]}) + "\n")
    print(f"pick_fixtures: {written} staves in {out_dir}")


if __name__ == "__main__":
    main()
