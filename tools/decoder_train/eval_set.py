"""Writes an evaluation set of decoder canvases for kyv-decoder-eval.

Usage: eval_set.py --data DIR --out DIR [--count N] [--strength S] [--seed K] [--only fused|single]

Takes the first N staves of a rendered folder (render.py), makes each one's
canvas as the engine would (degraded with strength S, 0 for clean renders)
and writes "canvases/NNNNN.png" and "rows.jsonl" under --out. --only keeps
the braced pairs read as one ten-line staff, or the staves read alone.
"""
import argparse
import json
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import canvas  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=600)
    ap.add_argument("--strength", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--only", choices=("fused", "single"))
    a = ap.parse_args()
    os.makedirs(os.path.join(a.out, "canvases"), exist_ok=True)
    with open(os.path.join(a.data, "staves.jsonl")) as f:
        records = [json.loads(line) for line in f]
    if a.only:
        records = [r for r in records if bool(r.get("fused")) == (a.only == "fused")]
    records = records[:a.count]
    rng = np.random.default_rng(a.seed)
    with open(os.path.join(a.out, "rows.jsonl"), "w") as out:
        for i, r in enumerate(records):
            img = np.asarray(Image.open(os.path.join(a.data, "img", r["image"])))
            if a.strength > 0:
                c = canvas.make_canvas(img, r["engine"], rng, a.strength, jitter=0.2)
            else:
                c = canvas.make_canvas(img, r["engine"])
            name = f"canvases/{i:05d}.png"
            Image.fromarray(c).save(os.path.join(a.out, name))
            out.write(json.dumps({"image": name, "source": r["image"], "rows": r["rows"]}) + "\n")
    print(f"eval_set: {len(records)} canvases in {a.out}")


if __name__ == "__main__":
    main()
