"""A recogniser checkpoint made from an exported recogniser, so that a chain
for another script can start from a committed model's body (`train.py rec
--init`) when the run that trained it kept no checkpoint.

Usage: from_onnx.py --onnx models/text/rec.onnx --out RUN/rec.pt

export.py folds each batch normalisation into the convolution before it, so
the scale and the mean that the normalisation had are lost. They are set
anew from the statistics of the folded convolution's output on some drawn
lines: the normalisation then passes those outputs on unchanged when the net
reads (the same net as the file), and in training, where it uses the batch's
own statistics, it starts close to that.
"""
import argparse
import os
import random
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import charset  # noqa: E402
import data  # noqa: E402
import textnet  # noqa: E402

CALIBRATION_LINES = 64


def folded_weights(path):
    import onnx
    from onnx import numpy_helper
    model = onnx.load(path)
    # the exported graph wraps the net as "net"
    return {i.name[len("net."):]: torch.from_numpy(numpy_helper.to_array(i).copy())
            for i in model.graph.initializer if i.name.startswith("net.")}


def conv_norm_pairs(net):
    """(name of a convolution, its batch normalisation) in the net's order."""
    pairs = []
    for seq_name in ("body", "seq"):
        mods = list(getattr(net, seq_name).named_modules())
        for i, (name, m) in enumerate(mods):
            if isinstance(m, (torch.nn.Conv2d, torch.nn.Conv1d)):
                nxt = mods[i + 1][1] if i + 1 < len(mods) else None
                if isinstance(nxt, (torch.nn.BatchNorm2d, torch.nn.BatchNorm1d)):
                    pairs.append((f"{seq_name}.{name}", m, nxt))
    return pairs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--onnx", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    weights = folded_weights(a.onnx)
    if "out.weight" not in weights:
        raise SystemExit(f"{a.onnx} is not a recogniser that export.py wrote")
    classes = weights["out.weight"].shape[0]
    net = textnet.RecNet(classes=classes).eval()
    pairs = conv_norm_pairs(net)
    with torch.no_grad():
        for name, conv, norm in pairs:
            w, b = weights.get(name + ".weight"), weights.get(name + ".bias")
            if w is None or b is None or w.shape != conv.weight.shape:
                raise SystemExit(f"{a.onnx}: {name} does not fit the recogniser's layout")
            conv.weight.copy_(w)
            # exact as read: (y - 0) / 1 * 1 + b
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0 - norm.eps)
            norm.weight.fill_(1.0)
            norm.bias.copy_(b)
        net.out.weight.copy_(weights["out.weight"])
        net.out.bias.copy_(weights["out.bias"])

        # the statistics of each convolution's output on drawn lines
        rng = random.Random(a.seed)
        crops = [data.drawn_crop(rng) for _ in range(CALIBRATION_LINES)]
        x, _ = data.rec_batch(crops, pad_to_engine=False)
        stats = {}
        hooks = [conv.register_forward_hook(
            lambda m, i, y, name=name: stats.__setitem__(name, (y.transpose(0, 1).reshape(y.shape[1], -1))))
            for name, conv, _ in pairs]
        net(torch.from_numpy(x))
        for h in hooks:
            h.remove()
        for name, conv, norm in pairs:
            y = stats[name]
            mean, std = y.mean(1), y.std(1).clamp_min(1e-2)
            # the same function as read, with the batch's statistics in training
            norm.running_mean.copy_(mean)
            norm.running_var.copy_(std * std - norm.eps)
            norm.weight.copy_(std)
            norm.bias.add_(mean)
    ck = {"task": "rec", "config": textnet.rec_config(net), "model": net.state_dict(), "step": 0, "seen": 0,
          "run_seconds": 0.0, "budget_seconds": 0.0, "fresh": False, "from": os.path.basename(a.onnx)}
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    torch.save(ck, a.out)
    print(f"from_onnx: {a.out}, {classes} classes, {len(pairs)} normalisations set from "
          f"{CALIBRATION_LINES} drawn lines")


if __name__ == "__main__":
    main()
