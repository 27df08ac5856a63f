"""Mixes the weights of two checkpoints of one chain.

Usage: average.py --from A.pt --to B.pt --share S --out RUN

Writes RUN/reader.pt whose every weight is (1 - S) of A's plus S of B's.
A run fine-tuned from another (B from A) keeps most of what it learnt at a
share below 1, and gives back part of what it lost on the staves its data
drew less often. Counters and other integer tensors are taken from B.
"""
import argparse
import os

import torch


def mix(a, b, share):
    if a.keys() != b.keys():
        raise SystemExit("average: the two checkpoints hold different weights")
    out = {}
    for k, vb in b.items():
        va = a[k]
        if va.shape != vb.shape:
            raise SystemExit(f"average: weight {k} has shape {tuple(va.shape)} and {tuple(vb.shape)}")
        out[k] = (va.float() * (1 - share) + vb.float() * share).to(vb.dtype) if vb.is_floating_point() else vb
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--from", dest="a", required=True)
    ap.add_argument("--to", dest="b", required=True)
    ap.add_argument("--share", type=float, required=True, help="share of --to's weights, 0 to 1")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if not 0.0 <= args.share <= 1.0:
        ap.error("--share must lie between 0 and 1")
    a, b = torch.load(args.a), torch.load(args.b)
    if bool(a.get("frozen_bn")) != bool(b.get("frozen_bn")):
        raise SystemExit("average: one checkpoint keeps its batch norms fixed and the other does not")
    os.makedirs(args.out, exist_ok=True)
    torch.save({"model": mix(a["model"], b["model"], args.share), "frozen_bn": b.get("frozen_bn"),
                "step": b.get("step", 0), "seconds": b.get("seconds", 0.0)},
               os.path.join(args.out, "reader.pt"))


if __name__ == "__main__":
    main()
