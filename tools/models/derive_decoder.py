#!/usr/bin/python3
"""Derives the token loop's two faster decoder graphs from a trained one-step
decoder graph (the "decoder_*.onnx" that tools/decoder_train/export.py
writes), with the same weights.

Usage: derive_decoder.py MODELS_DIR [--out DIR]

Writes DIR/derived/decoder-pruned.onnx and DIR/derived/decoder-cross.onnx
(DIR defaults to MODELS_DIR). Only onnx and numpy are needed, and the same
input always gives the same bytes.

The trained graph computes the cross-attention keys and values from the
context at every step, joins them to the cached ones and keeps the cached
rows from step 1 on. Both derived graphs drop that work:

- "decoder-pruned.onnx" takes and gives what the trained graph does, but
  computes the cross-attention keys and values only while their caches are
  empty (step 0) and passes the caches on unchanged after.
- "decoder-cross.onnx" serves the token loop from step 2 on. It takes the
  cross-attention caches as fixed buffers of any number of rows, of which
  the first R are the context's and the rest padding, and gives back only
  the self-attention caches. It has no "context" input; its "cross_len"
  input is R + cache_len - 1 (the loop's count), so it reads R back as
  cross_len - cache_len + 1 and attends to exactly those rows: the padding
  never takes part. The buffers are read where they lie, never cut to R
  rows (a copy of every buffer at every step): the scores are taken
  against every row and cut to the first R before the softmax, and the
  softmax's weights are padded with zeros to the buffer's rows before they
  weigh the values, so the padding adds only exact zeros.

Both read exactly what the trained graph reads, so a staff decodes to the
same rows with any of the three. Both also take a batch of staves (the first
dimension of the fed tokens, the context, the caches and the outputs), so
that the token loop can step several staves at once; "cache_len" and
"cross_len" stay one value for the whole batch.
"""
import argparse
import copy
import glob
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

PRUNED = os.path.join("derived", "decoder-pruned.onnx")
CROSS = os.path.join("derived", "decoder-cross.onnx")


class DeriveError(Exception):
    pass


def producers(graph):
    return {out: node for node in graph.node for out in node.output}


def cross_caches(graph):
    """The caches whose output is the trained graph's join of cached and fresh
    rows: {index: fresh rows' name}. A self-attention cache's output is a
    plain Concat of its input and the step's row."""
    prod = producers(graph)
    found = {}
    for out in graph.output:
        if not out.name.startswith("cache_out"):
            continue
        index = int(out.name[len("cache_out"):])
        node = prod.get(out.name)
        if node is None or node.op_type != "Slice":
            continue
        joined = prod.get(node.input[0])
        if joined is None or joined.op_type != "Concat" or joined.input[0] != f"cache_in{index}":
            raise DeriveError(f"{out.name} is a Slice of something other than cache_in{index} joined to fresh rows")
        found[index] = joined.input[1]
    if not found:
        raise DeriveError("the decoder graph has no cross-attention cache (a cache_out that joins and cuts)")
    return found


def prune_dead(graph, inputs_too=False):
    """Drops the nodes and initializers no graph output needs, and with
    `inputs_too` the inputs too."""
    prod = producers(graph)
    needed = {o.name for o in graph.output}
    stack = list(needed)
    live = set()
    while stack:
        node = prod.get(stack.pop())
        if node is None or node.output[0] in live:
            continue
        live.add(node.output[0])
        for name in outer_names(node):
            if name not in needed:
                needed.add(name)
                stack.append(name)
    keep = [n for n in graph.node if n.output[0] in live]
    del graph.node[:]
    graph.node.extend(keep)
    inits = [t for t in graph.initializer if t.name in needed]
    del graph.initializer[:]
    graph.initializer.extend(inits)
    if inputs_too:
        inputs = [i for i in graph.input if i.name in needed]
        del graph.input[:]
        graph.input.extend(inputs)


def replace_node(graph, old, new_nodes):
    """Puts the nodes in the place of the node that makes `old`."""
    nodes = list(graph.node)
    at = next(i for i, n in enumerate(nodes) if old in n.output)
    nodes[at:at + 1] = new_nodes
    del graph.node[:]
    graph.node.extend(nodes)


def rename_uses(graph, old, new):
    for node in graph.node:
        for k, name in enumerate(node.input):
            if name == old:
                node.input[k] = new


def const(graph, name, value):
    graph.initializer.append(numpy_helper.from_array(np.asarray(value, dtype=np.int64), name))
    return name


def outer_names(node):
    """Names a node reads, with those its subgraphs read from the scope
    around them."""
    names = [i for i in node.input if i]
    for attr in node.attribute:
        for sub in ([attr.g] if attr.HasField("g") else []) + list(attr.graphs):
            inner = {o for n in sub.node for o in n.output} | {i.name for i in sub.input}
            inner |= {t.name for t in sub.initializer}
            for n in sub.node:
                names.extend(i for i in outer_names(n) if i not in inner)
    return names


def sort_nodes(graph):
    """Orders the nodes so that each comes after what it reads, keeping the
    given order wherever it already holds."""
    nodes = list(graph.node)
    prod = {o: k for k, n in enumerate(nodes) for o in n.output}
    needs = [{prod[i] for i in outer_names(n) if i in prod} for n in nodes]
    placed, order = set(), []
    while len(order) < len(nodes):
        k = next(k for k in range(len(nodes)) if k not in placed and needs[k] <= placed)
        placed.add(k)
        order.append(nodes[k])
    del graph.node[:]
    graph.node.extend(order)


def context_dependent(graph):
    """Nodes whose value depends on the "context" input, in graph order."""
    tainted = {"context"}
    out = []
    for node in graph.node:
        if any(i in tainted for i in node.input):
            out.append(node)
            tainted.update(node.output)
    return out


def derive_pruned(model):
    m = copy.deepcopy(model)
    g = m.graph
    caches = cross_caches(g)
    order = sorted(caches)
    fresh = [caches[i] for i in order]
    # The trained graph keeps max(cached rows, context rows) of the cached rows
    # followed by the fresh ones: the fresh rows while the cache is empty, the
    # cached rows after. An If on the empty cache says the same without
    # computing the fresh rows at every step.
    prod = producers(g)
    for index in order:
        g.node.remove(prod[f"cache_out{index}"])
    for name in fresh:  # held alive while the joins' dead nodes go
        g.output.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, None))
    prune_dead(g)
    del g.output[len(g.output) - len(fresh):]

    moved = context_dependent(g)
    moved_ids = {n.output[0] for n in moved}
    moved_outputs = {o for n in moved for o in n.output}
    for node in g.node:
        if node.output[0] not in moved_ids and any(i in moved_outputs for i in node.input):
            raise DeriveError(f"a {node.op_type} node reads the context outside the cross-attention keys and values")
    for name in fresh:
        if name not in moved_outputs:
            raise DeriveError(f"{name} does not come from the context")
    keep = [n for n in g.node if n.output[0] not in moved_ids]
    del g.node[:]
    g.node.extend(keep)

    then_nodes = [copy.deepcopy(n) for n in moved]
    then_nodes += [helper.make_node("Identity", [name], [f"fresh_out{i}"]) for i, name in zip(order, fresh)]
    then_branch = helper.make_graph(
        then_nodes, "cross_from_context", [],
        [helper.make_tensor_value_info(f"fresh_out{i}", TensorProto.FLOAT, None) for i in order])
    else_branch = helper.make_graph(
        [helper.make_node("Identity", [f"cache_in{i}"], [f"kept_out{i}"]) for i in order], "cross_kept", [],
        [helper.make_tensor_value_info(f"kept_out{i}", TensorProto.FLOAT, None) for i in order])
    g.node.extend([
        helper.make_node("Shape", [f"cache_in{order[0]}"], ["cross_shape"]),
        helper.make_node("Slice", ["cross_shape", const(g, "cross_i2", [2]), const(g, "cross_i3", [3])],
                         ["cross_rows"]),
        helper.make_node("Equal", ["cross_rows", const(g, "cross_zero", [0])], ["cross_empty"]),
        helper.make_node("If", ["cross_empty"], [f"cache_out{i}" for i in order],
                         then_branch=then_branch, else_branch=else_branch),
    ])
    sort_nodes(g)
    prune_dead(g)
    m.doc_string = ("Staff reader decoder, pruned: one step of the cached one-token protocol "
                    "(CachedOneToken426); the cross-attention keys and values are computed at step 0 only.")
    return m


def only_reader(graph, name):
    """The one node that reads `name`, or None when none or several do."""
    readers = [n for n in graph.node if name in n.input]
    return readers[0] if len(readers) == 1 else None


def attend_over_buffers(graph, keys, values, rows):
    """Makes the attention that reads the key and value caches `keys` and
    `values` (graph inputs of buffer rows) attend to their first `rows` rows
    only: the scores against every row cut to the first `rows`, the softmax's
    weights padded with zeros back to the buffer's rows."""
    transpose = only_reader(graph, keys)
    perm = next((list(a.ints) for a in transpose.attribute if a.name == "perm"), None) if transpose else None
    if transpose is None or transpose.op_type != "Transpose" or perm != [0, 1, 3, 2]:
        raise DeriveError(f"{keys} is not read through one Transpose of its last two axes")
    scores = only_reader(graph, transpose.output[0])
    if scores is None or scores.op_type != "MatMul" or scores.input[1] != transpose.output[0]:
        raise DeriveError(f"the keys of {keys} do not go into one MatMul as its second operand")
    weighs = only_reader(graph, values)
    if weighs is None or weighs.op_type != "MatMul" or weighs.input[1] != values:
        raise DeriveError(f"{values} does not go into one MatMul as its second operand")
    # The cut goes in just before the softmax, so that what comes before it
    # (the scaling) stays fused with the product as it was.
    softmax = only_reader(graph, scores.output[0])
    while softmax is not None and softmax.op_type in ("Mul", "Div"):
        softmax = only_reader(graph, softmax.output[0])
    if softmax is None or softmax.op_type != "Softmax":
        raise DeriveError(f"the scores of {keys} do not go into one Softmax")
    cut = f"{keys}_scores"
    nodes = [helper.make_node("Slice", [softmax.input[0], const(graph, f"{keys}_from", [0]), rows,
                                        const(graph, f"{keys}_axis", [3])], [cut])]
    softmax.input[0] = cut
    weights = weighs.input[0]
    shape, padded, pad_rows, pads = (f"{values}_{n}" for n in ("shape", "weights", "pad_rows", "pads"))
    nodes += [
        helper.make_node("Shape", [values], [shape]),
        helper.make_node("Slice", [shape, const(graph, f"{values}_i2", [2]), const(graph, f"{values}_i3", [3])],
                         [f"{values}_rows"]),
        helper.make_node("Sub", [f"{values}_rows", rows], [pad_rows]),
        helper.make_node("Concat", [const(graph, f"{values}_pad_zeros", [0] * 7), pad_rows], [pads], axis=0),
        helper.make_node("Pad", [weights, pads], [padded]),
    ]
    weighs.input[0] = padded
    graph.node.extend(nodes)


def derive_cross(model):
    m = copy.deepcopy(model)
    g = m.graph
    caches = cross_caches(g)
    prod = producers(g)
    for index in sorted(caches):
        g.node.remove(prod[f"cache_out{index}"])
        rename_uses(g, f"cache_out{index}", f"cache_in{index}")
    outputs = [o for o in g.output if not (o.name.startswith("cache_out")
                                           and int(o.name[len("cache_out"):]) in caches)]
    del g.output[:]
    g.output.extend(outputs)
    prune_dead(g)  # the joins of cached and fresh rows
    g.input.append(helper.make_tensor_value_info("cross_len", TensorProto.INT64, [1]))
    g.node.extend([
        helper.make_node("Sub", ["cross_len", "cache_len"], ["cross_len_less_step"]),
        helper.make_node("Add", ["cross_len_less_step", const(g, "cross_one", [1])], ["cross_rows"]),
    ])
    # The trained graph's caches come in pairs, the keys before their values.
    order = sorted(caches)
    if len(order) % 2:
        raise DeriveError("the cross-attention caches are not pairs of keys and values")
    for keys, values in zip(order[::2], order[1::2]):
        attend_over_buffers(g, f"cache_in{keys}", f"cache_in{values}", "cross_rows")
    sort_nodes(g)
    prune_dead(g, inputs_too=True)
    if any(i.name == "context" for i in g.input):
        raise DeriveError("the cross graph still reads the context")
    # Inputs in protocol order: the fed-back tokens, cache_len, cross_len, caches.
    rank = {"cache_len": 1, "cross_len": 2}
    inputs = sorted(g.input, key=lambda i: (3, int(i.name[len("cache_in"):])) if i.name.startswith("cache_in")
                    else (rank.get(i.name, 0), 0))
    del g.input[:]
    g.input.extend(inputs)
    m.doc_string = ("Staff reader decoder, cross: one step of the cached one-token protocol from step 2 on; the "
                    "cross-attention caches come as fixed buffers, of which the graph reads the first "
                    "cross_len - cache_len + 1 rows, and only the self-attention caches go out.")
    return m


def free_batch(graph):
    """Lets the first dimension of every batched input and output be any
    size: the trained graph computes each row of a batch on its own, only its
    declared shapes say 1."""
    for value in list(graph.input) + list(graph.output):
        if value.name in ("cache_len", "cross_len"):
            continue
        dims = value.type.tensor_type.shape.dim
        if len(dims) < 2 or dims[0].dim_value != 1:
            raise DeriveError(f"{value.name} is not batched along its first dimension")
        dims[0].ClearField("dim_value")
        dims[0].dim_param = "batch"


def derive(data):
    """The pruned and cross graphs, serialised, of a decoder graph's bytes."""
    model = onnx.load_from_string(data)
    out = []
    for m in (derive_pruned(model), derive_cross(model)):
        free_batch(m.graph)
        onnx.checker.check_model(m)
        out.append(m.SerializeToString())
    return out


def decoder_of(models_dir):
    found = sorted(p for p in glob.glob(os.path.join(models_dir, "decoder_*.onnx")) if os.path.isfile(p))
    if not found:
        raise DeriveError(f"no decoder_*.onnx in {models_dir}")
    if len(found) > 1:
        raise DeriveError(f"more than one decoder_*.onnx in {models_dir}: "
                          f"{os.path.basename(found[0])} and {os.path.basename(found[1])}")
    return found[0]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("models_dir", help="folder holding the trained decoder_*.onnx")
    ap.add_argument("--out", help="folder whose derived/ receives the graphs (default: MODELS_DIR)")
    a = ap.parse_args()
    try:
        source = decoder_of(a.models_dir)
        with open(source, "rb") as f:
            pruned, cross = derive(f.read())
    except (DeriveError, OSError) as e:
        sys.exit(f"derive_decoder: {e}")
    out = a.out or a.models_dir
    for rel, data in ((PRUNED, pruned), (CROSS, cross)):
        path = os.path.join(out, rel)
        state = "written" if write(path, data) else "up to date"
        print(f"derive_decoder: {path} ({len(data) / 1e6:.1f} MB) {state}")


if __name__ == "__main__":
    main()
