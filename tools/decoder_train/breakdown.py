"""Which token fields a decoder gets wrong, from kyv-decoder-eval's --rows file.

Usage: breakdown.py --set DIR --read FILE

Rows are aligned by edit distance; aligned pairs count a mismatch per field,
unaligned rows count as missing or extra.
"""
import argparse
import collections
import json
import os

FIELDS = ("rhythm", "pitch", "lift", "articulation", "position")


def joined(r):
    a, s = r.get("articulation", "."), r.get("slur", ".")
    if s in (".", "_"):
        art = a
    elif a in (".", "_"):
        art = s
    else:
        art = a + "_" + s
    return tuple([r["rhythm"], r["pitch"], r["lift"], art, r["position"]])


def align(a, b):
    n, m = len(a), len(b)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
    i, j, pairs = n, m, []
    while i > 0 or j > 0:
        if i > 0 and j > 0 and d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1]):
            pairs.append((a[i - 1], b[j - 1]))
            i, j = i - 1, j - 1
        elif i > 0 and d[i][j] == d[i - 1][j] + 1:
            pairs.append((a[i - 1], None))
            i -= 1
        else:
            pairs.append((None, b[j - 1]))
            j -= 1
    return pairs


def count(set_dir, read_path):
    """(true row count, Counter of errors per field, Counter of confusions)."""
    with open(os.path.join(set_dir, "rows.jsonl")) as f:
        truth = [json.loads(line) for line in f]
    with open(read_path) as f:
        read = [json.loads(line) for line in f]
    counts = collections.Counter()
    confusions = collections.Counter()
    total = 0
    for t, r in zip(truth, read):
        want = [joined(x) for x in t["rows"]]
        got = [tuple(x[f] for f in FIELDS) for x in r["rows"]]
        total += len(want)
        for g, w in align(got, want):
            if g is None:
                counts["missing"] += 1
                confusions[("missing", w[0])] += 1
            elif w is None:
                counts["extra"] += 1
                confusions[("extra", g[0])] += 1
            else:
                for k, f in enumerate(FIELDS):
                    if g[k] != w[k]:
                        counts[f] += 1
                        confusions[(f, w[k] + " -> " + g[k])] += 1
    return total, counts, confusions


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", required=True)
    ap.add_argument("--read", required=True)
    a = ap.parse_args()
    total, counts, confusions = count(a.set, a.read)
    print(f"true rows: {total}")
    for k, v in counts.most_common():
        print(f"  {k}: {v} ({v / total:.2%})")
    print("most frequent:")
    for (k, what), v in confusions.most_common(25):
        print(f"  {k}: {what}: {v}")


if __name__ == "__main__":
    main()
