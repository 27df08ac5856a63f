"""Trains the text detector or the text recogniser on the CPU within a
wall-clock budget, in runs that chain through checkpoints.

Usage: train.py det|rec --data DIR --heldout DIR --out RUN --minutes M
                [--init CKPT | --resume] [--threads T] [--batch B] [--lr LR] [--workers W]

det: windows of --size pixels cut from the engraved pages of --data
(engrave.py), mostly over text, turned and scaled a little and degraded three
times in four; the target is each line's box shrunk so that the engine's
unclip gives it back. Loss: balanced cross-entropy (all text pixels, three
times as many of the hardest others) and dice.
rec: crops of the engraved lines (runs of a verse row's words most of the
time) and of lines drawn in the fonts (`--page-share` sets the mix), degraded
three times in four and prepared as the engine prepares a crop; a third of
the batches are padded as the engine pads (grey to at least 320 columns).
Loss: CTC, class 0 the blank.

Every 5 minutes and at the end RUN/<task>.pt is written (weights, optimiser,
step and the run's clock) and the held-out figures are printed and appended
to RUN/log.jsonl: for det the loss and the pixel F1 of the map at 0.2 on fixed
windows of --heldout; for rec the character accuracy of greedy reads of fixed
crops (engraved lines clean and degraded, and drawn lines). --resume goes on
with the run in RUN where it stopped (its learning-rate schedule too); --init
starts a new run from another checkpoint's weights. The page list is read
again every 3 minutes, so engrave.py may run beside it. Waiting threads sleep
(OMP_WAIT_POLICY=PASSIVE unless set), as in the staff decoder's training.
"""
import os

os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import argparse  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import multiprocessing  # noqa: E402
import random  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch.nn import functional as Fn  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
import data  # noqa: E402
import textnet  # noqa: E402

CHECKPOINT_SECONDS = 300
RESCAN_SECONDS = 180


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def char_accuracy(pairs):
    """1 - edits / truth characters over (truth, read) pairs, in per cent."""
    edits = sum(edit_distance(t, r) for t, r in pairs)
    total = sum(len(t) for t, _ in pairs)
    return 100.0 * (1.0 - edits / max(total, 1))


# ------------------------------------------------------------------ detector

def det_loss(logits, target):
    t = target[:, None]
    bce = Fn.binary_cross_entropy_with_logits(logits, t, reduction="none").flatten()
    pos = t.flatten() > 0.5
    npos = int(pos.sum())
    neg_loss = bce[~pos]
    k = min(neg_loss.numel(), max(3 * npos, 256))
    hard = torch.topk(neg_loss, k).values if k else neg_loss[:0]
    balanced = (bce[pos].sum() + hard.sum()) / max(npos + k, 1)
    p = torch.sigmoid(logits)
    dice = 1 - (2 * (p * t).sum() + 1) / (p.sum() + t.sum() + 1)
    return balanced + dice


def det_heldout(folder, count, size, seed):
    rng = random.Random(seed)
    pages = data.Pages(folder)
    if not pages.names:
        raise SystemExit(f"no held-out pages in {folder}")
    xs, ys = [], []
    for i in range(count):
        g, ls = pages.loaded[pages.names[i % len(pages.names)]]
        x, y = data.det_window(rng, g, ls, size, degraded=i % 2 == 1)
        xs.append(x)
        ys.append(y)
    return np.stack(xs), np.stack(ys)


def det_evaluate(net, held):
    xs, ys = held
    net.eval()
    losses, tp, fp, fn = [], 0, 0, 0
    with torch.no_grad():
        for i in range(0, len(xs), 8):
            x = torch.from_numpy(data.det_input(xs[i:i + 8]))
            y = torch.from_numpy(ys[i:i + 8])
            logits = net(x)
            losses.append(float(det_loss(logits, y)))
            p = torch.sigmoid(logits)[:, 0] > 0.2
            t = y > 0.5
            tp += int((p & t).sum())
            fp += int((p & ~t).sum())
            fn += int((~p & t).sum())
    net.train()
    return {"loss": float(np.mean(losses)), "pixel_f1": 2 * tp / max(2 * tp + fp + fn, 1)}


def det_step(net, rng, pages, a):
    xs, ys = zip(*(data.det_window(rng, *pages.pick(rng), a.size, degraded=rng.random() < 0.75)
                   for _ in range(a.batch)))
    x = torch.from_numpy(data.det_input(np.stack(xs)))
    y = torch.from_numpy(np.stack(ys))
    return det_loss(net(x), y)


# ---------------------------------------------------------------- recogniser

def rec_heldout(folder, count, seed):
    """Fixed crops: engraved lines clean, the same degraded, and drawn lines."""
    rng = random.Random(seed)
    pages = data.Pages(folder)
    sets = {"page_clean": [], "page_degraded": [], "drawn": []}
    for i in range(count):
        if pages.names:
            g, ls = pages.loaded[pages.names[i % len(pages.names)]]
            crop, text = data.page_crop(rng, g, rng.choice(ls))
            sets["page_clean"].append((crop, text))
            sets["page_degraded"].append((data.degrade(rng, crop, rng.uniform(0.3, 1.0)), text))
        sets["drawn"].append(data.drawn_crop(rng))
    return sets


def rec_read(net, crops):
    """Greedy reads of crops, each prepared and padded as the engine does."""
    out = []
    net.eval()
    with torch.no_grad():
        for crop in crops:
            x, _ = data.rec_batch([(crop, "")], pad_to_engine=True)
            idx = net(torch.from_numpy(x)).argmax(-1)[0].tolist()
            out.append(charset.decode(idx))
    net.train()
    return out


def rec_evaluate(net, held):
    res = {}
    for name, pairs in held.items():
        if pairs:
            reads = rec_read(net, [c for c, _ in pairs])
            res[name] = round(char_accuracy([(charset.normalise(t), charset.normalise(r))
                                             for (_, t), r in zip(pairs, reads)]), 2)
    return res


# The pages the feeder's worker processes draw from (inherited when they fork).
FEED_PAGES = []


def feed_samples(args):
    seed, count, share = args
    rng = random.Random(seed)
    return [data.rec_sample(rng, FEED_PAGES[0], share) for _ in range(count)]


class RecFeeder:
    """Batches of similar width: four batches' samples drawn at once, sorted
    by width and cut in four. With --workers the samples are drawn and
    degraded in that many processes ahead of the training step, which then
    no longer waits on them."""

    def __init__(self, rng, pages, a):
        self.rng, self.pages, self.a, self.queue = rng, pages, a, []
        self.pool, self.pending, self.count = None, [], 0
        self.refresh()

    def refresh(self):
        """(Re)starts the workers when the page list has grown."""
        if self.a.workers <= 0 or (self.pool is not None and self.count == len(self.pages.names)):
            return
        if self.pool is not None:
            self.pool.terminate()
        FEED_PAGES[:] = [self.pages]
        self.pool = multiprocessing.get_context("fork").Pool(self.a.workers)
        self.pending, self.count = [], len(self.pages.names)

    def draw(self, count):
        if self.pool is None:
            return [data.rec_sample(self.rng, self.pages, self.a.page_share) for _ in range(count)]
        while len(self.pending) < 2 * self.a.workers:
            job = (self.rng.getrandbits(62), count, self.a.page_share)
            self.pending.append(self.pool.apply_async(feed_samples, (job,)))
        return self.pending.pop(0).get()

    def next(self):
        if not self.queue:
            n = self.a.batch
            samples = self.draw(4 * n)
            samples = [(c, charset.normalise(t)) for c, t in samples if c.shape[0] >= 4 and c.shape[1] >= 4]
            samples.sort(key=lambda s: s[0].shape[1] / s[0].shape[0])
            self.queue = [samples[i:i + n] for i in range(0, len(samples), n)]
            self.rng.shuffle(self.queue)
        return self.queue.pop()


def rec_step(net, feeder, rng):
    batch = feeder.next()
    x, targets = data.rec_batch(batch, pad_to_engine=rng.random() < 1 / 3)
    logits = net(torch.from_numpy(x))                      # [N, T, K]
    logp = logits.log_softmax(-1).transpose(0, 1)          # [T, N, K]
    T, n = logp.shape[0], logp.shape[1]
    flat = torch.tensor([i for t in targets for i in t], dtype=torch.long)
    lengths = torch.tensor([len(t) for t in targets], dtype=torch.long)
    return Fn.ctc_loss(logp, flat, torch.full((n,), T, dtype=torch.long), lengths, blank=charset.BLANK,
                       zero_infinity=True)


# ---------------------------------------------------------------- the run

def make_net(task, ck=None, new_head=False):
    """The net of a checkpoint, or a fresh one. With new_head a recogniser
    keeps the checkpoint's body and gets a fresh output layer for the
    charset's classes (a recogniser of another script starts so)."""
    if task == "det":
        net = textnet.DetNet(**(ck["config"] if ck else {}))
    else:
        config = dict(ck["config"]) if ck else {}
        if new_head:
            config["classes"] = charset.NUM_CLASSES
        net = textnet.RecNet(**config)
    if ck and new_head:
        body = {k: v for k, v in ck["model"].items() if not k.startswith("out.")}
        net.load_state_dict(body, strict=False)
    elif ck:
        net.load_state_dict(ck["model"])
    return net


def charset_fits(task, ck):
    return task == "det" or ck["config"].get("classes", charset.NUM_CLASSES) == charset.NUM_CLASSES


def config_of(task, net):
    return textnet.det_config(net) if task == "det" else textnet.rec_config(net)


def save(path, task, net, opt, state):
    tmp = path + ".tmp"
    torch.save({"task": task, "config": config_of(task, net), "model": net.state_dict(),
                "optimizer": opt.state_dict(), **state}, tmp)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("task", choices=["det", "rec"])
    ap.add_argument("--data", required=True)
    ap.add_argument("--heldout", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, required=True, help="the run's budget (with --resume: in all)")
    ap.add_argument("--init", help="checkpoint whose weights a new run starts from")
    ap.add_argument("--resume", action="store_true", help="go on with the run in --out")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--batch", type=int)
    ap.add_argument("--size", type=int, default=384, help="det: side of a training window (a multiple of 32)")
    ap.add_argument("--lr", type=float)
    ap.add_argument("--warmup", type=int, default=200)
    ap.add_argument("--page-share", type=float, default=0.5, help="rec: share of engraved lines")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--workers", type=int, default=0, help="rec: processes that draw the samples")
    a = ap.parse_args()
    a.batch = a.batch or (6 if a.task == "det" else 32)
    a.lr = a.lr or 2e-3
    if a.size % 32:
        ap.error("--size must be a multiple of 32")
    torch.set_num_threads(a.threads)
    os.makedirs(a.out, exist_ok=True)
    ckpt = os.path.join(a.out, a.task + ".pt")
    ck = None
    if a.resume:
        if not os.path.exists(ckpt):
            raise SystemExit(f"nothing to resume: {ckpt} is missing")
        ck = torch.load(ckpt, map_location="cpu")
        state = {k: ck[k] for k in ("step", "seen", "run_seconds", "budget_seconds", "fresh")}
    elif a.init:
        ck = torch.load(a.init, map_location="cpu")
        if ck.get("task") != a.task:
            raise SystemExit(f"{a.init} is a {ck.get('task')} checkpoint, not {a.task}")
        state = {"step": ck["step"], "seen": ck["seen"], "run_seconds": 0.0, "budget_seconds": a.minutes * 60.0,
                 "fresh": False}
    else:
        state = {"step": 0, "seen": 0, "run_seconds": 0.0, "budget_seconds": a.minutes * 60.0, "fresh": True}
    new_head = ck is not None and not charset_fits(a.task, ck)
    if new_head and a.resume:
        raise SystemExit(f"{ckpt} has {ck['config']['classes']} classes, the charset "
                         f"({charset.SCRIPT}) {charset.NUM_CLASSES}: set KYV_TEXT_SCRIPT as the run had it")
    if new_head:
        print(f"train rec: the body of {a.init}, a new output layer for the {charset.SCRIPT} charset", flush=True)
    net = make_net(a.task, ck, new_head)
    opt = torch.optim.AdamW(net.parameters(), lr=a.lr, weight_decay=1e-4)
    if ck is not None and "optimizer" in ck and not new_head:
        opt.load_state_dict(ck["optimizer"])
    seed = a.seed + state["step"]  # a resumed run draws fresh samples
    torch.manual_seed(seed)
    rng = random.Random(seed)
    pages = data.Pages(a.data)
    if a.task == "det" and not pages.names:
        raise SystemExit(f"no pages in {a.data}")
    if a.task == "det":
        held = det_heldout(a.heldout, 48, 512, 12345)
        evaluate = lambda: det_evaluate(net, held)  # noqa: E731
        step_loss = lambda: det_step(net, rng, pages, a)  # noqa: E731
    else:
        held = rec_heldout(a.heldout, 300, 12345)
        feeder = RecFeeder(rng, pages, a)
        evaluate = lambda: rec_evaluate(net, held)  # noqa: E731
        step_loss = lambda: rec_step(net, feeder, rng)  # noqa: E731
    log = open(os.path.join(a.out, "log.jsonl"), "a")
    start = last_ckpt = last_scan = time.time()
    run0 = state["run_seconds"]
    budget = state["budget_seconds"]
    losses = []
    print(f"train {a.task}: {len(pages.names)} pages, {sum(p.numel() for p in net.parameters())} weights, "
          f"step {state['step']}, {run0 / 60:.1f} of {budget / 60:.1f} min done", flush=True)
    first_step = state["step"]
    while True:
        now = time.time()
        state["run_seconds"] = run0 + now - start
        done = state["run_seconds"] >= budget
        if now - last_scan >= RESCAN_SECONDS:
            pages.rescan()
            if a.task == "rec":
                feeder.refresh()
            last_scan = now
        if done or now - last_ckpt >= CHECKPOINT_SECONDS:
            save(ckpt, a.task, net, opt, state)
            rec = {"step": state["step"], "seen": state["seen"], "minutes": round(state["run_seconds"] / 60, 1),
                   "pages": len(pages.names), "loss": float(np.mean(losses)) if losses else None, **evaluate()}
            log.write(json.dumps(rec) + "\n")
            log.flush()
            print(f"train {a.task}: " + json.dumps(rec), flush=True)
            losses = []
            last_ckpt = time.time()
            if done:
                break
        frac = min(state["run_seconds"] / budget, 1.0)
        warm = min(1.0, (state["step"] - first_step + 1) / a.warmup) if state["fresh"] or a.init else 1.0
        lr = a.lr * warm * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))
        for g in opt.param_groups:
            g["lr"] = lr
        loss = step_loss()
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5.0)
        opt.step()
        losses.append(loss.item())
        state["step"] += 1
        state["seen"] += a.batch
        if state["step"] % 50 == 0:
            print(f"train {a.task}: step {state['step']} loss {np.mean(losses[-50:]):.4f} lr {lr:.2e} "
                  f"{state['run_seconds'] / 60:.1f} min", flush=True)
    print(f"train {a.task}: {state['step']} steps, {state['seen']} samples; checkpoint {ckpt}")


if __name__ == "__main__":
    main()
