"""Writes the training report of a run as Markdown.

Usage: report.py --run DIR [--run DIR ...] --data DIR [--eval NAME=FILE ...]
                 [--fields SET=ROWS] --out REPORT.md

--run is a folder train.py wrote (its log.jsonl), one per run in
the order they followed each other (each started from the last one's
weights); --data the rendered training staves; each --eval names a JSON
summary that kyv-decoder-eval printed; --fields an evaluation set and the
rows kyv-decoder-eval --rows wrote for it, whose errors are counted per
token field.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import breakdown  # noqa: E402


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
    ap.add_argument("--run", action="append", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--eval", action="append", default=[], metavar="NAME=FILE")
    ap.add_argument("--fields", metavar="SET=ROWS")
    ap.add_argument("--parameters", type=float, help="parameter count in millions")
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    staves = rows = 0
    with open(os.path.join(a.data, "staves.jsonl")) as f:
        for line in f:
            staves += 1
            rows += len(json.loads(line)["rows"])
    out = ["# Staff decoder: training report", ""]
    out.append(f"- Training data: {staves} rendered staves, {rows} token rows "
               "(tools/decoder_train/render.py), every sample degraded afresh when drawn.")
    if a.parameters:
        out.append(f"- Model: {a.parameters:.1f} M parameters (tools/decoder_train/model.py).")
    minutes = 0.0
    for n, run in enumerate(a.run, 1):
        losses, heldout = read_log(os.path.join(run, "log.jsonl"))
        if not losses:
            continue
        last = losses[-1]
        tail = losses[-10:]
        minutes += last["seconds"] / 60
        out.append(f"- Run {n}: {last['step']} steps of {os.environ.get('BATCH', '16')} staves, "
                   f"{last['seconds'] / 60:.0f} minutes on the CPU.")
        parts = ", ".join(f"{k} {mean_of(tail, k):.3f}" for k in
                          ("rhythm", "pitch", "lift", "position", "articulation", "slur", "ctc"))
        out.append(f"  Final training loss (mean of the last {len(tail)} logs): "
                   f"{mean_of(tail, 'loss'):.3f} ({parts}).")
        if heldout:
            h = heldout[-1]
            out.append(f"  Held-out check during training (PyTorch greedy decode, slurs not counted): "
                       f"symbol error rate {h['heldout_ser']:.3f}, read perfectly {h['heldout_perfect']:.1%}.")
    out.append(f"- Training time in all: {minutes:.0f} minutes.")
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
    if a.fields:
        set_dir, path = a.fields.split("=", 1)
        total, counts, confusions = breakdown.count(set_dir, path)
        out += ["", f"## Errors per token field ({os.path.basename(set_dir.rstrip('/'))}, {total} true rows)", "",
                "| field | rows wrong | share |", "|---|---|---|"]
        for k, v in counts.most_common():
            out.append(f"| {k} | {v} | {v / total:.2%} |")
        out += ["", "Most frequent: " + "; ".join(f"{k} {what} ({v})" for (k, what), v in confusions.most_common(8)) + "."]
    with open(a.out, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"report: {a.out}")


if __name__ == "__main__":
    main()
