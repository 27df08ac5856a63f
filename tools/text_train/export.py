"""Writes trained text nets as the engine's model files.

Usage: export.py --det RUN/det.pt --rec RUN/rec.pt --out DIR

DIR/det.onnx: input "x" [N, 3, H, W] of the page normalised per channel
(ImageNet means and deviations, blue first), H and W multiples of 32; first
output "prob" [N, 1, H/2, W/2], the text map (0.2 where the net's odds are
even, or at the level --calibrate set).
DIR/rec.onnx: input "x" [N, 3, 48, W] of crop planes, (byte / 255 - 0.5) x 2;
first output "prob" [N, W/4, K], per step class probabilities, class 0 the
CTC blank and class K-1 the space. DIR/rec.txt: the charset sidecar, one class
label per line after the blank (the engine appends the space). Batch
normalisation is folded into the convolutions; weights stay float32.
"""
import argparse
import copy
import math
import os
import sys

import numpy as np
import torch
from torch.nn import functional as Fn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
import train  # noqa: E402

OPSET = 13


def fold(net):
    """A copy whose convolutions carry the batch normalisation after them."""
    net = copy.deepcopy(net).eval()

    def walk(seq):
        mods = list(seq.named_children())
        for i, (name, m) in enumerate(mods):
            nxt = mods[i + 1][1] if i + 1 < len(mods) else None
            if isinstance(m, (torch.nn.Conv2d, torch.nn.Conv1d)) and isinstance(nxt, (torch.nn.BatchNorm2d,
                                                                                      torch.nn.BatchNorm1d)):
                k = nxt.weight.detach() / torch.sqrt(nxt.running_var + nxt.eps)
                shape = (-1,) + (1,) * (m.weight.dim() - 1)
                m.weight.data = m.weight.detach() * k.reshape(shape)
                bias = m.bias.detach() if m.bias is not None else torch.zeros_like(nxt.running_mean)
                m.bias = torch.nn.Parameter(nxt.bias.detach() + (bias - nxt.running_mean) * k)
                setattr(seq, mods[i + 1][0], torch.nn.Identity())
            elif len(list(m.children())):
                walk(m)
    walk(net)
    return net


# The engine marks text where the map is above 0.2 and grows each region by
# 1.4 x area / perimeter, a growth that multiplies any error in the region's
# size. Training put the shrunk line boxes where the net's logit crosses 0,
# so the exported map is sigmoid(2 (logit - level)) / 4-odds: with level 0,
# 0.2 falls on that boundary, and the doubled slope keeps a line's inside
# well above the 0.4 that a kept box needs on average. --calibrate sets the
# level, and a shift of the map by whole pixels right and down, to the
# values that find the most lines of some training pages.
MAP_SLOPE = 2.0
MAP_ODDS = math.log(0.25)


class WithSigmoid(torch.nn.Module):
    def __init__(self, net, level=0.0, shift=0):
        super().__init__()
        self.net, self.level, self.shift = net, level, shift

    def forward(self, x):
        y = self.net(x)
        if self.shift:
            s = self.shift
            y = Fn.pad(y, (s, 0, s, 0), value=-20.0)[:, :, :-s, :-s]
        return torch.sigmoid((y - self.level) * MAP_SLOPE + MAP_ODDS)


class WithSoftmax(torch.nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.softmax(self.net(x), -1)


def load(path, task):
    ck = torch.load(path, map_location="cpu")
    if ck.get("task") != task:
        raise SystemExit(f"{path} is not a {task} checkpoint")
    if not train.charset_fits(task, ck):
        raise SystemExit(f"{path} has {ck['config']['classes']} classes, the charset ({charset.SCRIPT}) "
                         f"{charset.NUM_CLASSES}: set KYV_TEXT_SCRIPT as its training had it")
    return train.make_net(task, ck)


def export(module, example, path, dims):
    torch.onnx.export(module, example, path, input_names=["x"], output_names=["prob"], opset_version=OPSET,
                      dynamic_axes={"x": dims[0], "prob": dims[1]}, do_constant_folding=True)


def calibrate(net, folder, count):
    """(level, shift) that match the most true lines at an overlap of 0.5,
    with the engine's detector tuning, on the first pages of a folder."""
    import engine_input as E
    import measure
    net.eval()
    logits = []
    for grey, lines, _ in measure.load_pages(folder, count):
        x, mapping = E.det_prepare(measure.bgr(grey), 1)
        with torch.no_grad():
            logits.append((net(torch.from_numpy(x))[0, 0].numpy(), mapping, [ln["box"] for ln in lines]))
    best = None
    for shift in (0, 1, 2):
        for level in (0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0):
            hits = truth = found = 0
            for lg, mapping, boxes in logits:
                y = np.pad(lg, ((shift, 0), (shift, 0)), constant_values=-20.0)[:lg.shape[0], :lg.shape[1]]
                prob = 1 / (1 + np.exp(-((y - level) * MAP_SLOPE + MAP_ODDS)))
                got = E.det_boxes(prob, mapping, *measure.V6_DET[1:])
                h, n = measure.match(boxes, got)
                hits, truth, found = hits + len(h), truth + len(boxes), found + n
            f1 = 2 * hits / max(truth + found, 1)
            print(f"export: level {level} shift {shift}: recall {hits / max(truth, 1):.3f} "
                  f"precision {hits / max(found, 1):.3f}", flush=True)
            if best is None or f1 > best[0]:
                best = (f1, level, shift)
    print(f"export: map level {best[1]}, shift {best[2]}")
    return best[1], best[2]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--det")
    ap.add_argument("--rec")
    ap.add_argument("--out", required=True)
    ap.add_argument("--calibrate", help="det: engraved pages (engrave.py) to set the map's level and shift on")
    ap.add_argument("--calibrate-pages", type=int, default=8)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if a.det:
        level, shift = 0.0, 0
        if a.calibrate:
            level, shift = calibrate(load(a.det, "det"), a.calibrate, a.calibrate_pages)
        net = WithSigmoid(fold(load(a.det, "det")), level, shift)
        export(net, torch.zeros(1, 3, 128, 192), os.path.join(a.out, "det.onnx"),
               ({0: "n", 2: "h", 3: "w"}, {0: "n", 2: "mh", 3: "mw"}))
    if a.rec:
        net = WithSoftmax(fold(load(a.rec, "rec")))
        export(net, torch.zeros(1, 3, 48, 320), os.path.join(a.out, "rec.onnx"),
               ({0: "n", 3: "w"}, {0: "n", 1: "t"}))
        with open(os.path.join(a.out, "rec.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write(charset.sidecar_text())
    print(f"export: {a.out}")


if __name__ == "__main__":
    main()
