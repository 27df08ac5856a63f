"""The page-text part of make_models.py: the standard recogniser gets its
charset file as the metadata value the engine reads."""
import unittest

import onnx
from onnx import TensorProto, helper

import make_models


def tiny_model(metadata):
    node = helper.make_node("Identity", ["x"], ["y"])
    graph = helper.make_graph([node], "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1])],
                              [helper.make_tensor_value_info("y", TensorProto.FLOAT, [1])])
    m = helper.make_model(graph)
    for k, v in metadata.items():
        m.metadata_props.add(key=k, value=v)
    return m.SerializeToString()


class RecogniserCharset(unittest.TestCase):
    def test_charset_goes_into_the_character_key_once(self):
        keys = "a\nb\nü\n'\n"
        for before in ({}, {"character": "old", "other": "kept"}):
            with self.subTest(before=before):
                out = onnx.load_from_string(make_models.with_charset(tiny_model(before), keys))
                meta = [(p.key, p.value) for p in out.metadata_props]
                self.assertEqual([v for k, v in meta if k == "character"], [keys])
                self.assertEqual([k for k, _ in meta if k != "character"], [k for k in before if k != "character"])
                self.assertEqual(len(out.graph.node), 1)

    def test_the_same_input_gives_the_same_bytes(self):
        data = tiny_model({})
        self.assertEqual(make_models.with_charset(data, "x\n"), make_models.with_charset(data, "x\n"))


if __name__ == "__main__":
    unittest.main()
