"""Writes trained text nets as the engine's model files.

Usage: export.py --det RUN/det.pt --rec RUN/rec.pt --out DIR

DIR/det.onnx: input "x" [N, 3, H, W] of the page normalised per channel
(ImageNet means and deviations, blue first), H and W multiples of 32; first
output "prob" [N, 1, H/2, W/2], the text map (0.2 where the net's odds are
even, see MAP_OFFSET).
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

import torch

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
# so the exported map is sigmoid(2 logit + ln 0.25): 0.2 falls on that
# boundary, and the doubled slope keeps a line's inside well above the 0.4
# that a kept box needs on average.
MAP_SLOPE = 2.0
MAP_OFFSET = math.log(0.25)


class WithSigmoid(torch.nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.sigmoid(self.net(x) * MAP_SLOPE + MAP_OFFSET)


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
    return train.make_net(task, ck)


def export(module, example, path, dims):
    torch.onnx.export(module, example, path, input_names=["x"], output_names=["prob"], opset_version=OPSET,
                      dynamic_axes={"x": dims[0], "prob": dims[1]}, do_constant_folding=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--det")
    ap.add_argument("--rec")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if a.det:
        net = WithSigmoid(fold(load(a.det, "det")))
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
