"""Page-text stand-ins for models directories without the real models.

The detector answers a map of zeros, so a page shows no text box and the
recogniser is never asked; the recogniser is a small valid graph of the
recogniser's contract ([n, 3, 48, w] to [n, t, K] class probabilities) so
that every session still opens. A page read with them reads as without page
text.
"""
import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8
CHARSET = "a\nb\nc"
CLASSES = 5  # the charset's lines, the blank and the space


def _model(graph, metadata=None):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    for key, value in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.checker.check_model(model)
    return model.SerializeToString()


def detector():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, "h", "w"])
    maps = helper.make_tensor_value_info("maps", TensorProto.FLOAT, ["n", 1, "h", "w"])
    inits = [numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")]
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Mul", ["mean", "zero"], ["maps"]),
    ]
    return _model(helper.make_graph(nodes, "text_detector_standin", [x], [maps], initializer=inits))


def recogniser(with_charset):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    probs = helper.make_tensor_value_info("probs", TensorProto.FLOAT, ["n", "t", CLASSES])
    inits = [
        numpy_helper.from_array(np.zeros(CLASSES, dtype=np.float32), "classes"),
        numpy_helper.from_array(np.array([1, 2], dtype=np.int64), "squeezed"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "last"),
    ]
    nodes = [
        helper.make_node("MaxPool", ["x"], ["strips"], kernel_shape=[48, 8], strides=[48, 8]),
        helper.make_node("ReduceMax", ["strips"], ["one"], axes=[1], keepdims=1),
        helper.make_node("Squeeze", ["one", "squeezed"], ["flat"]),
        helper.make_node("Unsqueeze", ["flat", "last"], ["column"]),
        helper.make_node("Mul", ["column", "classes"], ["logits"]),
        helper.make_node("Softmax", ["logits"], ["probs"], axis=2),
    ]
    graph = helper.make_graph(nodes, "text_recogniser_standin", [x], [probs], initializer=inits)
    return _model(graph, {"character": CHARSET} if with_charset else None)
