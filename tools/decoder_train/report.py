"""Writes the training report of a run as Markdown.

Usage: report.py --run DIR --data DIR [--eval NAME=FILE ...] --out REPORT.md

--run is the folder train.py wrote (log.jsonl); --data the rendered training
staves; each --eval names a JSON summary that kyv-decoder-eval printed.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def read_log(path):
    losses, heldout = [], []
    with open(path) as f:
        for line in f:
            rec = json.loads(line)
            (heldout if "heldout_ser" in rec else losses).append(rec)
    return losses, heldout


def mean_of(recs, key):
    vals = [r[key] for r in recs if key in r]
    return sum(vals) / len(vals) if vals else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--run", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--eval", action="append", default=[], metavar="NAME=FILE")
    ap.add_argument("--parameters", type=float, help="parameter count in millions")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    losses, heldout = read_log(os.path.join(a.run, "log.jsonl"))
    staves = rows = 0
    with open(os.path.join(a.data, "staves.jsonl")) as f:
        for line in f:
            staves += 1
            rows += len(json.loads(line)["rows"])
    last = losses[-1] if losses else {}
    tail = losses[-10:]
    out = ["# Staff decoder: training report", ""]
    out.append(f"- Training data: {staves} rendered staves, {rows} token rows "
               "(tools/decoder_train/render.py), every sample degraded afresh when drawn.")
    if a.parameters:
        out.append(f"- Model: {a.parameters:.1f} M parameters (tools/decoder_train/model.py).")
    if last:
        out.append(f"- Run: {last['step']} steps of {os.environ.get('BATCH', '16')} staves, "
                   f"{last['seconds'] / 60:.0f} minutes on the CPU.")
        parts = ", ".join(f"{k} {mean_of(tail, k):.3f}" for k in
                          ("rhythm", "pitch", "lift", "position", "articulation", "slur", "ctc"))
        out.append(f"- Final training loss (mean of the last {len(tail)} logs): "
                   f"{mean_of(tail, 'loss'):.3f} ({parts}).")
    if heldout:
        h = heldout[-1]
        out.append(f"- Held-out check during training (PyTorch greedy decode): symbol error rate "
                   f"{h['heldout_ser']:.3f}, read perfectly {h['heldout_perfect']:.1%}.")
    if a.eval:
        out += ["", "## Through onnxruntime (kyv-decoder-eval)", "",
                "| set | staves | rows | symbol error rate | read perfectly | run-away decodes | ms per staff (median) |",
                "|---|---|---|---|---|---|---|"]
        for item in a.eval:
            name, path = item.split("=", 1)
            with open(path) as f:
                e = json.load(f)
            out.append(f"| {name} | {e['staves']} | {e['rows']} | {e['symbol_error_rate']:.2%} | "
                       f"{e['perfect_share']:.1%} | {e['runaway_decodes']} | {e['median_ms_per_staff']:.0f} |")
        out += ["", "The symbol error rate is the edit distance between the rows read and the true rows "
                "(a row compared by its five token texts, the slur joined into the articulation) over the "
                "number of true rows."]
    with open(a.out, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"report: {a.out}")


if __name__ == "__main__":
    main()
