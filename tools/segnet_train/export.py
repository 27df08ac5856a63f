"""Writes the trained net as the engine's segmentation model files.

Usage: export.py --checkpoint RUN/segnet.pt --out DIR

DIR/segnet.onnx holds the weights as float16, each cast to float once when
the session is made; DIR/segnet-int8.onnx holds every convolution's weights as
int8 with one scale per output channel (DequantizeLinear), biases as float.
Both take one float input "page" [B, 3, 320, 320] of unscaled page bytes and
give "scores" [B, 6, 320, 320] first. Batch normalisation is folded into the
convolutions before writing.
"""
import argparse
import copy
import os
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train  # noqa: E402

OPSET = 13
WINDOW = 320


def fold_batch_norms(net):
    """A copy of the net whose convolutions carry their batch normalisation."""
    net = copy.deepcopy(net).eval()

    def walk(seq):
        mods = list(seq.children())
        for i, m in enumerate(mods):
            if isinstance(m, torch.nn.Conv2d) and i + 1 < len(mods) and isinstance(mods[i + 1], torch.nn.BatchNorm2d):
                bn = mods[i + 1]
                k = bn.weight.detach() / torch.sqrt(bn.running_var + bn.eps)
                m.weight.data = m.weight.detach() * k[:, None, None, None]
                bias = m.bias.detach() if m.bias is not None else torch.zeros_like(bn.running_mean)
                m.bias = torch.nn.Parameter(bn.bias.detach() + (bias - bn.running_mean) * k)
                seq[i + 1] = torch.nn.Identity()
            elif len(list(m.children())):
                walk(m)
    walk(net)
    return net


def quantise(w):
    """int8 weights with one scale per output channel, and the scales."""
    flat = np.abs(w.reshape(w.shape[0], -1)).max(axis=1)
    scale = np.where(flat > 0, flat / 127.0, 1.0).astype(np.float32)
    q = np.clip(np.round(w / scale.reshape((-1,) + (1,) * (w.ndim - 1))), -127, 127).astype(np.int8)
    return q, scale


def store(model, int8):
    """Rewrites the float initialisers: float16 and a Cast, or for int8 the
    convolution weights through DequantizeLinear."""
    g = model.graph
    conv_weights = {n.input[1] for n in g.node if n.op_type == "Conv"}
    new_inits, new_nodes = [], []
    for init in g.initializer:
        a = numpy_helper.to_array(init)
        if a.dtype != np.float32:
            new_inits.append(init)
            continue
        if int8 and init.name in conv_weights:
            q, s = quantise(a)
            new_inits += [numpy_helper.from_array(q, init.name + "_q"), numpy_helper.from_array(s, init.name + "_s"),
                          numpy_helper.from_array(np.zeros(len(s), np.int8), init.name + "_z")]
            new_nodes.append(helper.make_node("DequantizeLinear", [init.name + "_q", init.name + "_s", init.name + "_z"],
                                              [init.name], axis=0))
        elif int8 or a.size <= 1:
            new_inits.append(init)
        else:
            new_inits.append(numpy_helper.from_array(a.astype(np.float16), init.name + "_h"))
            new_nodes.append(helper.make_node("Cast", [init.name + "_h"], [init.name], to=TensorProto.FLOAT))
    del g.initializer[:]
    g.initializer.extend(new_inits)
    nodes = new_nodes + list(g.node)
    del g.node[:]
    g.node.extend(nodes)
    onnx.checker.check_model(model)
    return model


def to_onnx(net, path):
    x = torch.full((1, 3, WINDOW, WINDOW), 255.0)
    torch.onnx.export(net, x, path, input_names=["page"], output_names=["scores"], opset_version=OPSET,
                      dynamic_axes={"page": {0: "batch"}, "scores": {0: "batch"}}, do_constant_folding=True)
    return onnx.load(path)


def stored_weights(net, int8):
    """The folded net with its weights as the file stores them, for checking
    in torch what the engine will read."""
    net = fold_batch_norms(net)
    for m in net.modules():
        if isinstance(m, torch.nn.Conv2d):
            w = m.weight.detach().numpy()
            if int8:
                q, s = quantise(w)
                w = q.astype(np.float32) * s.reshape(-1, 1, 1, 1)
            else:
                w = w.astype(np.float16).astype(np.float32)
                m.bias.data = m.bias.detach().half().float()
            m.weight.data = torch.from_numpy(w)
    return net


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    net, _ = train.load(a.checkpoint)
    folded = fold_batch_norms(net)
    os.makedirs(a.out, exist_ok=True)
    for name, int8 in (("segnet.onnx", False), ("segnet-int8.onnx", True)):
        path = os.path.join(a.out, name)
        model = store(to_onnx(folded, path + ".tmp"), int8)
        onnx.save(model, path)
        os.remove(path + ".tmp")
        print(f"export: {path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    main()
