"""Measures text models against each other in one run, on the same inputs.

Usage: measure.py --heldout DIR [--samples DIR] --work DIR --out FILE.json
                  [--model NAME=FILES ...] [--pages N] [--drawn N] [--lanes 1 8]

FILES is det=FILE,rec=FILE[,charset=FILE][,norm=imagenet|symmetric] with the
detector's tuning of its row in the engine's candidate table (see --help of
the defaults below); without --model, PP-OCRv4 (models-dev's
ch_PP-OCRv4_*_infer.onnx, charset from the recogniser's metadata) and ours
(models-dev/v6/tiny, charset from rec.txt) are measured. Our Cyrillic
recogniser is measured on Russian pages (engrave.py with
KYV_TEXT_SCRIPT=cyrillic) with --model and without --samples.

- Detection: every held-out page (engrave.py) prepared as the engine's
  detector pass prepares it (size guard, padding, input size, the row's
  normalisation), run, and its map turned into boxes as the pass does
  (engine_input.py); a true line (its ink box) is found when a box overlaps
  it with an intersection over union of 0.5 or more (each box counts once,
  best pairs first). Recall and precision, in all and per kind of line.
- Recognition: each true line of the held-out pages cut with a margin of
  0.15 of its height (clean, and degraded once with a fixed seed) and of the
  sample pages (engrave.py --samples), prepared as the engine prepares a crop
  and read greedily. Character accuracy (1 - edits / true characters) and
  word accuracy (true words read exactly, matched in order) on the
  normalised texts (charset.normalise). --drawn N adds N lines drawn in the
  fonts (lines.py, a fixed seed).
- Speed: kyv-text-eval runs the same inputs through the engine's session
  layer with one intra-op thread per session, at each --lanes count: the
  mean time of one run at 1 lane, and the wall time per page or line when
  that many lanes share the session.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from borrow import borrow  # noqa: E402
import charset  # noqa: E402
import data  # noqa: E402
import engine_input as E  # noqa: E402
import train  # noqa: E402

engine_tools = borrow("decoder_train", "engine_tools")
REPO = engine_tools.REPO
MODELS = os.path.join(REPO, "models-dev")
# the detector tuning of the candidate rows: (imagenet_norm, det_thresh, box_thresh, unclip_ratio, max_candidates)
V4_DET = (0, 0.3, 0.5, 1.6, 1000)
V6_DET = (1, 0.2, 0.4, 1.4, 3000)
CROP_MARGIN = 0.15


def default_models():
    return {
        "PP-OCRv4": {"det": os.path.join(MODELS, "ch_PP-OCRv4_det_infer.onnx"), "tuning": V4_DET,
                     "rec": os.path.join(MODELS, "ch_PP-OCRv4_rec_infer.onnx"), "charset": None},
        "ours (v6-tiny)": {"det": os.path.join(MODELS, "v6", "tiny", "det.onnx"), "tuning": V6_DET,
                           "rec": os.path.join(MODELS, "v6", "tiny", "rec.onnx"),
                           "charset": os.path.join(MODELS, "v6", "tiny", "rec.txt")},
    }


def parse_model(text):
    name, _, files = text.partition("=")
    fields = dict(kv.split("=", 1) for kv in files.split(","))
    tuning = V6_DET
    if fields.get("norm") == "symmetric" or fields.get("tuning") == "v4":
        tuning = V4_DET
    return name, {"det": fields["det"], "rec": fields["rec"], "charset": fields.get("charset"), "tuning": tuning}


def model_charset(m):
    if m["charset"]:
        with open(m["charset"], encoding="utf-8") as f:
            return E.charset_list(f.read())
    import onnx
    meta = {p.key: p.value for p in onnx.load(m["rec"], load_external_data=False).metadata_props}
    if not meta.get("character"):
        raise SystemExit(f"{m['rec']} carries no charset in its metadata")
    return E.charset_list(meta["character"])


def write_tensor(path, a):
    a = np.ascontiguousarray(a, np.float32)
    with open(path, "wb") as f:
        f.write(np.array([a.ndim] + list(a.shape), np.int64).tobytes())
        f.write(a.tobytes())


def read_tensors(path):
    out = []
    with open(path, "rb") as f:
        buf = f.read()
    pos = 0
    while pos < len(buf):
        rank = int(np.frombuffer(buf, np.int64, 1, pos)[0])
        pos += 8
        shape = tuple(np.frombuffer(buf, np.int64, rank, pos))
        pos += 8 * rank
        n = int(np.prod(shape)) if shape else 1
        out.append(np.frombuffer(buf, np.float32, n, pos).reshape(shape))
        pos += 4 * n
    return out


def run_tool(tool, model, inputs, out=None, argmax=False, lanes=1):
    cmd = [tool, "--model", model, "--inputs", inputs, "--lanes", str(lanes)]
    if out:
        cmd += ["--out", out]
    if argmax:
        cmd.append("--argmax")
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        raise SystemExit(f"kyv-text-eval failed: {proc.stderr.strip()}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


def bgr(grey):
    return np.repeat(grey[:, :, None], 3, axis=2)


def iou(a, b):
    ix = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def match(truth, found, least=0.5):
    """Indices of the truth boxes found, pairing best overlaps first."""
    pairs = sorted(((iou(t, f), i, j) for i, t in enumerate(truth) for j, f in enumerate(found)), reverse=True)
    used_t, used_f = set(), set()
    for v, i, j in pairs:
        if v < least:
            break
        if i not in used_t and j not in used_f:
            used_t.add(i)
            used_f.add(j)
    return used_t, len(found)


def lcs(a, b):
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0]
        for j, y in enumerate(b):
            cur.append(prev[j] + 1 if x == y else max(prev[j + 1], cur[j]))
        prev = cur
    return prev[-1]


def text_scores(pairs):
    pairs = [(charset.normalise(t), charset.normalise(r)) for t, r in pairs]
    words = sum(len(t.split()) for t, _ in pairs)
    right = sum(lcs(t.split(), r.split()) for t, r in pairs)
    return {"lines": len(pairs), "chars": sum(len(t) for t, _ in pairs),
            "char_accuracy": round(train.char_accuracy(pairs), 2),
            "word_accuracy": round(100.0 * right / max(words, 1), 2),
            "lines_exact": round(100.0 * sum(t == r for t, r in pairs) / max(len(pairs), 1), 2)}


def line_crop(grey, box, height):
    m = CROP_MARGIN * max(height, box[3] - box[1])
    x0, y0 = int(max(0, np.floor(box[0] - m))), int(max(0, np.floor(box[1] - m)))
    x1, y1 = int(min(grey.shape[1], np.ceil(box[2] + m))), int(min(grey.shape[0], np.ceil(box[3] + m)))
    return grey[y0:y1, x0:x1]


def detection(models, pages, work, tool, lanes):
    res = {}
    for name, m in models.items():
        inp = os.path.join(work, "det-in-" + str(abs(hash(name))))
        out = inp + "-out"
        for d in (inp, out):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        maps = []
        for k, (grey, _, _) in enumerate(pages):
            x, mapping = E.det_prepare(bgr(grey), m["tuning"][0])
            write_tensor(os.path.join(inp, f"{k:05d}.in"), x)
            maps.append(mapping)
        speed = {f"lanes_{n}": run_tool(tool, m["det"], inp, out if n == lanes[0] else None, lanes=n) for n in lanes}
        found_all, truth_all, kinds = 0, 0, {}
        hits_all = 0
        for k, (grey, lines, _) in enumerate(pages):
            prob = read_tensors(os.path.join(out, f"{k:05d}.out"))[0]
            prob = prob.reshape(prob.shape[-2], prob.shape[-1])
            boxes = E.det_boxes(prob, maps[k], *m["tuning"][1:])
            truth = [ln["box"] for ln in lines]
            hit, nfound = match(truth, boxes)
            found_all += nfound
            truth_all += len(truth)
            hits_all += len(hit)
            for i, ln in enumerate(lines):
                kd = kinds.setdefault(ln["kind"], [0, 0])
                kd[0] += i in hit
                kd[1] += 1
        res[name] = {"pages": len(pages), "true_lines": truth_all, "boxes": found_all,
                     "recall": round(100.0 * hits_all / max(truth_all, 1), 2),
                     "precision": round(100.0 * hits_all / max(found_all, 1), 2),
                     "recall_by_kind": {k: round(100.0 * v[0] / v[1], 1) for k, v in sorted(kinds.items())},
                     "ms_per_page": {k: round(v["run_ms"] if k == "lanes_1" else v["wall_ms_per_run"], 1)
                                     for k, v in speed.items()}}
        shutil.rmtree(inp, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)
    return res


def recognition(models, sets, work, tool, lanes):
    res = {name: {} for name in models}
    charsets = {name: model_charset(m) for name, m in models.items()}
    for set_name, crops in sets.items():
        inp = os.path.join(work, "rec-in-" + set_name)
        shutil.rmtree(inp, ignore_errors=True)
        os.makedirs(inp)
        texts = []
        for k, (crop, text, kind) in enumerate(crops):
            planes = E.prepare_rec_crop(bgr(crop))
            if planes is None:
                continue
            write_tensor(os.path.join(inp, f"{k:05d}.in"), planes[None])
            texts.append((k, text, kind))
        for name, m in models.items():
            out = inp + "-out"
            shutil.rmtree(out, ignore_errors=True)
            speed = {f"lanes_{n}": run_tool(tool, m["rec"], inp, out if n == lanes[0] else None, argmax=True,
                                            lanes=n) for n in lanes}
            pairs, by_kind = [], {}
            for k, text, kind in texts:
                idx, mx = read_tensors(os.path.join(out, f"{k:05d}.out"))
                read, _ = E.ctc_greedy_decode(idx.reshape(-1).astype(np.int64), mx.reshape(-1), charsets[name])
                pairs.append((text, read))
                by_kind.setdefault(kind, []).append((text, read))
            entry = text_scores(pairs)
            entry["by_kind"] = {k: text_scores(v)["char_accuracy"] for k, v in sorted(by_kind.items())}
            entry["ms_per_line"] = {k: round(v["run_ms"] if k == "lanes_1" else v["wall_ms_per_run"], 2)
                                    for k, v in speed.items()}
            entry["examples"] = [[t, r] for t, r in pairs[:: max(1, len(pairs) // 12)]][:12]
            res[name][set_name] = entry
            shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(inp, ignore_errors=True)
    return res


def load_pages(folder, limit):
    recs = data.read_pages(folder)[:limit] if limit else data.read_pages(folder)
    return [(data.load_grey(folder, r["page"]), r["lines"], r["page"]) for r in recs]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--heldout", required=True)
    ap.add_argument("--samples")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--model", action="append", default=[])
    ap.add_argument("--pages", type=int, default=0)
    ap.add_argument("--drawn", type=int, default=0)
    ap.add_argument("--lanes", type=int, nargs="+", default=[1, 8])
    a = ap.parse_args()
    models = dict(parse_model(t) for t in a.model) if a.model else default_models()
    for name, m in models.items():
        for key in ("det", "rec"):
            if not os.path.isfile(m[key]):
                raise SystemExit(f"measure: {name}: {m[key]} is missing (scripts/setup.sh makes models-dev)")
    tool = engine_tools.find("kyv-text-eval", "text_eval", "KYV_TEXT_EVAL")
    os.makedirs(a.work, exist_ok=True)
    started = time.time()
    pages = load_pages(a.heldout, a.pages)
    samples = load_pages(a.samples, 0) if a.samples else []
    rng = random.Random(2024)
    sets = {"heldout_clean": [], "heldout_degraded": [], "samples": []}
    for grey, lines, _ in pages:
        for ln in lines:
            crop = line_crop(grey, ln["box"], ln["height"])
            sets["heldout_clean"].append((crop, ln["text"], ln["kind"]))
            sets["heldout_degraded"].append((data.degrade(rng, crop, rng.uniform(0.5, 1.0)), ln["text"], ln["kind"]))
    for grey, lines, _ in samples:
        for ln in lines:
            sets["samples"].append((line_crop(grey, ln["box"], ln["height"]), ln["text"], ln["kind"]))
    drawn_rng = random.Random(4049)
    sets["drawn"] = [(*data.drawn_crop(drawn_rng), "drawn") for _ in range(a.drawn)]
    sets = {k: v for k, v in sets.items() if v}
    report = {"models": {n: {k: v for k, v in m.items() if k != "tuning"} for n, m in models.items()},
              "detection": detection(models, pages, a.work, tool, a.lanes),
              "recognition": recognition(models, sets, a.work, tool, a.lanes),
              "sizes_bytes": {n: {k: os.path.getsize(m[k]) for k in ("det", "rec")} for n, m in models.items()},
              "seconds": round(time.time() - started, 1), "load_average": os.getloadavg()}
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump(report, f, ensure_ascii=False, indent=2)
        f.write("\n")
    print(json.dumps({k: report[k] for k in ("detection",)}, ensure_ascii=False, indent=1))
    for name, r in report["recognition"].items():
        print(name, {s: (v["char_accuracy"], v["word_accuracy"], v["ms_per_line"]) for s, v in r.items()})


if __name__ == "__main__":
    main()
