"""Trains the staff reader from rendered staves within a wall-clock budget.

Usage: train.py --data DIR [DIR ...] [--heldout DIR] --out DIR [--minutes M] [--resume]
                [--init CKPT] [--only PART[,PART]] [--ctc-weight W]

Each DIR holds "staves.jsonl" and "img/" as render.py writes them (one per
engraving, say); DIR@W draws its staves W times as often (W may be a
fraction). Every sample is cut and degraded afresh each time it is drawn,
or, with --stored P, a share P of the draws takes the undegraded canvas that
render.py kept of it, lightly spoilt (making a canvas is the costly part of
a step on a busy machine). A checkpoint is written to --out every nine minutes and at the end,
with "log.jsonl" of the losses; --resume goes on from it, with its optimiser
and its place in the learning-rate schedule.

A checkpoint made from the committed model files (from_onnx.py) carries
batch norms with folded statistics: they stay in evaluation mode throughout,
and so in every checkpoint of a chain started from it. Its CTC column
classifier starts afresh: train it alone first (`--only ctc`), or its first
gradients pull the encoder away from what the decoder reads.
"""
import argparse
import json
import math
import os
import random
import sys
import time

import numpy as np

# Waiting threads sleep rather than spin: on a shared machine spinning OpenMP
# threads slow every step several times over.
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
import torch  # noqa: E402
import torch.nn.functional as Fn
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import canvas  # noqa: E402
import model as reader_model  # noqa: E402
import vocab  # noqa: E402

FED = ("rhythm", "pitch", "lift", "articulation", "slur")
HEAD_WEIGHTS = {"rhythm": 1.0, "pitch": 1.0, "lift": 0.5, "position": 0.1,
                "articulation": 0.3, "slur": 0.3}
CTC_WEIGHT = 0.3
HEAD_WEIGHTS_ON = True   # off when only the CTC classifier trains
LOWER_WEIGHT = 1.0       # weight of the pitch and rhythm tokens of a pair's lower half
PARTS = ("encoder", "decoder", "ctc")
# Guided attention: early on, cross-attention far from the row's expected
# place (rows run left to right over the staff's width) is penalised, which
# teaches the decoder where to read long before it finds out alone.
GUIDE_WEIGHT = 2.0
GUIDE_SIGMA = 0.15
MAX_ROWS = 600


def load_records(path, missing_ok=False):
    """A folder's staves; with missing_ok, none from a folder a render has
    not begun yet (a chain may name the folders it will train on)."""
    if missing_ok and not os.path.exists(os.path.join(path, "staves.jsonl")):
        return []
    with open(os.path.join(path, "staves.jsonl")) as f:
        recs = [json.loads(line) for line in f]
    return [dict(r, root=path) for r in recs if len(r["rows"]) < MAX_ROWS]


def weighted_records(folders, rng):
    """The records of every DIR or DIR@W, each folder's drawn W times over:
    whole copies, then a random share for the fraction."""
    out = []
    for folder in folders:
        path, _, weight = folder.partition("@")
        recs = load_records(path, missing_ok=True)
        w = float(weight or 1)
        out.extend(recs * int(w))
        out.extend(rng.sample(recs, round((w - int(w)) * len(recs))))
    return out


SAVE_SECONDS = 540


def set_training(net, frozen_bn):
    """Training mode, the batch norms left in evaluation mode when frozen."""
    net.train()
    if frozen_bn:
        for m in net.modules():
            if isinstance(m, torch.nn.BatchNorm2d):
                m.eval()


def row_ids(rows):
    return np.array([vocab.encode_row(r) for r in rows], dtype=np.int64)


class Staves(torch.utils.data.Dataset):
    def __init__(self, records, augment, seed=0, stored=0.0):
        self.records, self.augment, self.seed, self.stored = records, augment, seed, stored
        self.ids = [row_ids(r["rows"]) for r in records]

    def __len__(self):
        return len(self.records)

    def __getitem__(self, i):
        r = self.records[i]
        if self.augment:
            rng = np.random.default_rng((self.seed, i, random.getrandbits(32)))
            if r.get("canvas") and rng.random() < self.stored:
                c = np.asarray(Image.open(os.path.join(r["root"], "canvas", r["canvas"])).convert("L"))
                c = canvas.spoil_canvas(c, rng)
            else:
                img = np.asarray(Image.open(os.path.join(r["root"], "img", r["image"])))
                strength = 0.0 if rng.random() < 0.25 else rng.uniform(0.2, 1.0)
                c = canvas.make_canvas(img, r["engine"], rng, strength, jitter=0.35)
        else:
            img = np.asarray(Image.open(os.path.join(r["root"], "img", r["image"])))
            c = canvas.make_canvas(img, r["engine"])
        filled = np.nonzero((c < 200).any(0))[0]
        width = (filled[-1] + 1) / canvas.COLS if len(filled) else 1.0
        return torch.from_numpy(canvas.normalise(c))[None], torch.from_numpy(self.ids[i]), width


FIELD_COL = {f: vocab.FIELDS.index(f) for f in vocab.FIELDS}


def collate(batch):
    images = torch.stack([b[0] for b in batch])
    widths = torch.tensor([b[2] for b in batch], dtype=torch.float32)
    n = max(len(b[1]) for b in batch) + 1
    prev = {f: torch.zeros(len(batch), n, dtype=torch.long) for f in FED}
    target = {f: torch.full((len(batch), n), -100, dtype=torch.long) for f in vocab.FIELDS}
    ctc_targets, ctc_lengths = [], []
    chord = vocab.index()["rhythm"]["chord"]
    for bi, (_, ids, _) in enumerate(batch):
        ids = ids.numpy()
        k = len(ids)
        prev["rhythm"][bi, 0] = vocab.BOS
        for f in FED:
            if k:
                prev[f][bi, 1:k + 1] = torch.from_numpy(ids[:, FIELD_COL[f]])
        for f in vocab.FIELDS:
            target[f][bi, :k] = torch.from_numpy(ids[:, FIELD_COL[f]])
        target["rhythm"][bi, k] = vocab.EOS
        rh = ids[:, FIELD_COL["rhythm"]]
        cols = [int(t) for j, t in enumerate(rh) if t != chord and (j == 0 or rh[j - 1] != chord)]
        ctc_targets.extend(cols)
        ctc_lengths.append(len(cols))
    return (images, prev, target, torch.tensor(ctc_targets, dtype=torch.long), torch.tensor(ctc_lengths),
            widths)


def guide_penalty(att, lengths, widths):
    """att: [B, 8, T, S] weights; lengths: rows + 1 per sample; widths: the
    share of the context the staff covers."""
    b, _, t, s = att.shape
    steps = torch.arange(t, dtype=torch.float32)[None, :, None]          # [1, T, 1]
    cols = (torch.arange(s, dtype=torch.float32) + 0.5)[None, None, :] / s
    expect = (steps + 0.5) / lengths[:, None, None] * widths[:, None, None]
    far = 1 - torch.exp(-((cols - expect) ** 2) / (2 * GUIDE_SIGMA ** 2))  # [B, T, S]
    valid = (steps < lengths[:, None, None]).float()
    return (att.float().mean(1) * far * valid).sum() / valid.sum()


def losses(net, images, prev, target, ctc_t, ctc_len, widths=None, guide=0.0):
    keep = [] if guide > 0 else None
    parts = {}
    if not HEAD_WEIGHTS_ON:
        # the CTC classifier alone: the fixed encoder's columns, no decoder
        with torch.no_grad():
            ctx = net.encoder(images)
        logits, ctc_logits = {}, net.ctc(ctx)
    else:
        logits, ctc_logits = net(images, prev, keep)
    # the lower half of a pair reads worst (its pitches most of all): its tokens may weigh more
    lower = None
    if LOWER_WEIGHT != 1.0:
        lower = (target["position"] == vocab.index()["position"]["lower"]).float()
        lower = 1.0 + (LOWER_WEIGHT - 1.0) * lower
    for f in logits:
        lg = logits[f].float()
        if lower is not None and f in ("pitch", "rhythm"):
            ce = Fn.cross_entropy(lg.reshape(-1, lg.shape[-1]), target[f].reshape(-1), ignore_index=-100,
                                  reduction="none")
            w = lower.reshape(-1) * (target[f].reshape(-1) != -100).float()
            parts[f] = (ce * w).sum() / w.sum().clamp(min=1.0)
        else:
            parts[f] = Fn.cross_entropy(lg.reshape(-1, lg.shape[-1]), target[f].reshape(-1), ignore_index=-100)
    lp = ctc_logits.float().log_softmax(-1).transpose(0, 1)       # [S, B, V]
    in_len = torch.full((images.shape[0],), lp.shape[0], dtype=torch.long)
    parts["ctc"] = Fn.ctc_loss(lp, ctc_t, in_len, ctc_len, blank=vocab.PAD, zero_infinity=True)
    total = sum(HEAD_WEIGHTS[f] * parts[f] for f in HEAD_WEIGHTS) if HEAD_WEIGHTS_ON else 0.0
    total = total + CTC_WEIGHT * parts["ctc"]
    if keep:
        lengths = (target["rhythm"] != -100).sum(1).float()
        parts["guide"] = sum(guide_penalty(a, lengths, widths) for a in keep[:2]) / 2
        total = total + guide * parts["guide"]
    return total, {k: float(v) for k, v in parts.items()}


@torch.no_grad()
def greedy(net, image, max_steps=MAX_ROWS):
    """Greedy decode of one canvas (no caches: the prefix is run again each step)."""
    ctx = net.encoder(image[None])
    prev = {f: torch.zeros(1, 1, dtype=torch.long) for f in FED}
    prev["rhythm"][0, 0] = vocab.BOS
    rows = []
    for _ in range(max_steps):
        out = net.decoder(prev, ctx)
        pick = {f: int(out[f][0, -1].argmax()) for f in out}
        if pick["rhythm"] == vocab.EOS:
            break
        rows.append([pick[f] for f in vocab.FIELDS])
        for f in FED:
            prev[f] = torch.cat([prev[f], torch.tensor([[pick[f]]])], 1)
    return rows


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i]
        for j, y in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
        prev = cur
    return prev[-1]


FIVE = [vocab.FIELDS.index(f) for f in ("rhythm", "pitch", "lift", "articulation", "position")]


def symbol_error_rate(net, data, count, frozen_bn=False):
    net.eval()
    errors, total, perfect = 0, 0, 0
    for i in range(min(count, len(data))):
        img, ids, _ = data[i]
        got = [tuple(r[c] for c in FIVE) for r in greedy(net, img)]
        want = [tuple(int(r[c]) for c in FIVE) for r in ids]
        e = edit_distance(got, want)
        errors += e
        total += len(want)
        perfect += e == 0
    set_training(net, frozen_bn)
    n = min(count, len(data))
    return errors / max(total, 1), perfect / max(n, 1)


def main():
    global CTC_WEIGHT, HEAD_WEIGHTS_ON, LOWER_WEIGHT
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", required=True, nargs="+")
    ap.add_argument("--heldout")
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=120)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--lr", type=float, default=4e-4)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--workers", type=int, default=3)
    ap.add_argument("--check-count", type=int, default=8,
                    help="held-out staves read at each checkpoint (a greedy read without caches is slow)")
    ap.add_argument("--only", default="",
                    help="train only these parts of the reader, of " + ", ".join(PARTS) + "; the rest stay fixed")
    ap.add_argument("--ctc-weight", type=float, default=CTC_WEIGHT, help="weight of the CTC loss")
    ap.add_argument("--lower-weight", type=float, default=LOWER_WEIGHT,
                    help="weight of the pitch and rhythm tokens of a pair's lower half against the others")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--weights", default="",
                    help="head loss weights to change, as field=weight[,field=weight]")
    ap.add_argument("--init", help="start from the weights of this checkpoint (a fresh optimiser and clock)")
    ap.add_argument("--bf16", action="store_true", help="autocast to bfloat16")
    ap.add_argument("--stored", type=float, default=0.0,
                    help="share of draws that take the kept undegraded canvas, lightly spoilt")
    ap.add_argument("--eval-count", type=int, default=100)
    ap.add_argument("--guide-steps", type=int, default=2500,
                    help="steps over which the guided-attention weight falls to 0 (0: off)")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    CTC_WEIGHT = a.ctc_weight
    LOWER_WEIGHT = a.lower_weight
    only = [p for p in a.only.split(",") if p]
    for p in only:
        if p not in PARTS:
            ap.error(f"--only: no part {p}")
    for item in filter(None, a.weights.split(",")):
        field, weight = item.split("=")
        if field not in HEAD_WEIGHTS:
            ap.error(f"--weights: no head {field}")
        HEAD_WEIGHTS[field] = float(weight)
    os.makedirs(a.out, exist_ok=True)
    recs = weighted_records(a.data, random.Random(0))
    held = Staves(load_records(a.heldout), augment=False) if a.heldout else None
    net = reader_model.Reader(vocab.sizes())
    if only:
        for name in PARTS:
            getattr(net, name).requires_grad_(name in only)
        # the heads' losses reach no trained weight when only the CTC classifier trains
        HEAD_WEIGHTS_ON = only != ["ctc"]
    opt = torch.optim.AdamW([p for p in net.parameters() if p.requires_grad], lr=a.lr, weight_decay=0.01)
    step, spent = 0, 0.0
    ckpt = os.path.join(a.out, "reader.pt")
    frozen_bn = False
    if a.init:
        state = torch.load(a.init)
        net.load_state_dict(state["model"])
        frozen_bn = bool(state.get("frozen_bn"))
    if a.resume and os.path.exists(ckpt):
        state = torch.load(ckpt)
        net.load_state_dict(state["model"])
        opt.load_state_dict(state["opt"])
        step, spent = state["step"], state["seconds"]
        frozen_bn = bool(state.get("frozen_bn"))
    print(f"train: {len(recs)} staves, {sum(len(r['rows']) for r in recs)} rows, "
          f"{reader_model.parameter_count(net) / 1e6:.1f} M parameters", flush=True)
    budget = a.minutes * 60
    start = time.time() - spent
    last_save = time.time()
    log = open(os.path.join(a.out, "log.jsonl"), "a")
    set_training(net, frozen_bn)
    done = False
    epoch = 0
    while not done:
        # the folder may still be growing while a render runs beside training
        recs = weighted_records(a.data, random.Random(epoch))
        train = Staves(recs, augment=True, seed=epoch, stored=a.stored)
        loader = torch.utils.data.DataLoader(train, batch_size=a.batch, shuffle=True, num_workers=a.workers,
                                             collate_fn=collate, drop_last=True)
        print(f"train: epoch {epoch} over {len(recs)} staves", flush=True)
        epoch += 1
        for images, prev, target, ctc_t, ctc_len, widths in loader:
            elapsed = time.time() - start
            frac = min(1.0, elapsed / budget)
            lr = a.lr * min(1.0, (step + 1) / max(1, a.warmup)) * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))
            for g in opt.param_groups:
                g["lr"] = lr
            with torch.autocast("cpu", dtype=torch.bfloat16, enabled=a.bf16):
                guide = GUIDE_WEIGHT * max(0.0, 1 - step / a.guide_steps) if a.guide_steps else 0.0
                total, parts = losses(net, images, prev, target, ctc_t, ctc_len, widths, guide)
            opt.zero_grad(set_to_none=True)
            total.backward()
            torch.nn.utils.clip_grad_norm_([p for p in net.parameters() if p.requires_grad], 1.0)
            opt.step()
            step += 1
            if step % 20 == 0:
                rec = {"step": step, "seconds": round(elapsed), "lr": lr, "loss": float(total), **parts}
                log.write(json.dumps(rec) + "\n")
                log.flush()
                print(json.dumps(rec), flush=True)
            if time.time() - last_save > SAVE_SECONDS or elapsed > budget:
                torch.save({"model": net.state_dict(), "opt": opt.state_dict(), "step": step,
                            "seconds": time.time() - start, "frozen_bn": frozen_bn}, ckpt + ".tmp")
                os.replace(ckpt + ".tmp", ckpt)
                last_save = time.time()
                if held is not None and elapsed <= budget:
                    ser, perfect = symbol_error_rate(net, held, a.check_count, frozen_bn)
                    print(json.dumps({"step": step, "heldout_ser": ser, "heldout_perfect": perfect}), flush=True)
                    log.write(json.dumps({"step": step, "heldout_ser": ser, "heldout_perfect": perfect}) + "\n")
            if elapsed > budget:
                done = True
                break
    if held is not None:
        ser, perfect = symbol_error_rate(net, held, a.eval_count, frozen_bn)
        result = {"step": step, "heldout_ser": ser, "heldout_perfect": perfect, "final": True}
        log.write(json.dumps(result) + "\n")
        print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
