"""Turns the two committed model files back into a training checkpoint, so
that a new chain of runs can start from a model whose checkpoint was not kept.

Usage: from_onnx.py --models models/decoder --out RUN/reader.pt

The encoder's convolutions were written with their batch norms folded in:
they come back as convolutions with those weights and batch norms that pass
their input through (scale 1, shift the folded bias, running statistics 0
and 1 - eps). Training from such a checkpoint keeps the batch norms in
evaluation mode (train.py --frozen-bn), else batch statistics would undo the
folding. The CTC column classifier was never exported and starts afresh.
"""
import argparse
import os
import sys

import numpy as np
import onnx
import torch
from onnx import numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as reader_model  # noqa: E402
import vocab  # noqa: E402


def weights(path):
    """The graph's stored weights by name, float16 ones under their cast's name."""
    out = {}
    for init in onnx.load(path).graph.initializer:
        a = numpy_helper.to_array(init)
        name = init.name[:-2] if init.name.endswith("_h") else init.name
        out[name] = torch.from_numpy(a.astype(np.float32))
    return out


def _linear(lin, w, name):
    lin.weight.copy_(w[name + ".w"].T)
    if lin.bias is not None:
        lin.bias.copy_(w[name + ".b"])


def _norm(ln, w, name):
    ln.weight.copy_(w[name + ".g"])
    ln.bias.copy_(w[name + ".b"])


def _conv_bn(block, w, name):
    conv, bn = block[0], block[1]
    conv.weight.copy_(w[name + ".w"])
    bn.weight.fill_(1.0)
    bn.bias.copy_(w[name + ".b"])
    bn.running_mean.zero_()
    bn.running_var.fill_(1.0 - bn.eps)


@torch.no_grad()
def load_encoder(enc, w):
    for i, block in enumerate(enc.cnn):
        name = f"cnn.{i}"
        if isinstance(block, reader_model.Res):
            _conv_bn(block.a, w, name + ".a")
            _conv_bn(block.b, w, name + ".b")
        else:
            _conv_bn(block, w, name)
    _linear(enc.collapse, w, "collapse")
    enc.pos.copy_(w["pos"])
    for i, layer in enumerate(enc.layers):
        name = f"enc.{i}"
        _norm(layer.n1, w, name + ".n1")
        _norm(layer.n2, w, name + ".n2")
        for tag in ("q", "k", "v"):
            _linear(getattr(layer.attn, tag), w, f"{name}.{tag}")
        _linear(layer.attn.o, w, name + ".o")
        _linear(layer.ff[0], w, name + ".ff.0")
        _linear(layer.ff[2], w, name + ".ff.2")
    _norm(enc.norm, w, "norm")


@torch.no_grad()
def load_decoder(dec, w):
    for field, emb in dec.emb.items():
        emb.weight.copy_(w[f"emb.{field}"])
    dec.pos.weight.copy_(w["pos"])
    for li, layer in enumerate(dec.layers):
        name = f"dec.{li}"
        for n in ("n1", "n2", "n3"):
            _norm(getattr(layer, n), w, f"{name}.{n}")
        for tag, lin in (("sq", layer.self_attn.q), ("sk", layer.self_attn.k), ("sv", layer.self_attn.v),
                         ("s.o", layer.self_attn.o), ("cq", layer.cross.q), ("ck", layer.cross.k),
                         ("cv", layer.cross.v), ("c.o", layer.cross.o)):
            _linear(lin, w, f"{name}.{tag}")
        _linear(layer.ff[0], w, name + ".ff.0")
        _linear(layer.ff[2], w, name + ".ff.2")
    _norm(dec.norm, w, "norm")
    for field, head in dec.heads.items():
        head.weight.copy_(w[f"head.{field}.w"].T)
        head.bias.copy_(w[f"head.{field}.b"])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--models", required=True, help="directory holding encoder_reader.onnx and decoder_reader.onnx")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    net = reader_model.Reader(vocab.sizes())
    load_encoder(net.encoder, weights(os.path.join(a.models, "encoder_reader.onnx")))
    load_decoder(net.decoder, weights(os.path.join(a.models, "decoder_reader.onnx")))
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    torch.save({"model": net.state_dict(), "step": 0, "seconds": 0.0, "frozen_bn": True}, a.out)
    print(f"from_onnx: {a.out}")


if __name__ == "__main__":
    main()
