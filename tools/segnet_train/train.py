"""Trains the segmentation net on the CPU within a wall-clock budget.

Usage: train.py --data DIR --heldout DIR --out RUN --minutes M [--init CKPT]
                [--threads T] [--size S] [--batch B] [--weights W0 .. W5]

Samples are cut from the prepared pages of --data (render.py), turned up to
3 degrees, scaled a little and degraded afresh each time they are drawn; the
page list is read again every few minutes, so render.py may still be adding
pages. Every 10 minutes, and at the end, RUN/segnet.pt is written (weights,
optimiser, step count) and the per-class intersection over union on fixed
held-out samples of --heldout is printed and appended to RUN/log.jsonl.
--init continues from a checkpoint's weights and optimiser.
"""
import argparse
import json
import math
import os
import random
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import classes  # noqa: E402
import data  # noqa: E402
import model  # noqa: E402

# Background is most pixels; the thin classes weigh more, and connectors
# most: they look like bar lines but for where they stand, and a net trained
# with them at 2 never marked one.
CLASS_WEIGHTS = [1.0, 2.0, 2.0, 2.0, 1.5, 10.0]
CHECKPOINT_SECONDS = 600
RESCAN_SECONDS = 180


class Pages:
    """Prepared pages in memory, read as render.py adds them."""

    def __init__(self, folder):
        self.folder, self.loaded, self.names = folder, {}, []
        self.rescan()

    def rescan(self):
        for rec in data.read_pages(self.folder):
            if rec["page"] not in self.loaded:
                self.loaded[rec["page"]] = data.load_page(self.folder, rec["page"])
                self.names.append(rec["page"])

    def pick(self, rng):
        return self.loaded[rng.choice(self.names)]


def heldout_set(folder, count, size, seed):
    """Fixed held-out samples: half clean, half degraded."""
    rng = random.Random(seed)
    pages = [data.load_page(folder, r["page"]) for r in data.read_pages(folder)]
    if not pages:
        raise SystemExit(f"no held-out pages in {folder}")
    xs, ys, kinds = [], [], []
    for i in range(count):
        g, l = pages[i % len(pages)]
        x, y = data.sample(rng, g, l, size, degraded=i % 2 == 1)
        xs.append(x)
        ys.append(y)
        kinds.append(i % 2)
    return np.stack(xs), np.stack(ys), np.array(kinds)


def iou(pred, truth):
    out = []
    for c in range(1, classes.NUM_CLASSES):
        p, t = pred == c, truth == c
        union = np.logical_or(p, t).sum()
        out.append(float(np.logical_and(p, t).sum() / union) if union else float("nan"))
    return out


def evaluate(net, held, batch=8):
    xs, ys, kinds = held
    net.eval()
    preds = []
    with torch.no_grad():
        for i in range(0, len(xs), batch):
            x = torch.from_numpy(xs[i:i + batch]).float()[:, None].expand(-1, 3, -1, -1)
            preds.append(net(x).argmax(1).numpy())
    net.train()
    pred = np.concatenate(preds)
    return {"clean": iou(pred[kinds == 0], ys[kinds == 0]), "degraded": iou(pred[kinds == 1], ys[kinds == 1])}


def save(path, net, opt, step, seen):
    tmp = path + ".tmp"
    torch.save({"widths": net.widths, "head": net.head_width, "model": net.state_dict(),
                "optimizer": opt.state_dict(), "step": step, "seen": seen}, tmp)
    os.replace(tmp, path)


def load(path):
    ck = torch.load(path, map_location="cpu")
    net = model.SegNet(ck["widths"], ck["head"])
    net.load_state_dict(ck["model"])
    return net, ck


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", required=True)
    ap.add_argument("--heldout", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, required=True)
    ap.add_argument("--init", help="checkpoint to continue from")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--size", type=int, default=192, help="side of a training sample (a multiple of 16)")
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--weights", type=float, nargs=6, default=CLASS_WEIGHTS, help="loss weight of each class")
    a = ap.parse_args()
    if a.size % 16:
        ap.error("--size must be a multiple of 16")
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    ckpt = os.path.join(a.out, "segnet.pt")
    if a.init:
        net, ck = load(a.init)
        step, seen = ck["step"], ck["seen"]
    else:
        net, ck, step, seen = model.SegNet(), None, 0, 0
    opt = torch.optim.AdamW(net.parameters(), lr=a.lr, weight_decay=1e-4)
    if ck is not None and "optimizer" in ck:
        opt.load_state_dict(ck["optimizer"])
    # channels-last runs the convolutions faster on the CPU
    net = net.to(memory_format=torch.channels_last)
    weights = torch.tensor(a.weights)
    pages = Pages(a.data)
    if not pages.names:
        raise SystemExit(f"no pages in {a.data}")
    held = heldout_set(a.heldout, 64, 320, 12345)
    log = open(os.path.join(a.out, "log.jsonl"), "a")
    start = last_ckpt = last_scan = time.time()
    budget = a.minutes * 60.0
    losses = []
    print(f"train: {len(pages.names)} pages, {sum(p.numel() for p in net.parameters())} weights", flush=True)
    while True:
        now = time.time()
        done = now - start >= budget
        if now - last_scan >= RESCAN_SECONDS:
            pages.rescan()
            last_scan = now
        if done or now - last_ckpt >= CHECKPOINT_SECONDS:
            save(ckpt, net, opt, step, seen)
            res = evaluate(net, held)
            rec = {"step": step, "seen": seen, "minutes": round((now - start) / 60, 1), "pages": len(pages.names),
                   "loss": float(np.mean(losses)) if losses else None, **res}
            log.write(json.dumps(rec) + "\n")
            log.flush()
            print("train: " + json.dumps(rec), flush=True)
            losses = []
            last_ckpt = time.time()
            if done:
                break
        # warm start, then a cosine fall over the budget
        frac = (time.time() - start) / budget
        lr = a.lr * min(1.0, (step + 1) / 200 if ck is None else 1.0) * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * min(frac, 1.0))))
        for g in opt.param_groups:
            g["lr"] = lr
        xs, ys = zip(*(data.sample(rng, *pages.pick(rng), a.size) for _ in range(a.batch)))
        x = torch.from_numpy(np.stack(xs)).float()[:, None].expand(-1, 3, -1, -1)
        x = x.contiguous(memory_format=torch.channels_last)
        y = torch.from_numpy(np.stack(ys).astype(np.int64))
        loss = torch.nn.functional.cross_entropy(net(x), y, weight=weights)
        opt.zero_grad()
        loss.backward()
        opt.step()
        losses.append(loss.item())
        step += 1
        seen += a.batch
        if step % 50 == 0:
            print(f"train: step {step} loss {np.mean(losses[-50:]):.4f} lr {lr:.2e} "
                  f"{(time.time() - start) / 60:.1f} min", flush=True)
    print(f"train: {step} steps, {seen} samples; checkpoint {ckpt}")


if __name__ == "__main__":
    main()
