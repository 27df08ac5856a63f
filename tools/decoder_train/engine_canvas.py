"""The engine's own decoder canvases, through its `kyv-canvas` tool.

`page_staves` runs the tool over whole page images: it finds their staves as
the page run does and writes the canvas of each five-line staff (the decoder's
input) and the prepared page that Step 10 cuts them from; `page_systems` does
the same through Step 9, whose systems hold the braced pairs it fuses into
ten-line staves, and writes the canvas of every staff Step 10 decodes. `stored_staff` cuts
a staff's neighbourhood out of that prepared page, big enough for the engine's
own windows, with the staff's and its neighbours' samples; `Server` hands such
a neighbourhood (degraded or not) back to the engine and gets the canvas. A
neighbourhood left as it was gives the canvas the page run makes, byte for
byte. Set KYV_CANVAS to the tool, or build the engine first (scripts/test.sh).
"""
import json
import math
import os
import subprocess
import sys
import threading

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engine_tools  # noqa: E402

REPO = engine_tools.REPO
ROWS, COLS = 256, 1280
RESERVE = 128       # rows kept white under a staff that is not a braced pair
# How far the engine looks beyond a staff's crop (its pads of 2 and 4 units),
# in canvas pixels: the window it cleans.
WINDOW_X, WINDOW_Y = 90, 130


def find_tool():
    return engine_tools.find("kyv-canvas", "canvas", "KYV_CANVAS")


def read_pgm(path):
    """A binary grey map (P5, 8 bits) as a uint8 array."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary grey map")
    cols, rows = int(fields[1]), int(fields[2])
    return np.frombuffer(data, dtype=np.uint8, count=rows * cols, offset=pos + 1).reshape(rows, cols)


def page_staves(pages, models, out, threads=None, pgm=False):
    """The five-line staves of the page images as the page run finds them.
    Returns, per page in order, {"prepared": path of the prepared page,
    "staves": [listing line, ...]} with each line's "image" (its canvas) made
    a path; models is a directory holding "segnet.onnx". threads bounds the
    engine's lanes (KYV_THREADS; its own default when None); with pgm the
    canvases are written as binary grey maps (read_pgm) rather than PNG."""
    return _run(["--prepared"], pages, models, out, threads, pgm)


def page_systems(pages, models, out, threads=None, pgm=False):
    """The staves that Step 10 decodes on the page images, in page staff
    order: those of the systems Step 9 finds (no one-line staves), a braced
    pair it fuses as one staff whose line "fused" is true and whose samples
    hold ten line ys. Returns what page_staves returns."""
    return _run(["--systems"], pages, models, out, threads, pgm)


def _run(mode, pages, models, out, threads, pgm):
    os.makedirs(out, exist_ok=True)
    listing = os.path.join(out, "canvases.jsonl")
    before = os.path.getsize(listing) if os.path.exists(listing) else 0
    env = dict(os.environ) if threads is None else dict(os.environ, KYV_THREADS=str(threads))
    proc = subprocess.run([find_tool(), *mode, "--models", models, "--out", out,
                           *(["--pgm"] if pgm else []), *pages],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    with open(listing) as f:
        f.seek(before)
        lines = [json.loads(line) for line in f if line.strip()]
    found = []
    for page in pages:
        name = os.path.basename(page)
        mine = [dict(s, image=os.path.join(out, s["image"])) for s in lines if s["page"] == name]
        prepared = os.path.join(out, os.path.splitext(name)[0] + ".prepared.pgm")
        found.append({"prepared": prepared if os.path.exists(prepared) else None, "staves": mine})
    if proc.returncode != 0 and not lines:
        raise RuntimeError(proc.stderr.strip() or "kyv-canvas failed")
    return found


def _gaps(line):
    """The gaps between a sample's staff lines; a fused pair's ten lines
    without the gap between its two staves."""
    gaps = np.diff(line)
    return np.delete(gaps, 4) if len(line) == 10 else gaps


def _extent(samples):
    xs = [x for x, _ in samples]
    ys = [y for _, line in samples for y in line]
    units = sorted(float(np.mean(_gaps(line))) for _, line in samples)
    unit = units[len(units) // 2] if len(units) % 2 else (units[len(units) // 2 - 1] + units[len(units) // 2]) / 2
    return min(xs), max(xs), min(ys), max(ys), unit


def stored_staff(prepared, staves, k):
    """Staff k of a prepared page as training keeps it: the piece of the page
    that the engine's windows can reach, and a record of where the piece
    stands on its page with the staff's and the other staves' samples (in
    page pixels), "fused" for a braced pair read as one ten-line staff.
    Returns (piece, record)."""
    x0, x1, y0, y1, u = _extent(staves[k]["samples"])
    fused = bool(staves[k].get("fused"))
    h, w = (y1 - y0) + 8 * u, (x1 - x0) + 4 * u
    # The canvas scale the engine takes; the piece reaches a little beyond its window.
    height = min(ROWS - (0 if fused else RESERVE), h / max(w, 1) * COLS)
    scale = max(height, 1) / max(h, 1)
    mx, my = (WINDOW_X + 4) / scale + 2 * u, (WINDOW_Y + 4) / scale + 4 * u
    rows, cols = prepared.shape
    sx0, sy0 = max(0, math.floor(x0 - mx)), max(0, math.floor(y0 - my))
    sx1, sy1 = min(cols, math.ceil(x1 + mx) + 1), min(rows, math.ceil(y1 + my) + 1)
    record = {"page": [rows, cols], "origin": [sx0, sy0], "staff": _rounded(staves[k]["samples"]),
              "neighbours": [_rounded(staves[j]["samples"]) for j in _bounding(staves, k)], "unit": u}
    if fused:
        record["fused"] = True
    return np.ascontiguousarray(prepared[sy0:sy1, sx0:sx1]), record


def _rounded(samples):
    # The shortest text that names the same single-precision value.
    def short(v):
        return float(str(np.float32(v)))
    return [[short(x), [short(y) for y in ys]] for x, ys in samples]


def _bounding(staves, k):
    """The staves that bound staff k's crop: the lowest-ending of those
    starting above it and the highest-starting of those ending below it."""
    top, bottom = (lambda e: (e[2], e[3]))(_extent(staves[k]["samples"]))
    ends = [(j, _extent(s["samples"])) for j, s in enumerate(staves) if j != k]
    above = [(e[3], j) for j, e in ends if e[2] < top]
    below = [(e[2], j) for j, e in ends if e[3] > bottom]
    picked = []
    if above:
        picked.append(max(above, key=lambda a: (a[0], -a[1]))[1])
    if below:
        picked.append(min(below)[1])
    return picked


class Server:
    """One engine process answering staff crops; safe to share between threads.
    Make one per process (a DataLoader worker makes its own on first use)."""

    def __init__(self, tool=None, threads=1):
        env = dict(os.environ, KYV_THREADS=str(threads))
        self.proc = subprocess.Popen([tool or find_tool(), "--serve"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        self.lock = threading.Lock()

    def canvas(self, piece, record):
        """piece: grey uint8 piece of a prepared page; record: where it stands
        ("page" size, "origin") and the samples of its "staff" and of the
        "neighbours", as stored_staff makes them. Returns the grey canvas."""
        piece = np.ascontiguousarray(piece, dtype=np.uint8)
        request = {"rows": int(piece.shape[0]), "cols": int(piece.shape[1]),
                   "page": [int(v) for v in record["page"]], "origin": [int(v) for v in record["origin"]],
                   "staff": record["staff"], "neighbours": record.get("neighbours", []),
                   "fused": bool(record.get("fused"))}
        with self.lock:
            self.proc.stdin.write(json.dumps(request).encode() + b"\n" + piece.tobytes())
            self.proc.stdin.flush()
            answer = json.loads(self.proc.stdout.readline() or b'{"error": "kyv-canvas ended"}')
            if "error" in answer:
                raise RuntimeError("kyv-canvas: " + answer["error"])
            data = self.proc.stdout.read(ROWS * COLS)
        return np.frombuffer(data, dtype=np.uint8).reshape(ROWS, COLS).copy()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_server = None
_server_pid = None


def server():
    """This process's server, started on first use."""
    global _server, _server_pid
    if _server is None or _server_pid != os.getpid():
        _server, _server_pid = Server(), os.getpid()
    return _server
