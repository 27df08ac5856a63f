"""Writes the trained reader as the engine's two model files.

Usage: export.py --checkpoint reader.pt --out DIR

"encoder_reader.onnx": input "image" float [batch, 1, 256, 1280] (the
normalised grey canvas), output "context" float [batch, 160, 256].

"decoder_reader.onnx": one step of the token loop under the engine's cached
one-token protocol: inputs "rhythms", "pitchs", "lifts", "articulations",
"slurs" (int64 [1, 1], the previous step's class indices), "context" (float
[1, S, 256]: the whole context at step 0, its first row after), "cache_len"
(int64 [1], the step index) and "cache_in0" ... "cache_in<N-1>"; outputs the
logits "out_rhythms", "out_pitchs", "out_lifts", "out_positions",
"out_articulations", "out_slurs" (float [1, 1, V]) and "cache_out0" ...
Every cache is float [1, 8, rows, 64]: per layer the self-attention keys and
values, which grow by one row a step, then the cross-attention keys and
values, computed from the context at step 0 and passed on unchanged after.

The graphs are written node by node. Weights are stored as float16 and cast
to float32 once, when the session is made.
"""
import argparse
import os
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as reader_model  # noqa: E402
import vocab  # noqa: E402

OPSET = 17
FED_INPUTS = [("rhythms", "rhythm"), ("pitchs", "pitch"), ("lifts", "lift"),
              ("articulations", "articulation"), ("slurs", "slur")]
HEAD_OUTPUTS = [("out_rhythms", "rhythm"), ("out_pitchs", "pitch"), ("out_lifts", "lift"),
                ("out_positions", "position"), ("out_articulations", "articulation"),
                ("out_slurs", "slur")]


class Graph:
    def __init__(self, name, fp16=True, int8=False):
        self.name, self.fp16, self.int8 = name, fp16, int8
        self.nodes, self.inits, self.inputs, self.outputs = [], [], [], []
        self.count = 0

    def tmp(self, hint):
        self.count += 1
        return f"{hint}_{self.count}"

    def node(self, op, inputs, out=None, **attrs):
        out = out or self.tmp(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def weight(self, name, array, axis=None):
        """A float weight, stored as float16 when asked, as a float32 value.
        With int8 storage, a matrix given its output axis is stored as int8
        with one scale per output channel."""
        array = np.asarray(array, dtype=np.float32)
        if self.int8 and axis is not None and array.ndim >= 2:
            other = tuple(i for i in range(array.ndim) if i != axis)
            scale = np.abs(array).max(axis=other) / 127.0
            scale = np.where(scale > 0, scale, 1.0).astype(np.float32)
            shape = [1] * array.ndim
            shape[axis] = -1
            q = np.clip(np.round(array / scale.reshape(shape)), -127, 127).astype(np.int8)
            self.inits.append(numpy_helper.from_array(q, name + "_q"))
            self.inits.append(numpy_helper.from_array(scale, name + "_s"))
            return self.node("DequantizeLinear", [name + "_q", name + "_s"], name, axis=axis)
        if not self.fp16:
            self.inits.append(numpy_helper.from_array(array, name))
            return name
        self.inits.append(numpy_helper.from_array(array.astype(np.float16), name + "_h"))
        return self.node("Cast", [name + "_h"], name, to=TensorProto.FLOAT)

    def const(self, name, array):
        self.inits.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    # layers -----------------------------------------------------------
    def linear(self, x, lin, name):
        w = self.weight(name + ".w", lin.weight.detach().numpy().T, axis=1)
        y = self.node("MatMul", [x, w])
        if lin.bias is not None:
            b = self.weight(name + ".b", lin.bias.detach().numpy())
            y = self.node("Add", [y, b])
        return y

    def layer_norm(self, x, ln, name):
        s = self.weight(name + ".g", ln.weight.detach().numpy())
        b = self.weight(name + ".b", ln.bias.detach().numpy())
        return self.node("LayerNormalization", [x, s, b], axis=-1, epsilon=ln.eps)

    def gelu(self, x):
        d = self.node("Div", [x, self.const(self.tmp("sqrt2"), np.array(np.sqrt(2.0), np.float32))])
        e = self.node("Erf", [d])
        one = self.node("Add", [e, self.const(self.tmp("one"), np.array(1.0, np.float32))])
        m = self.node("Mul", [x, one])
        return self.node("Mul", [m, self.const(self.tmp("half"), np.array(0.5, np.float32))])

    def ff(self, x, seq, name):
        h = self.linear(x, seq[0], name + ".0")
        return self.linear(self.gelu(h), seq[2], name + ".2")

    def heads(self, x):
        """[B, T, 512] -> [B, 8, T, 64]"""
        r = self.node("Reshape", [x, self.const(self.tmp("shape"), np.array(
            [0, -1, reader_model.HEADS, reader_model.HEAD_DIM], np.int64))])
        return self.node("Transpose", [r], perm=[0, 2, 1, 3])

    def merge(self, x):
        """[B, 8, T, 64] -> [B, T, 512]"""
        t = self.node("Transpose", [x], perm=[0, 2, 1, 3])
        return self.node("Reshape", [t, self.const(self.tmp("shape"), np.array(
            [0, -1, reader_model.INNER], np.int64))])

    def attend(self, q, k, v, out_lin, name):
        kt = self.node("Transpose", [k], perm=[0, 1, 3, 2])
        s = self.node("MatMul", [q, kt])
        s = self.node("Mul", [s, self.const(self.tmp("scale"), np.array(
            1.0 / np.sqrt(reader_model.HEAD_DIM), np.float32))])
        p = self.node("Softmax", [s], axis=-1)
        a = self.node("MatMul", [p, v])
        return self.linear(self.merge(a), out_lin, name + ".o")

    def model(self, doc):
        g = helper.make_graph(self.nodes, self.name, self.inputs, self.outputs, self.inits)
        m = helper.make_model(g, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="chorvale-decoder-train")
        m.ir_version = 8
        m.doc_string = doc
        onnx.checker.check_model(m)
        return m


def fold_conv_bn(conv, bn):
    w = conv.weight.detach().numpy()
    scale = (bn.weight / torch.sqrt(bn.running_var + bn.eps)).detach().numpy()
    b = (bn.bias - bn.running_mean * bn.weight / torch.sqrt(bn.running_var + bn.eps)).detach().numpy()
    return w * scale[:, None, None, None], b


def export_encoder(enc, fp16, int8=False):
    g = Graph("reader_encoder", fp16, int8)
    g.inputs.append(helper.make_tensor_value_info("image", TensorProto.FLOAT, ["batch", 1, 256, 1280]))
    x = "image"

    def conv_bn(x, block, name, relu=True):
        conv, bn = block[0], block[1]
        w, b = fold_conv_bn(conv, bn)
        y = g.node("Conv", [x, g.weight(name + ".w", w, axis=0), g.weight(name + ".b", b)],
                   kernel_shape=list(conv.kernel_size), strides=list(conv.stride),
                   pads=[conv.padding[0], conv.padding[1]] * 2)
        return g.node("Relu", [y]) if relu else y

    for i, block in enumerate(enc.cnn):
        name = f"cnn.{i}"
        if isinstance(block, reader_model.Res):
            a = conv_bn(x, block.a, name + ".a")
            b = conv_bn(a, block.b, name + ".b", relu=False)
            x = g.node("Relu", [g.node("Add", [x, b])])
        else:
            x = conv_bn(x, block, name)
    t = g.node("Transpose", [x], perm=[0, 3, 1, 2])                     # [B, W, C, H]
    c = enc.collapse.in_features
    x = g.node("Reshape", [t, g.const("collapse_shape", np.array([0, 160, c], np.int64))])  # [B, W, C*H]
    x = g.linear(x, enc.collapse, "collapse")
    x = g.node("Add", [x, g.weight("pos", enc.pos.detach().numpy())])
    for i, layer in enumerate(enc.layers):
        name = f"enc.{i}"
        h = g.layer_norm(x, layer.n1, name + ".n1")
        a = layer.attn
        q, k, v = (g.heads(g.linear(h, lin, f"{name}.{n}")) for lin, n in ((a.q, "q"), (a.k, "k"), (a.v, "v")))
        x = g.node("Add", [x, g.attend(q, k, v, a.o, name)])
        x = g.node("Add", [x, g.ff(g.layer_norm(x, layer.n2, name + ".n2"), layer.ff, name + ".ff")])
    g.node("LayerNormalization", [x, g.weight("norm.g", enc.norm.weight.detach().numpy()),
                                  g.weight("norm.b", enc.norm.bias.detach().numpy())],
           "context", axis=-1, epsilon=enc.norm.eps)
    g.outputs.append(helper.make_tensor_value_info("context", TensorProto.FLOAT, ["batch", 160, 256]))
    return g.model("Staff reader encoder: normalised grey canvas to its column context.")


def export_decoder(dec, fp16, int8=False):
    g = Graph("reader_decoder", fp16, int8)
    for name, _ in FED_INPUTS:
        g.inputs.append(helper.make_tensor_value_info(name, TensorProto.INT64, [1, 1]))
    g.inputs.append(helper.make_tensor_value_info("context", TensorProto.FLOAT, [1, "context_rows", 256]))
    g.inputs.append(helper.make_tensor_value_info("cache_len", TensorProto.INT64, [1]))
    caches = 4 * len(dec.layers)
    for i in range(caches):
        g.inputs.append(helper.make_tensor_value_info(
            f"cache_in{i}", TensorProto.FLOAT, [1, reader_model.HEADS, f"rows{i}", reader_model.HEAD_DIM]))
    x = None
    for name, field in FED_INPUTS:
        e = g.node("Gather", [g.weight(f"emb.{field}", dec.emb[field].weight.detach().numpy(), axis=0), name],
                   axis=0)
        x = e if x is None else g.node("Add", [x, e])                      # [1, 1, d]
    step = g.node("Min", ["cache_len", g.const("max_step", np.array([reader_model.MAX_STEPS - 1], np.int64))])
    pos = g.node("Gather", [g.weight("pos", dec.pos.weight.detach().numpy()), step], axis=0)  # [1, d]
    x = g.node("Add", [x, pos])
    ctx_rows = g.node("Slice", [g.node("Shape", ["context"]), g.const("i1", np.array([1], np.int64)),
                                g.const("i2", np.array([2], np.int64))])
    for li, layer in enumerate(dec.layers):
        name = f"dec.{li}"
        # self-attention over every earlier step
        h = g.layer_norm(x, layer.n1, name + ".n1")
        sa = layer.self_attn
        q = g.heads(g.linear(h, sa.q, name + ".sq"))
        k = g.node("Concat", [f"cache_in{4 * li}", g.heads(g.linear(h, sa.k, name + ".sk"))],
                   f"cache_out{4 * li}", axis=2)
        v = g.node("Concat", [f"cache_in{4 * li + 1}", g.heads(g.linear(h, sa.v, name + ".sv"))],
                   f"cache_out{4 * li + 1}", axis=2)
        x = g.node("Add", [x, g.attend(q, k, v, sa.o, name + ".s")])
        # cross-attention: keys and values of the context, made once at step 0;
        # tools/models/derive_decoder.py finds this join of cached and fresh
        # rows (Concat, then Slice to cache_out) to derive the faster graphs
        h = g.layer_norm(x, layer.n2, name + ".n2")
        ca = layer.cross
        q = g.heads(g.linear(h, ca.q, name + ".cq"))
        kv = []
        for j, lin, tag in ((2, ca.k, "ck"), (3, ca.v, "cv")):
            cache = f"cache_in{4 * li + j}"
            fresh = g.heads(g.linear("context", lin, f"{name}.{tag}"))
            joined = g.node("Concat", [cache, fresh], axis=2)
            rows = g.node("Slice", [g.node("Shape", [cache]), g.const(f"{name}.{tag}.i2", np.array([2], np.int64)),
                                    g.const(f"{name}.{tag}.i3", np.array([3], np.int64))])
            keep = g.node("Max", [rows, ctx_rows])
            kv.append(g.node("Slice", [joined, g.const(f"{name}.{tag}.zero", np.array([0], np.int64)), keep,
                                       g.const(f"{name}.{tag}.axis", np.array([2], np.int64))],
                             f"cache_out{4 * li + j}"))
        x = g.node("Add", [x, g.attend(q, kv[0], kv[1], ca.o, name + ".c")])
        x = g.node("Add", [x, g.ff(g.layer_norm(x, layer.n3, name + ".n3"), layer.ff, name + ".ff")])
    x = g.layer_norm(x, dec.norm, "norm")
    for out, field in HEAD_OUTPUTS:
        lin = dec.heads[field]
        w = g.weight(f"head.{field}.w", lin.weight.detach().numpy().T, axis=1)
        b = g.weight(f"head.{field}.b", lin.bias.detach().numpy())
        g.node("Add", [g.node("MatMul", [x, w]), b], out)
        g.outputs.append(helper.make_tensor_value_info(out, TensorProto.FLOAT, [1, 1, lin.out_features]))
    for i in range(caches):
        g.outputs.append(helper.make_tensor_value_info(
            f"cache_out{i}", TensorProto.FLOAT, [1, reader_model.HEADS, f"rows_out{i}", reader_model.HEAD_DIM]))
    return g.model("Staff reader decoder: one step of the cached one-token protocol (CachedOneToken426).")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--fp32", action="store_true", help="store float32 weights")
    ap.add_argument("--int8", action="store_true",
                    help="store the matrices as int8 with a scale per output channel")
    ap.add_argument("--keep", help="also write the weights alone, as float16, to this checkpoint "
                                   "(small enough to commit; train.py --init starts from it)")
    a = ap.parse_args()
    state = torch.load(a.checkpoint, map_location="cpu")
    net = reader_model.Reader(vocab.sizes())
    net.load_state_dict(state["model"])
    net.eval()
    os.makedirs(a.out, exist_ok=True)
    if a.keep:
        weights = {k: (v.half() if v.is_floating_point() else v) for k, v in state["model"].items()}
        torch.save({"model": weights, "step": state.get("step", 0), "seconds": state.get("seconds", 0.0),
                    "frozen_bn": bool(state.get("frozen_bn"))}, a.keep)
        print(f"export: {a.keep} ({os.path.getsize(a.keep) / 1e6:.1f} MB)")
    for name, m in (("encoder_reader.onnx", export_encoder(net.encoder, not a.fp32, a.int8)),
                    ("decoder_reader.onnx", export_decoder(net.decoder, not a.fp32, a.int8))):
        path = os.path.join(a.out, name)
        onnx.save(m, path + ".tmp")
        os.replace(path + ".tmp", path)
        print(f"export: {path} ({os.path.getsize(path) / 1e6:.1f} MB)")


if __name__ == "__main__":
    main()
