"""Training samples for the two text nets, degraded afresh each time they are
drawn: detector windows cut from the engraved pages with their probability
targets, and recogniser crops (lines of the engraved pages and lines drawn in
the fonts) prepared as the engine prepares a crop."""
import json
import math
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from borrow import borrow  # noqa: E402
import charset  # noqa: E402
import engrave  # noqa: E402
import lines  # noqa: E402
import textnet  # noqa: E402

canvas = borrow("decoder_train", "canvas")

# The engine grows a detected box by area x ratio / perimeter.
UNCLIP_RATIO = 1.4
# Margin of a detected box around its line's ink, in line heights.
BOX_MARGIN = 0.05


def read_pages(folder):
    path = os.path.join(folder, "pages.jsonl")
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def load_grey(folder, name):
    return np.asarray(Image.open(os.path.join(folder, name + ".png")).convert("L"))


def degrade(rng, grey, strength):
    """The decoder tools' scan and photo faults and JPEG on a grey image."""
    g = np.random.default_rng(rng.randrange(1 << 30))
    img = canvas.degrade_page(grey.astype(np.float32), g, strength)
    img = canvas.jpeg(img, g, strength)
    return np.clip(img + 0.5, 0, 255).astype(np.uint8)


def target_box(box):
    """The box a detection of this line should give: its ink and a margin."""
    x0, y0, x1, y1 = box
    m = BOX_MARGIN * (y1 - y0)
    return [x0 - m, y0 - m, x1 + m, y1 + m]


def shrink_distance(w, h):
    """d such that the box shrunk by d on each side grows back to w x h under
    the engine's unclip: d = ratio x area / perimeter of the shrunk box."""
    lo, hi = 0.0, min(w, h) / 2 * 0.999
    for _ in range(40):
        d = (lo + hi) / 2
        sw, sh = w - 2 * d, h - 2 * d
        grow = UNCLIP_RATIO * sw * sh / (2 * (sw + sh))
        if grow > d:
            lo = d
        else:
            hi = d
    return lo


# ------------------------------------------------------------------ detector

def det_target(boxes, size, factor):
    """Probability target of a window: each line's box shrunk so that the
    engine's unclip gives it back, drawn at 1/factor of the window's size."""
    w, h = size
    img = Image.new("L", (w // factor, h // factor), 0)
    d = ImageDraw.Draw(img)
    for poly in boxes:
        xs, ys = [p[0] for p in poly], [p[1] for p in poly]
        bw = math.hypot(poly[1][0] - poly[0][0], poly[1][1] - poly[0][1])
        bh = math.hypot(poly[3][0] - poly[0][0], poly[3][1] - poly[0][1])
        if bw < 2 or bh < 2:
            continue
        s = shrink_distance(bw, bh)
        cx, cy = sum(xs) / 4, sum(ys) / 4
        ux = ((poly[1][0] - poly[0][0]) / bw, (poly[1][1] - poly[0][1]) / bw)
        uy = ((poly[3][0] - poly[0][0]) / bh, (poly[3][1] - poly[0][1]) / bh)
        hw, hh = bw / 2 - s, bh / 2 - s
        corners = [(cx + a * hw * ux[0] + b * hh * uy[0], cy + a * hw * ux[1] + b * hh * uy[1])
                   for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
        d.polygon([(x / factor - 0.5, y / factor - 0.5) for x, y in corners], fill=255)
    return (np.asarray(img) > 127).astype(np.float32)


def det_window(rng, grey, page_lines, size, degraded):
    """(window, target) of one page: a size x size window, mostly over text,
    turned by up to 2 degrees and scaled by 0.8 to 1.25 now and then."""
    angle = rng.uniform(-2.0, 2.0) if rng.random() < 0.5 else 0.0
    scale = rng.uniform(0.8, 1.25) if rng.random() < 0.5 else 1.0
    rows, cols = grey.shape
    if page_lines and rng.random() < 0.8:
        b = rng.choice(page_lines)["box"]
        cx = rng.uniform(b[0], b[2]) + rng.uniform(-size / 3, size / 3)
        cy = (b[1] + b[3]) / 2 + rng.uniform(-size / 3, size / 3)
    else:
        cx, cy = rng.uniform(0, cols), rng.uniform(0, rows)
    a = math.radians(angle)
    c, s = math.cos(a) / scale, math.sin(a) / scale
    half = size / 2.0
    # output (u, v) reads the page at centre + R (u - half, v - half) / scale
    m = (c, -s, cx - c * half + s * half, s, c, cy - s * half - c * half)
    win = Image.fromarray(grey).transform((size, size), Image.AFFINE, m, resample=Image.BILINEAR, fillcolor=255)
    # the inverse map for the boxes: page point p to window point R^-1 (p - centre) scale + half
    ci, si = math.cos(-a) * scale, math.sin(-a) * scale
    polys = []
    for ln in page_lines:
        x0, y0, x1, y1 = target_box(ln["box"])
        pts = []
        for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            dx, dy = x - cx, y - cy
            pts.append((ci * dx - si * dy + half, si * dx + ci * dy + half))
        if max(p[0] for p in pts) > 0 and min(p[0] for p in pts) < size and \
                max(p[1] for p in pts) > 0 and min(p[1] for p in pts) < size:
            polys.append(pts)
    img = np.asarray(win)
    if degraded:
        img = degrade(rng, img, rng.uniform(0.3, 1.0))
    return img, det_target(polys, (size, size), 2)


def det_input(greys):
    """Grey windows [N, H, W] to the detector's normalised input [N, 3, H, W]:
    the engine hands blue, green, red; on a grey page all three are equal."""
    x = greys.astype(np.float32)[:, None] / 255.0
    mean = np.array(textnet.DET_MEAN, np.float32)[None, :, None, None]
    std = np.array(textnet.DET_STD, np.float32)[None, :, None, None]
    return (x - mean) / std


# ---------------------------------------------------------------- recogniser

def rec_input_width(rows, cols):
    return max(1, int(48 * max(cols / max(rows, 1), 6.666666666666667)))


def prepare_crop(grey):
    """The engine's crop preparation, near enough for training: lifted to 32
    rows when lower, scaled to 48 rows, padded to the input width with
    zeros. Gives (planes [48, W] of one channel, c, W)."""
    rows, cols = grey.shape
    img = Image.fromarray(grey)
    if rows < 32:
        cols = max(1, int(32 / rows * cols + 0.5))
        rows = 32
        img = img.resize((cols, rows), Image.BICUBIC)
    w = rec_input_width(rows, cols)
    c = max(1, min(w, math.ceil(cols / rows * 48)))
    img = img.resize((c, 48), Image.BILINEAR)
    planes = np.zeros((48, w), np.float32)
    planes[:, :c] = np.asarray(img, np.float32) / 255.0 * 2.0 - 1.0
    return planes, c, w


def cut_crop(rng, grey, box, height):
    """A crop around a line's ink as a detection would give it: margins of
    0.05 to 0.4 of the line's height, now and then turned a little."""
    x0, y0, x1, y1 = box
    h = max(height, y1 - y0, 1.0)
    mt, mb = rng.uniform(0.05, 0.35) * h, rng.uniform(0.05, 0.35) * h
    ml, mr = rng.uniform(0.05, 0.5) * h, rng.uniform(0.05, 0.5) * h
    X0, Y0 = int(max(0, math.floor(x0 - ml))), int(max(0, math.floor(y0 - mt)))
    X1, Y1 = int(min(grey.shape[1], math.ceil(x1 + mr))), int(min(grey.shape[0], math.ceil(y1 + mb)))
    crop = grey[Y0:Y1, X0:X1]
    if rng.random() < 0.2 and crop.size:
        crop = np.asarray(Image.fromarray(crop).rotate(rng.uniform(-1.5, 1.5), resample=Image.BILINEAR,
                                                       fillcolor=int(np.median(crop))))
    return crop


# Training crops are kept below this width over height: the batch's widest
# crop sets its cost, and the net, all convolutions, reads longer lines as
# it reads their pieces.
MAX_ASPECT = 12


def page_crop(rng, grey, ln, max_aspect=MAX_ASPECT):
    """A crop of an engraved line, or of a run of its parts (long verse rows
    are cut into shorter runs most of the time), with its text."""
    parts = ln["parts"]
    h = max(ln["height"], 1.0)
    whole = (ln["box"][2] - ln["box"][0]) / h <= max_aspect
    if len(parts) > 1 and (rng.random() < 0.7 or not whole):
        for _ in range(8):
            i = rng.randrange(len(parts))
            j = min(len(parts), i + rng.randint(1, 6))
            # a run neither starts nor ends on a hyphen
            while i < j and parts[i][5] == "hyphen":
                i += 1
            while j > i and parts[j - 1][5] == "hyphen":
                j -= 1
            if j <= i:
                continue
            box = [min(p[0] for p in parts[i:j]), min(p[1] for p in parts[i:j]),
                   max(p[2] for p in parts[i:j]), max(p[3] for p in parts[i:j])]
            if (box[2] - box[0]) / h > max_aspect and j - i > 1:
                continue
            run = [(p[:4], p[4], p[5]) for p in parts[i:j]]
            return cut_crop(rng, grey, box, ln["height"]), engrave.parts_text(run, ln["height"])
    return cut_crop(rng, grey, ln["box"], ln["height"]), ln["text"]


def drawn_crop(rng, max_aspect=MAX_ASPECT):
    """A line drawn in one of the fonts, now and then crossed by staff-line
    like rules."""
    for _ in range(20):
        a, box, text = lines.sample(rng)
        if (box[2] - box[0]) <= max_aspect * (box[3] - box[1]):
            break
    a = a.copy()
    h = box[3] - box[1]
    if rng.random() < 0.15:
        gap = rng.uniform(0.5, 0.9) * h
        y = box[1] + rng.uniform(-0.5, 1.5) * h
        for k in range(rng.randint(1, 3)):
            yy = int(y + k * gap)
            if 0 <= yy < a.shape[0]:
                a[yy:yy + max(1, int(h / 12)), :] = np.minimum(a[yy:yy + max(1, int(h / 12)), :], 60)
    crop = cut_crop(rng, a, box, h)
    return crop, text


def rec_sample(rng, pages, page_share):
    """(crop, text) of one sample, degraded three times in four."""
    if pages is not None and pages.names and rng.random() < page_share:
        grey, page_lines = pages.pick(rng)
        crop, text = page_crop(rng, grey, rng.choice(page_lines))
    else:
        crop, text = drawn_crop(rng)
    if crop.shape[0] < 4 or crop.shape[1] < 4:
        crop, text = drawn_crop(rng)
    if rng.random() < 0.75:
        crop = degrade(rng, crop, rng.uniform(0.2, 1.0))
    return crop, text


def rec_batch(samples, pad_to_engine):
    """Planes [N, 3, 48, Wmax], targets and their lengths. With
    pad_to_engine each crop is padded as the engine pads it (to at least 320
    columns), else only to the batch's widest crop."""
    prepared = [prepare_crop(c) for c, _ in samples]
    width = max((w if pad_to_engine else c) for _, c, w in prepared)
    width = (width + 3) // 4 * 4
    x = np.zeros((len(samples), 3, 48, width), np.float32)
    for i, (planes, c, w) in enumerate(prepared):
        n = min(width, w if pad_to_engine else c)
        x[i, :, :, :n] = planes[None, :, :n]
    targets = [charset.encode(t) for _, t in samples]
    return x, targets


class Pages:
    """Engraved pages in memory with their lines, read again as engrave.py
    adds them."""

    def __init__(self, folder, limit=None):
        self.folder, self.limit, self.loaded, self.names = folder, limit, {}, []
        self.rescan()

    def rescan(self):
        for rec in read_pages(self.folder):
            if self.limit and len(self.names) >= self.limit:
                break
            if rec["page"] not in self.loaded and rec["lines"]:
                self.loaded[rec["page"]] = (load_grey(self.folder, rec["page"]), rec["lines"])
                self.names.append(rec["page"])

    def pick(self, rng):
        return self.loaded[rng.choice(self.names)]


if __name__ == "__main__":
    r = random.Random(5)
    p = Pages(sys.argv[1])
    g, ls = p.pick(r)
    win, tgt = det_window(r, g, ls, 384, True)
    Image.fromarray(win).save("/tmp/i50-win.png")
    Image.fromarray((tgt * 255).astype(np.uint8)).resize((384, 384)).save("/tmp/i50-tgt.png")
    for i in range(6):
        c, t = rec_sample(r, p, 0.5)
        Image.fromarray(c).save(f"/tmp/i50-crop{i}.png")
        print(repr(t), c.shape)
