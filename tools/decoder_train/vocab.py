"""The decoder heads' vocabularies, read from the engine's own builders.

The engine's `kyv-vocab` tool prints {head output name: [tokens in class
index order]}; nothing here types a token list a second time.
"""
import functools
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_tools  # noqa: E402

REPO = engine_tools.REPO

# Head output names in the order the decoder graph lists its logits.
HEADS = ("out_rhythms", "out_pitchs", "out_lifts", "out_positions",
         "out_articulations", "out_slurs")
# The row fields in the order of the heads above.
FIELDS = ("rhythm", "pitch", "lift", "position", "articulation", "slur")
# Heads whose previous token is fed back to the decoder, in input order.
FED_BACK = (("rhythms", "rhythm"), ("pitchs", "pitch"), ("lifts", "lift"),
            ("articulations", "articulation"), ("slurs", "slur"))

PAD, BOS, EOS = 0, 1, 2


def find_tool():
    return engine_tools.find("kyv-vocab", "vocab", "KYV_VOCAB")


@functools.lru_cache(maxsize=1)
def load():
    """Returns {field: [tokens]} for the six fields of a row."""
    out = subprocess.run([find_tool()], check=True, capture_output=True, text=True).stdout
    heads = json.loads(out)
    missing = [h for h in HEADS if h not in heads]
    if missing:
        raise SystemExit(f"vocab: kyv-vocab lacks the heads {missing}")
    return {field: heads[head] for head, field in zip(HEADS, FIELDS)}


@functools.lru_cache(maxsize=1)
@functools.lru_cache(maxsize=1)
def index():
    """Returns {field: {token: class index}} (shared: not to be changed)."""
    return {field: {t: i for i, t in enumerate(tokens)} for field, tokens in load().items()}


def sizes():
    return {field: len(tokens) for field, tokens in load().items()}


def encode_row(row):
    """A row of six token texts to six class indices; unknown tokens raise."""
    idx = index()
    try:
        return [idx[f][row[f]] for f in FIELDS]
    except KeyError as e:
        raise ValueError(f"token {e} of row {row} is not in its vocabulary") from None


def decode_row(ids):
    voc = load()
    return {f: (voc[f][i] if 0 <= i < len(voc[f]) else ".") for f, i in zip(FIELDS, ids)}
