#!/usr/bin/python3
"""Writes the small ONNX models the test suite runs through onnxruntime.

Usage: make_test_models.py OUTPUT_DIR

Each model is built from ONNX operators here, so the tests never depend on
downloaded files. Inputs and outputs stick to f32, i64 and bool.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8


def save(model, out_dir, name):
    onnx.checker.check_model(model)
    path = os.path.join(out_dir, name)
    tmp = path + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, path)


def identity():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["n"])
    graph = helper.make_graph([helper.make_node("Identity", ["x"], ["y"])], "identity", [x], [y])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], ir_version=IR_VERSION)


def model_of(graph, metadata=None):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], ir_version=IR_VERSION)
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = value
    return model


# Several outputs of every element type the engine maps (f32, i64, bool) and
# one it refuses (int32), with the recogniser's "character" metadata.
MULTI_CHARSET = "abc\u00e9\u266f"


def multi():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3])
    m = helper.make_tensor_value_info("m", TensorProto.BOOL, ["n", 3])
    outputs = [
        helper.make_tensor_value_info("twice", TensorProto.FLOAT, ["n", 3]),
        helper.make_tensor_value_info("rounded", TensorProto.INT64, ["n", 3]),
        helper.make_tensor_value_info("flipped", TensorProto.BOOL, ["n", 3]),
        helper.make_tensor_value_info("as_int32", TensorProto.INT32, ["n", 3]),
    ]
    two = numpy_helper.from_array(np.array(2.0, dtype=np.float32), "two")
    nodes = [
        helper.make_node("Mul", ["x", "two"], ["twice"]),
        helper.make_node("Cast", ["x"], ["rounded"], to=TensorProto.INT64),
        helper.make_node("Not", ["m"], ["flipped"]),
        helper.make_node("Cast", ["x"], ["as_int32"], to=TensorProto.INT32),
    ]
    graph = helper.make_graph(nodes, "multi", [x, m], outputs, initializer=[two])
    return model_of(graph, {"character": MULTI_CHARSET})


# A stand-in for the segmentation net: [n, 3, 320, 320] page bytes in, six
# class scores out. Each pixel scores highest for the palette colour nearest
# its own (score 2 p.x - |p|^2, exact in floats for byte values), except that
# like a real net it is unreliable near the window's border: within
# EDGE pixels of it every pixel scores class 5.
WINDOW = 320
EDGE = 2
PALETTE = [
    (255, 255, 255),  # 0 background
    (0, 0, 0),        # 1 stems and rests
    (255, 0, 0),      # 2 note heads
    (0, 255, 0),      # 3 clefs and keys
    (0, 0, 255),      # 4 staff lines
    (255, 255, 0),    # 5 connectors
]


def segnet_standin():
    p = np.array(PALETTE, dtype=np.float32)
    weight = (2.0 * p).reshape(len(PALETTE), 3, 1, 1)
    bias = -(p * p).sum(axis=1)
    band = np.zeros(WINDOW, dtype=np.float32)
    band[:EDGE] = 1.0
    band[-EDGE:] = 1.0
    select = np.zeros((1, len(PALETTE), 1, 1), dtype=np.float32)
    select[0, 5, 0, 0] = 1.0e6
    inits = [
        numpy_helper.from_array(weight, "palette_w"),
        numpy_helper.from_array(bias.astype(np.float32), "palette_b"),
        numpy_helper.from_array(band.reshape(1, 1, WINDOW, 1), "row_band"),
        numpy_helper.from_array(band.reshape(1, 1, 1, WINDOW), "col_band"),
        numpy_helper.from_array(select, "edge_class"),
    ]
    nodes = [
        helper.make_node("Conv", ["image", "palette_w", "palette_b"], ["nearest"]),
        helper.make_node("Max", ["row_band", "col_band"], ["edge"]),
        helper.make_node("Mul", ["edge", "edge_class"], ["edge_scores"]),
        helper.make_node("Add", ["nearest", "edge_scores"], ["scores"]),
    ]
    image = helper.make_tensor_value_info("image", TensorProto.FLOAT, ["n", 3, WINDOW, WINDOW])
    scores = helper.make_tensor_value_info("scores", TensorProto.FLOAT, ["n", len(PALETTE), WINDOW, WINDOW])
    graph = helper.make_graph(nodes, "segnet_standin", [image], [scores], initializer=inits)
    return model_of(graph)


# Page-text stand-ins. The detector maps a page of any size, [n, 3, h, w],
# to a probability map [n, 1, h, w] in which dark pixels are text: the input
# is normalised to -1 (black) .. 1 (white), and the map is (1 - mean) / 2.
def text_detector():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, "h", "w"])
    maps = helper.make_tensor_value_info("maps", TensorProto.FLOAT, ["n", 1, "h", "w"])
    inits = [
        numpy_helper.from_array(np.array(1.0, dtype=np.float32), "one"),
        numpy_helper.from_array(np.array(0.5, dtype=np.float32), "half"),
    ]
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["one", "mean"], ["dark"]),
        helper.make_node("Mul", ["dark", "half"], ["maps"]),
    ]
    graph = helper.make_graph(nodes, "text_detector", [x], [maps], initializer=inits)
    return model_of(graph)


# A recogniser [n, 3, 48, w] -> [n, w / 8, K] of class probabilities: each
# time step is one 8-column strip, dark strips read as class 1 and light
# ones as the blank. K is the charset's lines plus the blank and the space.
TEXT_CHARSET = "a\nb\nc"
TEXT_CLASSES = 5


def text_recogniser(metadata):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    probs = helper.make_tensor_value_info("probs", TensorProto.FLOAT, ["n", "t", TEXT_CLASSES])
    weight = np.zeros((1, TEXT_CLASSES), dtype=np.float32)
    weight[0, 0], weight[0, 1] = 4.0, -4.0
    bias = np.full(TEXT_CLASSES, -2.0, dtype=np.float32)
    bias[0] = bias[1] = 0.0
    inits = [
        numpy_helper.from_array(weight, "class_w"),
        numpy_helper.from_array(bias, "class_b"),
    ]
    nodes = [
        helper.make_node("AveragePool", ["x"], ["strips"], kernel_shape=[48, 8], strides=[48, 8]),
        helper.make_node("ReduceMean", ["strips"], ["level"], axes=[1, 2], keepdims=0),
        helper.make_node("Unsqueeze", ["level", "channel_last"], ["column"]),
        helper.make_node("MatMul", ["column", "class_w"], ["scaled"]),
        helper.make_node("Add", ["scaled", "class_b"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["probs"], axis=2),
    ]
    inits.append(numpy_helper.from_array(np.array([2], dtype=np.int64), "channel_last"))
    graph = helper.make_graph(nodes, "text_recogniser", [x], [probs], initializer=inits)
    return model_of(graph, metadata)


# A recogniser that tells grey levels apart: each 8-column strip reads as
# the class whose level lies nearest the strip's darkest value (input
# normalised to -1 black .. 1 white). Black (byte 0) is the charset's first
# letter, byte 36 the second, byte 70 the third; paper, the right padding
# (0) and anything lighter than about byte 110 are the blank. The space is
# never read. [n, 3, 48, w] -> [n, w / 8, 5].
LEVELS = np.array([0.2, -1.0, 36 / 127.5 - 1.0, 70 / 127.5 - 1.0, 50.0], dtype=np.float32)
LEVELS_SHARPNESS = 60.0


def levels_recogniser(metadata):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    probs = helper.make_tensor_value_info("probs", TensorProto.FLOAT, ["n", "t", TEXT_CLASSES])
    # Only the blank's distance is cut off above its level: all paper is blank.
    ceiling = np.full(TEXT_CLASSES, 100.0, dtype=np.float32)
    ceiling[0] = LEVELS[0]
    inits = [
        numpy_helper.from_array(LEVELS, "levels"),
        numpy_helper.from_array(ceiling, "ceiling"),
        numpy_helper.from_array(np.array(-LEVELS_SHARPNESS, dtype=np.float32), "sharpness"),
        numpy_helper.from_array(np.array([1, 2], dtype=np.int64), "squeezed"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "channel_last"),
    ]
    nodes = [
        helper.make_node("Neg", ["x"], ["ink"]),
        helper.make_node("MaxPool", ["ink"], ["strips"], kernel_shape=[48, 8], strides=[48, 8]),
        helper.make_node("ReduceMax", ["strips"], ["darkest"], axes=[1], keepdims=1),
        helper.make_node("Squeeze", ["darkest", "squeezed"], ["flat"]),
        helper.make_node("Neg", ["flat"], ["level"]),
        helper.make_node("Unsqueeze", ["level", "channel_last"], ["column"]),
        helper.make_node("Min", ["column", "ceiling"], ["held"]),
        helper.make_node("Sub", ["held", "levels"], ["off"]),
        helper.make_node("Mul", ["off", "off"], ["square"]),
        helper.make_node("Mul", ["square", "sharpness"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["probs"], axis=2),
    ]
    graph = helper.make_graph(nodes, "levels_recogniser", [x], [probs], initializer=inits)
    return model_of(graph, metadata)


LEVELS_CYRILLIC = "\u0434\n\u0436\n\u0438"


# One MatMul of two fed f32 matrices, [m, k] x [k, n] -> [m, n]: the
# benchmarks' yardstick of the one-core matrix rate.
def matmul():
    a = helper.make_tensor_value_info("a", TensorProto.FLOAT, ["m", "k"])
    b = helper.make_tensor_value_info("b", TensorProto.FLOAT, ["k", "n"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["m", "n"])
    graph = helper.make_graph([helper.make_node("MatMul", ["a", "b"], ["y"])], "matmul", [a, b], [y])
    return model_of(graph)


# A 1x1 convolution of one channel whose weight is stored as int8 and
# dequantized in the graph, as the int8 segmentation file stores its weights:
# the int8 4 at scale 0.5 is the weight 2, and the bias is 1, so y = 2x + 1.
def dequantized_conv():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 1, "h", "w"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1, "h", "w"])
    inits = [
        numpy_helper.from_array(np.array([[[[4]]]], dtype=np.int8), "w_q"),
        numpy_helper.from_array(np.array(0.5, dtype=np.float32), "w_scale"),
        numpy_helper.from_array(np.array(0, dtype=np.int8), "w_zero"),
        numpy_helper.from_array(np.array([1.0], dtype=np.float32), "bias"),
    ]
    nodes = [
        helper.make_node("DequantizeLinear", ["w_q", "w_scale", "w_zero"], ["w"]),
        helper.make_node("Conv", ["x", "w", "bias"], ["y"]),
    ]
    return model_of(helper.make_graph(nodes, "dequantized_conv", [x], [y], inits))


MODELS = {
    "identity.onnx": identity,
    "multi.onnx": multi,
    "matmul.onnx": matmul,
    "dequantized_conv.onnx": dequantized_conv,
    "segnet_standin.onnx": segnet_standin,
    "text_det.onnx": text_detector,
    "text_rec.onnx": lambda: text_recogniser({"character": TEXT_CHARSET}),
    "text_rec_sidecar.onnx": lambda: text_recogniser(None),
    "text_rec_levels.onnx": lambda: levels_recogniser({"character": TEXT_CHARSET}),
    "text_rec_levels_cyr.onnx": lambda: levels_recogniser({"character": LEVELS_CYRILLIC}),
    "text_rec_levels_sidecar.onnx": lambda: levels_recogniser(None),
}

# Text files written beside the models.
TEXTS = {
    "text_rec_sidecar.txt": TEXT_CHARSET + "\n",
    "text_rec_levels_sidecar.txt": TEXT_CHARSET + "\n",
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_DIR")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, build in MODELS.items():
        save(build(), out_dir, name)
    for name, text in TEXTS.items():
        path = os.path.join(out_dir, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
