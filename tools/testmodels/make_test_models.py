#!/usr/bin/python3
"""Writes the small ONNX models the test suite runs through onnxruntime.

Usage: make_test_models.py OUTPUT_DIR

Each model is built from ONNX operators here, so the tests never depend on
downloaded files. Element types stick to f32, i64 and bool.
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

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


MODELS = {
    "identity.onnx": identity,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_models.py OUTPUT_DIR")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for name, build in MODELS.items():
        save(build(), out_dir, name)


if __name__ == "__main__":
    main()
